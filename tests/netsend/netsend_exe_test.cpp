// The real Netsend.exe under Wine, started with exact command lines as Tavrix
// starts it: its boxes read from outside, its exit codes, the message shown
// on this PC, and IP Messenger delivery to a receiver of the test's own on
// the loopback address.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/toolkit/checks_win.h"
#include "tests/toolkit/files_win.h"
#include "tests/toolkit/processes_win.h"
#include "tests/toolkit/text_win.h"
#include "tests/toolkit/loopback_receiver_win.h"
#include "tests/toolkit/wait_win.h"
#include "tests/toolkit/windows_win.h"
#include "unicode/utf8.h"
#include "win/owners_win.h"
#include "win/signing_key_win.h"

using namespace toolkit;

namespace {

// A folder of its own with a copy of Netsend.exe; the caller's bare program
// token is found as the file in the tool's own folder.
class ToolFolder : public NetsendFolder {
public:
    ToolRun Run(const std::wstring& arguments, DWORD bound = 30000) const {
        return RunTool(CommandLine(arguments), Folder(), bound);
    }
    // Copies started as Tavrix starts them, the program token as it spells
    // it ("Netsend.exe" for a group, "NetSend.exe" for a send to one), each
    // run by this folder's tool, none waited for.
    std::vector<ToolRun> RunAsTavrix(const std::vector<std::wstring>& lines, DWORD bound,
                                     const std::function<bool()>& firstIsReady = {}) const {
        return RunToolsAs(Tool(), lines, Folder(), bound, {}, firstIsReady);
    }
};

// A group's copy for one line of the list.
std::wstring GroupLine(const std::wstring& arguments) { return L"Netsend.exe" + arguments; }

TEST(NetsendExe, HelpIsABoxAndExitsWithZero) {
    ToolFolder folder;
    // A bare program token as Tavrix writes it, and a quoted path with no ini beside it.
    for (const ToolRun& run : {RunTool(L"NetSend.exe /?", folder.Folder(), 30000), folder.Run(L" /?")}) {
        ASSERT_TRUE(run.started);
        EXPECT_EQ(run.exitCode, 0u);
        ASSERT_EQ(run.boxes.size(), 1u);
        EXPECT_EQ(run.boxes[0].title, L"Netsend");
        EXPECT_TRUE(Contains(run.boxes[0].text, L"Netsend.exe /получатель /текст"));
    }
}

TEST(NetsendExe, AWrongCommandLineIsOneBoxAndExitCodeOne) {
    ToolFolder folder;
    for (const wchar_t* arguments : {L"", L" /BUH-01", L" / /text", L" BUH-01 text"}) {
        const ToolRun run = folder.Run(arguments);
        EXPECT_EQ(run.exitCode, 1u) << Utf8FromWide(arguments);
        ASSERT_EQ(run.boxes.size(), 1u);
        EXPECT_TRUE(Contains(run.boxes[0].text, L"для сценариев: код завершения 1"));
    }
}

TEST(NetsendExe, ABadSettingsFileStopsItWithExitCodeTwo) {
    ToolFolder folder;
    folder.WriteIni("[Netsend]\r\nTransports = ipmsg\r\nIpmsgPort = 99999\r\n");
    const ToolRun run = folder.Run(L" /BUH-01 /text");
    EXPECT_EQ(run.exitCode, 2u);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].title, L"Сообщение не доставлено");
    EXPECT_TRUE(Contains(run.boxes[0].text, L"«BUH-01»"));
    EXPECT_TRUE(Contains(run.boxes[0].text, L"строка 3"));
    EXPECT_TRUE(Contains(run.boxes[0].text, L"«99999»"));
}

TEST(NetsendExe, AMessageForThisPcIsShownHereWordForWord) {
    ToolFolder folder;
    folder.WriteIni("\xEF\xBB\xBF[Netsend]\r\nSenderName = Бухгалтерия\r\n");  // as Notepad saves UTF-8
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(GetComputerNameW(name, &size));
    const std::wstring text = L"Привет, \"мир\" / 50% & <b>\r\nвторая строка";
    for (const std::wstring& recipient : {std::wstring(L"localhost"), std::wstring(L"."), std::wstring(name)}) {
        const ToolRun viaPath = folder.Run(L" /" + recipient + L" /" + text);
        EXPECT_EQ(viaPath.exitCode, 0u);
        ASSERT_EQ(viaPath.boxes.size(), 1u);
        EXPECT_EQ(viaPath.boxes[0].title, L"Сообщение от Бухгалтерия");
        EXPECT_EQ(viaPath.boxes[0].text, text);
    }
}

