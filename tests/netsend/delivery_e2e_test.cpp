// Netsend.exe and Tavrix.exe end to end, on the network scripts/netsend-e2e.sh
// builds and runs this test in (inside the sender's namespace; not a ctest):
// iptux as a receiver of another make, netsend_peer as one of our own that
// logs and keeps every datagram and says whether it showed it (in modes of
// its own and in those of IP Messenger for Windows, iptux and the Java
// ports), a name the sender knows, a PC that is off; the script's loss.sh
// loses an acknowledgement of iptux's, its hold-port.sh holds UDP 2425 on
// the sender's PC; then our own Netrecv.exe holds it there.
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
#include "tests/toolkit/windows_win.h"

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
    std::wstring peerAck, peerRetry, peerDecoy;  // netsend_peer's addresses in modes of its own
    std::wstring peerWindows, peerIptux, peerCommandKey;  // and in the other clients' modes
    std::wstring senderToPeer;                   // the sender's address on the peer's side
    std::string loss, holdPort;                  // the script's hands (Unix paths)
    std::string workUnix;
    std::wstring holderFolder;                   // what the program holding port 2425 got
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
        net.peerWindows = address("NETSEND_E2E_PEER_WIN");
        net.peerIptux = address("NETSEND_E2E_PEER_IPTUX");
        net.peerCommandKey = address("NETSEND_E2E_PEER_KEY");
        net.loss = setting("NETSEND_E2E_LOSS");
        net.holdPort = setting("NETSEND_E2E_HOLD_PORT");
        net.workUnix = setting("NETSEND_E2E_WORK");
        net.holderFolder = path("NETSEND_E2E_HOLDER_FOLDER");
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
// command=<c> bytes=<b> shown=<0|1>", one line per datagram, kept as <n>.bin
// and its text as <n>.text.
struct PeerDatagram {
    unsigned number = 0;
    std::string to, from, packet;
    unsigned long command = 0;
    bool shown = false;
};

constexpr unsigned long SendMessageWithCheckUtf8 = 8388896;  // SENDMSG | SENDCHECKOPT | UTF8OPT
// A group's line goes sealed, asking to hear when it is read: SECRETOPT | READCHECKOPT too.
constexpr unsigned long SealedMessageWithCheckUtf8 = SendMessageWithCheckUtf8 | 0x200 | 0x100000;
constexpr unsigned long Entry = 16777217;  // BR_ENTRY | CAPUTF8OPT: a broadcast command never carries UTF8OPT
constexpr unsigned long ModeMask = 0xFF, RetryOpt = 0x4000, NoAddListOpt = 0x80000;
constexpr unsigned long LargestPacketNumber = 2147483647;  // every receiver reads it the same

// By the mode byte, whatever the options.
bool IsEntry(const PeerDatagram& datagram) { return (datagram.command & ModeMask) == 0x01; }
bool IsExit(const PeerDatagram& datagram) { return (datagram.command & ModeMask) == 0x02; }
bool IsMessage(const PeerDatagram& datagram) { return (datagram.command & ModeMask) == 0x20; }

std::vector<PeerDatagram> PeerLog(const std::wstring& folder = Net().peerFolder) {
    std::vector<PeerDatagram> log;
    std::istringstream lines(ReadFileBytes(folder + L"\\log"));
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
            if (key == "shown") datagram.shown = value == "1";
        }
        log.push_back(datagram);
    }
    return log;
}

// Every datagram to one address from the log's `skip`th line on.
std::vector<PeerDatagram> PeerDatagrams(std::size_t skip, const std::wstring& to) {
    std::vector<PeerDatagram> datagrams;
    const std::vector<PeerDatagram> log = PeerLog();
    for (std::size_t i = skip; i < log.size(); ++i) {
        if (log[i].to == U8(to)) datagrams.push_back(log[i]);
    }
    return datagrams;
}

// The messages (SENDMSG) from the log's `skip`th line on, to one address or any.
std::vector<PeerDatagram> PeerMessages(std::size_t skip = 0, const std::wstring& to = L"") {
    std::vector<PeerDatagram> messages;
    const std::vector<PeerDatagram> log = PeerLog();
    for (std::size_t i = skip; i < log.size(); ++i) {
        if (IsMessage(log[i]) && (to.empty() || log[i].to == U8(to))) messages.push_back(log[i]);
    }
    return messages;
}

