// Netsend.exe and Tavrix.exe end to end, on the network scripts/netsend-e2e.sh
// builds and runs this test in (inside the sender's namespace; not a ctest):
// iptux as a receiver of another make, netsend_peer as one of our own that
// logs and keeps every datagram, a name the sender knows, a PC that is off.
// Netsend.exe is started with exact command lines, Tavrix.exe is driven
// through its window. The tests run in the order written and share the
// receivers: the peer's log and iptux's grow from one to the next, and the
// last one stops iptux.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "dispatch/core/control_ids.h"
#include "tests/toolkit/checks_win.h"
#include "tests/toolkit/files_win.h"
#include "tests/toolkit/processes_win.h"
#include "tests/toolkit/tavrix_win.h"
#include "tests/toolkit/text_win.h"
#include "tests/toolkit/wait_win.h"

using namespace toolkit;
using namespace std::chrono_literals;

namespace {

// What the script says about the network; Unix paths become Windows ones.
struct Network {
    std::wstring work;      // the run's folder: the tools' folders are made here
    std::wstring programs;  // the built Netsend.exe and Tavrix.exe
    std::wstring peerFolder, iptuxLog, iptuxPidFile;
    std::wstring receiver;     // iptux
    std::wstring switchedOff;  // an address in iptux's subnet that no one owns
    std::wstring peerAck, peerRetry, peerDecoy;  // netsend_peer's addresses
    std::wstring senderToPeer;                   // the sender's address on the peer's side
    std::string missing;                         // the settings the environment lacks
};

const Network& Net() {
    static const Network network = [] {
        Network net;
        auto setting = [&](const char* name) {
            const char* value = std::getenv(name);
            if (value == nullptr || *value == '\0') {
                net.missing += std::string(" ") + name;
                return std::string();
            }
            return std::string(value);
        };
        auto path = [&](const char* name) { return WindowsPathOfUnix(setting(name)); };
        auto address = [&](const char* name) { return WideFromUtf8(setting(name)); };
        net.work = path("NETSEND_E2E_WORK");
        net.programs = path("NETSEND_E2E_PROGRAMS");
        net.peerFolder = path("NETSEND_E2E_PEER_FOLDER");
        net.iptuxLog = path("NETSEND_E2E_IPTUX_LOG");
        net.iptuxPidFile = path("NETSEND_E2E_IPTUX_PID");
        net.receiver = address("NETSEND_E2E_RECEIVER");
        net.switchedOff = address("NETSEND_E2E_SWITCHED_OFF");
        net.peerAck = address("NETSEND_E2E_PEER_ACK");
        net.peerRetry = address("NETSEND_E2E_PEER_RETRY");
        net.peerDecoy = address("NETSEND_E2E_PEER_DECOY");
        net.senderToPeer = address("NETSEND_E2E_SENDER_P");
        return net;
    }();
    return network;
}

std::string U8(const std::wstring& text) { return Utf8FromWide(text); }

const std::wstring Text = L"Привет из Netsend: проверка / \"кавычки\" 'апостроф'\r\nвторая строка: 100% & <готово>";
const std::wstring TextFirstLine = L"Привет из Netsend: проверка / \"кавычки\" 'апостроф'";
const std::wstring TextSecondLine = L"вторая строка: 100% & <готово>";

// The tools' folders: each has its own copy of Netsend.exe, so the Netsend.ini
// beside it is the case's. The test itself lies beside no Netsend.exe, so a
// bare "NetSend.exe" is found in the current folder (see Send).
std::wstring Folder(const std::wstring& name) { return Net().work + L"\\" + name; }

void MakeFolder(const std::wstring& name, const std::vector<std::wstring>& programs, const std::wstring& ini) {
    CreateDirectoryW(Folder(name).c_str(), nullptr);
    for (const std::wstring& program : programs) {
        CopyFileW((Net().programs + L"\\" + program).c_str(), (Folder(name) + L"\\" + program).c_str(), FALSE);
    }
    if (!ini.empty()) WriteFileBytes(Folder(name) + L"\\Netsend.ini", U8(ini));
}

// No Netsend.ini: Terminal Services first, which Wine only stubs, then IP Messenger.
const std::wstring Plain = L"default";
// IP Messenger only, 2 s and 4 copies, signed.
const std::wstring Quick = L"quick";
const std::wstring TavrixFolder = L"tavrix";

// A bare program token is looked for in the folder of the process that
// starts it, so the test moves into the tool's folder first.
ToolRun Send(const std::wstring& folder, const std::wstring& commandLine) {
    SetCurrentDirectoryW(Folder(folder).c_str());
    return RunTool(commandLine, Folder(folder), 60000);
}

// The run in one line, for the messages of the checks that follow it.
std::string Described(const ToolRun& run) {
    std::string line = "started=" + std::to_string(run.started) + " start_error=" + std::to_string(run.startError) +
                       " exit=" + std::to_string(run.exitCode) +
                       " timed_out=" + std::to_string(run.timedOut) + " ms=" + std::to_string(run.elapsedMs) +
                       " boxes=" + std::to_string(run.boxes.size());
    for (const SeenBox& box : run.boxes) {
        line += " [" + EscapedUtf8(box.title) + ": " + EscapedUtf8(box.text) + " at " +
                std::to_string(box.shownAfterMs) + " ms]";
    }
    return line;
}

bool AllDigits(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// --- netsend_peer's log: "<n> to=<address> from=<ip>:<port> packet=<p>
// command=<c> bytes=<b>", one line per datagram, kept as <n>.bin and its
// text as <n>.text.
struct PeerDatagram {
    unsigned number = 0;
    std::string to, from, packet;
    unsigned long command = 0;
};

constexpr unsigned long SendMessageWithCheckUtf8 = 8388896;  // SENDMSG | SENDCHECKOPT | UTF8OPT
constexpr unsigned long SendMessageRetried = 8405280;        // the same with RETRYOPT
constexpr unsigned long EntryUtf8 = 25165825;                // BR_ENTRY | UTF8OPT | CAPUTF8OPT

// The entries that announce the sender, with or without the UTF-8 option.
bool IsEntry(const PeerDatagram& datagram) { return datagram.command == 16777217 || datagram.command == EntryUtf8; }

std::vector<PeerDatagram> PeerLog() {
    std::vector<PeerDatagram> log;
    std::istringstream lines(ReadFileBytes(Net().peerFolder + L"\\log"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        PeerDatagram datagram;
        fields >> datagram.number;
        std::string field;
        while (fields >> field) {
            const std::size_t equals = field.find('=');
            const std::string key = field.substr(0, equals), value = field.substr(equals + 1);
            if (key == "to") datagram.to = value;
            if (key == "from") datagram.from = value;
            if (key == "packet") datagram.packet = value;
            if (key == "command") datagram.command = std::strtoul(value.c_str(), nullptr, 10);
        }
        log.push_back(datagram);
    }
    return log;
}

// The messages (no entries) from the log's `skip`th line on, to one address or any.
std::vector<PeerDatagram> PeerMessages(std::size_t skip = 0, const std::wstring& to = L"") {
    std::vector<PeerDatagram> messages;
    const std::vector<PeerDatagram> log = PeerLog();
    for (std::size_t i = skip; i < log.size(); ++i) {
        if (!IsEntry(log[i]) && (to.empty() || log[i].to == U8(to))) messages.push_back(log[i]);
    }
    return messages;
}

std::string PeerFile(unsigned number, const wchar_t* extension) {
    return ReadFileBytes(Net().peerFolder + L"\\" + std::to_wstring(number) + extension);
}

std::string PeerLogText() { return ReadFileBytes(Net().peerFolder + L"\\log"); }

// --- iptux's chat log (UTF-8), written a little after the message is shown.
std::size_t IptuxLogged(const std::wstring& piece) {
    const std::string log = ReadFileBytes(Net().iptuxLog), wanted = U8(piece);
    std::size_t count = 0;
    for (std::size_t at = log.find(wanted); at != std::string::npos; at = log.find(wanted, at + wanted.size())) {
        ++count;
    }
    return count;
}

testing::AssertionResult IptuxShows(const std::wstring& piece, std::size_t times = 1) {
    if (WaitUntil([&] { return IptuxLogged(piece) >= times; }, 10s)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "iptux logged '" << EscapedUtf8(piece) << "' " << IptuxLogged(piece)
                                       << " time(s) in 10 s, not " << times << "; its log:\n"
                                       << ReadFileBytes(Net().iptuxLog);
}

// --- Tavrix as a person uses it: the recipient and the text typed in, a
// button clicked, and every box of the tools it started read and closed.
struct TavrixSend {
    bool windowShown = false;
    DWORD toolsStarted = 0;
    DWORD toolsRunning = 0;
    std::vector<MessageBoxContent> toolBoxes;
    std::size_t tavrixBoxes = 0;  // Tavrix's own, once the tools are over
};

TavrixSend SendThroughTavrix(int button, const std::wstring& recipient, const std::wstring& text, DWORD tools) {
    TavrixProcess tavrix(Folder(TavrixFolder) + L"\\Tavrix.exe", L"", Folder(TavrixFolder));
    TavrixSend send;
    send.windowShown = tavrix.WaitForMainDialog(60s) != nullptr;
    if (!send.windowShown) return send;
    tavrix.SetText(RecipientFieldId, recipient);
    tavrix.SetText(MessageFieldId, text);
    tavrix.Click(button);
    // Over when every tool has been started and has ended: the job counts
    // them all, however fast they are.
    WaitUntil([&] {
        for (MessageBoxContent& box : tavrix.AnswerToolBoxes()) {
            send.toolBoxes.push_back(std::move(box));
        }
        return tavrix.ProcessesStarted() >= tools && tavrix.ProcessesRunning() == 0;
    }, 60s);
    send.toolsStarted = tavrix.ProcessesStarted();
    send.toolsRunning = tavrix.ProcessesRunning();
    send.tavrixBoxes = tavrix.MessageBoxes().size();
    return send;
}

class EndToEnd : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!Net().missing.empty()) return;
        MakeFolder(Plain, {L"Netsend.exe"}, L"");
        MakeFolder(Quick, {L"Netsend.exe"},
                   L"[Netsend]\r\nTransports = ipmsg\r\nSenderName = Тестер\r\nIpmsgTimeoutMs = 2000\r\n"
                   L"IpmsgAttempts = 4\r\n");
        MakeFolder(TavrixFolder, {L"Tavrix.exe", L"Netsend.exe"},
                   L"[Netsend]\r\nTransports = ipmsg\r\nSenderName = Tavrix\r\n");
    }

    void SetUp() override {
        ASSERT_EQ(Net().missing, "") << "these are set by scripts/netsend-e2e.sh, which runs this test";
    }
};

TEST_F(EndToEnd, IptuxWithNoSettingsFile) {
    const ToolRun run = Send(Plain, L"NetSend.exe /" + Net().receiver + L" /" + Text);
    SCOPED_TRACE(Described(run));
    EXPECT_EQ(run.exitCode, 0u) << "the acknowledgement ends the tool with 0";
    EXPECT_EQ(run.boxes.size(), 0u);
    EXPECT_TRUE(IptuxShows(L"[STRING]" + TextFirstLine));
    EXPECT_TRUE(IptuxShows(TextSecondLine));
}

TEST_F(EndToEnd, OurPeerByNameWithSettingsFile) {
    const ToolRun run = Send(Quick, L"Netsend.exe /buh-01 /" + Text);
    SCOPED_TRACE(Described(run));
    SCOPED_TRACE("the peer's log:\n" + PeerLogText());
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.boxes.size(), 0u);