// The receivers here (loopback_receiver_win.h) are on 127.0.0.1 holding the port, so the tool sends from a port
// of the system's choosing and the answer goes back to that one: a
// messenger running on the sender's own PC. The tool then announces
// nothing, and an unconfirmed message is put down to the port, not to a
// PC that is off (the tool on its own port is checked end to end, in a
// network of the test's own).
std::string Settings(unsigned port, unsigned timeoutMs = 1200) {
    return "[Netsend]\r\nTransports = ipmsg\r\nSenderName = Бух:1\r\nIpmsgPort = " + std::to_string(port) +
           "\r\nIpmsgTimeoutMs = " + std::to_string(timeoutMs) + "\r\nIpmsgAttempts = 3\r\n";
}

TEST(NetsendExe, DeliversByIpMessengerAndEndsSilentlyOnTheAcknowledgement) {
    LoopbackReceiver receiver("ack");
    ToolFolder folder;
    folder.WriteIni(Settings(receiver.Port()));
    const ToolRun run = folder.Run(L" /127.0.0.1 /Привет: мир\r\n/конец");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(receiver.Received(), 1);
    // 1:<packet>:<user>:<host>:<command>:<text>\0 with the ':' of the name
    // escaped, the UTF-8 option on and the text whole.
    const std::string datagram = receiver.First();
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (int i = 0; i < 5; ++i) {
        const std::size_t colon = datagram.find(':', start);
        ASSERT_NE(colon, std::string::npos);
        fields.push_back(datagram.substr(start, colon - start));
        start = colon + 1;
    }
    EXPECT_EQ(fields[0], "1");
    EXPECT_EQ(fields[2], Utf8FromWide(L"Бух;1"));
    EXPECT_EQ(fields[4], "8913184") << "SENDMSG | SENDCHECKOPT | UTF8OPT | NOADDLISTOPT";
    const std::string text = Utf8FromWide(L"Привет: мир\n/конец") + std::string(1, '\0');  // LF only
    EXPECT_EQ(datagram.substr(start, text.size()), text);
    EXPECT_EQ(receiver.Presences(), 0) << "no entry or exit from a port no answer to 2425 reaches";

    // After the text, the signature of this user's key, for the address it went to, over what was sent.
    const auto block = ipmsg::FindSignature(datagram);
    ASSERT_TRUE(block);
    DWORD error = 0;
    const std::optional<SigningKey> key = SigningKey::Open(SigningKeyContainer, error);
    ASSERT_TRUE(key) << error;
    EXPECT_EQ(block->publicKey, key->PublicKey());
    EXPECT_EQ(block->recipient, "127.0.0.1");
    ipmsg::SignedFields covered;
    covered.packet = fields[1];
    unicode::Utf16FromUtf8(fields[2], covered.user);
    unicode::Utf16FromUtf8(fields[3], covered.host);
    covered.command = static_cast<std::uint32_t>(std::stoul(fields[4]));
    covered.sentAt = block->sentAt;
    covered.recipient = block->recipient;
    covered.text = u"Привет: мир\n/конец";
    EXPECT_TRUE(SignatureCheck().Verify(block->publicKey, ipmsg::CoveredBytes(covered), block->signature));
    covered.text = u"Привет: мир\n/конец!";
    EXPECT_FALSE(SignatureCheck().Verify(block->publicKey, ipmsg::CoveredBytes(covered), block->signature));
}

// Netrecv taking only messages signed by a key pinned there refuses ours:
// the box says so, not "no answer", and the code is that of a refusal.
TEST(NetsendExe, AReceiverThatTakesOnlyPinnedKeysIsNamedSo) {
    LoopbackReceiver receiver("only-signed");
    ToolFolder folder;
    folder.WriteIni(Settings(receiver.Port()));
    const ToolRun run = folder.Run(L" /127.0.0.1 /Проверка");
    EXPECT_EQ(run.exitCode, 5u);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_TRUE(Contains(Unbroken(run.boxes[0].text), L"получатель принимает только подписанные сообщения, а ключ этого "
                                                      L"отправителя там не закреплён."));
    EXPECT_EQ(receiver.Received(), 3) << "every copy: a refusal is no answer";
}