std::string PeerFile(unsigned number, const wchar_t* extension) {
    return ReadFileBytes(Net().peerFolder + L"\\" + std::to_wstring(number) + extension);
}

std::string PeerLogText() { return ReadFileBytes(Net().peerFolder + L"\\log"); }

// How often the receiver at `to` showed its user `text`, from line `skip` on.
std::size_t PeerShown(std::size_t skip, const std::wstring& to, const std::wstring& text) {
    std::size_t shown = 0;
    for (const PeerDatagram& message : PeerMessages(skip, to)) {
        if (message.shown && PeerFile(message.number, L".text") == U8(text)) ++shown;
    }
    return shown;
}

bool InPacketRange(const std::string& packet) {
    return !packet.empty() && packet.size() <= 10 && AllDigits(packet) && std::stoull(packet) >= 1 &&
           std::stoull(packet) <= LargestPacketNumber;
}

// One exchange on the wire, as the receiver at `to` got it from line `skip`
// on: one entry first, the copies of the message byte for byte the same
// (one number in range, no retry option), one exit last with the entry's
// options. The exit may follow the tool's end by a little.
testing::AssertionResult OneExchange(std::size_t skip, const std::wstring& to) {
    WaitUntil([&] {
        const std::vector<PeerDatagram> got = PeerDatagrams(skip, to);
        return !got.empty() && IsExit(got.back());
    }, 5s);
    const std::vector<PeerDatagram> got = PeerDatagrams(skip, to);
    auto failure = [&](const std::string& what) {
        return testing::AssertionFailure() << U8(to) << ": " << what << "\n" << PeerLogText();
    };
    if (got.size() < 3) return failure("not an entry, a message and an exit");
    if (!IsEntry(got.front())) return failure("the first datagram is not an entry");
    if (!IsExit(got.back())) return failure("no exit after the message");
    if ((got.back().command & ~ModeMask) != (got.front().command & ~ModeMask)) {
        return failure("the exit's options are not the entry's");
    }
    const std::string first = PeerFile(got[1].number, L".bin");
    for (std::size_t i = 1; i + 1 < got.size(); ++i) {
        if (!IsMessage(got[i])) return failure("more than one entry or exit");
        if (PeerFile(got[i].number, L".bin") != first) return failure("a copy differs from the first");
        if (got[i].command & RetryOpt) return failure("a copy carries the retry option");
        if (!InPacketRange(got[i].packet)) return failure("packet number out of 1..2^31-1: " + got[i].packet);
    }
    return testing::AssertionSuccess();
}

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

// After a message to iptux has been shown, a second one by the same tool,
// waited for: iptux takes datagrams in turn, so once the second is in its log
// a late copy of the first would be there too.
testing::AssertionResult IptuxSettled(const std::wstring& folder, const std::wstring& marker);