    const std::vector<PeerDatagram> messages = PeerMessages();
    ASSERT_FALSE(messages.empty());
    const PeerDatagram& first = messages.front();
    EXPECT_EQ(PeerFile(first.number, L".text"), U8(Text)) << "the text, byte for byte";

    const std::string fromSendersPort = U8(Net().senderToPeer) + ":2425";
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [&](const PeerDatagram& m) {
                                return m.to == U8(Net().peerAck) && m.from == fromSendersPort && AllDigits(m.packet) &&
                                       m.command == SendMessageWithCheckUtf8;
                            }),
              1)
        << "one message, from port 2425, with SENDMSG, send-check and UTF-8";

    // 1:<packet>:<sender's name>:...
    const std::string datagram = PeerFile(first.number, L".bin");
    const std::size_t nameAt = datagram.find(':', 2) + 1;
    EXPECT_EQ(datagram.substr(0, 2), "1:");
    EXPECT_TRUE(AllDigits(datagram.substr(2, nameAt - 3)));
    EXPECT_EQ(datagram.substr(nameAt, U8(L"Тестер:").size()), U8(L"Тестер:")) << "the sender's name in its field";

    // Announced just before, by name, to that address only.
    const std::vector<PeerDatagram> log = PeerLog();
    const auto entry = std::find_if(log.begin(), log.end(),
                                    [&](const PeerDatagram& d) { return d.number + 1 == first.number; });
    ASSERT_NE(entry, log.end());
    EXPECT_EQ(entry->to, U8(Net().peerAck));
    EXPECT_EQ(entry->from, fromSendersPort);
    EXPECT_TRUE(AllDigits(entry->packet));
    EXPECT_EQ(entry->command, EntryUtf8);
}

