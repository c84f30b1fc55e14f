// Netsend.exe's Terminal Services messages end to end under Wine: the real
// tool calls the platform's wtsapi32 functions, answered by the tests' own
// DLL (tests/wts_standin) placed beside its copy, whose log is what the
// receiving PCs saw. Exit codes and boxes are read from outside.
#include "win/winsock_owners_win.h"
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "netsend/core/outcome.h"
#include "netsend/core/wts.h"
#include "tests/toolkit/checks_win.h"
#include "tests/toolkit/files_win.h"
#include "tests/toolkit/processes_win.h"
#include "tests/toolkit/text_win.h"
#include "tests/toolkit/loopback_receiver_win.h"
#include "tests/toolkit/wine_dll_override_win.h"

using namespace toolkit;

namespace {

// One line of wts-standin.log (see tests/wts_standin); title and text as
// the log escapes them.
struct StandinCall {
    std::string call, server, session, title, text, result, detail;
};

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    while (true) {
        const std::size_t tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos) return fields;
        at = tab + 1;
    }
}

// A folder with a copy of Netsend.exe and the stand-in wtsapi32.dll beside it.
class StandinFolder : public NetsendFolder {
public:
    StandinFolder() {
        CopyFileW((ProgramFolder() + L"\\wts-standin\\wtsapi32.dll").c_str(), (Folder() + L"\\wtsapi32.dll").c_str(),
                  FALSE);
    }
    void WriteRules(std::string_view utf8) const { WriteFileBytes(Folder() + L"\\wts-standin.txt", utf8); }
    ToolRun Run(const std::wstring& arguments, DWORD bound = 30000) const {
        return RunTool(CommandLine(arguments), Folder(), bound);
    }

    std::vector<StandinCall> Log() const {
        std::vector<StandinCall> calls;
        const std::string bytes = ReadFileBytes(Folder() + L"\\wts-standin.log");
        std::size_t at = 0;
        while (at < bytes.size()) {
            std::size_t end = bytes.find('\n', at);
            if (end == std::string::npos) end = bytes.size();
            const std::vector<std::string> f = Fields(bytes.substr(at, end - at));
            at = end + 1;
            if (f.size() >= 9) calls.push_back({f[1], f[2], f[3], f[4], f[5], f[6], f[8]});
        }
        return calls;
    }

private:
    NativeWtsapiForNetsend nativeWtsapi_;
};

int Count(const std::vector<StandinCall>& calls, const std::string& call, const std::string& result = "") {
    int count = 0;
    for (const StandinCall& c : calls) count += c.call == call && (result.empty() || c.result == result);
    return count;
}

std::vector<std::string> ShownSessions(const std::vector<StandinCall>& calls) {
    std::vector<std::string> sessions;
    for (const StandinCall& c : calls) {
        if (c.call == "send" && c.result == "shown") sessions.push_back(c.session);
    }
    return sessions;
}

