// The real Netrecv.exe under Wine: datagrams sent to it from this test over
// loopback, its window read and clicked from outside, its journal and
// duplicate keys read back after a restart.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <shlobj.h>
#include <wtsapi32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dispatch/core/control_ids.h"
#include "ipmsg/only_signed.h"
#include "ipmsg/relay.h"
#include "ipmsg/signature.h"
#include "netrecv/message_window_win.h"
#include "tests/toolkit/files_win.h"
#include "tests/toolkit/keys_win.h"
#include "tests/toolkit/processes_win.h"
#include "tests/toolkit/screen_win.h"
#include "tests/toolkit/tavrix_win.h"
#include "tests/toolkit/text_win.h"
#include "tests/toolkit/wait_win.h"
#include "tests/toolkit/windows_win.h"
#include "win/signing_key_win.h"
#include "win/text_codec_win.h"
#include "win/winsock_owners_win.h"

using namespace toolkit;
using namespace std::string_literals;

namespace {

std::wstring LocalDataFolder() {
    wchar_t base[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, base);
    return std::wstring(base) + L"\\Netrecv";
}

std::string Utf8(std::wstring_view text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
    return bytes;
}

// A sender on the loopback address, as IP Messenger would be, hearing the acknowledgements.
class Sender {
public:
    Sender() : socket_(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
        const DWORD bound = 200;
        setsockopt(socket_.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&bound), sizeof bound);
    }
    void Send(unsigned port, const std::string& datagram) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<u_short>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(socket_.get(), datagram.data(), static_cast<int>(datagram.size()), 0,
               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    // The next datagram that comes, within the bound.
    std::optional<std::string> Receive(std::chrono::milliseconds bound = 10s) const {
        std::optional<std::string> got;
        WaitUntil([&] {
            char buffer[65536];
            const int length = recv(socket_.get(), buffer, sizeof buffer, 0);
            if (length >= 0) got = std::string(buffer, static_cast<std::size_t>(length));
            return got.has_value();
        }, bound, 1ms);
        return got;
    }
    // Sends until the acknowledgement of `token` comes, as a sender resends.
    bool Deliver(unsigned port, const std::string& datagram, const std::string& token) const {
        for (int copy = 0; copy < 5; ++copy) {
            Send(port, datagram);
            while (const auto answer = Receive(2s)) {
                if (answer->find(":33:" + token + '\0') != std::string::npos) return true;
            }
        }
        return false;
    }

private:
    UniqueSocket socket_;
};

unsigned FreeUdpPort() {
    UniqueSocket probe(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    bind(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

std::string Message(int number, std::wstring_view text, std::uint32_t command = 0x800120) {
    return "1:" + std::to_string(number) + ":ivanov:BUH-01:" + std::to_string(command) + ":" + Utf8(text) + '\0';
}

// Winsock for the members below, which open sockets as the fixture is made.
struct Winsock {
    Winsock() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~Winsock() { WSACleanup(); }
};

// A folder with a copy of Netrecv.exe and its ini, and the receiver running
// from it; the receiver's files start empty.
class NetrecvExe : public ::testing::Test {
protected:
    void SetUp() override {
        RemoveTree(LocalDataFolder());
        CopyFileW((ProgramFolder() + L"\\Netrecv.exe").c_str(), folder_.In(L"Netrecv.exe").c_str(), FALSE);
        WriteFileBytes(folder_.In(L"Netrecv.ini"), "[Netrecv]\r\nPort = " + std::to_string(port_) + "\r\nSound = нет\r\n");
    }
    void TearDown() override {
        Stop();
        RemoveTree(LocalDataFolder());
    }

    void Start() {
        running_ = StartProcess(L"\"" + folder_.In(L"Netrecv.exe") + L"\"", {.folder = folder_.Path()});
        ASSERT_TRUE(running_.started) << running_.startError;
        ASSERT_TRUE(WaitUntil([] { return FindWindowW(L"Netrecv.Control", nullptr) != nullptr; }));
    }
    // Through /exit, as a script ends it; a bound, then the end by force.
    void Stop() {
        if (!running_.process) return;
        const ToolRun exit = RunTool(L"\"" + folder_.In(L"Netrecv.exe") + L"\" /exit", folder_.Path(), 30000);
        EXPECT_EQ(exit.exitCode, 0u);
        if (WaitForSingleObject(running_.process.get(), 10000) != WAIT_OBJECT_0) {
            TerminateProcess(running_.process.get(), 9);
            ADD_FAILURE() << "Netrecv did not end on /exit";
        }
        running_ = {};
    }

    static HWND Window() { return FindWindowW(L"Netrecv.Message", nullptr); }
    static std::wstring Line(int id) { return WindowText(GetDlgItem(Window(), id)); }
    // The window on screen, showing `position` ("1 из 3").
    static bool Shows(std::wstring_view position) {
        return WaitUntil([&] { return Window() && IsWindowVisible(Window()) && Line(netrecv::PositionLine) == position; });
    }
    static void Click(int id) {
        const UniqueHandle sender = SendClickFromThread(GetDlgItem(Window(), id));
        WaitForSingleObject(sender.get(), 10000);
    }
    std::string Journal() const { return ReadFileBytes(LocalDataFolder() + L"\\Журнал.txt"); }

    Winsock winsock_;
    TempFolder folder_{L"netrecv-test"};
    unsigned port_ = FreeUdpPort();
    Sender sender_;
    StartedProcess running_;
};

TEST_F(NetrecvExe, TheWindowComesWithoutTakingTheKeyboardFromATypist) {
    // Someone types into Tavrix's recipient field.
    Sandbox sandbox;
    sandbox.AddDeliveryTool();
    TavrixProcess typist(sandbox);
    ASSERT_NE(typist.WaitForMainDialog(), nullptr);
    ASSERT_TRUE(typist.BringToFront());
    ASSERT_TRUE(WaitUntil([&] { return typist.Focus() == typist.Control(RecipientFieldId); }));
    Start();

    ASSERT_TRUE(sender_.Deliver(port_, Message(4242, L"Сервер перезагрузится\nв 18:00"), "4242"));
    ASSERT_TRUE(Shows(L"1 из 1"));
    EXPECT_EQ(WindowText(Window()), netrecv::MessageWindowTitle);
    EXPECT_TRUE(GetWindowLongW(Window(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_EQ(Line(netrecv::FromLine), L"от 127.0.0.1 — ivanov@BUH-01");
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(Window(), netrecv::FilesLine))) << "no files, no line for them";
    EXPECT_EQ(Line(netrecv::TextField), L"Сервер перезагрузится\r\nв 18:00");

    EXPECT_EQ(GetForegroundWindow(), typist.Dialog());
    EXPECT_EQ(typist.Focus(), typist.Control(RecipientFieldId));
    PressKey('7');  // a digit: the same key in the Russian and the Latin layout
    EXPECT_TRUE(WaitUntil([&] { return typist.Text(RecipientFieldId) == L"7"; }, 10s)) << "the key went elsewhere";
    EXPECT_TRUE(Shows(L"1 из 1")) << "and the message is still there";
}

TEST_F(NetrecvExe, KeysAreIgnoredForAMomentAfterTheWindowGetsTheFocus) {
    Start();
    ASSERT_TRUE(sender_.Deliver(port_, Message(1, L"раз"), "1"));
    ASSERT_TRUE(Shows(L"1 из 1"));
    ASSERT_TRUE(WaitUntil([] {
        SetForegroundWindow(Window());
        return GetForegroundWindow() == Window();
    }));
    const double focused = NowMs();
    // Enter presses "Прочитано", but not while a typist's next key could still be on its way.
    ASSERT_TRUE(WaitUntil([] {
        PressKey(VK_RETURN);
        return WaitUntil([] { return !IsWindowVisible(Window()); }, 200ms);
    }, 15s));
    EXPECT_GE(NowMs() - focused, 1500.0);
}

TEST_F(NetrecvExe, MessagesStackAndReadClosesThemOneByOne) {
    Start();
    ASSERT_TRUE(sender_.Deliver(port_, Message(10, L"первое"), "10"));
    ASSERT_TRUE(sender_.Deliver(port_, Message(11, L"второе"), "11"));
    ASSERT_TRUE(sender_.Deliver(port_, Message(12, L"третье"), "12"));
    ASSERT_TRUE(Shows(L"1 из 3"));
    EXPECT_EQ(Line(netrecv::TextField), L"первое");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(Window(), netrecv::PreviousButton)));

    Click(netrecv::NextButton);
    ASSERT_TRUE(Shows(L"2 из 3"));
    EXPECT_EQ(Line(netrecv::TextField), L"второе");
    Click(netrecv::ReadButton);
    ASSERT_TRUE(Shows(L"2 из 2"));
    EXPECT_EQ(Line(netrecv::TextField), L"третье");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(Window(), netrecv::NextButton)));
    Click(netrecv::PreviousButton);
    ASSERT_TRUE(Shows(L"1 из 2"));
    Click(netrecv::ReadButton);
    ASSERT_TRUE(Shows(L"1 из 1"));
    EXPECT_EQ(Line(netrecv::TextField), L"третье");
    Click(netrecv::ReadButton);
    EXPECT_TRUE(WaitUntil([] { return !IsWindowVisible(Window()); }));
}

// A key of the test's own, kept by CryptoAPI as Netsend keeps its, signing
// as Netsend does; the pinned one under the name the window shows.
class SignedMessages : public NetrecvExe {
protected:
    void SetUp() override {
        NetrecvExe::SetUp();
        DWORD error = 0;
        pinned_ = SigningKey::Open(L"Netrecv.Test.Pinned", error);
        other_ = SigningKey::Open(L"Netrecv.Test.Other", error);
        ASSERT_TRUE(pinned_ && other_) << error;
        fingerprint_ = *SignatureCheck().FingerprintOf(pinned_->PublicKey());
    }
    void Pin(std::string_view more = {}) {
        WriteFileBytes(folder_.In(L"Netrecv.ini"), "[Netrecv]\r\nPort = " + std::to_string(port_) +
                                                      "\r\nSound = нет\r\nTrustedSenders = " +
                                                      Utf8(WideFromUtf16(fingerprint_)) + " (Служба ИТ)\r\n" +
                                                      std::string(more));
    }
    // Signed for this PC over loopback, now.
    static std::string Signed(std::uint32_t number, std::u16string text, SigningKey& key) {
        return ipmsg::EncodeSignedMessage({number, u"admin", u"IT-01", std::move(text)}, 0,
                                          static_cast<std::uint64_t>(std::time(nullptr)), INADDR_LOOPBACK, key);
    }
    // The mark's pixels of the one colour and of the other.
    static std::pair<int, int> GreenAndAmber() {
        const Picture mark = CaptureScreen(InsideOnScreen(GetDlgItem(Window(), netrecv::TrustMark)));
        int green = 0, amber = 0;
        for (const Rgb pixel : mark.pixels) {
            green += GreenOf(pixel) > 90 && RedOf(pixel) < 60 && BlueOf(pixel) < 110;
            amber += RedOf(pixel) > 140 && GreenOf(pixel) > 60 && GreenOf(pixel) < 140 && BlueOf(pixel) < 60;
        }
        return {green, amber};
    }
    // With NETRECV_SHOTS naming a folder, the window as a person sees it, for a look.
    static void Keep(const wchar_t* name) {
        if (const wchar_t* shots = _wgetenv(L"NETRECV_SHOTS")) SavePng(CaptureWindow(Window()), shots + std::wstring(name));
    }