TEST_F(EndToEnd, AReceiverThatAnswersOnlyALaterCopy) {
    const ToolRun run = Send(Quick, L"Netsend.exe /" + Net().peerRetry + L" /повтор");
    SCOPED_TRACE(Described(run));
    SCOPED_TRACE("the peer's log:\n" + PeerLogText());
    EXPECT_EQ(run.exitCode, 0u) << "exit 0 after a retry";
    const std::vector<PeerDatagram> copies = PeerMessages(0, Net().peerRetry);
    ASSERT_EQ(copies.size(), 2u) << "two copies reached it";
    EXPECT_EQ(copies[1].command, SendMessageRetried) << "the second carries the retry option";
}

TEST_F(EndToEnd, AnswersThatMustNotCount) {
    // A wrong number, the right one from another port, not RECVMSG, oversize.
    const ToolRun run = Send(Quick, L"Netsend.exe /" + Net().peerDecoy + L" /ложь");
    SCOPED_TRACE(Described(run));
    EXPECT_EQ(run.exitCode, 4u) << "no answer counts";
    EXPECT_EQ(PeerMessages(0, Net().peerDecoy).size(), 4u) << "every copy was sent\n" << PeerLogText();
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_TRUE(Contains(run.boxes[0].text, L"«" + Net().peerDecoy + L"» не доставлено"));
    EXPECT_LE(run.elapsedMs, 5000u);
}