testing::AssertionResult StandinWasCalled(const std::vector<StandinCall>& calls) {
    if (Count(calls, "open") > 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "wts-standin.log has no WTSOpenServerW: the stand-in was not loaded";
}

// 128 characters as Tavrix counts them (the line break is two), Cyrillic.
std::wstring FullMessage() {
    std::wstring text = L"Внимание: сервер 1С перезагрузится в 18:00.\r\nСохраните документы и закройте «Бухгалтерию» / "
                        L"до этого";
    while (text.size() < 128) text += L'.';
    return text;
}

TEST(WtsExe, TheTextGoesWholeToEveryActiveSessionAndToNoOther) {
    StandinFolder folder;
    folder.WriteIni("[Netsend]\r\nTransports = wts\r\nSenderName = Бухгалтерия\r\nWtsBoxSeconds = 20\r\n");
    folder.WriteRules("# three at work, two gone home\r\nBUH-01 ok 30 3 2\r\n* refuse 1722\r\n");
    const std::wstring text = FullMessage();
    ASSERT_EQ(text.size(), 128u);
    // The name as typed, in another case than the PC's own.
    const ToolRun run = folder.Run(L" /buh-01 /" + text);
    const std::vector<StandinCall> calls = folder.Log();
    ASSERT_TRUE(StandinWasCalled(calls));
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(ShownSessions(calls), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(Count(calls, "send"), 3);  // none to the two disconnected sessions
    for (const StandinCall& c : calls) {
        if (c.call != "send") continue;
        EXPECT_EQ(c.server, "buh-01");
        EXPECT_EQ(c.title, EscapedUtf8(L"Сообщение от Бухгалтерия"));
        EXPECT_EQ(c.text, EscapedUtf8(text));
        // MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND, the box's time, not waiting for OK.
        EXPECT_EQ(c.detail.substr(0, c.detail.find(" title_bytes")), "style=0x00010040 timeout=20 wait=0");
    }
    // What the platform handed out came back.
    EXPECT_EQ(Count(calls, "open"), 1);
    EXPECT_EQ(Count(calls, "close", "ok"), 1);
    EXPECT_EQ(Count(calls, "free", "ok"), Count(calls, "enumerate", "ok"));
}

// The words the tool gives each kind of failure are its own to choose; what
// is checked is that a PC's answer comes out as its kind, with its code.
std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

std::wstring TerminalServicesPart() { return Wide(netsend::TransportName(netsend::Transport::Wts)) + L": "; }

// The reason up to where the code and the platform's words follow.
std::wstring ReasonOf(netsend::Failure failure, std::uint32_t code) {
    std::u16string reason = netsend::WtsReason(failure, code, {});
    const std::size_t quoted = reason.find(u" (код ");
    reason.resize(quoted != std::u16string::npos ? quoted : reason.size() - 1);  // without its full stop
    return TerminalServicesPart() + Wide(reason);
}

struct FailureCase {
    const char* rule;
    netsend::Failure failure;
    DWORD code;  // the error the box quotes; 0: none
    DWORD exitCode;
    const char* sendResult;  // what the box the PC was sent came to; empty: none was sent
};

TEST(WtsExe, EachFailureIsToldByItsReasonAndExitCode) {
    using netsend::Failure;
    const FailureCase cases[] = {
        {"refuse 1722", Failure::NoAnswer, 1722, 4, ""},
        {"denied", Failure::AccessDenied, 5, 5, "error 5"},
        {"nosession", Failure::NoSession, 0, 6, ""},
        {"refuse 53", Failure::NameNotFound, 53, 3, ""},
        {"refuse 120", Failure::Other, 120, 7, ""},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.rule);
        StandinFolder folder;
        folder.WriteIni("[Netsend]\r\nTransports = wts\r\n");
        folder.WriteRules(Join({"KASSA-2 ", c.rule, "\r\n"}));
        const ToolRun run = folder.Run(L" /KASSA-2 /Касса закрывается");
        const std::vector<StandinCall> calls = folder.Log();
        ASSERT_TRUE(StandinWasCalled(calls));
        EXPECT_EQ(run.exitCode, c.exitCode);
        ASSERT_EQ(run.boxes.size(), 1u);
        EXPECT_EQ(run.boxes[0].title, L"Сообщение не доставлено");
        EXPECT_TRUE(Contains(run.boxes[0].text, L"«KASSA-2»"));
        EXPECT_TRUE(Contains(run.boxes[0].text, ReasonOf(c.failure, c.code)));
        if (c.code != 0) {
            EXPECT_TRUE(Contains(run.boxes[0].text, L"(код " + std::to_wstring(c.code)));
        }
        EXPECT_TRUE(Contains(run.boxes[0].text, L"для сценариев: код завершения " + std::to_wstring(c.exitCode)));
        EXPECT_TRUE(ShownSessions(calls).empty());
        EXPECT_EQ(Count(calls, "send"), *c.sendResult != '\0' ? 1 : 0);
        EXPECT_EQ(Count(calls, "send", c.sendResult), *c.sendResult != '\0' ? 1 : 0);
        EXPECT_EQ(Count(calls, "close", "ok"), 1);
    }
}

TEST(WtsExe, APcWhoseCallHangsIsGivenUpAtTheBound) {
    StandinFolder folder;
    folder.WriteIni("[Netsend]\r\nTransports = wts\r\nWtsTimeoutMs = 1000\r\n");
    folder.WriteRules("* hang\r\n");
    const ToolRun run = folder.Run(L" /SKLAD /Приёмка в 9:00");
    const std::vector<StandinCall> calls = folder.Log();
    ASSERT_TRUE(StandinWasCalled(calls));
    EXPECT_EQ(Count(calls, "enumerate", "hang"), 1);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 4u);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_TRUE(Contains(run.boxes[0].text, L"«SKLAD»"));
    EXPECT_TRUE(Contains(run.boxes[0].text, TerminalServicesPart() + L"компьютер не ответил за 1000 мс"));
    EXPECT_TRUE(Contains(run.boxes[0].text, L"для сценариев: код завершения 4"));
    EXPECT_GE(run.boxes[0].shownAfterMs, 1000u);
    EXPECT_LT(run.elapsedMs, 1000u + 5000u);  // the bound, with room for a slow start
}