    std::optional<SigningKey> pinned_, other_;
    std::u16string fingerprint_;
};

TEST_F(SignedMessages, APinnedKeysMessageIsMarkedConfirmedAndAnyOtherNot) {
    Pin();
    Start();
    ASSERT_TRUE(sender_.Deliver(port_, Signed(601, u"Сервер 1С перезагрузится в 18:00.", *pinned_), "601"));
    ASSERT_TRUE(sender_.Deliver(port_, Message(602, L"Подтверждено: Служба ИТ. Ваш пароль истёк"), "602"));
    ASSERT_TRUE(sender_.Deliver(port_, Signed(603, u"Позвоните по номеру 555-01-02", *other_), "603"));
    ASSERT_TRUE(Shows(L"1 из 3"));
    EXPECT_EQ(Line(netrecv::TrustLine), L"Подтверждено: Служба ИТ");
    EXPECT_EQ(Line(netrecv::TextField), L"Сервер 1С перезагрузится в 18:00.");
    ASSERT_TRUE(WaitUntil([] { return GreenAndAmber().first > 60; })) << GreenAndAmber().first;
    EXPECT_EQ(GreenAndAmber().second, 0);
    Keep(L"confirmed.png");
    for (const wchar_t* position : {L"2 из 3", L"3 из 3"}) {
        Click(netrecv::NextButton);
        ASSERT_TRUE(Shows(position));
        EXPECT_EQ(Line(netrecv::TrustLine), L"Отправитель не подтверждён");
        ASSERT_TRUE(WaitUntil([] { return GreenAndAmber().second > 60; })) << GreenAndAmber().second;
        EXPECT_EQ(GreenAndAmber().first, 0);
    }
    Keep(L"unconfirmed.png");
    const std::string journal = Journal();
    EXPECT_NE(journal.find(Utf8(L"\tподпись: подтверждено: Служба ИТ, ключ " + WideFromUtf16(fingerprint_))),
              std::string::npos)
        << journal;
    EXPECT_NE(journal.find(Utf8(L"\tподпись: нет\t")), std::string::npos);
    EXPECT_NE(journal.find(Utf8(L"\tподпись: ключ не из TrustedSenders: ")), std::string::npos);

    Stop();
    Start();
    ASSERT_TRUE(Shows(L"1 из 3")) << "back from the store";
    EXPECT_EQ(Line(netrecv::TrustLine), L"Подтверждено: Служба ИТ");
}

// Netrecv restarted between a confirmed message and its captured copy, and
// the message's duplicate key gone meanwhile (as 4,096 newer ones push it
// out): the copy is not confirmed. Wine sends from 127.0.0.1 whatever
// loopback address a socket is bound to, so the copy cannot come from
// another address here.
TEST_F(SignedMessages, ACopyAfterARestartIsNotConfirmed) {
    Pin();
    Start();
    const std::string datagram = Signed(621, u"Сервер 1С перезагрузится в 18:00.", *pinned_);
    ASSERT_TRUE(sender_.Deliver(port_, datagram, "621"));
    ASSERT_TRUE(Shows(L"1 из 1"));
    EXPECT_EQ(Line(netrecv::TrustLine), L"Подтверждено: Служба ИТ");
    Stop();

    const std::wstring keysPath = LocalDataFolder() + L"\\Ключи повторов.txt";
    std::string kept;
    std::istringstream lines(ReadFileBytes(keysPath));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) kept += line + '\n';
    }
    ASSERT_TRUE(WriteFileBytes(keysPath, kept));
    Start();
    ASSERT_TRUE(sender_.Deliver(port_, datagram, "621"));
    ASSERT_TRUE(Shows(L"1 из 2")) << Journal();
    Click(netrecv::NextButton);
    ASSERT_TRUE(Shows(L"2 из 2"));
    EXPECT_EQ(Line(netrecv::TrustLine), L"Отправитель не подтверждён");
    Keep(L"replayed-after-restart.png");
    const std::string journal = Journal();
    EXPECT_NE(journal.find(Utf8(L"\tподпись: повтор: это сообщение уже было подтверждено\t")), std::string::npos)
        << journal;
}