TEST(NetsendExe, NoAcknowledgementOffItsOwnPortIsPutDownToThePortWithinTheBound) {
    for (auto mode : {"silent", "decoy"}) {
        LoopbackReceiver receiver(mode);
        ToolFolder folder;
        folder.WriteIni(Settings(receiver.Port()));
        const ToolRun run = folder.Run(L" /127.0.0.1 /text");
        EXPECT_EQ(run.exitCode, 7u);
        EXPECT_EQ(receiver.Received(), 3);  // every copy, then it gave up
        ASSERT_EQ(run.boxes.size(), 1u);
        EXPECT_TRUE(Contains(run.boxes[0].text, L"«127.0.0.1»"));
        EXPECT_TRUE(Contains(run.boxes[0].text, L"IP Messenger: не подтверждено: порт " +
                                                    std::to_wstring(receiver.Port()) +
                                                    L" на этом компьютере занят другой программой"));
        EXPECT_TRUE(Contains(run.boxes[0].text, L"для сценариев: код завершения 7"));
        EXPECT_GE(run.boxes[0].shownAfterMs, 1100u);
        EXPECT_LT(run.boxes[0].shownAfterMs, 1200u + 5000u);  // the bound, with room for a slow start
    }
}

// The courier's pipe is there (asked without taking an instance of it).
bool CourierIsUp(unsigned port) {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    const std::wstring name =
        L"\\\\.\\pipe\\Netsend.Courier." + std::to_wstring(session) + L"." + std::to_wstring(port);
    return WaitNamedPipeW(name.c_str(), 1) || GetLastError() != ERROR_FILE_NOT_FOUND;
}

std::vector<SeenBox> AllBoxes(const std::vector<ToolRun>& runs) {
    std::vector<SeenBox> boxes;
    for (const ToolRun& run : runs) boxes.insert(boxes.end(), run.boxes.begin(), run.boxes.end());
    return boxes;
}

TEST(NetsendExe, ABurstOfCopiesDeliversEachOnceAndReportsTheRestInOneBox) {
    LoopbackReceiver receiver("ack");
    ToolFolder folder;
    folder.WriteIni(Settings(receiver.Port()));
    // As a group send starts them, none waited for. Nobody listens on
    // 127.0.0.3, which stands for a PC that is off. The first copy is the
    // courier: the others start once its pipe is there, so that a slow
    // start of the first cannot let a later one take the part.
    const std::vector<ToolRun> runs =
        folder.RunAsTavrix({GroupLine(L" /127.0.0.3 /в пустоту"), GroupLine(L" /127.0.0.1 /первое"),
                            GroupLine(L" /127.0.0.1 /второе")},
                           30000, [&] { return CourierIsUp(receiver.Port()); });
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].exitCode, 7u);
    EXPECT_EQ(runs[1].exitCode, 0u);
    EXPECT_EQ(runs[2].exitCode, 0u);
    // The two handed over race each other to the courier: either may go first.
    std::vector<std::string> texts = receiver.Texts();
    std::sort(texts.begin(), texts.end());
    std::vector<std::string> expected{Utf8FromWide(L"первое"), Utf8FromWide(L"второе")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(texts, expected);

    const std::vector<SeenBox> boxes = AllBoxes(runs);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, L"Сообщение доставлено не всем");
    EXPECT_TRUE(Contains(boxes[0].text, L"Не доставлено: 1 из 3."));
    EXPECT_TRUE(Contains(Unbroken(boxes[0].text), L"\r\n\r\nНе подтверждено: порт " + std::to_wstring(receiver.Port()) +
                                            L" на этом компьютере занят другой программой (1): 127.0.0.3.\r\n\r\n"));
    // The burst ended about one acknowledgement wait after its last copy came.
    EXPECT_LT(boxes[0].shownAfterMs, 1200u + 1000u + 5000u);

    // The next send, by a courier of its own, numbers its message above all of the burst's.
    const ToolRun after = folder.Run(L" /127.0.0.1 /третье");
    EXPECT_EQ(after.exitCode, 0u);
    const std::vector<unsigned long> packets = receiver.Packets();
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_NE(packets[0], packets[1]);
    EXPECT_LT(std::max(packets[0], packets[1]), packets[2]);
}