// The script's loss.sh (a shell command on the Unix side); "report" gives
// what its counters saw.
bool Loss(const std::string& verb) { return RunOnUnixSide(Net().loss + " " + verb); }
struct LossReport {
    int dropped = -1;  // the acknowledgements lost
    int copies = -1;   // the copies of the message that reached iptux
};
LossReport ReportedLoss() {
    LossReport report;
    const std::string file = Net().workUnix + "/loss.report";
    if (!Loss("report " + file)) return report;
    std::istringstream lines(ReadFileBytes(Net().work + L"\\loss.report"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("dropped=", 0) == 0) report.dropped = std::atoi(line.c_str() + 8);
        if (line.rfind("copies=", 0) == 0) report.copies = std::atoi(line.c_str() + 7);
    }
    return report;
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

testing::AssertionResult IptuxSettled(const std::wstring& folder, const std::wstring& marker) {
    const ToolRun run = Send(folder, L"Netsend.exe /" + Net().receiver + L" /" + marker);
    if (run.exitCode != 0) return testing::AssertionFailure() << "the marker was not delivered: " << Described(run);
    return IptuxShows(L"[STRING]" + marker);
}

// The courier of a burst on port 2425 is up: its pipe is there.
bool CourierIsUp() {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    const std::wstring name = L"\\\\.\\pipe\\Netsend.Courier." + std::to_wstring(session) + L".2425";
    return WaitNamedPipeW(name.c_str(), 1) || GetLastError() != ERROR_FILE_NOT_FOUND;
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

// A group's line that arrived (a copy spelt as a group's, alone in its
// burst): the group's one window says so, and nothing else shows.
void ExpectDeliveredToAll(const ToolRun& run) {
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].title, L"Сообщение доставлено всем");
    EXPECT_EQ(run.boxes[0].text.rfind(L"Доставлено всем: 1\r\n", 0), 0u) << EscapedUtf8(run.boxes[0].text);
}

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
    ExpectDeliveredToAll(run);

    const std::vector<PeerDatagram> messages = PeerMessages();
    ASSERT_FALSE(messages.empty());
    const PeerDatagram& first = messages.front();
    EXPECT_EQ(PeerFile(first.number, L".text"), U8(TextFirstLine + L"\n" + TextSecondLine))
        << "the text, byte for byte, its line break as LF";

    const std::string fromSendersPort = U8(Net().senderToPeer) + ":2425";
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [&](const PeerDatagram& m) {
                                return m.to == U8(Net().peerAck) && m.from == fromSendersPort && AllDigits(m.packet) &&
                                       m.command == SealedMessageWithCheckUtf8;
                            }),
              1)
        << "one message, from port 2425, with SENDMSG, send-check, UTF-8, sealed and read-check";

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
    EXPECT_EQ(entry->command, Entry);
    EXPECT_TRUE(InPacketRange(first.packet)) << first.packet;
    EXPECT_TRUE(OneExchange(0, Net().peerAck)) << "and taken leave of after it";
}

TEST_F(EndToEnd, AReceiverThatAnswersOnlyALaterCopy) {
    const std::size_t before = PeerLog().size();
    const ToolRun run = Send(Quick, L"Netsend.exe /" + Net().peerRetry + L" /повтор");
    SCOPED_TRACE(Described(run));
    SCOPED_TRACE("the peer's log:\n" + PeerLogText());
    EXPECT_EQ(run.exitCode, 0u) << "exit 0 after a retry";
    const std::vector<PeerDatagram> copies = PeerMessages(before, Net().peerRetry);
    ASSERT_EQ(copies.size(), 2u) << "two copies reached it";
    EXPECT_EQ(copies[1].command, copies[0].command) << "the second is the first again, no retry option";
    EXPECT_EQ(copies[1].packet, copies[0].packet);
    EXPECT_TRUE(OneExchange(before, Net().peerRetry)) << "one entry, the same copy twice, one exit";
    EXPECT_EQ(PeerShown(before, Net().peerRetry, L"повтор"), 1u);
}

// Each receiver as it is, a single send, no loss: shown once, acknowledged
// in its own way, exit 0 and no box.
TEST_F(EndToEnd, EveryReceiverModeShowsASingleSendOnce) {
    struct Case {
        const char* mode;
        std::wstring address;
    };
    for (const Case& c : {Case{"ack", Net().peerAck}, Case{"ipmsg-win", Net().peerWindows},
                          Case{"iptux", Net().peerIptux}, Case{"command-key", Net().peerCommandKey}}) {
        SCOPED_TRACE(c.mode);
        const std::size_t before = PeerLog().size();
        const std::wstring text = L"Один раз: " + WideFromUtf8(c.mode);
        const ToolRun run = Send(Quick, L"Netsend.exe /" + c.address + L" /" + text);
        SCOPED_TRACE(Described(run));
        EXPECT_EQ(run.exitCode, 0u);
        ExpectDeliveredToAll(run);
        EXPECT_EQ(PeerShown(before, c.address, text), 1u) << PeerLogText();
        EXPECT_TRUE(OneExchange(before, c.address));
    }
}

TEST_F(EndToEnd, AnswersThatMustNotCount) {
    // A wrong number, the right one from another port, not RECVMSG, oversize.
    const ToolRun run = Send(Quick, L"NetSend.exe /" + Net().peerDecoy + L" /ложь");
    SCOPED_TRACE(Described(run));
    EXPECT_EQ(run.exitCode, 4u) << "no answer counts";
    EXPECT_EQ(PeerMessages(0, Net().peerDecoy).size(), 4u) << "every copy was sent\n" << PeerLogText();
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_TRUE(Contains(run.boxes[0].text, L"«" + Net().peerDecoy + L"» не доставлено"));
    EXPECT_LE(run.elapsedMs, 5000u);
}