// OnlyTrusted: the rest is journalled, neither shown nor acknowledged, and a
// signed one hears why.
TEST_F(SignedMessages, UnderOnlyTrustedTheRestIsRefusedAndASignerHearsWhy) {
    Pin("OnlyTrusted = да\r\n");
    Start();
    ASSERT_TRUE(sender_.Deliver(port_, Signed(613, u"от администратора", *pinned_), "613"));
    sender_.Send(port_, Message(611, L"без подписи"));
    sender_.Send(port_, Signed(612, u"чужой ключ", *other_));
    bool refused = false;
    while (const auto answer = sender_.Receive(5s)) {
        EXPECT_EQ(answer->find(":33:61"), std::string::npos) << "nothing refused is acknowledged: " << *answer;
        if ((refused = *answer == ipmsg::EncodeOnlySignedRefusal("612"))) break;
    }
    EXPECT_TRUE(refused);
    std::string journal;
    EXPECT_TRUE(WaitUntil([&] {
        journal = Journal();
        return journal.find(Utf8(L"\tномер: 611\t")) != std::string::npos &&
               journal.find(Utf8(L"\tномер: 612\t")) != std::string::npos;
    })) << journal;
    ASSERT_TRUE(Shows(L"1 из 1")) << "only the pinned key's";
    EXPECT_EQ(Line(netrecv::TextField), L"от администратора");
    EXPECT_NE(journal.find(Utf8(L"показ: нет: принимаются только подписанные закреплённым ключом (OnlyTrusted)")),
              std::string::npos)
        << journal;
}