// A courier ended from outside while it sends a job it took. A group's
// copy has left already, and its message is lost with the courier (never
// shown twice); a single send still waits, takes its job back and delivers
// it itself, under the number the dead courier used.
TEST(NetsendExe, ACourierKilledWithAJobLosesAGroupsCopyButNotASingleSend) {
    const struct {
        const char* name;
        std::wstring second;
        bool deliveredAgain;
    } cases[] = {
        {"a group's copy", GroupLine(L" /127.0.0.2 /B"), false},
        {"a single send", L"NetSend.exe /127.0.0.2 /B", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackReceiver receiver("silent", true);
        ToolFolder folder;
        folder.WriteIni(Settings(receiver.Port(), 4000));
        bool killed = false;
        int receivedAtKill = 0;
        const std::vector<ToolRun> runs = RunToolsAs(
            folder.Tool(), {GroupLine(L" /127.0.0.1 /A"), c.second}, folder.Folder(), 30000,
            [&](const std::vector<HANDLE>& processes) {
                // The courier (the first copy) is sending the second copy's message: end it.
                const std::vector<std::string> texts = receiver.Texts();
                if (!killed && std::find(texts.begin(), texts.end(), "B") != texts.end()) {
                    TerminateProcess(processes[0], 99);
                    WaitForSingleObject(processes[0], 10000);
                    receivedAtKill = receiver.Received();
                    killed = true;
                }
            },
            [&] { return CourierIsUp(receiver.Port()); });
        ASSERT_TRUE(killed);
        EXPECT_EQ(runs[0].exitCode, 99u);
        if (c.deliveredAgain) {
            // Its own box and its own verdict, as a single send alone would end.
            EXPECT_EQ(runs[1].exitCode, 7u);
            ASSERT_EQ(runs[1].boxes.size(), 1u);
            EXPECT_EQ(runs[1].boxes[0].title, L"Сообщение не доставлено");
            EXPECT_TRUE(Contains(runs[1].boxes[0].text, L"«127.0.0.2»"));
            EXPECT_GT(receiver.Received(), receivedAtKill) << "B went out again after the courier died";
        } else {
            // Handed over, and gone before the courier was.
            EXPECT_EQ(runs[1].exitCode, 0u);
            EXPECT_TRUE(runs[1].boxes.empty());
            EXPECT_EQ(receiver.Received(), receivedAtKill) << "nobody sent B again";
        }
        const std::vector<std::string> texts = receiver.Texts();
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "B"), 1) << "one number for B, whoever sent it";
    }
}

std::vector<SeenBox> BoxesTitled(const std::vector<ToolRun>& runs, const std::wstring& title) {
    std::vector<SeenBox> boxes;
    for (const SeenBox& box : AllBoxes(runs)) {
        if (box.title == title) boxes.push_back(box);
    }
    return boxes;
}

TEST(NetsendExe, TheGroupsOneBoxCountsEveryLineOfTheList) {
    LoopbackReceiver receiver("ack");
    ToolFolder folder;
    // The burst stays open while the PCs that are off are waited for: long
    // enough for every copy to start and join on a loaded machine (a copy
    // that came after the burst closed would start a burst of its own).
    folder.WriteIni(Settings(receiver.Port(), 5000));
    // This PC twice, two PCs that are off (nobody answers 127.0.0.3 or
    // 127.0.0.4: with the receiver holding the port, reported as not
    // confirmed), two blank lines and one of the PCs off again. The first
    // copy is the courier.
    const std::vector<std::wstring> lines{
        GroupLine(L" /localhost /здесь первое"), GroupLine(L" /localhost /здесь второе"),
        GroupLine(L" /127.0.0.3 /в пустоту"),    GroupLine(L" /127.0.0.4 /в пустоту"),
        GroupLine(L" / /пустая строка"),         GroupLine(L" / /пустая строка"),
        GroupLine(L" /127.0.0.3 /в пустоту"),
    };
    const std::vector<ToolRun> runs = folder.RunAsTavrix(lines, 30000, [&] { return CourierIsUp(receiver.Port()); });
    ASSERT_EQ(runs.size(), lines.size());
    // Every copy ends with 0: the courier's own line (this PC) was shown,
    // and every other copy handed its line over; the verdicts are the box's.
    for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].exitCode, 0u) << i;
    // A copy that handed over left at once, not after the 5 s its PC took.
    for (std::size_t i = 2; i < runs.size(); ++i) EXPECT_LT(runs[i].elapsedMs, 4000u) << i;

    // Both messages shown here, word for word; no usage box.
    std::vector<std::wstring> shown;
    for (const SeenBox& box : BoxesTitled(runs, L"Сообщение от Бух:1")) shown.push_back(box.text);
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::wstring>{L"здесь второе", L"здесь первое"}));
    EXPECT_TRUE(BoxesTitled(runs, L"Netsend").empty());

    const std::vector<SeenBox> reports = BoxesTitled(runs, L"Сообщение доставлено не всем");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(AllBoxes(runs).size(), 3u) << "the two messages and the one report";
    const std::wstring told = Unbroken(reports[0].text);
    EXPECT_EQ(told.rfind(L"Не доставлено: 5 из 7.\r\n\r\n"
                         L"Не подтверждено: порт " + std::to_wstring(receiver.Port()) +
                             L" на этом компьютере занят другой программой (3): 127.0.0.3 (2 раза), 127.0.0.4.\r\n\r\n"
                             L"Пустая строка в List.txt (2).\r\n\r\n"
                             L"Отчёт о каждой строке списка, с причинами, сохранён в файле «",
                         0),
              0u)
        << EscapedUtf8(told);
    EXPECT_TRUE(receiver.Texts().empty()) << "nothing for this PC went out";

    // The record the box names: every line, in the list's order, with its verdict.
    const std::wstring path = QuotedPathAfter(reports[0].text, L"сохранён в файле");
    const std::string record = ReadFileBytes(path);
    DeleteFileW(path.c_str());
    ASSERT_EQ(record.rfind("\xEF\xBB\xBF", 0), 0u) << Utf8FromWide(path);
    const std::wstring kept = WideFromUtf8(record.substr(3));
    EXPECT_TRUE(Contains(kept, L"Текст:\r\nздесь первое\r\n") || Contains(kept, L"Текст:\r\nв пустоту\r\n"))
        << EscapedUtf8(kept);
    EXPECT_TRUE(Contains(kept, L"Строк в списке: 7; доставлено: 2, не доставлено: 5.\r\n\r\n"
                                L"1. localhost — показано на этом компьютере\r\n"
                                L"2. localhost — показано на этом компьютере\r\n"
                                L"3. 127.0.0.3 — не доставлено: не подтверждено: порт "))
        << EscapedUtf8(kept);
    EXPECT_TRUE(Contains(kept, L"5. (пустая строка) — не отправлено: пустая строка в List.txt\r\n"
                                L"6. (пустая строка) — не отправлено: пустая строка в List.txt\r\n"
                                L"7. 127.0.0.3 — не доставлено"))
        << EscapedUtf8(kept);
}