TEST_F(EndToEnd, AnUnknownName) {
    const ToolRun run = Send(Quick, L"NetSend.exe /nosuch-pc /текст");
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
    // The message here, then the group's window saying it arrived.
    ASSERT_EQ(run.boxes.size(), 2u);
    EXPECT_EQ(U8(run.boxes[0].title), U8(L"Сообщение от Тестер")) << "shown here, signed";
    EXPECT_EQ(U8(run.boxes[0].text), U8(Text)) << "shown word for word";
    EXPECT_EQ(run.boxes[1].title, L"Сообщение доставлено всем");
    EXPECT_EQ(run.boxes[1].text.rfind(L"Доставлено всем: 1\r\n", 0), 0u) << EscapedUtf8(run.boxes[1].text);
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

// Every copy of a group send Tavrix started has ended, and one box tells of
// the group: the PC that is off under "no answer", and (`why`) no other.
void ExpectOneBoxNamingTheOffPc(const TavrixSend& send, DWORD tools, const char* why) {
    ASSERT_TRUE(send.windowShown);
    EXPECT_EQ(send.toolsStarted, tools);
    EXPECT_EQ(send.toolsRunning, 0u);
    EXPECT_EQ(send.tavrixBoxes, 0u);
    ASSERT_EQ(send.toolBoxes.size(), 1u) << "one box for the whole group";
    const MessageBoxContent& report = send.toolBoxes[0];
    EXPECT_EQ(U8(report.title), U8(L"Сообщение доставлено не всем"));
    EXPECT_TRUE(Contains(Unbroken(report.text), L"\r\n\r\nНет ответа: компьютер выключен, на нём не запущен Netrecv (или IP Messenger, iptux) либо брандмауэр не пропускает UDP-порт 2425 (1): " +
                                                    Net().switchedOff + L".\r\n\r\nОтчёт о каждой строке списка"))
        << why;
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
    ASSERT_NO_FATAL_FAILURE(ExpectOneBoxNamingTheOffPc(send, 5, "it names the PC that is off, and only that one"));
    const MessageBoxContent& report = send.toolBoxes[0];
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

TEST_F(EndToEnd, TavrixToAGroupOfEveryKind) {
    const std::size_t peerBefore = PeerLog().size();
    const std::vector<std::wstring> live = {Net().peerWindows, Net().peerIptux, Net().peerCommandKey, Net().peerAck};
    std::wstring list = Net().switchedOff;
    for (const std::wstring& address : live) list += L"\r\n" + address;
    list += L"\r\n" + Net().receiver;
    ASSERT_TRUE(WriteFileBytes(Folder(TavrixFolder) + L"\\List.txt", U8(list)));
    const std::wstring text = L"Таврикс: каждому свой приём";
    const TavrixSend send = SendThroughTavrix(SendGroupButtonId, L"", text, 6);
    ASSERT_NO_FATAL_FAILURE(ExpectOneBoxNamingTheOffPc(send, 6, "the PC that is off under its reason, and no other PC"));
    const MessageBoxContent& report = send.toolBoxes[0];
    const std::size_t named = report.text.find(Net().switchedOff);
    EXPECT_EQ(report.text.find(Net().switchedOff, named + 1), std::wstring::npos) << "named once";
    for (const std::wstring& address : live) {
        EXPECT_EQ(PeerShown(peerBefore, address, text), 1u) << U8(address) << "\n" << PeerLogText();
    }
    EXPECT_TRUE(IptuxShows(L"[STRING]" + text));
    EXPECT_TRUE(IptuxSettled(Quick, L"Проверено после группы всех видов"));
    EXPECT_EQ(IptuxLogged(L"[STRING]" + text), 1u);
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

// The first acknowledgement iptux sends is lost, so the tool sends its copy
// again; iptux, which forgets the last number it showed whenever the sender
// announces itself, shows the message once all the same.
TEST_F(EndToEnd, IptuxLosesTheFirstAcknowledgement) {
    ASSERT_TRUE(Loss("drop-first-acknowledgement"));
    // Longer than 150 bytes, so the counter tells its copies from entries.
    const std::wstring text = L"Потеря подтверждения: проверка связи, проверка связи, проверка связи, проверка связи";
    const ToolRun run = Send(Quick, L"Netsend.exe /" + Net().receiver + L" /" + text);
    const LossReport loss = ReportedLoss();
    Loss("clear");
    SCOPED_TRACE(Described(run));
    EXPECT_EQ(loss.dropped, 1) << "one acknowledgement lost";
    EXPECT_GE(loss.copies, 2) << "and so the message sent again";
    EXPECT_EQ(run.exitCode, 0u) << "a later copy's acknowledgement came";
    ExpectDeliveredToAll(run);
    EXPECT_TRUE(IptuxShows(L"[STRING]" + text));
    EXPECT_TRUE(IptuxSettled(Quick, L"Потеря подтверждения: после"));
    EXPECT_EQ(IptuxLogged(L"[STRING]" + text), 1u) << "shown once";
}

TEST_F(EndToEnd, TavrixGroupWithALostAcknowledgementFromIptux) {
    const std::size_t peerBefore = PeerLog().size();
    const std::vector<std::wstring> peers = {Net().peerWindows, Net().peerIptux, Net().peerCommandKey};
    const std::wstring list = peers[0] + L"\r\n" + Net().receiver + L"\r\n" + peers[1] + L"\r\n" + peers[2];
    ASSERT_TRUE(WriteFileBytes(Folder(TavrixFolder) + L"\\List.txt", U8(list)));
    const std::wstring text = L"Группа с потерей: проверка связи, проверка связи, проверка связи, проверка связи";
    ASSERT_TRUE(Loss("drop-first-acknowledgement"));
    const TavrixSend send = SendThroughTavrix(SendGroupButtonId, L"", text, 4);
    const LossReport loss = ReportedLoss();
    Loss("clear");
    ASSERT_TRUE(send.windowShown);
    EXPECT_EQ(loss.dropped, 1);
    EXPECT_GE(loss.copies, 2) << "iptux's copy sent again";
    EXPECT_EQ(send.toolsStarted, 4u);
    EXPECT_EQ(send.toolsRunning, 0u);
    ASSERT_EQ(send.toolBoxes.size(), 1u) << "the group's one window";
    EXPECT_EQ(send.toolBoxes[0].title, L"Сообщение доставлено всем") << "every PC acknowledged in the end";
    EXPECT_EQ(send.toolBoxes[0].text.rfind(L"Доставлено всем: 4\r\n", 0), 0u) << EscapedUtf8(send.toolBoxes[0].text);
    EXPECT_EQ(send.tavrixBoxes, 0u);
    for (const std::wstring& address : peers) {
        EXPECT_EQ(PeerShown(peerBefore, address, text), 1u) << U8(address) << "\n" << PeerLogText();
    }
    EXPECT_TRUE(IptuxShows(L"[STRING]" + text));
    EXPECT_TRUE(IptuxSettled(Quick, L"Группа с потерей: после"));
    EXPECT_EQ(IptuxLogged(L"[STRING]" + text), 1u) << "shown once";
}

// Another program holds UDP 2425 on the sender's PC: the tool sends from a
// port of the system's choosing, announces nothing, and tells the receivers
// so (IPMSG_NOADDLISTOPT). Those that answer the source port acknowledge;
// iptux answers port 2425, the other program, and the tool says why.
TEST_F(EndToEnd, APortHeldByAnotherProgram) {
    ASSERT_TRUE(RunOnUnixSide(Net().holdPort + " start")) << "port 2425 could not be held";
    struct Case {
        const char* mode;
        std::wstring address;
        DWORD exitCode;
    };
    for (const Case& c : {Case{"ipmsg-win", Net().peerWindows, 0}, Case{"command-key", Net().peerCommandKey, 0},
                          Case{"iptux", Net().peerIptux, 7}}) {
        SCOPED_TRACE(c.mode);
        const std::size_t before = PeerLog().size();
        const std::wstring text = L"Порт занят: " + WideFromUtf8(c.mode);
        const ToolRun run = Send(Quick, L"NetSend.exe /" + c.address + L" /" + text);
        SCOPED_TRACE(Described(run));
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(PeerShown(before, c.address, text), 1u) << PeerLogText();
        const std::vector<PeerDatagram> got = PeerDatagrams(before, c.address);
        EXPECT_TRUE(std::none_of(got.begin(), got.end(), [](const PeerDatagram& d) { return IsEntry(d) || IsExit(d); }))
            << "no entry, no exit\n" << PeerLogText();
        EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](const PeerDatagram& d) {
            return IsMessage(d) && (d.command & NoAddListOpt) != 0 && d.from.rfind(":2425") == std::string::npos;
        })) << "every copy with IPMSG_NOADDLISTOPT, from another port\n" << PeerLogText();
        if (c.exitCode == 0) {
            EXPECT_EQ(run.boxes.size(), 0u);
            continue;
        }
        ASSERT_EQ(run.boxes.size(), 1u);
        EXPECT_TRUE(Contains(run.boxes[0].text, L"Сообщение для «" + c.address + L"» не доставлено."));
        EXPECT_TRUE(
            Contains(run.boxes[0].text, L"не подтверждено: порт 2425 на этом компьютере занят другой программой"));
        const std::vector<PeerDatagram> held = PeerLog(Net().holderFolder);
        EXPECT_TRUE(std::any_of(held.begin(), held.end(), [&](const PeerDatagram& d) {
            return d.from == U8(c.address) + ":2425" && (d.command & ModeMask) == 0x21;
        })) << "its acknowledgement went to the program on port 2425";
    }
    EXPECT_TRUE(RunOnUnixSide(Net().holdPort + " stop"));
}

