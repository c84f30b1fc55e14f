// Netsend.exe's hand-over under attack, driven from outside: programs of the
// test's own (courier_impostor_win.cpp) hold the courier's pipe name under
// another owner, take a job and fall silent, or crowd the pipe with
// connections, and a wtsapi32.dll of its own (starving_wtsapi32_win.cpp)
// runs a delivery out of memory, while real copies of the tool send to a
// receiver of the test's own on the loopback address. What counts is what
// that receiver got.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/toolkit/checks_win.h"
#include "tests/toolkit/files_win.h"
#include "tests/toolkit/processes_win.h"
#include "tests/toolkit/text_win.h"
#include "tests/toolkit/loopback_receiver_win.h"
#include "tests/toolkit/wait_win.h"
#include "tests/toolkit/wine_dll_override_win.h"
#include "win/owners_win.h"

using namespace toolkit;

namespace {

std::wstring CourierPipe(unsigned port) {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return L"\\\\.\\pipe\\Netsend.Courier." + std::to_wstring(session) + L"." + std::to_wstring(port);
}

// The pipe is there (asked without taking an instance of it).
bool PipeIsUp(const std::wstring& name) { return WaitNamedPipeW(name.c_str(), 1) || GetLastError() != ERROR_FILE_NOT_FOUND; }

// One attacker (see courier_impostor_win.cpp), ended with the test.
class Impostor {
public:
    Impostor(const std::wstring& mode, const std::wstring& pipe, const std::wstring& argument = L"")
        : log_(L"courier-impostor") {
        const std::wstring command = L"\"" + ProgramFolder() + L"\\courier_impostor.exe\" " + mode + L" \"" + pipe +
                                     L"\" \"" + Log() + L"\" " + argument;
        process_ = job_.Start(command, log_.Path()).process;
    }
    ~Impostor() { job_.EndAll(0); }
    Impostor(const Impostor&) = delete;
    Impostor& operator=(const Impostor&) = delete;

    bool Started() const { return process_.valid(); }
    std::wstring Log() const { return log_.In(L"impostor.log"); }
    std::string LogText() const { return ReadFileBytes(Log()); }
    int Count(const std::string& prefix) const {
        const std::string text = Join({"\n", LogText()});
        const std::string line = Join({"\n", prefix});
        int count = 0;
        for (std::size_t at = 0; (at = text.find(line, at)) != std::string::npos; ++at) ++count;
        return count;
    }

private:
    TempFolder log_;
    Job job_;
    UniqueHandle process_;
};

class HandOverUnderAttack : public ::testing::Test {
protected:
    // A group's copies, as Tavrix starts them: "Netsend.exe /…", run by this folder's tool.
    std::vector<std::wstring> Copies(const std::vector<std::wstring>& arguments) const {
        std::vector<std::wstring> lines;
        for (const std::wstring& argument : arguments) lines.push_back(L"Netsend.exe" + argument);
        return lines;
    }
    std::vector<ToolRun> RunCopies(const std::vector<std::wstring>& arguments, DWORD boundMs,
                                   const std::function<bool()>& firstIsReady = {}) const {
        return RunToolsAs(folder_.Tool(), Copies(arguments), folder_.Folder(), boundMs, {}, firstIsReady);
    }
    void WriteSettings(unsigned timeoutMs, unsigned portWaitMs) const {
        folder_.WriteIni("[Netsend]\r\nTransports = ipmsg\r\nIpmsgPort = " + std::to_string(receiver_.Port()) +
                         "\r\nIpmsgTimeoutMs = " + std::to_string(timeoutMs) + "\r\nIpmsgAttempts = 3\r\nPortWaitMs = " +
                         std::to_string(portWaitMs) + "\r\n");
    }