// The sample list names only this PC, twice: every copy shows the message
// itself and none sends it, yet the record keeps the text they showed.
TEST(NetsendExe, TheRecordOfAGroupShownOnlyHereKeepsItsText) {
    LoopbackReceiver receiver("ack");
    ToolFolder folder;
    folder.WriteIni(Settings(receiver.Port()));
    const std::vector<std::wstring> lines{GroupLine(L" /localhost /Только здесь"), GroupLine(L" /. /Только здесь")};
    const std::vector<ToolRun> runs = folder.RunAsTavrix(lines, 30000, [&] { return CourierIsUp(receiver.Port()); });
    ASSERT_EQ(runs.size(), lines.size());
    EXPECT_EQ(BoxesTitled(runs, L"Сообщение от Бух:1").size(), 2u) << "shown here by each copy";
    const std::vector<SeenBox> outcome = BoxesTitled(runs, L"Сообщение доставлено всем");
    ASSERT_EQ(outcome.size(), 1u);
    const std::wstring path = QuotedPathAfter(outcome[0].text, L"сохранён в файле");
    const std::string record = ReadFileBytes(path);
    DeleteFileW(path.c_str());
    const std::wstring kept = WideFromUtf8(record);
    EXPECT_TRUE(Contains(kept, L"Текст:\r\nТолько здесь\r\nСтрок в списке: 2; доставлено: 2, не доставлено: 0."))
        << EscapedUtf8(kept);
    EXPECT_TRUE(receiver.Texts().empty()) << "nothing for this PC went out";
}