// The "пришло" records of a Netrecv journal that end with this text.
std::size_t JournalArrivals(const std::wstring& journal, const std::wstring& text) {
    std::istringstream lines(ReadFileBytes(journal));
    const std::string wanted = U8(L"\tтекст: " + text);
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        count += line.find(U8(L"\tпришло\t")) != std::string::npos && line.size() >= wanted.size() &&
                 line.compare(line.size() - wanted.size(), wanted.size(), wanted) == 0;
    }
    return count;
}

// Our own receiver runs on the sending PC and holds UDP 2425: it passes the
// acknowledgements that come there on to Netsend, so every verdict stays as
// it is without it, iptux's too; and a message to this PC itself, by
// loopback or by its own address, is Netrecv's to show and to acknowledge.
TEST_F(EndToEnd, OurReceiverOnTheSendingPcChangesNoVerdict) {
    MakeFolder(L"netrecv", {L"Netrecv.exe"}, L"");
    WriteFileBytes(Folder(L"netrecv") + L"\\Netrecv.ini", "[Netrecv]\r\nSound = нет\r\n");
    const std::wstring tool = L"\"" + Folder(L"netrecv") + L"\\Netrecv.exe\"";
    StartedProcess receiver = StartProcess(tool, {.folder = Folder(L"netrecv")});
    ASSERT_TRUE(receiver.started) << receiver.startError;
    wchar_t local[MAX_PATH] = {};
    GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH);
    const std::wstring journal = std::wstring(local) + L"\\Netrecv\\Журнал.txt";
    ASSERT_TRUE(WaitUntil([&] { return ReadFileBytes(journal).find(U8(L"на порту UDP 2425")) != std::string::npos; }, 20s))
        << ReadFileBytes(journal);
    struct Case {
        const char* mode;
        std::wstring address;
    };
    for (const Case& c : {Case{"ipmsg-win", Net().peerWindows}, Case{"command-key", Net().peerCommandKey},
                          Case{"iptux", Net().peerIptux}, Case{"real-iptux", Net().receiver},
                          Case{"Netrecv itself, at 127.0.0.1", L"127.0.0.1"},
                          Case{"this PC's own address", Net().senderToPeer}}) {
        SCOPED_TRACE(c.mode);
        const std::size_t before = PeerLog().size();
        const std::wstring text = L"Netrecv рядом: " + WideFromUtf8(c.mode);
        const std::size_t journalled = JournalArrivals(journal, text);  // the journal outlives a run
        const ToolRun run = Send(Quick, L"NetSend.exe /" + c.address + L" /" + text);
        SCOPED_TRACE(Described(run));
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_EQ(run.boxes.size(), 0u);
        if (c.address == L"127.0.0.1" || c.address == Net().senderToPeer) {
            EXPECT_TRUE(WaitUntil([&] { return JournalArrivals(journal, text) > journalled; }, 10s)) << ReadFileBytes(journal);
            EXPECT_EQ(JournalArrivals(journal, text), journalled + 1) << "shown once\n" << ReadFileBytes(journal);
        } else if (c.address == Net().receiver) {
            EXPECT_TRUE(IptuxShows(L"[STRING]" + text));
        } else {
            EXPECT_EQ(PeerShown(before, c.address, text), 1u) << PeerLogText();
        }
    }
    EXPECT_EQ(RunTool(tool + L" /exit", Folder(L"netrecv"), 30000).exitCode, 0u);
    EXPECT_EQ(WaitForSingleObject(receiver.process.get(), 10000), WAIT_OBJECT_0);
}