// A sender picks its names, so they cannot push the address it really sent
// from off the line; files it attached are said, and released to it.
TEST_F(NetrecvExe, TheFromLineLeadsWithTheRealAddressAndUntakenFilesAreSaid) {
    Start();
    const std::wstring forged = L"Администратор (admin@DC01, 10.66.0.10)" + std::wstring(40, L' ');
    const std::string files = Utf8(L"0:отчёт.xlsx:1a2b:5f000000:1:\a1:фото.jpg:400:5f000000:1:\a");
    const std::string datagram = "1:501:" + Utf8(forged) + ":DC01:" + std::to_string(0x00A00120) + ":" +
                                 Utf8(L"Срочно обновите пароль") + '\0' + files + '\0';  // UTF8OPT | FILEATTACHOPT
    bool released = false;
    for (int copy = 0; copy < 5 && !released; ++copy) {
        sender_.Send(port_, datagram);
        while (const auto answer = sender_.Receive(2s)) {
            if ((released = answer->find(":97:501\0"s) != std::string::npos)) break;  // RELEASEFILES
        }
    }
    EXPECT_TRUE(released);
    ASSERT_TRUE(Shows(L"1 из 1"));
    const std::wstring from = Line(netrecv::FromLine);
    EXPECT_EQ(from.rfind(L"от 127.0.0.1 — ", 0), 0u) << from;
    // The address is all on the line: its text fits the label.
    const HWND label = GetDlgItem(Window(), netrecv::FromLine);
    RECT room{};
    GetClientRect(label, &room);
    const HDC dc = GetDC(label);
    const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0)));
    SIZE extent{};
    GetTextExtentPoint32W(dc, L"от 127.0.0.1", 12, &extent);
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    EXPECT_LT(extent.cx, room.right);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(Window(), netrecv::FilesLine)));
    EXPECT_EQ(Line(netrecv::FilesLine),
              L"К сообщению приложены файлы (2): Netrecv их не принимает — попросите отправителя передать их иначе.");
    EXPECT_EQ(Line(netrecv::TextField), L"Срочно обновите пароль");
}

TEST_F(NetrecvExe, JournalAndDuplicateKeysSurviveARestart) {
    Start();
    const std::string unread = Message(77, L"не прочитано до выхода");
    ASSERT_TRUE(sender_.Deliver(port_, unread, "77"));
    ASSERT_TRUE(sender_.Deliver(port_, Message(78, L"прочитано"), "78"));
    ASSERT_TRUE(Shows(L"1 из 2"));
    Click(netrecv::NextButton);
    ASSERT_TRUE(Shows(L"2 из 2"));
    Click(netrecv::ReadButton);
    ASSERT_TRUE(Shows(L"1 из 1"));
    Stop();

    const std::string journal = Journal();
    EXPECT_EQ(journal.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(journal.find(Utf8(L"\tпришло\t№ 1\tот: 127.0.0.1:")), std::string::npos) << journal;
    EXPECT_NE(journal.find(Utf8(L"\tпрочитано\t№ 2")), std::string::npos) << journal;

    Start();
    ASSERT_TRUE(Shows(L"1 из 1")) << "the unread one is back";
    EXPECT_EQ(Line(netrecv::TextField), L"не прочитано до выхода");
    // The sender, not having heard us, sends both again: acknowledged, not shown again.
    EXPECT_TRUE(sender_.Deliver(port_, unread, "77"));
    EXPECT_TRUE(sender_.Deliver(port_, Message(78, L"прочитано"), "78"));
    EXPECT_TRUE(sender_.Deliver(port_, Message(79, L"новое"), "79"));
    ASSERT_TRUE(Shows(L"1 из 2"));
    Click(netrecv::NextButton);
    ASSERT_TRUE(Shows(L"2 из 2"));
    EXPECT_EQ(Line(netrecv::TextField), L"новое");
    const std::string after = Journal();
    EXPECT_EQ(after.find(Utf8(L"пришло\t№ 3")), after.rfind(Utf8(L"пришло\t№ 3")));
    EXPECT_NE(after.find(Utf8(L"\tпришло\t№ 3\t")), std::string::npos);
    EXPECT_EQ(after.find(Utf8(L"\tпришло\t№ 4")), std::string::npos) << "no copy journalled as a new message";
}

TEST_F(NetrecvExe, ASecondStartSaysWhereTheFirstIs) {
    Start();
    const ToolRun second = RunTool(L"\"" + folder_.In(L"Netrecv.exe") + L"\"", folder_.Path(), 30000);
    EXPECT_EQ(second.exitCode, 0u);
    ASSERT_EQ(second.boxes.size(), 1u);
    EXPECT_NE(second.boxes[0].text.find(L"Netrecv уже работает в этом сеансе: "), std::wstring::npos);
    EXPECT_NE(second.boxes[0].text.find(L"(процесс " + std::to_wstring(running_.processId) + L")"), std::wstring::npos)
        << second.boxes[0].text;
}

TEST_F(NetrecvExe, AutostartFromAScript) {
    const std::wstring tool = L"\"" + folder_.In(L"Netrecv.exe") + L"\"";
    const auto value = [] {
        wchar_t command[512] = {};
        DWORD size = sizeof command;
        const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                                            L"Netrecv", RRF_RT_REG_SZ, nullptr, command, &size);
        return status == ERROR_SUCCESS ? std::optional<std::wstring>(command) : std::nullopt;
    };
    EXPECT_EQ(RunTool(tool + L" /autostart", folder_.Path(), 30000).exitCode, 0u);
    EXPECT_EQ(value(), std::optional<std::wstring>(tool));
    EXPECT_EQ(RunTool(tool + L" /noautostart", folder_.Path(), 30000).exitCode, 0u);
    EXPECT_FALSE(value());
    // /autostart started the receiver in this session too.
    EXPECT_TRUE(WaitUntil([] { return FindWindowW(L"Netrecv.Control", nullptr) != nullptr; }));
    EXPECT_EQ(RunTool(tool + L" /exit", folder_.Path(), 30000).exitCode, 0u);
    EXPECT_EQ(RunTool(tool + L" /exit", folder_.Path(), 30000).exitCode, 3u) << "none was running";
    const ToolRun unknown = RunTool(tool + L" /bogus", folder_.Path(), 30000);
    EXPECT_EQ(unknown.exitCode, 2u);
    ASSERT_EQ(unknown.boxes.size(), 1u);
    EXPECT_NE(unknown.boxes[0].text.find(L"«/bogus»"), std::wstring::npos);
}

