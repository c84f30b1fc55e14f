// Netrecv.exe end to end, on the network scripts/netrecv-e2e.sh builds and
// runs this test in (inside the sender's namespace; not a ctest): an office
// of PCs, each a namespace of its own with Netrecv.exe under a Wine of its
// own, every datagram to and from their port lost one time in ten, and two
// addresses nobody holds, PCs that are off. The test sends through Tavrix
// and Netsend.exe as a person does, and as other senders send; what each PC
// showed it reads in that PC's journal.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <cstdlib>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dispatch/core/control_ids.h"
#include "tests/toolkit/files_win.h"
#include "tests/toolkit/processes_win.h"
#include "tests/toolkit/tavrix_win.h"
#include "tests/toolkit/text_win.h"
#include "tests/toolkit/wait_win.h"
#include "win/winsock_owners_win.h"

using namespace toolkit;
using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

std::vector<std::wstring> Split(const std::wstring& list) {
    std::vector<std::wstring> items;
    std::wstringstream stream(list);
    for (std::wstring item; std::getline(stream, item, L',');) {
        if (!item.empty()) items.push_back(item);
    }
    return items;
}

// Wide: a journal's path has Cyrillic in it, which the narrow environment
// would give in the ANSI code page.
std::wstring Setting(const wchar_t* name) {
    std::wstring value(32768, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size())));
    return value;
}

std::wstring WindowsPath(std::wstring unixPath) {
    std::replace(unixPath.begin(), unixPath.end(), L'/', L'\\');
    return L"Z:" + unixPath;
}

struct Office {
    std::wstring work, programs;
    std::vector<std::wstring> live, off;
    std::vector<std::wstring> journals;  // the live PCs', in their order
};

const Office& Net() {
    static const Office office = [] {
        Office net;
        net.work = WindowsPath(Setting(L"NETRECV_E2E_WORK"));
        net.programs = WindowsPath(Setting(L"NETRECV_E2E_PROGRAMS"));
        net.live = Split(Setting(L"NETRECV_E2E_LIVE"));
        net.off = Split(Setting(L"NETRECV_E2E_OFF"));
        for (const std::wstring& path : Split(Setting(L"NETRECV_E2E_JOURNALS"))) net.journals.push_back(WindowsPath(path));
        return net;
    }();
    return office;
}

std::string U8(const std::wstring& text) { return Utf8FromWide(text); }

std::wstring Folder(const std::wstring& name) { return Net().work + L"\\" + name; }

void MakeFolder(const std::wstring& name, const std::vector<std::wstring>& programs, const std::string& ini) {
    CreateDirectoryW(Folder(name).c_str(), nullptr);
    for (const std::wstring& program : programs) {
        CopyFileW((Net().programs + L"\\" + program).c_str(), (Folder(name) + L"\\" + program).c_str(), FALSE);
    }
    if (!ini.empty()) WriteFileBytes(Folder(name) + L"\\" + (programs.back() == L"Netrecv.exe" ? L"Netrecv.ini" : L"Netsend.ini"), ini);
}

// The "пришло" records of a PC's journal that carry this text.
struct Arrivals {
    std::size_t count = 0;
    std::size_t shown = 0;  // of them, shown one by one
};

Arrivals ArrivalsOf(const std::wstring& journal, const std::wstring& text) {
    Arrivals arrivals;
    std::stringstream lines(ReadFileBytes(journal));
    const std::string wanted = U8(L"\tтекст: " + text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find(U8(L"\tпришло\t")) == std::string::npos) continue;
        const std::size_t at = line.find(wanted);
        if (at == std::string::npos || at + wanted.size() != line.size()) continue;
        ++arrivals.count;
        arrivals.shown += line.find(U8(L"\tпоказ: да\t")) != std::string::npos;
    }
    return arrivals;
}

// Tavrix as a person uses it, and every box of the tools it started.
struct TavrixSend {
    bool windowShown = false;
    DWORD toolsStarted = 0, toolsRunning = 0;
    std::vector<MessageBoxContent> toolBoxes;
};

TavrixSend SendToTheGroup(const std::wstring& text, DWORD tools, const std::wstring& folder = L"tavrix") {
    TavrixProcess tavrix(Folder(folder) + L"\\Tavrix.exe", L"", Folder(folder));
    TavrixSend send;
    send.windowShown = tavrix.WaitForMainDialog(60s) != nullptr;
    if (!send.windowShown) return send;
    tavrix.SetText(MessageFieldId, text);
    tavrix.Click(SendGroupButtonId);
    WaitUntil([&] {
        for (MessageBoxContent& box : tavrix.AnswerToolBoxes()) send.toolBoxes.push_back(std::move(box));
        return tavrix.ProcessesStarted() >= tools && tavrix.ProcessesRunning() == 0;
    }, 90s);
    send.toolsStarted = tavrix.ProcessesStarted();
    send.toolsRunning = tavrix.ProcessesRunning();
    return send;
}