// A group's one window, from its first copy on: it counts the lines sent,
// delivered, failed and waited for while the burst runs, then becomes the
// outcome, success too, naming the record the send left.
TEST(NetsendExe, AGroupsOneWindowCountsAsItGoesAndBecomesItsOutcome) {
    LoopbackReceiver receiver("ack");
    ToolFolder folder;
    folder.WriteIni(Settings(receiver.Port(), 3000));
    const struct {
        const char* name;
        std::vector<std::wstring> lines;
        const wchar_t* title;
        std::wstring outcome;  // how the window's text begins at the end
        const wchar_t* midway;  // a count it showed while the PC off was waited for
        const wchar_t* recordCounts;
    } cases[] = {
        {"all delivered",
         {GroupLine(L" /127.0.0.1 /всем"), GroupLine(L" /127.0.0.1 /всем"), GroupLine(L" /127.0.0.1 /всем")},
         L"Сообщение доставлено всем", L"Доставлено всем: 3\r\n\r\n", nullptr,
         L"Строк в списке: 3; доставлено: 3, не доставлено: 0."},
        {"one PC off",
         {GroupLine(L" /127.0.0.1 /почти всем"), GroupLine(L" /127.0.0.3 /почти всем"),
          GroupLine(L" /127.0.0.1 /почти всем")},
         L"Сообщение доставлено не всем", L"Не доставлено: 1 из 3.", L"Отправлено: 3\r\nДоставлено: 2\r\nНе доставлено: 0\r\nЖдут ответа: 1",
         L"Строк в списке: 3; доставлено: 2, не доставлено: 1."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<HWND> counting;
        std::vector<std::wstring> counts;
        const std::vector<ToolRun> runs = RunToolsAs(
            folder.Tool(), c.lines, folder.Folder(), 30000,
            [&](const std::vector<HANDLE>& processes) {
                std::set<DWORD> ids;
                for (HANDLE process : processes) ids.insert(GetProcessId(process));
                for (HWND window : VisibleWindows([&](DWORD id) { return ids.count(id) != 0; })) {
                    if (WindowText(window) != L"Отправка сообщения группе") continue;
                    counting.insert(window);
                    const std::wstring text = WindowText(GetDlgItem(window, 0xFFFF));
                    if (counts.empty() || counts.back() != text) counts.push_back(text);
                }
            },
            [&] { return CourierIsUp(receiver.Port()); });
        const std::vector<SeenBox> boxes = AllBoxes(runs);
        ASSERT_EQ(boxes.size(), 1u);
        ASSERT_EQ(counting.size(), 1u) << "one window for the group, from its start";
        EXPECT_EQ(boxes[0].window, *counting.begin()) << "the counting window became the outcome";
        EXPECT_EQ(boxes[0].title, c.title);
        EXPECT_EQ(boxes[0].text.rfind(c.outcome, 0), 0u) << EscapedUtf8(boxes[0].text);
        ASSERT_FALSE(counts.empty());
        if (c.midway != nullptr) {
            EXPECT_NE(std::find(counts.begin(), counts.end(), c.midway), counts.end())
                << EscapedUtf8(counts.back());
        }
        const std::wstring path = QuotedPathAfter(boxes[0].text, L"сохранён в файле");
        const std::string record = ReadFileBytes(path);
        DeleteFileW(path.c_str());
        EXPECT_TRUE(Contains(WideFromUtf8(record), c.recordCounts)) << Utf8FromWide(path);
    }
}

// The window's "Открыть отчёт" starts the system's Notepad: a notepad.exe in
// the tool's own folder, which is also the current one here, and which a
// bare name would find first, is never started.
TEST(NetsendExe, TheGroupsWindowOpensItsRecordInTheSystemsNotepad) {
    LoopbackReceiver receiver("ack");
    ToolFolder folder;
    folder.WriteIni(Settings(receiver.Port()));
    const std::wstring impostor = folder.Folder() + L"\\notepad.exe";
    ASSERT_TRUE(CopyFileW((ProgramFolder() + L"\\RecordingTool.exe").c_str(), impostor.c_str(), FALSE));
    StartedProcess tool = StartProcess(GroupLine(L" /127.0.0.1 /отчёт"),
                                       {.program = folder.Tool(), .folder = folder.Folder(), .showNormally = true});
    ASSERT_TRUE(tool.started);
    HWND window = nullptr, open = nullptr;
    const bool outcome = WaitUntil([&] {
        for (HWND found : VisibleDialogs(tool.processId)) {
            const HWND button = GetDlgItem(found, 101);
            if (button != nullptr && IsWindowVisible(button)) std::tie(window, open) = std::pair(found, button);
        }
        return open != nullptr;
    });
    if (!outcome) TerminateProcess(tool.process.get(), 1);
    ASSERT_TRUE(outcome) << "no outcome with a record to open";
    const std::wstring record = QuotedPathAfter(ReadMessageBox(window).text, L"сохранён в файле");
    const std::wstring recordName = record.substr(record.find_last_of(L'\\') + 1);
    PostMessageW(open, BM_CLICK, 0, 0);

    DWORD notepad = 0;
    const bool opened = WaitUntil([&] {
        for (HWND shown = nullptr; (shown = FindWindowExW(nullptr, shown, L"Notepad", nullptr)) != nullptr;) {
            if (Contains(WindowText(shown), recordName)) GetWindowThreadProcessId(shown, &notepad);
        }
        return notepad != 0;
    });
    if (const UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, notepad)); process) {
        TerminateProcess(process.get(), 0);
        WaitForSingleObject(process.get(), 10000);
    }
    EXPECT_TRUE(opened) << "no Notepad window for " << Utf8FromWide(recordName);
    EXPECT_EQ(GetFileAttributesW((folder.Folder() + L"\\launches.log").c_str()), INVALID_FILE_ATTRIBUTES)
        << "the notepad.exe beside the tool was started";

    EXPECT_TRUE(CloseMessageBox(window));
    EXPECT_EQ(WaitForSingleObject(tool.process.get(), 30000), WAIT_OBJECT_0);
    DeleteFileW(record.c_str());
}