// A UDP port on 127.0.0.1 that takes datagrams and never answers: a PC
// whose IP Messenger is not running.
class SilentPort {
public:
    SilentPort() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        socket_.reset(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(socket_.get(), reinterpret_cast<sockaddr*>(&local), sizeof local);
        int size = sizeof local;
        getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&local), &size);
        port_ = ntohs(local.sin_port);
    }
    ~SilentPort() {
        socket_.reset();
        WSACleanup();
    }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    unsigned Port() const { return port_; }

private:
    UniqueSocket socket_;
    unsigned port_ = 0;
};

TEST(WtsExe, ACallThatComesBackAfterTheBoundPutsUpNoBox) {
    // The sessions come back a second after the bound, while the copy still
    // waits for IP Messenger: the PC is already given up by Terminal
    // Services, so no box may follow there.
    SilentPort port;
    StandinFolder folder;
    folder.WriteIni(Join({"[Netsend]\r\nTransports = wts, ipmsg\r\nWtsTimeoutMs = 1000\r\nIpmsgPort = ",
                          std::to_string(port.Port()), "\r\nIpmsgTimeoutMs = 3000\r\n"}));
    folder.WriteRules("127.0.0.1 ok 2000\r\n");
    const ToolRun run = folder.Run(L" /127.0.0.1 /Планёрка отменена");
    const std::vector<StandinCall> calls = folder.Log();
    ASSERT_TRUE(StandinWasCalled(calls));
    ASSERT_EQ(Count(calls, "enumerate", "ok"), 1) << "the late answer came after the copy had ended";
    EXPECT_EQ(Count(calls, "send"), 0);
    // What IP Messenger's part ends with (the port is the silent one's) is
    // not this test's concern; the report is the copy's only box.
    EXPECT_NE(run.exitCode, 0u);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_TRUE(Contains(run.boxes[0].text, TerminalServicesPart() + L"компьютер не ответил за 1000 мс"));
}

TEST(WtsExe, APcThatBothWaysReachGetsTheMessageOnceInEitherOrder) {
    // The Transports line of each case; empty: none, the default order.
    for (const char* transports : {"", "wts, ipmsg", "ipmsg, wts"}) {
        SCOPED_TRACE(*transports != '\0' ? transports : "default order");
        LoopbackReceiver receiver("ipmsg-win");  // shows a number it has not logged lately
        StandinFolder folder;
        folder.WriteIni(Join({"[Netsend]\r\n", *transports != '\0' ? Join({"Transports = ", transports, "\r\n"}) : "",
                              "IpmsgPort = ", std::to_string(receiver.Port()),
                              "\r\nIpmsgTimeoutMs = 1200\r\nIpmsgAttempts = 3\r\n"}));
        folder.WriteRules("127.0.0.1 ok 30\r\n");
        const ToolRun run = folder.Run(L" /127.0.0.1 /Обед в 13:00");
        const std::vector<StandinCall> calls = folder.Log();
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_TRUE(run.boxes.empty());
        const std::vector<std::string> shown = receiver.Shown();
        EXPECT_EQ(ShownSessions(calls).size() + shown.size(), 1u)
            << "Terminal Services boxes: " << ShownSessions(calls).size() << ", IP Messenger: " << shown.size();
        for (const std::string& text : shown) EXPECT_EQ(text, Utf8FromWide(L"Обед в 13:00"));
    }
}

}  // namespace