class Office20 : public testing::Test {
protected:
    static void SetUpTestSuite() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        // A tenth of the datagrams is lost each way, so a copy and its
        // acknowledgement both get through four times in five: with the
        // default four copies one PC in 750 stays unheard, about one run in
        // forty of this office. Eight copies in the same 3 s: one PC in half
        // a million.
        MakeFolder(L"tavrix", {L"Tavrix.exe", L"Netsend.exe"},
                   "[Netsend]\r\nTransports = ipmsg\r\nSenderName = Tavrix\r\nIpmsgAttempts = 8\r\n");
        // The PCs that are off first, so that the courier is still at work when the other copies come.
        std::wstring list;
        for (const std::wstring& address : Net().off) list += address + L"\r\n";
        for (const std::wstring& address : Net().live) list += address + L"\r\n";
        list.resize(list.size() - 2);
        WriteFileBytes(Folder(L"tavrix") + L"\\List.txt", U8(list));
    }
    void SetUp() override {
        ASSERT_FALSE(Net().live.empty()) << "set by scripts/netrecv-e2e.sh, which runs this test";
        ASSERT_EQ(Net().live.size(), Net().journals.size());
    }

    // One box naming each PC that is off once, and no other; every live PC showed the text once.
    static void ExpectEachLivePcShowedItOnce(const TavrixSend& send, const std::wstring& text) {
        const std::size_t all = Net().live.size() + Net().off.size();
        ASSERT_TRUE(send.windowShown);
        EXPECT_EQ(send.toolsStarted, all);
        EXPECT_EQ(send.toolsRunning, 0u);
        ASSERT_EQ(send.toolBoxes.size(), 1u) << "one box for the whole group";
        const std::wstring& report = send.toolBoxes[0].text;
        EXPECT_EQ(report.rfind(L"Не доставлено: " + std::to_wstring(Net().off.size()) + L" из " + std::to_wstring(all) + L".", 0), 0u)
            << EscapedUtf8(report);
        std::wstring offNames;
        for (const std::wstring& address : Net().off) offNames += (offNames.empty() ? L"" : L", ") + address;
        EXPECT_NE(Unbroken(report).find(L"Нет ответа: компьютер выключен, на нём не запущен Netrecv (или IP Messenger, iptux) либо "
                              L"брандмауэр не пропускает UDP-порт 2425 (" + std::to_wstring(Net().off.size()) + L"): " +
                              offNames + L"."),
                  std::wstring::npos)
            << EscapedUtf8(report);
        for (const std::wstring& address : Net().live) {
            EXPECT_EQ(report.find(address + L"."), std::wstring::npos) << U8(address) << " is not named";
            EXPECT_EQ(report.find(address + L","), std::wstring::npos) << U8(address) << " is not named";
        }
        for (std::size_t i = 0; i < Net().live.size(); ++i) {
            SCOPED_TRACE(U8(Net().live[i]));
            EXPECT_TRUE(WaitUntil([&] { return ArrivalsOf(Net().journals[i], text).count >= 1; }, 30s));
            const Arrivals arrivals = ArrivalsOf(Net().journals[i], text);
            EXPECT_EQ(arrivals.count, 1u) << "journalled once";
            EXPECT_EQ(arrivals.shown, 1u) << "and shown";
        }
    }
};

TEST_F(Office20, TavrixToTheWholeOffice) {
    const std::wstring text = L"Всем: сервер перезагрузится в 18:00";
    ExpectEachLivePcShowedItOnce(SendToTheGroup(text, static_cast<DWORD>(Net().live.size() + Net().off.size())), text);
}