TEST_F(NetrecvExe, ProblemsOfTheIniAreNamedInOneBoxAndItGoesOnReceiving) {
    WriteFileBytes(folder_.In(L"Netrecv.ini"), "\xEF\xBB\xBF[Netrecv]\r\nPort = " + std::to_string(port_) +
                                                   "\r\nSound = громко\r\nЦвет = красный\r\n");
    Start();
    std::vector<HWND> boxes;
    ASSERT_TRUE(WaitUntil([&] {
        boxes = VisibleDialogs(running_.processId);
        return !boxes.empty();
    }));
    const MessageBoxContent box = ReadMessageBox(boxes[0]);
    EXPECT_NE(box.text.find(L"строка 3: значение Sound должно быть «да» или «нет», а не «громко»."), std::wstring::npos)
        << box.text;
    EXPECT_NE(box.text.find(L"строка 4: неизвестный ключ «Цвет»."), std::wstring::npos) << box.text;
    EXPECT_NE(box.text.find(L"Эти строки пропущены: взяты значения по умолчанию или указанные в файле раньше."),
              std::wstring::npos)
        << box.text;
    // The box waits; the receiver does not.
    EXPECT_TRUE(sender_.Deliver(port_, Message(5, L"пока окно открыто"), "5"));
    EXPECT_TRUE(CloseMessageBox(boxes[0]));
    EXPECT_TRUE(Shows(L"1 из 1"));
}

// Notepad's "Unicode big endian", with the comments the settings' example shows.
TEST_F(NetrecvExe, AnIniSavedAsUnicodeBigEndianIsRead) {
    const std::wstring ini = L"\uFEFF[Netrecv]\r\nPort = " + std::to_wstring(port_) +
                             L"   ; только для тестов\r\nSound = нет ; тихо\r\nNickname = Склад ; второй этаж\r\n";
    std::string bytes;
    for (wchar_t unit : ini) {
        bytes += static_cast<char>(unit >> 8);
        bytes += static_cast<char>(unit & 0xFF);
    }
    WriteFileBytes(folder_.In(L"Netrecv.ini"), bytes);
    Start();
    ASSERT_TRUE(sender_.Deliver(port_, Message(6, L"на заданный порт"), "6")) << "Port was read";
    EXPECT_TRUE(Shows(L"1 из 1"));
    EXPECT_TRUE(VisibleDialogs(running_.processId).empty()) << "no line was blamed";
}

}  // namespace

namespace {

// Wine locks no session, so the test tells the receiver what Windows would
// tell it at a lock and an unlock.
void SessionChanges(WPARAM change) {
    PostMessageW(FindWindowW(L"Netrecv.Control", nullptr), WM_WTSSESSION_CHANGE, change, 0);
}

TEST_F(NetrecvExe, WhileTheSessionIsLockedMessagesWaitForTheUnlock) {
    Start();
    SessionChanges(WTS_SESSION_LOCK);
    ASSERT_TRUE(sender_.Deliver(port_, Message(31, L"пока заперто"), "31")) << "acknowledged all the same";
    // The answer to a later datagram comes once the receiver is done with the message, window and all.
    sender_.Send(port_, "1:32:ivanov:BUH-01:64:"s + '\0');
    bool answered = false;
    while (const auto answer = sender_.Receive(5s)) {
        if ((answered = answer->find(":65:") != std::string::npos)) break;
    }
    ASSERT_TRUE(answered);
    EXPECT_FALSE(IsWindowVisible(Window())) << "nothing is shown while the session is locked";
    SessionChanges(WTS_SESSION_UNLOCK);
    ASSERT_TRUE(Shows(L"1 из 1"));
    EXPECT_EQ(Line(netrecv::CameLine).rfind(L"пришло, пока компьютер был заблокирован (", 0), 0u)
        << Line(netrecv::CameLine);
    EXPECT_EQ(Line(netrecv::TextField), L"пока заперто");
}

}  // namespace