TEST_F(EndToEnd, AnUnknownName) {
    const ToolRun run = Send(Quick, L"Netsend.exe /nosuch-pc /текст");
    SCOPED_TRACE(Described(run));
    EXPECT_EQ(run.exitCode, 3u);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_TRUE(Contains(run.boxes[0].text, L"не найден в сети"));
    EXPECT_LE(run.elapsedMs, 8000u);
}

TEST_F(EndToEnd, ThisPc) {
    const ToolRun run = Send(Quick, L"Netsend.exe /localhost /" + Text);
    SCOPED_TRACE(Described(run));
    EXPECT_EQ(run.exitCode, 0u);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(U8(run.boxes[0].title), U8(L"Сообщение от Тестер")) << "shown here, signed";
    EXPECT_EQ(U8(run.boxes[0].text), U8(Text)) << "shown word for word";
}

TEST_F(EndToEnd, TavrixToOneReceiver) {
    const TavrixSend send = SendThroughTavrix(SendOneButtonId, Net().receiver, L"Таврикс: одному", 1);
    ASSERT_TRUE(send.windowShown);
    EXPECT_EQ(send.toolsStarted, 1u);
    EXPECT_EQ(send.toolsRunning, 0u);
    EXPECT_EQ(send.toolBoxes.size(), 0u) << "no failure box";
    EXPECT_EQ(send.tavrixBoxes, 0u);
    EXPECT_TRUE(IptuxShows(L"[STRING]Таврикс: одному"));
}