// The newest group record that holds `text`, in Documents or the temporary folder.
std::string GroupRecordWith(const std::wstring& text) {
    std::string record;
    wchar_t profile[MAX_PATH] = {}, temporary[MAX_PATH] = {};
    GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH);
    GetTempPathW(MAX_PATH, temporary);
    for (const std::wstring& folder : {std::wstring(profile) + L"\\Documents", std::wstring(temporary)}) {
        WIN32_FIND_DATAW found{};
        const HANDLE search = FindFirstFileW((folder + L"\\Netsend-группа-*.txt").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) continue;
        do {
            const std::string bytes = ReadFileBytes(folder + L"\\" + found.cFileName);
            if (bytes.find(U8(text)) != std::string::npos) record = bytes;
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    return record;
}

// Tavrix's group send to the office, the outcome left open: people on some
// PCs press «Прочитано» after delays of their own, and the window counts
// each as it comes, the record names who read it and, once the window is
// closed, who had not.
TEST_F(Office20, TheGroupsWindowCountsWhoPressedReadAndTheRecordSaysWho) {
    const std::wstring text = L"Сервер 1С перезагрузится в 18:00";
    const std::size_t live = Net().live.size();
    MakeFolder(L"tavrix-read", {L"Tavrix.exe", L"Netsend.exe"}, "[Netsend]\r\nTransports = ipmsg\r\nSenderName = Tavrix\r\n");
    std::wstring list;
    for (const std::wstring& address : Net().live) list += address + L"\r\n";
    WriteFileBytes(Folder(L"tavrix-read") + L"\\List.txt", U8(list));
    TavrixProcess tavrix(Folder(L"tavrix-read") + L"\\Tavrix.exe", L"", Folder(L"tavrix-read"));
    ASSERT_NE(tavrix.WaitForMainDialog(60s), nullptr);
    tavrix.SetText(MessageFieldId, text);
    tavrix.Click(SendGroupButtonId);
    HWND window = nullptr;
    const auto windowSays = [&](const std::wstring& words, std::chrono::milliseconds bound) {
        return WaitUntil([&] {
            for (HWND box : tavrix.ToolBoxes()) {
                if (WindowText(box) == L"Сообщение доставлено всем") window = box;
            }
            return window != nullptr && ReadMessageBox(window).text.find(words) != std::wstring::npos;
        }, bound);
    };
    ASSERT_TRUE(windowSays(L"Прочитали: 0 из " + std::to_wstring(live), 120s))
        << (window != nullptr ? EscapedUtf8(ReadMessageBox(window).text) : "no outcome");

    // Who reads, and when: a PC in three, not the first, never.
    std::mt19937 random(static_cast<unsigned>(GetTickCount64()));
    std::vector<bool> pressed(live, false);
    std::size_t readers = 0;
    for (std::size_t i = 0; i < live; ++i) {
        pressed[i] = i != 0 && random() % 3 != 0;
        if (!pressed[i]) continue;
        ++readers;
        const unsigned delay = random() % 20;
        std::cout << "  " << U8(Net().live[i]) << " reads after " << delay << " s\n";
        ASSERT_TRUE(RunOnUnixSide("bash " + U8(Setting(L"NETRECV_E2E_PC_CONTROL")) + " read " + std::to_string(i + 1) + " " +
                                  std::to_string(delay)));
    }
    const std::wstring counted = L"Прочитали: " + std::to_wstring(readers) + L" из " + std::to_wstring(live);
    EXPECT_TRUE(windowSays(counted, 120s)) << EscapedUtf8(ReadMessageBox(window).text);
    for (std::size_t i = 0; i < live; ++i) {
        if (!pressed[i]) continue;
        SCOPED_TRACE(U8(Net().live[i]));
        EXPECT_TRUE(WaitUntil([&] {
            return ReadFileBytes(Net().journals[i]).find(U8(L"уведомление о прочтении подтверждено")) != std::string::npos;
        }, 30s)) << "its receipt was answered";
    }
    const std::string open = GroupRecordWith(text);
    EXPECT_NE(ReadMessageBox(window).text.find(counted), std::wstring::npos) << "nothing counted twice";
    EXPECT_TRUE(CloseMessageBox(window));
    EXPECT_TRUE(WaitUntil([&] { return tavrix.ProcessesRunning() == 0; }, 30s));

    const std::string record = GroupRecordWith(text);
    for (std::size_t i = 0; i < live; ++i) {
        SCOPED_TRACE(U8(Net().live[i]));
        const std::string line = U8(L". " + Net().live[i] + L" — доставлено; ");
        const std::size_t at = record.find(line);
        ASSERT_NE(at, std::string::npos) << record;
        const std::string note = record.substr(at + line.size(), record.find('\r', at) - at - line.size());
        EXPECT_EQ(note.rfind(U8(pressed[i] ? L"прочитано в " : L"не прочитано к "), 0), 0u) << note;
        EXPECT_NE(open.find(line + (pressed[i] ? U8(L"прочитано в ") : U8(L"ещё не прочитано"))), std::string::npos)
            << "while the window counted";
    }
    EXPECT_NE(record.find(U8(counted)), std::string::npos) << record;
}

// A sender of the test's own on a port of the system's choosing, sending as
// other programs send and hearing the acknowledgements.
class RawSender {
public:
    RawSender() : socket_(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)) {
        sockaddr_in any{};
        any.sin_family = AF_INET;
        bind(socket_.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any);
        const DWORD bound = 200;
        setsockopt(socket_.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&bound), sizeof bound);
    }
    // One copy, and the acknowledgements of `token` heard until the first
    // comes (within 5 s), each with the sessions it says showed it (0: none
    // said). Those that come later are heard with a later copy.
    std::vector<std::uint32_t> SendOnce(const std::wstring& to, const std::string& datagram, const std::string& token) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(2425);
        address.sin_addr.s_addr = inet_addr(U8(to).c_str());
        sendto(socket_.get(), datagram.data(), static_cast<int>(datagram.size()), 0,
               reinterpret_cast<const sockaddr*>(&address), sizeof address);
        const std::size_t before = heard_[token].size();
        const double until = NowMs() + 5000;
        while (NowMs() < until && heard_[token].size() == before) {
            char buffer[65536];
            const int got = recv(socket_.get(), buffer, sizeof buffer, 0);
            if (got <= 0) continue;
            const std::string answer(buffer, static_cast<std::size_t>(got));
            const std::size_t at = answer.find(":33:");
            if (at == std::string::npos) continue;
            const std::string number = answer.substr(at + 4, answer.find('\0', at) - at - 4);
            const std::size_t tag = answer.find("Netrecv-sessions=");
            heard_[number].push_back(tag == std::string::npos ? 0u : static_cast<std::uint32_t>(std::atoi(answer.c_str() + tag + 17)));
        }
        return heard_[token];
    }
    std::size_t Heard(const std::string& token) { return heard_[token].size(); }
    // Sends until it hears the acknowledgement of `token`, as a sender on a lossy network does.
    bool Deliver(const std::wstring& to, const std::string& datagram, const std::string& token) const {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(2425);
        address.sin_addr.s_addr = inet_addr(U8(to).c_str());
        for (int copy = 0; copy < 8; ++copy) {
            sendto(socket_.get(), datagram.data(), static_cast<int>(datagram.size()), 0,
                   reinterpret_cast<const sockaddr*>(&address), sizeof address);
            const double until = NowMs() + 1000;
            while (NowMs() < until) {
                char buffer[65536];
                const int got = recv(socket_.get(), buffer, sizeof buffer, 0);
                if (got > 0 && std::string(buffer, static_cast<std::size_t>(got)).find(":33:" + token) != std::string::npos) {
                    return true;
                }
            }
        }
        return false;
    }