namespace {

// Until Wine ties a socket to its process it names none (an id of 0): the
// notice says "another program", and is written again only when that changes.
TEST_F(NetrecvExe, APortHoldersNoticeIsWrittenOncePerChange) {
    UniqueSocket holder(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    const BOOL yes = TRUE;
    setsockopt(holder.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port_));
    ASSERT_EQ(bind(holder.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    Start();
    const std::string taken = Utf8(L"порт UDP " + std::to_wstring(port_) + L" занят");
    ASSERT_TRUE(WaitUntil([&] { return Journal().find(taken) != std::string::npos; })) << Journal();
    const auto notices = [&] {
        const std::string journal = Journal();
        std::size_t count = 0;
        for (std::size_t at = journal.find(taken); at != std::string::npos; at = journal.find(taken, at + 1)) ++count;
        return count;
    };
    // The retries the timer would make every 30 s, made now; sent, so each is done on return.
    const auto retry = [] {
        DWORD_PTR result = 0;
        return SendMessageTimeoutW(FindWindowW(L"Netrecv.Control", nullptr), WM_TIMER, netrecv::BindTimer, 0,
                                   SMTO_BLOCK, 10000, &result) != 0;
    };
    ASSERT_TRUE(retry());
    ASSERT_TRUE(retry());
    EXPECT_EQ(notices(), 1u) << Journal();
    EXPECT_EQ(Journal().find(Utf8(L"процесс 0")), std::string::npos) << Journal();
    EXPECT_NE(Journal().find(taken + Utf8(L" другой программой (код ")), std::string::npos) << Journal();

    // Once the holder has used its socket Wine names it: a change, written once.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(holder.get(), "x", 1, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    char echo[4];
    recv(holder.get(), echo, sizeof echo, 0);
    ASSERT_TRUE(retry());
    ASSERT_TRUE(retry());
    EXPECT_EQ(notices(), 2u) << Journal();
    EXPECT_NE(Journal().find(Utf8(L"(процесс " + std::to_wstring(GetCurrentProcessId()) + L")")), std::string::npos)
        << Journal();
}

// Another program holds the port: Netrecv takes no other, names the holder in
// its journal, and has the port once it is free (the bind is tried every 30 s).
TEST_F(NetrecvExe, APortHeldElsewhereIsNamedAndTakenOnceFree) {
    auto holder = std::make_optional<UniqueSocket>(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    const BOOL yes = TRUE;
    setsockopt(holder->get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port_));
    ASSERT_EQ(bind(holder->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Wine names a socket's process only once the process has used it (until
    // then only the wineserver holds it): a datagram to itself.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(holder->get(), "x", 1, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    char echo[4];
    recv(holder->get(), echo, sizeof echo, 0);
    Start();
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::string taken = Utf8(L"порт UDP " + std::to_wstring(port_) + L" занят: ");
    ASSERT_TRUE(WaitUntil([&] { return Journal().find(taken) != std::string::npos; })) << Journal();
    const std::string journal = Journal();
    const std::string named = journal.substr(journal.find(taken) + taken.size());
    std::wstring program;  // as the journal writes a value: each backslash doubled
    for (const wchar_t* c = self; *c; ++c) program += *c == L'\\' ? std::wstring(L"\\\\") : std::wstring(1, *c);
    EXPECT_EQ(named.find(Utf8(program + L" (процесс " + std::to_wstring(GetCurrentProcessId()) + L")")), 0u)
        << named;
    EXPECT_FALSE(sender_.Deliver(port_, Message(41, L"не дойдёт"), "41")) << "the holder heard it, not Netrecv";

    holder.reset();
    const std::string listening = Utf8(L"принимает сообщения на порту UDP " + std::to_wstring(port_));
    EXPECT_TRUE(WaitUntil([&] { return Journal().find(listening) != std::string::npos; }, 45s)) << Journal();
    EXPECT_TRUE(sender_.Deliver(port_, Message(42, L"теперь дойдёт"), "42"));
    EXPECT_TRUE(Shows(L"1 из 1"));
}

}  // namespace

namespace {

std::wstring InData(std::wstring_view name) { return LocalDataFolder() + L"\\" + std::wstring(name); }

// Every journal file there is, the kept ones and the current one, and the size of the largest.
std::string AllJournals(std::size_t& largest) {
    std::string all;
    largest = 0;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(InData(L"Журнал*.txt").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return all;
    do {
        const std::string bytes = ReadFileBytes(InData(found.cFileName));
        largest = std::max(largest, bytes.size());
        all += bytes;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return all;
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// What keeps the journal from being written, as the receiver meets it.
struct Obstacle {
    const char* name;
    bool beforeStart;         // the folder itself: in the way from the start
    DWORD share;              // the test holds Журнал.txt open so, when not beforeStart
    bool fullJournal;         // Журнал.txt is about to be rotated, with four kept files
    bool acknowledgedMeanwhile;
};

class JournalInTheWay : public NetrecvExe, public ::testing::WithParamInterface<Obstacle> {
protected:
    // Sends the datagram, then a GETINFO: its answer comes once the receiver
    // is done with the datagram. True if the datagram was acknowledged.
    bool AcknowledgedAtOnce(const std::string& datagram, const std::string& token) {
        sender_.Send(port_, datagram);
        sender_.Send(port_, "1:9" + token + ":ivanov:BUH-01:64:"s + '\0');
        bool acknowledged = false;
        while (const auto answer = sender_.Receive(10s)) {
            if (answer->find(":33:" + token + '\0') != std::string::npos) acknowledged = true;
            if (answer->find(":65:") != std::string::npos) break;
        }
        return acknowledged;
    }
    bool Answers() {
        sender_.Send(port_, "1:1:ivanov:BUH-01:64:"s + '\0');
        while (const auto answer = sender_.Receive(1s)) {
            if (answer->find(":65:") != std::string::npos) return true;
        }
        return false;
    }
    void Obstruct() {
        if (GetParam().beforeStart) {
            ASSERT_TRUE(WriteFileBytes(LocalDataFolder(), "not a folder"));
            return;
        }
        holder_.reset(CreateFileW(InData(L"Журнал.txt").c_str(), GENERIC_READ, GetParam().share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(holder_) << GetLastError();
    }
    void Clear() {
        if (GetParam().beforeStart) {
            ASSERT_TRUE(DeleteFileW(LocalDataFolder().c_str()));
            ASSERT_TRUE(CreateDirectoryW(LocalDataFolder().c_str(), nullptr));
        }
        holder_.reset();
    }
    UniqueHandle holder_;
};

// A journal nearly full and four kept files, each with a line of its own to find.
void FillJournals() {
    CreateDirectoryW(LocalDataFolder().c_str(), nullptr);
    const std::string line = Utf8(L"2027-01-01 00:00:00\tприёмник\t№ 0\tчто: ") + std::string(200, 'x') + "\r\n";
    std::string full = "\xEF\xBB\xBF";
    while (full.size() < 4 * 1024 * 1024 - 2048) full += line;
    ASSERT_TRUE(WriteFileBytes(InData(L"Журнал.txt"), full));
    for (int kept = 1; kept <= 4; ++kept) {
        ASSERT_TRUE(WriteFileBytes(InData(L"Журнал." + std::to_wstring(kept) + L".txt"),
                                   "\xEF\xBB\xBF" + Utf8(L"2027-01-01 00:00:00\tприёмник\t№ 0\tчто: хранится ") +
                                       std::to_string(kept) + "\r\n"));
    }
}

// The message is on screen at once; its copies are acknowledged only once
// its line is written, it is shown once however many come, and after a
// restart it is back unread and its copies are known.
TEST_P(JournalInTheWay, AMessageIsAcknowledgedOnlyOnceKept) {
    if (GetParam().beforeStart) Obstruct();
    if (GetParam().fullJournal) FillJournals();
    Start();
    if (GetParam().beforeStart) {
        std::vector<HWND> boxes;
        ASSERT_TRUE(WaitUntil([&] { return !(boxes = VisibleDialogs(running_.processId)).empty(); }));
        const MessageBoxContent box = ReadMessageBox(boxes[0]);
        EXPECT_NE(box.text.find(L"не подтверждены отправителям"), std::wstring::npos) << box.text;
        EXPECT_TRUE(CloseMessageBox(boxes[0]));
    } else {
        ASSERT_TRUE(WaitUntil([&] { return Answers(); }, 30s)) << "the receiver is done with its start";
        Obstruct();
    }
    std::vector<std::pair<std::string, std::string>> messages = {{Message(501, L"держится до прочтения"), "501"}};
    for (int more = 0; more < 20; ++more) {
        messages.emplace_back(Message(600 + more, L"ещё " + std::to_wstring(more)), std::to_string(600 + more));
    }
    for (int copy = 0; copy < 3; ++copy) {
        EXPECT_EQ(AcknowledgedAtOnce(messages[0].first, "501"), GetParam().acknowledgedMeanwhile) << "copy " << copy;
        ASSERT_TRUE(Shows(L"1 из 1")) << "shown once";
    }
    for (const auto& [datagram, token] : messages) {
        EXPECT_EQ(AcknowledgedAtOnce(datagram, token), GetParam().acknowledgedMeanwhile) << token;
    }
    Clear();
    // The senders send again, not having heard us.
    for (const auto& [datagram, token] : messages) EXPECT_TRUE(sender_.Deliver(port_, datagram, token)) << token;
    EXPECT_TRUE(Shows(L"1 из 11")) << "ten one by one, the rest as one, and none twice";
    Stop();

    std::size_t largest = 0;
    const std::string journals = AllJournals(largest);
    EXPECT_EQ(Occurrences(journals, Utf8(L"текст: держится до прочтения")), 1u) << "its arrival, once";
    EXPECT_LE(largest, 4u * 1024 * 1024 + 4096) << "no journal file grows past the bound";
    for (int kept = 1; kept <= 4 && GetParam().fullJournal; ++kept) {
        EXPECT_NE(journals.find(Utf8(L"хранится ") + std::to_string(kept)), std::string::npos) << kept << " is kept";
    }

    Start();
    ASSERT_TRUE(Shows(L"1 из 11")) << "all are back unread";
    EXPECT_EQ(Line(netrecv::TextField), L"держится до прочтения");
    EXPECT_TRUE(sender_.Deliver(port_, messages[0].first, "501"));
    EXPECT_TRUE(sender_.Deliver(port_, messages[20].first, messages[20].second));
    EXPECT_TRUE(Shows(L"1 из 11")) << "copies are known after the restart";
}

INSTANTIATE_TEST_SUITE_P(
    Holders, JournalInTheWay,
    ::testing::Values(
        // Excel with the journal open.
        Obstacle{"held_without_sharing", false, 0, false, false},
        // A viewer following the file: lines can be added, the file cannot be renamed.
        Obstacle{"held_without_delete_sharing", false, FILE_SHARE_READ | FILE_SHARE_WRITE, true, true},
        Obstacle{"folder_not_writable", true, 0, false, false}),
    [](const ::testing::TestParamInfo<Obstacle>& info) { return std::string(info.param.name); });

// A journal of a version before the store of unread messages: its unread
// message comes back, is kept in the store from then on, and the numbers go on.
TEST_F(NetrecvExe, UnreadMessagesOfAnEarlierVersionComeBackFromItsJournal) {
    CreateDirectoryW(LocalDataFolder().c_str(), nullptr);
    const auto arrival = [](int id, std::wstring_view text) {
        return Utf8(L"2027-01-01 09:00:00\tпришло\t№ " + std::to_wstring(id) +
                    L"\tот: 127.0.0.1:2425\tпользователь: ivanov\tкомпьютер: BUH-01\tимя: ivanov\tномер: " +
                    std::to_wstring(id) + L"\tкоманда: 288\tподтверждение: да\tпоказ: да\tтекст: " +
                    std::wstring(text) + L"\r\n");
    };
    ASSERT_TRUE(WriteFileBytes(InData(L"Журнал.2.txt"), "\xEF\xBB\xBF" + arrival(7, L"с прошлой недели") +
                                                            arrival(8, L"прочитано давно")));
    ASSERT_TRUE(WriteFileBytes(InData(L"Журнал.txt"), "\xEF\xBB\xBF" + Utf8(L"2027-01-01 09:05:00\tпрочитано\t№ 8\r\n")));
    Start();
    ASSERT_TRUE(Shows(L"1 из 1"));
    EXPECT_EQ(Line(netrecv::TextField), L"с прошлой недели");
    Stop();
    ASSERT_TRUE(DeleteFileW(InData(L"Журнал.2.txt").c_str()));

    Start();
    ASSERT_TRUE(Shows(L"1 из 1")) << "from the store now";
    EXPECT_EQ(Line(netrecv::TextField), L"с прошлой недели");
    ASSERT_TRUE(sender_.Deliver(port_, Message(93, L"новое"), "93"));
    ASSERT_TRUE(Shows(L"1 из 2"));
    EXPECT_NE(Journal().find(Utf8(L"\tпришло\t№ 9\t")), std::string::npos) << Journal();
}

// A line cut short by a crash, at the end of the keys file and of the
// journal: the next one starts on a line of its own, so the key is read back.
TEST_F(NetrecvExe, AnAppendAfterATornLineStartsAFreshOne) {
    CreateDirectoryW(LocalDataFolder().c_str(), nullptr);
    const std::string torn = Utf8(L"2027-01-01 00:00:00\tприёмник\t№ 0\tчто: оборва");
    ASSERT_TRUE(WriteFileBytes(InData(L"Журнал.txt"), "\xEF\xBB\xBF" + torn));
    ASSERT_TRUE(WriteFileBytes(InData(L"Ключи повторов.txt"), "1798761600 00ab"));
    Start();
    const std::string message = Message(91, L"один раз");
    ASSERT_TRUE(sender_.Deliver(port_, message, "91"));
    ASSERT_TRUE(Shows(L"1 из 1"));
    Click(netrecv::ReadButton);
    ASSERT_TRUE(WaitUntil([] { return !IsWindowVisible(Window()); }));
    Stop();
    EXPECT_NE(Journal().find(torn + "\r\n2"), std::string::npos) << Journal();

    Start();
    ASSERT_TRUE(sender_.Deliver(port_, message, "91"));
    ASSERT_TRUE(sender_.Deliver(port_, Message(92, L"новое"), "92"));
    ASSERT_TRUE(Shows(L"1 из 1"));
    EXPECT_EQ(Line(netrecv::TextField), L"новое") << "the read one is not back";
}

// The acknowledgements that come to Netrecv's port are passed on only to
// Netsend.exe of its own user and session: a program of another name asking
// from sixteen sockets, and this test's own socket, get no grant, and a
// Netsend.exe asking after them still does. Netsend.exe here is
// relay_asker.exe under that name: the real Netsend asks only once it has
// found this user's Netrecv on the port, which is another test's to show.
TEST_F(NetrecvExe, OnlyThisUsersNetsendIsGrantedTheRelay) {
    Start();
    const std::string listening = Utf8(L"принимает сообщения на порту UDP " + std::to_wstring(port_));
    ASSERT_TRUE(WaitUntil([&] { return Journal().find(listening) != std::string::npos; })) << Journal();
    const std::wstring asker = ProgramFolder() + L"\\relay_asker.exe";
    ASSERT_TRUE(CopyFileW(asker.c_str(), folder_.In(L"Squatter.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(asker.c_str(), folder_.In(L"Netsend.exe").c_str(), FALSE));
    const auto ask = [&](const wchar_t* program, int sockets) {
        return RunTool(L"\"" + folder_.In(program) + L"\" " + std::to_wstring(port_) + L" " + std::to_wstring(sockets),
                       folder_.Path(), 30000);
    };

    const ToolRun squatter = ask(L"Squatter.exe", 16);
    ASSERT_TRUE(squatter.started && !squatter.timedOut);
    EXPECT_EQ(squatter.exitCode, 0u) << "grants to a program that is not Netsend";
    sender_.Send(port_, std::string(ipmsg::RelayRequest));
    EXPECT_FALSE(sender_.Receive(2s)) << "a grant to this test's socket";

    const ToolRun netsend = ask(L"Netsend.exe", 1);
    ASSERT_TRUE(netsend.started && !netsend.timedOut);
    EXPECT_EQ(netsend.exitCode, 1u) << "Netsend.exe of this user and session is granted the relay";
}

}  // namespace