// Once the outcome is up the window counts who has opened the sealed
// message, each receipt answered, and the record says who read it and when;
// a send that comes meanwhile gets the port at once, and the count stops.
TEST(NetsendExe, TheGroupsWindowCountsWhoHasReadItUntilItIsClosed) {
    LoopbackReceiver receiver("ipmsg-win");
    ToolFolder folder;
    folder.WriteIni(Settings(receiver.Port()));
    const StartOptions options{.program = folder.Tool(), .folder = folder.Folder(), .showNormally = true};
    StartedProcess courier = StartProcess(GroupLine(L" /127.0.0.1 /Сервер 1С перезагрузится в 18:00"), options);
    ASSERT_TRUE(courier.started);
    ASSERT_TRUE(WaitUntil([&] { return CourierIsUp(receiver.Port()); }));
    // The list names the PC twice: two lines, two messages, two receipts to wait for.
    StartedProcess copy = StartProcess(GroupLine(L" /127.0.0.1 /Сервер 1С перезагрузится в 18:00"), options);
    ASSERT_TRUE(copy.started);
    HWND window = nullptr;
    const auto windowSays = [&](const std::wstring& words) {
        return WaitUntil([&] {
            for (HWND found : VisibleDialogs(courier.processId)) {
                if (WindowText(found) == L"Сообщение доставлено всем") window = found;
            }
            return window != nullptr && Contains(ReadMessageBox(window).text, words);
        }, std::chrono::seconds(30));
    };
    const bool counting = windowSays(L"Прочитали: 0 из 2");
    if (!counting) TerminateProcess(courier.process.get(), 1);
    ASSERT_TRUE(counting) << (window != nullptr ? EscapedUtf8(ReadMessageBox(window).text) : "no outcome");
    const std::wstring path = QuotedPathAfter(ReadMessageBox(window).text, L"сохранён в файле");
    const auto record = [&] { return WideFromUtf8(ReadFileBytes(path)); };
    EXPECT_TRUE(Contains(record(), L"— доставлено; ещё не прочитано\r\n")) << EscapedUtf8(record());

    ASSERT_TRUE(receiver.Open(0));
    EXPECT_TRUE(windowSays(L"Прочитали: 1 из 2")) << EscapedUtf8(ReadMessageBox(window).text);
    EXPECT_TRUE(WaitUntil([&] { return receiver.ReceiptsAnswered() == 1; })) << "the receipt answered";
    EXPECT_TRUE(WaitUntil([&] { return Contains(record(), L"— доставлено; прочитано в "); })) << EscapedUtf8(record());

    // A single send while the window counts: the port is given to it.
    const ToolRun single = folder.Run(L" /127.0.0.1 /Ещё одно", 20000);
    EXPECT_EQ(single.exitCode, 0u);
    EXPECT_TRUE(single.boxes.empty());
    EXPECT_TRUE(windowSays(L"порт отдан следующей отправке")) << EscapedUtf8(ReadMessageBox(window).text);

    EXPECT_TRUE(CloseMessageBox(window));
    EXPECT_EQ(WaitForSingleObject(courier.process.get(), 30000), WAIT_OBJECT_0);
    const std::wstring kept = record();
    DeleteFileW(path.c_str());
    const std::size_t read = kept.find(L"— доставлено; прочитано в ");
    EXPECT_NE(read, std::wstring::npos) << EscapedUtf8(kept);
    EXPECT_EQ(kept.find(L"— доставлено; прочитано в ", read + 1), std::wstring::npos) << EscapedUtf8(kept);
    EXPECT_TRUE(Contains(kept, L"— доставлено; не прочитано к ")) << EscapedUtf8(kept);
    EXPECT_TRUE(Contains(kept, L"Прочитали: 1 из 2")) << EscapedUtf8(kept);
}