TEST_F(EndToEnd, TavrixToTheGroup) {
    const std::size_t peerBefore = PeerLog().size();
    // iptux twice and a PC that is switched off. The PC that is off comes
    // first, so that the courier still works when the other copies come,
    // however slowly the machine starts them.
    const std::wstring list = Net().switchedOff + L"\r\n" + Net().receiver + L"\r\n" + Net().peerAck + L"\r\n" +
                              Net().peerRetry + L"\r\n" + Net().receiver;
    ASSERT_TRUE(WriteFileBytes(Folder(TavrixFolder) + L"\\List.txt", U8(list)));
    const std::wstring text = L"Таврикс: группе";
    const TavrixSend send = SendThroughTavrix(SendGroupButtonId, L"", text, 5);
    ASSERT_TRUE(send.windowShown);
    EXPECT_EQ(send.toolsStarted, 5u);
    EXPECT_EQ(send.toolsRunning, 0u);
    EXPECT_EQ(send.tavrixBoxes, 0u);
    ASSERT_EQ(send.toolBoxes.size(), 1u) << "one box for the whole group";
    const MessageBoxContent& report = send.toolBoxes[0];
    EXPECT_EQ(U8(report.title), U8(L"Сообщение доставлено не всем"));
    EXPECT_TRUE(Contains(report.text, L"\r\n\r\nнет ответа (компьютер выключен или недоступен) — 1: " +
                                          Net().switchedOff + L".\r\n\r\nПодробно"))
        << "it names the PC that is off, and only that one";
    // Out of the copies it served: those Tavrix started before the courier
    // came up may have served themselves, which leaves the report as it is
    // otherwise.
    const std::wstring outOf = L"Не доставлено: 1 из ";
    EXPECT_TRUE(report.text.rfind(outOf, 0) == 0 && report.text.size() > outOf.size() + 1 &&
                report.text[outOf.size()] >= L'2' && report.text[outOf.size()] <= L'5' &&
                report.text[outOf.size() + 1] == L'.')
        << EscapedUtf8(report.text);

    EXPECT_TRUE(IptuxShows(L"[STRING]" + text, 2)) << "both of its messages";
    EXPECT_EQ(IptuxLogged(L"[STRING]" + text), 2u) << "and no more";
    for (const std::wstring& address : {Net().peerAck, Net().peerRetry}) {
        const std::vector<PeerDatagram> messages = PeerMessages(peerBefore, address);
        ASSERT_FALSE(messages.empty()) << U8(address) << "\n" << PeerLogText();
        EXPECT_EQ(PeerFile(messages.front().number, L".text"), U8(text)) << U8(address);
    }
}

TEST_F(EndToEnd, TwoSendsInARowToIptuxEachByACourierOfItsOwn) {
    const ToolRun first = Send(Quick, L"Netsend.exe /" + Net().receiver + L" /Первое подряд");
    const ToolRun second = Send(Quick, L"Netsend.exe /" + Net().receiver + L" /Второе подряд");
    EXPECT_EQ(first.exitCode, 0u) << Described(first);
    EXPECT_EQ(second.exitCode, 0u) << Described(second);
    EXPECT_TRUE(IptuxShows(L"[STRING]Первое подряд"));
    EXPECT_TRUE(IptuxShows(L"[STRING]Второе подряд"));
    EXPECT_GE(IptuxLogged(L"Nickname:Тестер "), 1u) << "iptux knows the sender by name";
}

// Last: iptux does not come back.
TEST_F(EndToEnd, IptuxStopped) {
    std::string pid = ReadFileBytes(Net().iptuxPidFile);
    pid.erase(std::remove_if(pid.begin(), pid.end(), [](unsigned char c) { return std::isspace(c) != 0; }),
              pid.end());
    ASSERT_FALSE(pid.empty());
    ASSERT_TRUE(AllDigits(pid));
    ASSERT_EQ(UnixExitStatus("kill " + pid), 0);
    ASSERT_TRUE(WaitUntil([&] { return UnixExitStatus("kill -0 " + pid + " 2>/dev/null") > 0; },
                                   10s))
        << "iptux (pid " << pid << ") is still there";

    const ToolRun run = Send(Quick, L"Netsend.exe /" + Net().receiver + L" /" + Text);
    SCOPED_TRACE(Described(run));
    EXPECT_EQ(run.exitCode, 4u);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_TRUE(Contains(run.boxes[0].text, L"Сообщение для «" + Net().receiver + L"» не доставлено."));
    EXPECT_TRUE(Contains(run.boxes[0].text, L"IP Messenger: нет подтверждения за 2000 мс (отправлено копий: 4)"))
        << "it says why";
    EXPECT_LE(run.boxes[0].shownAfterMs, 5000u) << "the box came at the bound";
    EXPECT_LE(run.elapsedMs, 4000u) << "and the tool ended once it was closed";
}

}  // namespace