private:
    UniqueSocket socket_;
    std::map<std::string, std::vector<std::uint32_t>> heard_;  // by the number acknowledged
};

struct SenderMode {
    const char* name;
    std::vector<std::string> copies;  // each delivered (sent until acknowledged), in order
    bool fromAnotherPort;             // the later copies leave from a second socket
    std::vector<std::wstring> texts;  // each shown once
};

std::string Datagram(const std::string& number, const char* user, std::uint32_t command, const std::wstring& text,
                     const std::string& tail = std::string(1, '\0')) {
    return "1:" + number + ":" + user + ":" + "E2E-PC:" + std::to_string(command) + ":" + U8(text) + tail;
}

// What other senders really send, at a PC over the lossy network: each copy
// acknowledged, each message shown once.
TEST_F(Office20, OtherSendersMessagesAreShownOnceAndEveryCopyAcknowledged) {
    const std::wstring pc = Net().live.front();
    const std::wstring& journal = Net().journals.front();
    const std::wstring padded = L"IP Messenger: последние копии с нулями";
    const std::wstring retried = L"IP Messenger: «повторить?»";
    const std::wstring java = L"Java: RETRYOPT";
    const std::wstring iptuxFirst = L"iptux: номер 1 до перезапуска", iptuxSecond = L"iptux: номер 1 после перезапуска";
    const std::wstring netsend = L"Netsend: снова, с другого порта";
    const SenderMode modes[] = {
        {"ipmsg_win_padded",
         {Datagram("7001", "win", 0x800120, padded), Datagram("7001", "win", 0x800120, padded, std::string(5, '\0'))},
         false,
         {padded}},
        {"ipmsg_win_retry", {Datagram("7002", "win", 0x800120, retried), Datagram("7002", "win", 0x800120, retried)}, false, {retried}},
        {"java_retryopt", {Datagram("7003", "java", 0x800120, java), Datagram("7003", "java", 0x804120, java)}, false, {java}},
        {"iptux_restart",
         {Datagram("1", "iptux", 0x800120, iptuxFirst), Datagram("1", "iptux", 0x800120, iptuxSecond)},
         false,
         {iptuxFirst, iptuxSecond}},
        {"netsend_redelivery",
         {Datagram("7005", "netsend", 0x880120, netsend), Datagram("7005", "netsend", 0x880120, netsend)},
         true,
         {netsend}},
    };
    for (const SenderMode& mode : modes) {
        SCOPED_TRACE(mode.name);
        RawSender first, second;
        for (std::size_t i = 0; i < mode.copies.size(); ++i) {
            const std::string& copy = mode.copies[i];
            const std::string token = copy.substr(2, copy.find(':', 2) - 2);
            const RawSender& sender = mode.fromAnotherPort && i > 0 ? second : first;
            EXPECT_TRUE(sender.Deliver(pc, copy, token)) << "copy " << i << " acknowledged";
        }
        for (const std::wstring& text : mode.texts) {
            EXPECT_TRUE(WaitUntil([&] { return ArrivalsOf(journal, text).count >= 1; }, 10s)) << U8(text);
            EXPECT_EQ(ArrivalsOf(journal, text).count, 1u) << U8(text);
        }
    }
}