    // Acknowledges every message and counts each text as often as it was
    // shown, one showing per packet number (IP Messenger for Windows drops a
    // number it has logged: see docs/wine.md).
    LoopbackReceiver receiver_{"ack"};
    NetsendFolder folder_;
    const std::wstring pipe_ = CourierPipe(receiver_.Port());
};

TEST_F(HandOverUnderAttack, APipeHeldUnderAnotherOwnerGetsNoJobAndEveryCopyDeliversItself) {
    WriteSettings(1200, 60000);
    const struct {
        const char* name;
        std::wstring owner;
    } owners[] = {
        {"BUILTIN\\Administrators", L"S-1-5-32-544"},
        {"a made-up user", L"S-1-5-21-1111-2222-3333-1001"},
        {"no owner named: the token's default (under Wine the primary group)", L"none"},
    };
    for (const auto& owner : owners) {
        SCOPED_TRACE(owner.name);
        const std::wstring tag = std::to_wstring(&owner - owners);
        Impostor squatter(L"liar", pipe_, owner.owner);
        ASSERT_TRUE(squatter.Started());
        ASSERT_TRUE(WaitUntil([&] { return squatter.Count("listening") == 1; }));
        // Nobody listens on 127.0.0.3: that copy's own box must come, and say why it came alone.
        std::vector<std::wstring> arguments{L" /127.0.0.3 /в пустоту " + tag};
        for (int i = 0; i < 5; ++i) arguments.push_back(L" /127.0.0.1 /squatted " + tag + L"-" + std::to_wstring(i));
        const std::vector<ToolRun> runs = RunCopies(arguments, 60000);

        const std::map<std::string, int> shown = receiver_.ShownTimes();
        const std::string ours = Utf8FromWide(L"squatted " + tag + L"-");
        const auto showings = std::count_if(shown.begin(), shown.end(), [&](const auto& text) {
            return text.first.compare(0, ours.size(), ours) == 0;
        });
        std::cout << owner.name << ": the squatter read " << squatter.Count("job ") << " jobs, the receiver showed "
                  << showings << " of 5 messages, exit codes";
        for (const ToolRun& run : runs) std::cout << " " << run.exitCode;
        std::cout << "\n";
        EXPECT_EQ(squatter.Count("job "), 0) << squatter.LogText();
        for (std::size_t i = 1; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].exitCode, 0u) << i;
            EXPECT_TRUE(runs[i].boxes.empty()) << i;
            const std::string text = Utf8FromWide(arguments[i].substr(arguments[i].rfind(L'/') + 1));
            EXPECT_EQ(shown.count(text) ? shown.at(text) : 0, 1) << text;
        }
        EXPECT_NE(runs[0].exitCode, 0u);
        EXPECT_EQ(runs[0].boxes.size(), 1u);
        for (const SeenBox& box : runs[0].boxes) {
            EXPECT_TRUE(Contains(box.text, L"Не доставлено: 1 из 1."));  // its group's box, of the line it knows
            EXPECT_TRUE(Contains(box.text, L": 127.0.0.3."));
            EXPECT_TRUE(Contains(Unbroken(box.text), L"Имя канала курьера Netsend занято другой программой"));
        }
    }
}

TEST_F(HandOverUnderAttack, ACourierThatAcceptsAndFallsSilentIsGivenUpAtTheJobsBound) {
    // Bound: the lookup (5000) + the port (1000) + the acknowledgement
    // (1200) + the margin (10000).
    constexpr DWORD BoundMs = 5000 + 1000 + 1200 + 10000;
    WriteSettings(1200, 1000);
    Impostor silent(L"silent", pipe_);
    ASSERT_TRUE(silent.Started());
    ASSERT_TRUE(WaitUntil([&] { return silent.Count("listening") == 1; }));

    const ToolRun run = RunTool(folder_.CommandLine(L" /127.0.0.1 /молчание"), folder_.Folder(), BoundMs + 30000);
    std::cout << "the copy ended after " << run.elapsedMs << " ms" << (run.timedOut ? " (killed at the test's bound)" : "")
              << " with " << run.exitCode << ", " << run.boxes.size() << " box(es)\n";
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 4u);
    EXPECT_GE(run.elapsedMs, BoundMs);
    EXPECT_LT(run.elapsedMs, BoundMs + 5000);  // room for a slow start
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_TRUE(Contains(run.boxes[0].text, L"«127.0.0.1»"));
    EXPECT_TRUE(Contains(run.boxes[0].text, L"курьеру Netsend"));
    EXPECT_TRUE(Contains(run.boxes[0].text, L"Код завершения: 4."));
    // Handed over once, and not sent again by the copy: the courier may have sent it.
    EXPECT_EQ(silent.Count("job "), 1);
    EXPECT_TRUE(receiver_.ShownTimes().empty());
}