// Last: iptux does not come back.
// The group's window that counts on port 2425 keeps the port while the next
// group send delivers: that send relays through it, iptux's acknowledgement
// (to port 2425) passed on to it, the other's reaching it at its own port;
// a receipt for the first send, which comes to port 2425, still counts there.
TEST_F(EndToEnd, AWindowThatCountsKeepsCountingWhileTheNextGroupSendDelivers) {
    const std::size_t before = PeerLog().size();
    const StartOptions options{.program = Folder(Quick) + L"\\Netsend.exe", .folder = Folder(Quick),
                               .showNormally = true};
    StartedProcess first = StartProcess(L"Netsend.exe /" + Net().peerWindows + L" /первая группа", options);
    ASSERT_TRUE(first.started);
    HWND window = nullptr;
    const auto windowSays = [&](const std::wstring& words) {
        return WaitUntil([&] {
            for (HWND found : VisibleDialogs(first.processId)) {
                if (WindowText(found) == L"Сообщение доставлено всем") window = found;
            }
            return window != nullptr && Contains(ReadMessageBox(window).text, words);
        }, 30s);
    };
    const bool counting = windowSays(L"Прочитали: 0 из 1");
    if (!counting) TerminateProcess(first.process.get(), 1);
    ASSERT_TRUE(counting) << (window != nullptr ? EscapedUtf8(ReadMessageBox(window).text) : "no outcome");
    const std::wstring path = QuotedPathAfter(ReadMessageBox(window).text, L"сохранён в файле");
    // Earlier tests' sealed messages were shown there too: this one is the last.
    const std::vector<PeerDatagram> atWindows = PeerMessages(0, Net().peerWindows);
    const auto sealedShown = std::count_if(atWindows.begin(), atWindows.end(), [](const PeerDatagram& m) {
        return m.shown && (m.command & 0x200) != 0;  // SECRETOPT
    });
    ASSERT_GT(sealedShown, 0);
    const std::wstring answered = Net().peerFolder + L"\\answered-" + Net().peerWindows;
    const std::string answeredBefore = ReadFileBytes(answered);
    const std::string answeredAfter = std::to_string((answeredBefore.empty() ? 0 : std::stoi(answeredBefore)) + 1);

    const std::vector<ToolRun> second = RunToolsAs(
        Folder(Quick) + L"\\Netsend.exe",
        {L"Netsend.exe /" + Net().peerIptux + L" /вторая группа", L"Netsend.exe /" + Net().peerAck + L" /вторая группа"},
        Folder(Quick), 60000, {}, [] { return CourierIsUp(); });
    ASSERT_EQ(second.size(), 2u);
    SCOPED_TRACE(Described(second[0]) + "\n" + Described(second[1]));
    SCOPED_TRACE("the peer's log:\n" + PeerLogText());
    EXPECT_EQ(second[0].exitCode, 0u);
    EXPECT_EQ(second[1].exitCode, 0u);
    ASSERT_EQ(second[0].boxes.size() + second[1].boxes.size(), 1u) << "the second send's own window";
    const SeenBox& outcome = second[0].boxes.empty() ? second[1].boxes[0] : second[0].boxes[0];
    EXPECT_EQ(outcome.title, L"Сообщение доставлено всем");
    EXPECT_EQ(outcome.text.rfind(L"Доставлено всем: 2\r\n", 0), 0u) << EscapedUtf8(outcome.text);
    EXPECT_EQ(PeerShown(before, Net().peerIptux, L"вторая группа"), 1u);
    EXPECT_EQ(PeerShown(before, Net().peerAck, L"вторая группа"), 1u);
    for (const PeerDatagram& message : PeerMessages(before, Net().peerIptux)) {
        EXPECT_NE(message.from, U8(Net().senderToPeer) + ":2425") << "sent from a port of its own, relayed";
    }
    const std::wstring secondPath = QuotedPathAfter(outcome.text, L"сохранён в файле");
    const std::wstring secondRecord = WideFromUtf8(ReadFileBytes(secondPath));
    EXPECT_TRUE(Contains(secondRecord, L"— доставлено; не прочитано к ")) << EscapedUtf8(secondRecord);
    EXPECT_FALSE(Contains(secondRecord, L"прочитано в ")) << EscapedUtf8(secondRecord);

    EXPECT_FALSE(Contains(ReadMessageBox(window).text, L"порт отдан")) << EscapedUtf8(ReadMessageBox(window).text);
    WriteFileBytes(Net().peerFolder + L"\\open-" + Net().peerWindows, std::to_string(sealedShown - 1));
    EXPECT_TRUE(windowSays(L"Прочитали: 1 из 1")) << EscapedUtf8(ReadMessageBox(window).text);
    EXPECT_TRUE(WaitUntil([&] { return ReadFileBytes(answered) == answeredAfter; })) << "the receipt answered";

    // The window is closed while a send relayed through it waits for iptux's
    // acknowledgement: the port stays until that send is done, so the
    // acknowledgement, late, still reaches it.
    const std::wstring hold = Net().peerFolder + L"\\hold-" + Net().peerIptux;
    ASSERT_TRUE(WriteFileBytes(hold, "hold"));
    const std::size_t beforeLate = PeerLog().size();
    StartedProcess late = StartProcess(L"Netsend.exe /" + Net().peerIptux + L" /поздний ответ", options);
    ASSERT_TRUE(late.started);
    const bool copyCame = WaitUntil([&] { return PeerShown(beforeLate, Net().peerIptux, L"поздний ответ") == 1; }, 10s);
    EXPECT_TRUE(CloseMessageBox(window));
    DeleteFileW(hold.c_str());
    ASSERT_TRUE(copyCame) << PeerLogText();
    // Its own window, as a group's of one.
    HWND lateWindow = nullptr;
    EXPECT_TRUE(WaitUntil([&] {
        for (HWND found : VisibleDialogs(late.processId)) {
            const std::wstring title = WindowText(found);
            if (title == L"Сообщение доставлено всем" || title == L"Сообщение доставлено не всем") lateWindow = found;
        }
        return lateWindow != nullptr;
    }, 15s)) << PeerLogText();
    if (lateWindow != nullptr) {
        const std::wstring lateOutcome = ReadMessageBox(lateWindow).text;
        EXPECT_EQ(lateOutcome.rfind(L"Доставлено всем: 1\r\n", 0), 0u)
            << "its acknowledgement came through the port kept for it: " << EscapedUtf8(lateOutcome);
        DeleteFileW(QuotedPathAfter(lateOutcome, L"сохранён в файле").c_str());
        EXPECT_TRUE(CloseMessageBox(lateWindow));
    }
    if (WaitForSingleObject(late.process.get(), 15000) != WAIT_OBJECT_0) TerminateProcess(late.process.get(), 1);
    EXPECT_EQ(WaitForSingleObject(first.process.get(), 30000), WAIT_OBJECT_0);
    const std::wstring record = WideFromUtf8(ReadFileBytes(path));
    EXPECT_TRUE(Contains(record, L"— доставлено; прочитано в ")) << EscapedUtf8(record);
    EXPECT_TRUE(Contains(record, L"Прочитали: 1 из 1")) << EscapedUtf8(record);
    DeleteFileW(path.c_str());
    DeleteFileW(secondPath.c_str());
}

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

    const ToolRun run = Send(Quick, L"NetSend.exe /" + Net().receiver + L" /" + Text);
    SCOPED_TRACE(Described(run));
    EXPECT_EQ(run.exitCode, 4u);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_TRUE(Contains(run.boxes[0].text, L"Сообщение для «" + Net().receiver + L"» не доставлено."));
    EXPECT_TRUE(Contains(run.boxes[0].text, L"IP Messenger: нет подтверждения за 2000 мс после 4 попыток"))
        << "it says why";
    EXPECT_LE(run.boxes[0].shownAfterMs, 5000u) << "the box came at the bound";
    EXPECT_LE(run.elapsedMs, 4000u) << "and the tool ended once it was closed";
}

}  // namespace