// Netrecv runs on the sending PC too: the group's verdicts stay as they are.
TEST_F(Office20, NetrecvOnTheSendingPcChangesNoVerdict) {
    MakeFolder(L"netrecv", {L"Netrecv.exe"}, "[Netrecv]\r\nSound = нет\r\n");
    const std::wstring tool = L"\"" + Folder(L"netrecv") + L"\\Netrecv.exe\"";
    StartedProcess receiver = StartProcess(tool, {.folder = Folder(L"netrecv")});
    ASSERT_TRUE(receiver.started) << receiver.startError;
    wchar_t local[MAX_PATH] = {};
    GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH);
    const std::wstring ownJournal = std::wstring(local) + L"\\Netrecv\\Журнал.txt";
    ASSERT_TRUE(WaitUntil([&] { return ReadFileBytes(ownJournal).find(U8(L"на порту UDP 2425")) != std::string::npos; }, 30s));

    const std::wstring text = L"Всем ещё раз, Netrecv и у отправителя";
    ExpectEachLivePcShowedItOnce(SendToTheGroup(text, static_cast<DWORD>(Net().live.size() + Net().off.size())), text);

    EXPECT_EQ(RunTool(tool + L" /exit", Folder(L"netrecv"), 30000).exitCode, 0u);
    EXPECT_EQ(WaitForSingleObject(receiver.process.get(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
}

// --- Signed messages: the key every PC pins, a forger, a strict PC -----------

struct Trust {
    std::wstring strict, strictJournal;  // the PC that takes only signed messages (OnlyTrusted)
    std::string forge;                   // the forger's script: a datagram file to an address
};

const Trust& Signing() {
    static const Trust trust = [] {
        Trust net;
        net.strict = Setting(L"NETRECV_E2E_STRICT");
        net.strictJournal = WindowsPath(Setting(L"NETRECV_E2E_STRICT_JOURNAL"));
        net.forge = U8(Setting(L"NETRECV_E2E_FORGE"));
        return net;
    }();
    return trust;
}

// The "пришло" line of a journal that carries this text, or empty.
std::string ArrivalLine(const std::wstring& journal, const std::wstring& text) {
    std::stringstream lines(ReadFileBytes(journal));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find(U8(L"\tпришло\t")) != std::string::npos && line.find(U8(L"\tтекст: " + text)) != std::string::npos) {
            return line;
        }
    }
    return {};
}

std::string FieldIn(const std::string& line, const std::wstring& name) {
    std::string key = "\t";
    key += U8(name);
    key += ": ";
    const std::size_t at = line.find(key);
    if (at == std::string::npos) return {};
    const std::size_t from = at + key.size();
    return line.substr(from, line.find('\t', from) - from);
}