TEST(NetsendExe, AGroupWithOneFailureGivesTheGroupsBox) {
    LoopbackReceiver receiver("ack");
    ToolFolder folder;
    folder.WriteIni(Settings(receiver.Port()));
    const struct {
        const char* name;
        std::vector<std::wstring> lines;
        const wchar_t* count;
    } cases[] = {
        {"a group of one line", {GroupLine(L" /127.0.0.3 /один")}, L"Не доставлено: 1 из 1."},
        {"one PC off of two", {GroupLine(L" /127.0.0.3 /два"), GroupLine(L" /127.0.0.1 /два")}, L"Не доставлено: 1 из 2."},
        {"a blank line alone", {GroupLine(L" / /три")}, L"Не доставлено: 1 из 1."},
    };
    for (const auto& c : cases) {
        const std::vector<ToolRun> runs =
            folder.RunAsTavrix(c.lines, 30000, [&] { return CourierIsUp(receiver.Port()); });
        const std::vector<SeenBox> boxes = AllBoxes(runs);
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        EXPECT_EQ(boxes[0].title, L"Сообщение доставлено не всем") << c.name;
        EXPECT_EQ(boxes[0].text.rfind(c.count, 0), 0u) << c.name << ": " << Utf8FromWide(boxes[0].text);
        EXPECT_FALSE(Contains(boxes[0].text, L"код завершения")) << c.name;
        EXPECT_NE(runs[0].exitCode, 0u) << c.name;
    }
}

TEST(NetsendExe, ASingleSendThatJoinsARunningBurstGetsItsOwnBoxAtItsOwnEnd) {
    LoopbackReceiver receiver("silent", true);
    ToolFolder folder;
    // The group's one line is kept open by a long wait for an answer that
    // never comes; the single send, started once the courier is up, reads
    // the shorter wait its own Netsend.ini then says.
    constexpr unsigned BurstWaitMs = 12000, SingleWaitMs = 1200;
    folder.WriteIni(Settings(receiver.Port(), BurstWaitMs));
    const ULONGLONG start = GetTickCount64();
    ULONGLONG singleStart = 0;
    const std::vector<ToolRun> runs =
        folder.RunAsTavrix({GroupLine(L" /127.0.0.5 /долгое"), L"NetSend.exe /127.0.0.3 /одному"}, 60000, [&] {
            if (!CourierIsUp(receiver.Port())) return false;
            folder.WriteIni(Settings(receiver.Port(), SingleWaitMs));
            singleStart = GetTickCount64();
            return true;
        });
    ASSERT_NE(singleStart, 0u);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].exitCode, 7u);
    ASSERT_EQ(runs[1].boxes.size(), 1u);
    const SeenBox& own = runs[1].boxes[0];
    EXPECT_EQ(own.title, L"Сообщение не доставлено");
    EXPECT_TRUE(Contains(own.text, L"Сообщение для «127.0.0.3» не доставлено."));
    EXPECT_TRUE(Contains(own.text, L"для сценариев: код завершения 7"));
    EXPECT_LT(own.shownAfterMs, SingleWaitMs + 5000u) << "at its own job's end";

    ASSERT_EQ(runs[0].boxes.size(), 1u);
    const SeenBox& burst = runs[0].boxes[0];
    EXPECT_EQ(burst.title, L"Сообщение доставлено не всем");
    EXPECT_TRUE(Contains(burst.text, L"Не доставлено: 1 из 1."));
    EXPECT_TRUE(Contains(burst.text, L"127.0.0.5."));
    EXPECT_FALSE(Contains(burst.text, L"127.0.0.3")) << "the single send is not the group's";
    EXPECT_GE(burst.shownAfterMs, BurstWaitMs);
    // Long before the burst's own box.
    EXPECT_LT(singleStart + own.shownAfterMs + 5000, start + burst.shownAfterMs);
    // Both messages went out, each by the one courier (the single one from its port).
    std::vector<std::string> texts = receiver.Texts();
    std::sort(texts.begin(), texts.end());
    std::vector<std::string> expected{Utf8FromWide(L"долгое"), Utf8FromWide(L"одному")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(texts, expected);
}

TEST(NetsendExe, TerminalServicesFailureUnderWineIsReportedNotHung) {
    // Wine has only stubs for these calls; whatever they answer must end
    // in one box and a failure code, within the bound.
    ToolFolder folder;
    folder.WriteIni("[Netsend]\r\nTransports = wts\r\nWtsTimeoutMs = 3000\r\n");
    const ToolRun run = folder.Run(L" /BUH-01 /text");
    EXPECT_GE(run.exitCode, 3u);
    EXPECT_LE(run.exitCode, 7u);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_TRUE(Contains(run.boxes[0].text, L"Службы удалённых рабочих столов: "));
    EXPECT_LT(run.elapsedMs, 3000u + 5000u);
}

}  // namespace