// The number after "key " in the flood's figures.
int Figure(const std::string& figures, const std::string& key) {
    const std::size_t at = figures.find(key + " ");
    return at == std::string::npos ? 0 : std::atoi(figures.c_str() + at + key.size() + 1);
}

TEST_F(HandOverUnderAttack, TwoHundredConnectionsAtThePipeMakeNoFalseFailure) {
    // The first copy is the courier; its message, to a PC that does not
    // answer, keeps the burst open while the pipe is crowded. (The receiver
    // holds the port on 127.0.0.1, so the courier sends from another and
    // that message fails as not confirmed: not a copy's failure.)
    WriteSettings(8000, 5000);
    const struct {
        const char* name;
        std::wstring mode, argument;
    } attacks[] = {
        {"200 connections held, saying nothing, opened again once dropped", L"flood", L"200"},
        {"200 clients handing over real jobs at once", L"crowd", L"200 " + std::to_wstring(receiver_.Port())},
    };
    for (const auto& attack : attacks) {
        SCOPED_TRACE(attack.name);
        const std::wstring tag = std::to_wstring(&attack - attacks);
        std::unique_ptr<Impostor> attacker;
        const auto courierUp = [&] {
            if (!PipeIsUp(pipe_)) return false;
            attacker = std::make_unique<Impostor>(attack.mode, pipe_, attack.argument);
            return true;
        };
        std::vector<std::wstring> arguments{L" /127.0.0.3 /в пустоту " + tag};
        for (int i = 0; i < 20; ++i) arguments.push_back(L" /127.0.0.1 /crowded " + tag + L"-" + std::to_wstring(i));
        const std::vector<ToolRun> runs = RunCopies(arguments, 90000, courierUp);
        ASSERT_TRUE(attacker);

        const std::map<std::string, int> shown = receiver_.ShownTimes();
        int failed = 0, missing = 0;
        for (std::size_t i = 1; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].exitCode, 0u) << i;
            const std::string text = Utf8FromWide(arguments[i].substr(arguments[i].rfind(L'/') + 1));
            EXPECT_EQ(shown.count(text) ? shown.at(text) : 0, 1) << text;
            failed += runs[i].exitCode != 0;
            missing += shown.count(text) == 0;
        }
        std::cout << attack.name << ": " << failed << " of 20 copies failed, " << missing << " messages never shown\n";
        // Nor does any report count one of them among the failed.
        for (const ToolRun& run : runs) {
            for (const SeenBox& box : run.boxes) EXPECT_FALSE(Contains(box.text, L"127.0.0.1"));
        }
        if (attack.mode == L"flood") {
            std::string figures;
            WaitUntil([&] {
                figures = attacker->LogText();
                return !figures.empty() && figures.back() == '\n';
            });
            std::cout << attack.name << ": " << figures;
            EXPECT_GE(Figure(figures, "peak"), 200);
        } else {
            // The crowd's messages are honest too: each delivered once.
            EXPECT_TRUE(WaitUntil([&] { return attacker->Count("done") == 1; }));
            EXPECT_EQ(attacker->Count("accepted"), 200) << attacker->LogText();
            const std::map<std::string, int> all = receiver_.ShownTimes();
            for (int i = 0; i < 200; ++i) {
                const std::string text = "crowd " + std::to_string(i);
                EXPECT_EQ(all.count(text) ? all.at(text) : 0, 1) << text;
            }
        }
    }
}