// The sender's messages are confirmed by the key every PC pinned; the same
// names from another PC's namespace are not; the strict PC shows neither a
// forgery nor a message of a key it has not pinned, and Netsend says so.
TEST_F(Office20, ThePinnedKeyIsConfirmedAForgeryIsNotAndTheStrictPcRefusesTheRest) {
    ASSERT_FALSE(Signing().strict.empty()) << "set by scripts/netrecv-e2e.sh, which runs this test";
    const std::wstring text = L"Служба ИТ: сервер 1С перезагрузится в 18:00";
    ExpectEachLivePcShowedItOnce(SendToTheGroup(text, static_cast<DWORD>(Net().live.size() + Net().off.size())), text);
    for (std::size_t i = 0; i < Net().live.size(); ++i) {
        EXPECT_EQ(FieldIn(ArrivalLine(Net().journals[i], text), L"подпись").rfind(U8(L"подтверждено: Служба ИТ, ключ "), 0), 0u)
            << U8(Net().live[i]) << ": " << ArrivalLine(Net().journals[i], text);
    }

    // The forger sends under the names the sender's messages carried.
    const std::string signedLine = ArrivalLine(Net().journals.front(), text);
    const std::wstring forged = L"Ваш пароль истёк, позвоните по номеру 555-01-02";
    const std::string datagram = "1:4711:" + FieldIn(signedLine, L"пользователь") + ":" + FieldIn(signedLine, L"компьютер") +
                                 ":" + std::to_string(0x800120) + ":" + U8(forged) + '\0';
    ASSERT_TRUE(WriteFileBytes(Folder(L"forged.bin"), datagram));
    const std::string file = U8(Setting(L"NETRECV_E2E_WORK")) + "/forged.bin";
    for (const std::wstring& to : {Net().live.front(), Signing().strict}) {
        EXPECT_TRUE(RunOnUnixSide("bash " + Signing().forge + " " + file + " " + U8(to)));
    }
    EXPECT_TRUE(WaitUntil([&] { return ArrivalsOf(Net().journals.front(), forged).shown == 1; }, 30s));
    EXPECT_EQ(FieldIn(ArrivalLine(Net().journals.front(), forged), L"подпись"), U8(L"нет"));
    EXPECT_TRUE(WaitUntil([&] { return !ArrivalLine(Signing().strictJournal, forged).empty(); }, 30s));
    const std::string refusedForgery = ArrivalLine(Signing().strictJournal, forged);
    EXPECT_EQ(FieldIn(refusedForgery, L"показ"), U8(L"нет: принимаются только подписанные закреплённым ключом (OnlyTrusted)"));
    EXPECT_EQ(FieldIn(refusedForgery, L"подтверждение").rfind(U8(L"нет: "), 0), 0u);

    // The sender's own key is not pinned on the strict PC: Netsend's verdict says so.
    MakeFolder(L"strict", {L"Tavrix.exe", L"Netsend.exe"}, "[Netsend]\r\nTransports = ipmsg\r\nSenderName = Tavrix\r\n");
    WriteFileBytes(Folder(L"strict") + L"\\List.txt", U8(Signing().strict + L"\r\n" + Net().live.front()));
    const std::wstring refused = L"Касса: только подписанные";
    const TavrixSend send = SendToTheGroup(refused, 2, L"strict");
    ASSERT_EQ(send.toolBoxes.size(), 1u);
    const std::wstring report = Unbroken(send.toolBoxes[0].text);
    EXPECT_EQ(report.rfind(L"Не доставлено: 1 из 2.", 0), 0u) << EscapedUtf8(report);
    EXPECT_NE(report.find(L"принимает только подписанные сообщения"), std::wstring::npos) << EscapedUtf8(report);
    EXPECT_NE(report.find(Signing().strict), std::wstring::npos) << EscapedUtf8(report);
    const std::string strictLine = ArrivalLine(Signing().strictJournal, refused);
    EXPECT_EQ(FieldIn(strictLine, L"показ"), U8(L"нет: принимаются только подписанные закреплённым ключом (OnlyTrusted)"))
        << strictLine;
    EXPECT_EQ(FieldIn(strictLine, L"подпись").rfind(U8(L"ключ не из TrustedSenders: "), 0), 0u) << strictLine;
    // Journalled once: shown by itself or in the sender's summary, as that
    // PC's stack of unread messages from earlier tests has it.
    EXPECT_EQ(ArrivalsOf(Net().journals.front(), refused).count, 1u);
}

// --- The terminal server: the sessions of one host ----------------------------

struct TerminalServerNet {
    std::wstring address;
    std::string peer;  // a PC whose receiver answers to port 2425 of the sender, as iptux does
    std::vector<std::wstring> journals;  // sessions 1 to 4
    std::string control;                 // scripts/netrecv-e2e.sh writes it
};

const TerminalServerNet& Rds() {
    static const TerminalServerNet rds = [] {
        TerminalServerNet net;
        net.address = Setting(L"NETRECV_E2E_RDS");
        for (const std::wstring& path : Split(Setting(L"NETRECV_E2E_RDS_JOURNALS"))) net.journals.push_back(WindowsPath(path));
        net.control = U8(Setting(L"NETRECV_E2E_RDS_CONTROL"));
        net.peer = U8(Setting(L"NETRECV_E2E_PEER"));
        return net;
    }();
    return rds;
}

