// The real Netrecv.exe under Wine: datagrams sent to it from this test over
// loopback, its window read and clicked from outside, its journal and
// duplicate keys read back after a restart.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <shlobj.h>
#include <wtsapi32.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dispatch/core/control_ids.h"
#include "ipmsg/relay.h"
#include "netrecv/message_window_win.h"
#include "tests/toolkit/files_win.h"
#include "tests/toolkit/keys_win.h"
#include "tests/toolkit/processes_win.h"
#include "tests/toolkit/tavrix_win.h"
#include "tests/toolkit/text_win.h"
#include "tests/toolkit/wait_win.h"
#include "tests/toolkit/windows_win.h"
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
    EXPECT_EQ(Line(netrecv::FromLine), L"от ivanov (ivanov@BUH-01, 127.0.0.1)");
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
    // The box waits; the receiver does not.
    EXPECT_TRUE(sender_.Deliver(port_, Message(5, L"пока окно открыто"), "5"));
    EXPECT_TRUE(CloseMessageBox(boxes[0]));
    EXPECT_TRUE(Shows(L"1 из 1"));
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