// A delivery that runs out of memory (starving_wtsapi32_win.cpp refuses an
// allocation inside the Terminal Services calls) ends that way of delivery
// as the "other" failure, with a word, and the next way is still tried.
TEST_F(HandOverUnderAttack, RunningOutOfMemoryInADeliveryIsTheOtherFailureOfThatWayAlone) {
    const NativeWtsapiForNetsend native;
    ASSERT_TRUE(CopyFileW((ProgramFolder() + L"\\wts-starving\\wtsapi32.dll").c_str(),
                          (folder_.Folder() + L"\\wtsapi32.dll").c_str(), FALSE));

    // Terminal Services alone: a single send's box says what became of it.
    folder_.WriteIni("[Netsend]\r\nTransports = wts\r\n");
    const ToolRun alone = RunTool(folder_.CommandLine(L" /127.0.0.1 /без памяти"), folder_.Folder(), 30000);
    std::cout << "alone: exit code " << alone.exitCode << ", " << alone.boxes.size() << " box(es)";
    for (const SeenBox& box : alone.boxes) std::cout << ": " << EscapedUtf8(box.title) << ": " << EscapedUtf8(box.text);
    std::cout << "\n";
    EXPECT_EQ(alone.exitCode, 7u);
    EXPECT_EQ(alone.boxes.size(), 1u);
    for (const SeenBox& box : alone.boxes) {
        EXPECT_TRUE(Contains(box.text, L"«127.0.0.1»"));
        EXPECT_TRUE(Contains(box.text, L": отправка прервана: программе не хватило памяти."));
        EXPECT_TRUE(Contains(box.text, L"для сценариев: код завершения 7"));
    }

    // Handed over to a courier kept busy by SLOW-PC, with IP Messenger next:
    // the message goes by it, and the copy that waits for it hears so.
    folder_.WriteIni("[Netsend]\r\nTransports = wts, ipmsg\r\nIpmsgPort = " + std::to_string(receiver_.Port()) +
                     "\r\nIpmsgTimeoutMs = 1200\r\nIpmsgAttempts = 3\r\n");
    const std::vector<ToolRun> runs =
        RunCopies({L" /SLOW-PC /медленно", L" /127.0.0.1 /без памяти"}, 60000, [&] { return PipeIsUp(pipe_); });
    std::cout << "handed over: exit codes " << runs[0].exitCode << " " << runs[1].exitCode << ", boxes "
              << runs[0].boxes.size() << " " << runs[1].boxes.size() << ", shown " << receiver_.ShownTimes().size() << "\n";
    EXPECT_EQ(runs[1].exitCode, 0u);
    EXPECT_TRUE(runs[1].boxes.empty());
    const std::map<std::string, int> shown = receiver_.ShownTimes();
    EXPECT_EQ(shown.count(Utf8FromWide(L"без памяти")) ? shown.at(Utf8FromWide(L"без памяти")) : 0, 1);
    // The courier's own report names only its own recipient, which is off.
    EXPECT_EQ(runs[0].boxes.size(), 1u);
    for (const SeenBox& box : runs[0].boxes) {
        EXPECT_TRUE(Contains(box.text, L"Не доставлено: 1 из 2."));
        EXPECT_TRUE(Contains(box.text, L"SLOW-PC"));
    }

    // Terminal Services alone, for a group: the copies have left, so the
    // courier answers for their jobs; one box names both as cut short.
    folder_.WriteIni("[Netsend]\r\nTransports = wts\r\nIpmsgPort = " + std::to_string(receiver_.Port()) + "\r\n");
    const std::vector<ToolRun> cut =
        RunCopies({L" /127.0.0.1 /без памяти 1", L" /127.0.0.2 /без памяти 2"}, 60000, [&] { return PipeIsUp(pipe_); });
    std::cout << "Terminal Services alone: exit codes " << cut[0].exitCode << " " << cut[1].exitCode << ", boxes "
              << cut[0].boxes.size() << " " << cut[1].boxes.size() << "\n";
    EXPECT_EQ(cut[1].exitCode, 0u);
    EXPECT_TRUE(cut[1].boxes.empty());
    ASSERT_EQ(cut[0].boxes.size(), 1u);
    EXPECT_EQ(cut[0].boxes[0].title, L"Сообщение доставлено не всем");
    const std::wstring told = Unbroken(cut[0].boxes[0].text);
    EXPECT_TRUE(Contains(told, L"Не доставлено: 2 из 2.\r\n\r\nОтправка прервана (2): 127.0.0.1, 127.0.0.2."))
        << EscapedUtf8(cut[0].boxes[0].text);
    EXPECT_TRUE(Contains(told, L"программе не хватило памяти"));
}

}  // namespace