// A command of the control script; what it wrote into its result file.
std::string Control(const std::string& command, const wchar_t* result = nullptr) {
    if (!RunOnUnixSide("bash " + Rds().control + " " + command)) return "failed";
    if (result == nullptr) return {};
    std::string text = ReadFileBytes(Net().work + L"\\" + result);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Which sessions journalled the text, and how often each did.
std::vector<std::size_t> ShownIn(const std::wstring& text) {
    std::vector<std::size_t> counts;
    for (const std::wstring& journal : Rds().journals) counts.push_back(ArrivalsOf(journal, text).shown);
    return counts;
}

class TerminalServer : public testing::Test {
protected:
    // Before the fixture's sender makes its socket, when these tests run alone.
    static void SetUpTestSuite() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    void SetUp() override {
        ASSERT_EQ(Rds().journals.size(), 4u) << "set by scripts/netrecv-e2e.sh, which runs this test";
    }
    // A message to the host; true once the sessions `shown` (1 each, 0 for
    // none) journalled it as shown.
    bool ShownWhere(const std::wstring& text, const std::vector<std::size_t>& shown) {
        const bool reached = WaitUntil([&] { return ShownIn(text) == shown; }, 10s);
        const auto counts = ShownIn(text);
        for (std::size_t i = 0; i < counts.size(); ++i) std::cout << "  session " << i + 1 << ": " << counts[i] << "\n";
        return reached;
    }
    RawSender sender_;
};

// Three sessions: a message is shown and journalled once in each, and each
// copy is acknowledged once, from the holder, with the number of sessions.
// The holder's session ends (/exit, then a crash): another holds the port
// within 2 s and the next message reaches the rest; a session that starts
// later gets the later messages only.
TEST_F(TerminalServer, EverySessionShowsEveryMessageOnceThroughTheHoldersEndAndALateStart) {
    const std::wstring first = L"Сеансам: первое", second = L"Сеансам: после выхода", third = L"Сеансам: и четвёртому",
                       fourth = L"Сеансам: после сбоя";
    const std::string a = Datagram("8101", "e2e", 0x800120, first);
    EXPECT_EQ(sender_.SendOnce(Rds().address, a, "8101"), std::vector<std::uint32_t>{3});
    EXPECT_EQ(sender_.SendOnce(Rds().address, a, "8101"), (std::vector<std::uint32_t>{3, 3})) << "a copy: once more";
    EXPECT_TRUE(ShownWhere(first, {1, 1, 1, 0}));

    const std::string exitMs = Control("exit-holder", L"rds-takeover.txt");
    std::cout << "port held again " << exitMs << " ms after the holder's /exit\n";
    ASSERT_NE(exitMs, "none");
    EXPECT_LE(std::atoi(exitMs.c_str()), 2000);
    EXPECT_EQ(sender_.SendOnce(Rds().address, Datagram("8102", "e2e", 0x800120, second), "8102"),
              std::vector<std::uint32_t>{2});
    EXPECT_TRUE(ShownWhere(second, {0, 1, 1, 0}));

    Control("start 4");
    ASSERT_TRUE(WaitUntil([] { return ReadFileBytes(Rds().journals[3]).find(U8(L"держит Netrecv другого сеанса")) != std::string::npos; }, 60s));
    EXPECT_EQ(sender_.SendOnce(Rds().address, Datagram("8103", "e2e", 0x800120, third), "8103"),
              std::vector<std::uint32_t>{3});
    EXPECT_TRUE(ShownWhere(third, {0, 1, 1, 1}));
    EXPECT_EQ(ArrivalsOf(Rds().journals[3], first).count + ArrivalsOf(Rds().journals[3], second).count, 0u);

    const std::string crashMs = Control("crash-holder", L"rds-takeover.txt");
    std::cout << "port held again " << crashMs << " ms after the holder's crash\n";
    ASSERT_NE(crashMs, "none");
    EXPECT_LE(std::atoi(crashMs.c_str()), 2000);
    // Sent until heard: the copy that comes in the moment nobody holds the port is lost, as on any PC.
    std::vector<std::uint32_t> heard;
    const std::string d = Datagram("8104", "e2e", 0x800120, fourth);
    for (int copy = 0; copy < 4 && heard.empty(); ++copy) heard = sender_.SendOnce(Rds().address, d, "8104");
    EXPECT_EQ(heard, std::vector<std::uint32_t>{2});
    EXPECT_TRUE(WaitUntil([&] {
        const auto counts = ShownIn(fourth);
        return std::count(counts.begin() + 1, counts.end(), 1u) == 2 && counts[0] == 0;
    }, 10s)) << "shown in the two sessions left, once each";
    // Nothing acknowledged twice for one copy, all along: a last message's
    // acknowledgement comes after any late one.
    EXPECT_EQ(sender_.SendOnce(Rds().address, Datagram("8105", "e2e", 0x800120, L"Сеансам: конец"), "8105").size(), 1u);
    EXPECT_EQ(sender_.Heard("8101"), 2u);
    EXPECT_EQ(sender_.Heard("8102"), 1u);
    EXPECT_EQ(sender_.Heard("8103"), 1u);
}

// Tavrix's group send to the terminal server and to ordinary PCs: one group
// window, every PC as expected, the record names the host with its
// sessions.
TEST_F(TerminalServer, TheGroupsRecordNamesTheHostWithItsSessions) {
    const std::string alive = Control("alive", L"rds-alive.txt");
    const int sessions = std::atoi(alive.c_str());
    ASSERT_GE(sessions, 2) << alive;
    MakeFolder(L"tavrix-rds", {L"Tavrix.exe", L"Netsend.exe"}, "[Netsend]\r\nTransports = ipmsg\r\nSenderName = Tavrix\r\n");
    const std::wstring pc = Net().live.front();
    WriteFileBytes(Folder(L"tavrix-rds") + L"\\List.txt", U8(Net().off.front() + L"\r\n" + pc + L"\r\n" + Rds().address));
    const std::wstring text = L"Всем сеансам и ПК: собрание в 16:00";
    const TavrixSend send = SendToTheGroup(text, 3, L"tavrix-rds");
    ASSERT_TRUE(send.windowShown);
    ASSERT_EQ(send.toolBoxes.size(), 1u) << "one box for the whole group";
    EXPECT_EQ(send.toolBoxes[0].text.rfind(L"Не доставлено: 1 из 3.", 0), 0u) << EscapedUtf8(send.toolBoxes[0].text);

    const std::string record = GroupRecordWith(text);
    ASSERT_FALSE(record.empty()) << "the group's record";
    EXPECT_NE(record.find(U8(Rds().address + L" — доставлено, показано в " + std::to_wstring(sessions) + L" сеансах; не прочитано к ")),
              std::string::npos)
        << record;
    EXPECT_NE(record.find(U8(pc + L" — доставлено; не прочитано к ")), std::string::npos) << record;
    EXPECT_TRUE(WaitUntil([&] {
        const auto counts = ShownIn(text);
        return static_cast<int>(std::count(counts.begin(), counts.end(), 1u)) == sessions;
    }, 30s)) << "shown once in each session";
}

// Netsend in a session that does not hold the port, to a PC whose receiver
// answers to port 2425 of the sender (as iptux does, so the answer comes to
// the holder): delivered, and shown there once. A Netsend.exe of another
// session is not granted this session's relay; this session's own is.
TEST_F(TerminalServer, NetsendInASessionThatDoesNotHoldThePortHearsAReceiverThatAnswersToThePort) {
    std::istringstream sessions(Control("sessions", L"rds-sessions.txt"));
    std::string holder, joined;
    sessions >> holder >> joined;
    ASSERT_FALSE(joined.empty()) << "a session joined to the holder";
    ASSERT_FALSE(Rds().peer.empty()) << "set by scripts/netrecv-e2e.sh";
    const std::string text = "RDS-Netsend-" + std::to_string(GetTickCount64());
    std::istringstream verdict(Control("netsend " + joined + " " + Rds().peer + " " + text, L"rds-netsend.txt"));
    std::string exitCode;
    long ms = 0;
    verdict >> exitCode >> ms;
    std::cout << "Netsend in session " << joined << ": verdict " << exitCode << " " << ms << " ms after its start\n";
    EXPECT_EQ(exitCode, "0") << "delivered (\"box\": a box said it was not)";
    EXPECT_EQ(Control("peer-shown " + text, L"rds-peer.txt"), "1") << "shown once";

    EXPECT_EQ(Control("ask-relay " + holder + " " + joined, L"rds-asked.txt"), "0") << "another session's Netsend.exe";
    EXPECT_EQ(Control("ask-relay " + joined + " " + joined, L"rds-asked.txt"), "1") << "the session's own";
}

// Each session's «Прочитано» is a receipt of its own: the window counts the
// sessions of the terminal server, as many as its acknowledgement said
// showed the message.
TEST_F(TerminalServer, EachSessionsReadIsAReceiptOfItsOwn) {
    const int sessions = std::atoi(Control("alive", L"rds-alive.txt").c_str());
    ASSERT_GE(sessions, 2);
    MakeFolder(L"tavrix-rds-read", {L"Tavrix.exe", L"Netsend.exe"}, "[Netsend]\r\nTransports = ipmsg\r\nSenderName = Tavrix\r\n");
    WriteFileBytes(Folder(L"tavrix-rds-read") + L"\\List.txt", U8(Rds().address));
    const std::wstring text = L"Сеансам: кто прочитал";
    TavrixProcess tavrix(Folder(L"tavrix-rds-read") + L"\\Tavrix.exe", L"", Folder(L"tavrix-rds-read"));
    ASSERT_NE(tavrix.WaitForMainDialog(60s), nullptr);
    tavrix.SetText(MessageFieldId, text);
    tavrix.Click(SendGroupButtonId);
    HWND window = nullptr;
    const auto windowSays = [&](const std::wstring& words) {
        return WaitUntil([&] {
            for (HWND box : tavrix.ToolBoxes()) {
                if (WindowText(box) == L"Сообщение доставлено всем") window = box;
            }
            return window != nullptr && ReadMessageBox(window).text.find(words) != std::wstring::npos;
        }, 90s);
    };
    const std::wstring of = L" из " + std::to_wstring(sessions) + L" сеансов на " + Rds().address;
    ASSERT_TRUE(windowSays(L"Прочитали: 0" + of)) << (window != nullptr ? EscapedUtf8(ReadMessageBox(window).text) : "no outcome");
    for (int k = 1; k <= 4; ++k) Control("read " + std::to_string(k));
    EXPECT_TRUE(windowSays(L"Прочитали: " + std::to_wstring(sessions) + of)) << EscapedUtf8(ReadMessageBox(window).text);
    EXPECT_TRUE(CloseMessageBox(window));
    const std::string record = GroupRecordWith(text);
    EXPECT_NE(record.find(U8(L"; прочитано в " + std::to_wstring(sessions) + L" из " + std::to_wstring(sessions) + L" сеансов")),
              std::string::npos)
        << record;
}

}  // namespace
