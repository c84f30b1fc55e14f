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
#include <cstdlib>
#include <optional>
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

TavrixSend SendToTheGroup(const std::wstring& text, DWORD tools) {
    TavrixProcess tavrix(Folder(L"tavrix") + L"\\Tavrix.exe", L"", Folder(L"tavrix"));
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
        MakeFolder(L"tavrix", {L"Tavrix.exe", L"Netsend.exe"}, "[Netsend]\r\nTransports = ipmsg\r\nSenderName = Tavrix\r\n");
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

}  // namespace
