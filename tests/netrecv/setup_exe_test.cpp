// Netrecv.exe /install, /uninstall and /autostart under Wine, run as a
// startup script or an administrator runs them: what lands in Program
// Files, the start at every logon in both registry views, the firewall rule
// (through the tests' own firewall, tests/firewall_standin: Wine's keeps no
// rule), the receiver running in this session, the exit code, the line for
// the script and the boxes.
//
// Not elevated is the real thing: the process starts with the limited token
// Wine links to the test's own (an administrator's before UAC elevation),
// through CreateProcessAsUserW.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ipmsg/key_file.h"
#include "tests/toolkit/files_win.h"
#include "tests/toolkit/processes_win.h"
#include "tests/toolkit/text_win.h"
#include "tests/toolkit/wait_win.h"
#include "tests/toolkit/windows_win.h"
#include "win/owners_win.h"
#include "win/signing_key_win.h"
#include "win/text_codec_win.h"

using namespace toolkit;

namespace {

// Shared by both roots: /install writes under HKEY_LOCAL_MACHINE and /autostart under
// HKEY_CURRENT_USER.
constexpr wchar_t RunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The window class by which the tests recognise a running receiver; RunningReceiver and
// EndReceiver both depend on it.
constexpr wchar_t ControlClass[] = L"Netrecv.Control";
const wchar_t* const FirewallClasses[] = {L"{E2B3C97F-6AE1-41AC-817A-F6F92166D7DD}",   // NetFwPolicy2
                                          L"{2C5BC43E-3369-4C33-AB0C-BE9469677AF4}"};  // NetFwRule

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
    wchar_t* path = nullptr;
    SHGetKnownFolderPath(id, 0, nullptr, &path);
    // A failed call leaves an empty string. The memory belongs to the caller and is freed once
    // copied; CoTaskMemFree accepts null.
    std::wstring copy = path != nullptr ? path : L"";
    CoTaskMemFree(path);
    return copy;
}

// Where a 32-bit program is installed, asked here in a way of the test's own.
std::wstring InstallFolder() {
    wchar_t base[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, SHGFP_TYPE_CURRENT, base);
    return std::wstring(base) + L"\\Netrecv";
}
std::wstring Installed() { return InstallFolder() + L"\\Netrecv.exe"; }
std::wstring JournalFolder() { return KnownFolder(FOLDERID_LocalAppData) + L"\\Netrecv"; }

// True for a 32-bit process on 64-bit Windows. Only there do the two registry view flags lead to
// different keys, so ExpectInstalled asks this before it requires the 32-bit view to be empty.
bool OnWow64() {
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    return wow64 != FALSE;
}

// A missing key, a missing value and a value that is not REG_SZ all give nullopt. A null name
// reads the key's default value, and a view of 0 takes the process's own view.
std::optional<std::wstring> RegistryText(HKEY root, const wchar_t* key, const wchar_t* name, REGSAM view) {
    HKEY raw = nullptr;
    if (RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE | view, &raw) != ERROR_SUCCESS) return std::nullopt;
    const UniqueRegistryKey opened(raw);
    wchar_t value[2048] = {};
    // One character is held back from the size, so the zeroed buffer still ends in a null when the
    // stored text has none. Text that does not fit makes the query fail and counts as missing.
    DWORD size = sizeof value - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(opened.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return std::nullopt;
    }
    return std::wstring(value);
}

// Returns void because ASSERT_EQ needs that. A failed assertion leaves only this function, and the
// caller carries on.
void SetRegistryText(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value, REGSAM view) {
    HKEY raw = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &raw, nullptr),
              ERROR_SUCCESS);
    const UniqueRegistryKey opened(raw);
    // The size is in bytes and includes the terminating null: "Both" is 5 characters with it, so
    // 10 bytes.
    RegSetValueExW(opened.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

std::optional<std::wstring> MachineRunValue(REGSAM view) {
    return RegistryText(HKEY_LOCAL_MACHINE, RunKey, L"Netrecv", view);
}

// This session's receiver: its process and the program it runs.
struct Receiver {
    DWORD processId = 0;
    std::wstring program;
};

// Finds the receiver through its window, so a process that has not created the window yet counts
// as not running. Tests therefore wait on this function after a start.
std::optional<Receiver> RunningReceiver() {
    const HWND window = FindWindowW(ControlClass, nullptr);
    if (!window) return std::nullopt;
    Receiver receiver;
    GetWindowThreadProcessId(window, &receiver.processId);
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, receiver.processId));
    wchar_t path[MAX_PATH];
    DWORD length = MAX_PATH;
    // If the process cannot be opened or its path not read, program stays empty and a comparison
    // with the expected path fails.
    if (process && QueryFullProcessImageNameW(process.get(), 0, path, &length)) receiver.program.assign(path, length);
    return receiver;
}

// Ends this session's receiver as /exit does, with a bound, then by force.
void EndReceiver() {
    const std::optional<Receiver> running = RunningReceiver();
    if (!running) return;
    // Opened before the close message goes out, while the id still names this process; afterwards
    // the handle stays valid even when the process has ended.
    const UniqueHandle process(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, running->processId));
    PostMessageW(FindWindowW(ControlClass, nullptr), WM_CLOSE, 0, 0);
    if (process && WaitForSingleObject(process.get(), 15000) != WAIT_OBJECT_0) TerminateProcess(process.get(), 9);
    // Also covers the case where the process could not be opened: the window's disappearance is
    // then the only sign that it ended.
    WaitUntil([] { return FindWindowW(ControlClass, nullptr) == nullptr; }, 10s);
}

// Every process that runs `program`, ended by force: what a failed test left.
void EndEveryCopyOf(const std::wstring& program) {
    const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the structure's size is filled in first.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        const UniqueHandle process(
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID));
        wchar_t path[MAX_PATH];
        DWORD length = MAX_PATH;
        // Processes that cannot be opened or asked for their path are passed over. The comparison
        // ignores case, as Windows paths do.
        if (!process || !QueryFullProcessImageNameW(process.get(), 0, path, &length) ||
            lstrcmpiW(path, program.c_str()) != 0) {
            continue;
        }
        TerminateProcess(process.get(), 9);
        // TerminateProcess does not wait for the end, and Windows will not delete the file of a
        // program that still runs. Clean removes the folder right after this.
        WaitForSingleObject(process.get(), 10000);
    }
}

// What one run left behind. A program that could not be started returns these defaults, exit code
// 0 included, but RunSetup has recorded a test failure by then.
struct SetupRun {
    DWORD exitCode = 0;
    bool timedOut = false;
    std::wstring output;  // what it wrote to its redirected standard output, read in the OEM code page
    std::vector<MessageBoxContent> boxes;
};

// Runs `program arguments` with standard output redirected into a file, as
// a startup script's "Netrecv.exe /install >> log" does; elevated or with the
// limited token. Every box is read and answered.
SetupRun RunSetup(const std::wstring& program, const std::wstring& arguments, bool elevated, const TempFolder& work) {
    SetupRun run;
    const std::wstring outputPath = work.In(L"output.txt");
    // The TRUE makes the file handle inheritable. The child gets it only because both ways of
    // starting it below also pass TRUE for handle inheritance.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    UniqueHandle output(CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = startup.hStdError = output.get();
    // The program is quoted because its path may contain spaces. CreateProcessW may write into the
    // command line, so it gets the buffer of a modifiable string.
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    UniqueProcessInformation started;
    BOOL ok = FALSE;
    if (elevated) {
        ok = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, work.Path().c_str(),
                            &startup, started.receive());
    } else {
        HANDLE own = nullptr;
        OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own);
        const UniqueHandle token(own);
        TOKEN_LINKED_TOKEN linked{};
        DWORD size = 0;
        // An elevated administrator's token is linked to its limited counterpart. The query hands
        // out a new handle to it, which the owner below closes.
        GetTokenInformation(token.get(), TokenLinkedToken, &linked, sizeof linked, &size);
        const UniqueHandle limited(linked.LinkedToken);
        ok = CreateProcessAsUserW(limited.get(), program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  work.Path().c_str(), &startup, started.receive());
    }
    // The child holds its own inherited handle by now, so this process gives up its copy before it
    // waits and reads the file.
    output.reset();
    EXPECT_TRUE(ok) << "could not start " << Utf8FromWide(commandLine) << ": " << GetLastError();
    if (!ok) return run;
    const HANDLE process = started.get().hProcess;
    std::vector<HWND> answered;
    // The wait does two jobs every 20 ms: it answers new boxes, then checks whether the process
    // has ended. Waiting on the process alone would hang at the first box until the 90 seconds
    // were over.
    run.timedOut = !WaitUntil([&] {
        for (HWND box : VisibleDialogs(started.get().dwProcessId)) {
            // An answered box may still be visible at the next poll. Without this list it would be
            // recorded twice and the tests' box counts would be wrong.
            if (std::find(answered.begin(), answered.end(), box) != answered.end()) continue;
            answered.push_back(box);
            run.boxes.push_back(ReadMessageBox(box));
            AnswerMessageBox(box);
        }
        return WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    }, 90s, 20ms);
    // The termination may not be complete when the exit code is read on the next line, so after a
    // timeout timedOut is the field to go by.
    if (run.timedOut) TerminateProcess(process, 255);
    GetExitCodeProcess(process, &run.exitCode);
    const std::string bytes = ReadFileBytes(outputPath);
    // The byte count is an upper bound for the converted length, so the string is sized to it
    // first and then cut to the number of characters the conversion reports. Empty output stays
    // empty.
    run.output.resize(bytes.size());
    run.output.resize(static_cast<std::size_t>(MultiByteToWideChar(
        CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), run.output.data(), static_cast<int>(run.output.size()))));
    return run;
}

using RuleFields = std::map<std::string, std::string>;

// The tests' own firewall, registered for the whole of the test program's
// run in the 32-bit view of the machine's classes (Wine's COM reads no
// per-user classes), and what it was before put back at the end.
class StandinFirewall {
public:
    // Puts a copy of the DLL into a temporary folder and registers it for both classes. The rules,
    // the ordered failure and the log are files in that same folder, which the other methods read,
    // write and delete.
    StandinFirewall() {
        CopyFileW((ProgramFolder() + L"\\firewall-standin\\firewall_standin.dll").c_str(), Dll().c_str(), FALSE);
        for (const wchar_t* clsid : FirewallClasses) {
            const std::wstring key = ServerKey(clsid);
            // Read before it is overwritten. Entries are added in the order of FirewallClasses,
            // and the destructor relies on that to pair before_[i] with its class; nullopt means
            // there was no earlier value.
            before_.push_back(RegistryText(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, KEY_WOW64_32KEY));
            // A null name sets the default value of InprocServer32, which is where COM looks for
            // the path of the DLL.
            SetRegistryText(HKEY_LOCAL_MACHINE, key, nullptr, Dll(), KEY_WOW64_32KEY);
            SetRegistryText(HKEY_LOCAL_MACHINE, key, L"ThreadingModel", L"Both", KEY_WOW64_32KEY);
        }
    }
    ~StandinFirewall() {
        for (std::size_t i = 0; i < before_.size(); ++i) {
            if (before_[i]) SetRegistryText(HKEY_LOCAL_MACHINE, ServerKey(FirewallClasses[i]), nullptr, *before_[i], KEY_WOW64_32KEY);
        }
    }
    // The destructor writes to the registry, so a copy would do that while the original was still
    // in use.
    StandinFirewall(const StandinFirewall&) = delete;
    StandinFirewall& operator=(const StandinFirewall&) = delete;

    // Removes the stored rules, any failure ordered by Refuse and the log, so that a test starts
    // with an empty firewall that refuses nothing.
    void Reset() const {
        DeleteFileW(folder_.In(L"firewall-standin-rules.txt").c_str());
        DeleteFileW(folder_.In(L"firewall-standin.txt").c_str());
        DeleteFileW(folder_.In(L"firewall-standin.log").c_str());
    }
    // Leaves an order for the DLL in its folder: Refuse("Add", "80070005") writes the line "fail
    // Add 80070005". Reset takes it away again.
    void Refuse(const char* call, const char* hresult) const {
        WriteFileBytes(folder_.In(L"firewall-standin.txt"), std::string("fail ") + call + " " + hresult + "\n");
    }
    // The rules of that name, each as its fields.
    std::vector<RuleFields> Rules(const std::string& name) const {
        // The file holds one rule per line with its fields separated by tabs. "Name=Netrecv", a
        // tab and "Protocol=17" become a map of two entries. A missing file would have to read as
        // empty text for the result to be no rules.
        std::vector<RuleFields> rules;
        const std::string text = ReadFileBytes(folder_.In(L"firewall-standin-rules.txt"));
        for (std::size_t at = 0; at < text.size();) {
            // The min turns npos into the end of the text when the last line has no line break.
            const std::size_t end = std::min(text.find('\n', at), text.size());
            RuleFields fields;
            for (std::size_t field = at; field < end;) {
                // Limited to this line's end, because the next tab may belong to a later rule or
                // not exist at all.
                const std::size_t stop = std::min(text.find('\t', field), end);
                const std::string pair = text.substr(field, stop - field);
                // Split at the first equals sign, so a value may contain further ones. A field
                // without any is stored under its whole text with the same text as its value,
                // since npos + 1 is 0.
                fields[pair.substr(0, pair.find('='))] = pair.substr(pair.find('=') + 1);
                field = stop + 1;
            }
            if (fields["Name"] == name) rules.push_back(fields);
            at = end + 1;
        }
        return rules;
    }

private:
    std::wstring Dll() const { return folder_.In(L"firewall_standin.dll"); }
    // The path is the plain one; the KEY_WOW64_32KEY flag passed with it leads to the 32-bit view.
    static std::wstring ServerKey(const wchar_t* clsid) {
        return L"Software\\Classes\\CLSID\\" + std::wstring(clsid) + L"\\InprocServer32";
    }

    TempFolder folder_{L"firewall"};
    std::vector<std::optional<std::wstring>> before_;
};

// Plain arithmetic on the seed, without trying a socket: 45000 gives 30000 + 5000 = 35000. Results
// lie between 30000 and 49999, and seeding with the process id makes it unlikely that two test
// programs share a port.
unsigned FreeUdpPortNear(unsigned seed) { return 30000 + seed % 20000; }

// A share the administrator runs Netrecv from: the program and its ini
// (a port of the test's own, so that the installed receiver's socket is no
// other test's).
class SetupExe : public ::testing::Test {
protected:
    // One registration serves every test of the suite; SetUp calls Reset to separate the tests
    // from each other.
    static void SetUpTestSuite() { firewall_ = new StandinFirewall; }
    static void TearDownTestSuite() {
        delete firewall_;
        firewall_ = nullptr;
    }
    // Clean runs here as well as in TearDown, because a test program that was killed never reached
    // its TearDown. The program and ini are written after it, once no copy is running.
    void SetUp() override {
        firewall_->Reset();
        Clean();
        CopyFileW((ProgramFolder() + L"\\Netrecv.exe").c_str(), Source().c_str(), FALSE);
        WriteFileBytes(share_.In(L"Netrecv.ini"), "[Netrecv]\r\nPort = " + std::to_string(port_) + "\r\nSound = нет\r\n");
    }
    void TearDown() override { Clean(); }

    // Nothing of an installation left, whatever a failed test did.
    void Clean() const {
        // The order matters: first the polite close, then force for whatever is left, and only
        // then the folder, since files of a running program cannot be deleted.
        EndReceiver();
        EndEveryCopyOf(Installed());
        EndEveryCopyOf(Source());
        RemoveTree(InstallFolder());
        // Both views are cleared, as a wrong /install could have written to either. A value that
        // is not there is simply not deleted.
        for (const REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
            HKEY raw = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, RunKey, 0, KEY_SET_VALUE | view, &raw) == ERROR_SUCCESS) {
                const UniqueRegistryKey key(raw);
                RegDeleteValueW(key.get(), L"Netrecv");
            }
        }
    }

    std::wstring Source() const { return share_.In(L"Netrecv.exe"); }
    // Runs share one work folder and each overwrites output.txt, so the output has to be taken
    // from the returned SetupRun.
    SetupRun Run(const std::wstring& arguments, bool elevated = true) const {
        return RunSetup(Source(), arguments, elevated, work_);
    }

    // Everything /install promises: the program and its ini in place, the
    // start at every logon, one rule, the receiver of this session.
    struct Expected {
        std::string program;
        // Without a value the ini is not compared. The MSI test uses that, along with the default
        // senders and port below.
        std::optional<std::string> ini;
        std::string senders = "LocalSubnet";
        unsigned port = 2425;
    };
    Expected FromShare(std::string senders = "LocalSubnet") const {
        // Read from the share at the time of the call, with the port that SetUp wrote into the
        // share's ini.
        return {ReadFileBytes(Source()), ReadFileBytes(share_.In(L"Netrecv.ini")), senders, port_};
    }
    // Static, as it needs only the shared firewall. A failing ASSERT in it ends this check but not
    // the test that called it.
    static void ExpectInstalled(const Expected& expected) {
        EXPECT_EQ(ReadFileBytes(Installed()), expected.program);
        if (expected.ini) {
            EXPECT_EQ(ReadFileBytes(InstallFolder() + L"\\Netrecv.ini"), *expected.ini);
        }
        // The value is quoted because the Program Files path contains spaces.
        EXPECT_EQ(MachineRunValue(KEY_WOW64_64KEY), L"\"" + Installed() + L"\"");
        if (OnWow64()) {
            EXPECT_EQ(MachineRunValue(KEY_WOW64_32KEY), std::nullopt) << "written to the redirected view";
        }
        const std::vector<RuleFields> rules = firewall_->Rules("Netrecv");
        ASSERT_EQ(rules.size(), 1u) << "one rule, not doubled";
        // In the terms of the Windows Firewall interface: protocol 17 is UDP, direction 1 inbound,
        // action 1 allow, and profiles 3 is domain (1) plus private (2), so the public profile is
        // left out. Fields beyond these are not checked.
        const RuleFields fields = {{"ApplicationName", EscapedUtf8(Installed())}, {"Protocol", "17"},
                                   {"LocalPorts", std::to_string(expected.port)}, {"RemoteAddresses", expected.senders},
                                   {"Direction", "1"}, {"Profiles", "3"}, {"Action", "1"}, {"Enabled", "true"}};
        for (const auto& [field, value] : fields) EXPECT_EQ(rules[0].at(field), value) << field;
        // The receiver may create its window only after the setup command has returned, so this
        // waits instead of looking once.
        ASSERT_TRUE(WaitUntil([] { return RunningReceiver().has_value(); }, 20s)) << "no receiver in this session";
        EXPECT_EQ(RunningReceiver()->program, Installed());
    }
    // The counterpart of ExpectInstalled. The receiver is looked for once, without waiting: it has
    // to be gone by the time the command returns.
    static void ExpectNothingInstalled() {
        EXPECT_FALSE(Exists(InstallFolder()));
        EXPECT_EQ(MachineRunValue(KEY_WOW64_64KEY), std::nullopt);
        EXPECT_EQ(MachineRunValue(KEY_WOW64_32KEY), std::nullopt);
        EXPECT_TRUE(firewall_->Rules("Netrecv").empty());
        EXPECT_FALSE(RunningReceiver()) << "a receiver still runs";
    }

    static StandinFirewall* firewall_;
    TempFolder share_{L"share"};
    TempFolder work_{L"work"};
    unsigned port_ = FreeUdpPortNear(GetCurrentProcessId());
};

StandinFirewall* SetupExe::firewall_ = nullptr;

bool SaysAdministrator(const std::vector<MessageBoxContent>& boxes) {
    return boxes.size() == 1 && boxes[0].text.find(L"от имени администратора") != std::wstring::npos;
}

// The line a script logs: the command, what it did, the exit code.
void ExpectLine(const SetupRun& run, const std::wstring& command, DWORD code) {
    // With 0 as its start, rfind can match only at the beginning, which makes this a test for a
    // prefix.
    EXPECT_EQ(run.output.rfind(L"Netrecv " + command + L": ", 0), 0u) << Utf8FromWide(run.output);
    // For code 4 the output has to end in " 4]" and a line break. The text between command and
    // code is left open.
    const std::wstring end = L" " + std::to_wstring(code) + L"]\r\n";
    EXPECT_TRUE(run.output.size() > end.size() && run.output.compare(run.output.size() - end.size(), end.size(), end) == 0)
        << Utf8FromWide(run.output);
    // The first line break has to be the last character. Empty output would pass this comparison,
    // npos on both sides, but fails the prefix check above.
    EXPECT_EQ(run.output.find(L'\n'), run.output.size() - 1) << "one line";
}

// The steps are one sequence on one machine state: each starts from what the previous one left, so
// moving or removing a row changes what later rows may expect.
TEST_F(SetupExe, InstallAgainUpgradeAndUninstall) {
    const std::string marker = "a user's journal\r\n";
    struct Step {
        const char* name;
        std::function<void()> before;
        std::wstring arguments;
        bool elevated;
        DWORD exitCode;
        bool installed;
        std::string senders;
        bool box;  // the one box the command shows (when it is not quiet)
    };
    std::optional<Receiver> previous;
    const auto remember = [&] { previous = RunningReceiver(); };
    // Puts an older receiver in place and starts it. The current one is ended first because its
    // program file cannot be overwritten while it runs.
    const auto olderCopyRuns = [&] {
        EndReceiver();
        // An older build differs in its bytes; data after the image keeps it runnable.
        ASSERT_TRUE(WriteFileBytes(Installed(), ReadFileBytes(Source()) + std::string(64, '\x5A')));
        ASSERT_TRUE(StartProcess(L"\"" + Installed() + L"\"", {.folder = InstallFolder()}).started);
        ASSERT_TRUE(WaitUntil([] { return RunningReceiver().has_value(); }, 20s));
        previous = RunningReceiver();
    };
    const auto journalKept = [&] {
        CreateDirectoryW(JournalFolder().c_str(), nullptr);
        ASSERT_TRUE(WriteFileBytes(JournalFolder() + L"\\marker.txt", marker));
    };
    // Exit code 4 stands for missing administrator rights. The refused /uninstall expects the
    // senders of the row before it, as nothing may have changed, and an /uninstall that finds
    // nothing still succeeds with 0.
    const Step steps[] = {
        {"not elevated", {}, L"/install", false, 4, false, "", true},
        {"not elevated, quiet", {}, L"/install /quiet", false, 4, false, "", false},
        {"first install", {}, L"/install /quiet", true, 0, true, "LocalSubnet", false},
        {"again", remember, L"/install /quiet", true, 0, true, "LocalSubnet", false},
        {"over a running older copy", olderCopyRuns, L"/install /quiet", true, 0, true, "LocalSubnet", false},
        {"senders named", {}, L"/install /senders=10.1.0.0/16,10.2.0.7 /quiet", true, 0, true, "10.1.0.0/16,10.2.0.7", false},
        {"uninstall not elevated", {}, L"/uninstall /quiet", false, 4, true, "10.1.0.0/16,10.2.0.7", false},
        {"uninstall", journalKept, L"/uninstall", true, 0, false, "", true},
        {"uninstall again", {}, L"/uninstall /quiet", true, 0, false, "", false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Cleared for each step, so that a process id from an earlier one cannot be compared by
        // mistake.
        previous.reset();
        if (step.before) step.before();
        const std::wstring& arguments = step.arguments;
        const SetupRun run = Run(arguments, step.elevated);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, step.exitCode) << Utf8FromWide(run.output);
        // The command is the text up to the first space. For "/install" alone find returns npos
        // and substr takes the whole string.
        ExpectLine(run, arguments.substr(0, arguments.find(L' ')), step.exitCode);
        EXPECT_EQ(run.boxes.size(), step.box ? 1u : 0u);
        if (step.box && !step.elevated) {
            EXPECT_TRUE(SaysAdministrator(run.boxes));
        }
        if (step.installed) {
            ExpectInstalled(FromShare(step.senders));
        } else {
            ExpectNothingInstalled();
        }
        // The same process id shows that the receiver was neither ended nor started again when the
        // installed files already matched.
        if (std::string(step.name) == "again") {
            EXPECT_EQ(RunningReceiver()->processId, previous->processId) << "an unchanged receiver is left alone";
        }
        if (std::string(step.name) == "over a running older copy") {
            // No handle means the process is already gone. Otherwise a wait of zero succeeds only
            // if it has ended, which also covers a process object that something still holds open.
            const UniqueHandle old(OpenProcess(SYNCHRONIZE, FALSE, previous->processId));
            EXPECT_TRUE(!old || WaitForSingleObject(old.get(), 0) == WAIT_OBJECT_0) << "the older receiver still runs";
            EXPECT_NE(RunningReceiver()->processId, previous->processId);
            EXPECT_FALSE(Exists(Installed() + L".old"));
        }
    }
    EXPECT_EQ(ReadFileBytes(JournalFolder() + L"\\marker.txt"), marker) << "each user's journal stays";
    RemoveTree(JournalFolder());
}

// The packages the build made: this version's beside the programs, an
// older one (an older build of the program inside) in msi-older.
std::wstring Package(const std::wstring& folder) {
    // Returns the first match with its folder, because cFileName is the bare name, or an empty
    // string when there is no package; the MSI test asserts on that.
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((folder + L"\\Netrecv-*.msi").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return {};
    FindClose(search);
    return folder + L"\\" + found.cFileName;
}

// The versions of Netrecv that Windows lists as installed products.
std::vector<std::wstring> RegisteredVersions() {
    std::vector<std::wstring> versions;
    constexpr wchar_t Products[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    HKEY raw = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Products, 0, KEY_READ | KEY_WOW64_32KEY, &raw) != ERROR_SUCCESS) return versions;
    const UniqueRegistryKey products(raw);
    wchar_t name[256];
    DWORD length = 256;
    // The call replaces length with the size of the name it found, so it is set back to 256 each
    // round. Otherwise a longer name after a short one would fail and end the loop early.
    for (DWORD i = 0; RegEnumKeyExW(products.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         ++i, length = 256) {
        const std::wstring key = std::wstring(Products) + L"\\" + name;
        // A product without a DisplayName gives nullopt, which is unequal to any text and so is
        // skipped.
        if (RegistryText(HKEY_LOCAL_MACHINE, key.c_str(), L"DisplayName", KEY_WOW64_32KEY) == L"Netrecv") {
            versions.push_back(RegistryText(HKEY_LOCAL_MACHINE, key.c_str(), L"DisplayVersion", KEY_WOW64_32KEY).value_or(L"?"));
        }
    }
    return versions;
}

// Three msiexec runs in sequence: install the older package, install the newer one while the older
// receiver runs, then remove it. The journal file is written beforehand and must outlast them all.
TEST_F(SetupExe, TheMsiInstallsUpgradesOverARunningOlderOneAndLeavesOnlyTheJournals) {
    const std::wstring newer = Package(ProgramFolder()), older = Package(ProgramFolder() + L"\\msi-older");
    ASSERT_FALSE(newer.empty() || older.empty()) << "the packages are built where msitools' wixl is installed";
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    // A full path is needed because CreateProcessW does not search the PATH for a program passed
    // as its first argument.
    const std::wstring msiexec = std::wstring(system) + L"\\msiexec.exe";
    const std::string marker = "a user's journal\r\n";
    CreateDirectoryW(JournalFolder().c_str(), nullptr);
    ASSERT_TRUE(WriteFileBytes(JournalFolder() + L"\\marker.txt", marker));
    struct Step {
        const char* name;
        std::wstring arguments;
        std::optional<std::string> program;  // installed, with this program; or nothing left
        std::vector<std::wstring> registered;
    };
    // /i installs, /x removes and /qn shows no interface. The second row expects 2.5.0 alone, so
    // an older product that stayed registered beside the newer one would fail it.
    const Step steps[] = {
        {"older", L"/i \"" + older + L"\" /qn", ReadFileBytes(ProgramFolder() + L"\\msi-older\\Netrecv.exe"), {L"2.4.0"}},
        {"newer over the older, running", L"/i \"" + newer + L"\" /qn", ReadFileBytes(ProgramFolder() + L"\\Netrecv.exe"),
         {L"2.5.0"}},
        {"removed", L"/x \"" + newer + L"\" /qn", std::nullopt, {}},
    };
    std::optional<Receiver> before;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const SetupRun run = RunSetup(msiexec, step.arguments, true, work_);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_TRUE(run.boxes.empty());
        EXPECT_EQ(RegisteredVersions(), step.registered);
        if (!step.program) {
            ExpectNothingInstalled();
            continue;
        }
        ExpectInstalled({*step.program, std::nullopt});
        // Empty in the first step, where there is no earlier receiver to compare with.
        if (before) {
            EXPECT_NE(RunningReceiver()->processId, before->processId) << "the older receiver was not replaced";
        }
        before = RunningReceiver();
    }
    EXPECT_EQ(ReadFileBytes(JournalFolder() + L"\\marker.txt"), marker) << "each user's journal stays";
    RemoveTree(JournalFolder());
}

// As an administrator may, from Program Files: the program that runs cannot
// delete itself, and goes all the same.
TEST_F(SetupExe, TheInstalledProgramUninstallsItself) {
    ASSERT_EQ(Run(L"/install /quiet").exitCode, 0u);
    // Waits for the receiver, so that /uninstall has both a running receiver and its own program
    // file to deal with.
    ASSERT_TRUE(WaitUntil([] { return RunningReceiver().has_value(); }, 20s));
    const SetupRun run = RunSetup(Installed(), L"/uninstall /quiet", true, work_);
    EXPECT_EQ(run.exitCode, 0u) << Utf8FromWide(run.output);
    ExpectLine(run, L"/uninstall", 0);
    ExpectNothingInstalled();
}

// Makes one firewall call fail and checks that /install takes back what it had done: to nothing on
// a clean PC, or to the older copy where one was installed.
TEST_F(SetupExe, AFailingStepUndoesTheOnesBeforeIt) {
    struct Case {
        const char* refused;
        bool installedBefore;
    };
    for (const Case& c : {Case{"Add", false}, Case{"put_RemoteAddresses", false}, Case{"Add", true}}) {
        SCOPED_TRACE(std::string(c.refused) + (c.installedBefore ? " over an installation" : ""));
        // SetUp ran once for the whole test, so each case clears the ordered failure and the
        // installation of the one before.
        firewall_->Reset();
        Clean();
        std::string before;
        if (c.installedBefore) {
            // An older copy in place, not running, with its value and rule.
            ASSERT_EQ(Run(L"/install /quiet").exitCode, 0u);
            ASSERT_TRUE(WaitUntil([] { return RunningReceiver().has_value(); }, 20s));
            // The program file is replaced below, which Windows refuses while the receiver runs.
            EndReceiver();
            before = ReadFileBytes(Source()) + std::string(64, '\x5A');
            ASSERT_TRUE(WriteFileBytes(Installed(), before));
        }
        // Ordered only now, since the preparing install above has to succeed. 80070005 is the
        // HRESULT for access denied.
        firewall_->Refuse(c.refused, "80070005");
        const SetupRun run = Run(L"/install /quiet");
        EXPECT_EQ(run.exitCode, 1u) << Utf8FromWide(run.output);
        ExpectLine(run, L"/install", 1);
        EXPECT_TRUE(run.boxes.empty());
        EXPECT_FALSE(RunningReceiver());
        if (c.installedBefore) {
            // The older copy differs from the share's by 64 extra bytes, so equal bytes prove that
            // it was restored and not just left as the new program.
            EXPECT_EQ(ReadFileBytes(Installed()), before) << "the older copy is put back";
            EXPECT_EQ(MachineRunValue(KEY_WOW64_64KEY), L"\"" + Installed() + L"\"");
        } else {
            EXPECT_FALSE(Exists(InstallFolder()));
            EXPECT_EQ(MachineRunValue(KEY_WOW64_64KEY), std::nullopt);
            EXPECT_TRUE(firewall_->Rules("Netrecv").empty());
        }
    }
}

// A startup script pins the administrators' keys on every PC: one from the
// file Netsend.exe /key wrote, one by its fingerprint; the next boot's run
// finds them in place and leaves the receiver alone.
TEST_F(SetupExe, TrustPinsKeysInTheInstalledIniAndAgainChangesNothing) {
    DWORD error = 0;
    // A key under a name of the test's own; its public half goes into the file and its fingerprint
    // is what the ini should show.
    const std::optional<SigningKey> key = SigningKey::Open(L"Netrecv.Test.Setup", error);
    ASSERT_TRUE(key) << error;
    const std::u16string fingerprint = *SignatureCheck().FingerprintOf(key->PublicKey());
    ASSERT_TRUE(WriteFileBytes(share_.In(L"it.txt"), ipmsg::KeyFileText("ключ Службы ИТ", key->PublicKey())));
    // The quotes enclose the whole /trust switch because the names and the fingerprint contain
    // spaces; without them it would arrive as several arguments.
    const std::wstring arguments = L"/install /quiet \"/trust=" + share_.In(L"it.txt") +
                                   L" (Служба ИТ), 0C3E 9D11 5A7F 22B4 E0F1 A2B3 C4D5 E6F7 (Прежний ключ)\" /onlytrusted";
    const SetupRun run = Run(arguments);
    ASSERT_EQ(run.exitCode, 0u) << Utf8FromWide(run.output);
    const std::string ini = ReadFileBytes(InstallFolder() + L"\\Netrecv.ini");
    // The share's own lines have to come through unchanged, and the pins follow in the order of
    // the command line, the file's key now written as its fingerprint.
    EXPECT_NE(ini.find("Port = " + std::to_string(port_) + "\r\nSound = нет\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("TrustedSenders = " + Utf8FromWide(WideFromUtf16(fingerprint)) +
                       " (Служба ИТ), 0C3E 9D11 5A7F 22B4 E0F1 A2B3 C4D5 E6F7 (Прежний ключ)\r\nOnlyTrusted = да\r\n"),
              std::string::npos)
        << ini;
    EXPECT_EQ(ReadFileBytes(share_.In(L"Netrecv.ini")).find("TrustedSenders"), std::string::npos) << "the share's stays";
    ASSERT_TRUE(WaitUntil([] { return RunningReceiver().has_value(); }, 20s));
    const DWORD receiver = RunningReceiver()->processId;

    // Exactly the same arguments again: the ini has to match byte for byte and the receiver keep
    // its process id.
    const SetupRun again = Run(arguments);
    EXPECT_EQ(again.exitCode, 0u) << Utf8FromWide(again.output);
    EXPECT_EQ(ReadFileBytes(InstallFolder() + L"\\Netrecv.ini"), ini);
    EXPECT_EQ(RunningReceiver()->processId, receiver) << "nothing changed, nothing restarted";

    // A key file that cannot be found is a failed run with code 1, not the 2 of a command line
    // that was not understood, and the output has to name the file.
    const SetupRun missing = Run(L"/install /quiet \"/trust=" + share_.In(L"нет такого.txt") + L"\"");
    EXPECT_EQ(missing.exitCode, 1u);
    EXPECT_NE(missing.output.find(L"нет такого.txt"), std::wstring::npos) << Utf8FromWide(missing.output);
    EXPECT_EQ(ReadFileBytes(InstallFolder() + L"\\Netrecv.ini"), ini) << "a failure changes nothing";
}

TEST_F(SetupExe, ParametersItDoesNotUnderstandChangeNothing) {
    // A prefix of 40 exceeds the 32 bits of an address, and /everyone is no known switch. Both are
    // refused with code 2, and the logged line still begins with /install.
    for (const std::wstring arguments : {L"/install /senders=10.0.0.0/40 /quiet", L"/install /everyone /quiet"}) {
        SCOPED_TRACE(Utf8FromWide(arguments));
        const SetupRun run = Run(arguments);
        EXPECT_EQ(run.exitCode, 2u);
        ExpectLine(run, L"/install", 2);
        EXPECT_TRUE(run.boxes.empty());
        ExpectNothingInstalled();
    }
}

// A user without administrator rights: /autostart for this user only, and
// the receiver at once rather than from the next logon.
TEST_F(SetupExe, AutostartStartsTheReceiverInThisSession) {
    struct Case {
        const char* name;
        DWORD exitCode;
    };
    // The order matters: the first run starts the receiver and the second finds it still running,
    // which gives 3. The user's Run value has to be there after both.
    for (const Case& c : {Case{"none runs", 0}, Case{"one runs already", 3}}) {
        SCOPED_TRACE(c.name);
        const SetupRun run = Run(L"/autostart", false);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.boxes.empty());
        EXPECT_EQ(run.output.rfind(L"Netrecv /autostart: ", 0), 0u) << Utf8FromWide(run.output);
        // The value names the share's copy, since /autostart installs nothing and starts the
        // program from where it was run.
        EXPECT_EQ(RegistryText(HKEY_CURRENT_USER, RunKey, L"Netrecv", 0), L"\"" + Source() + L"\"");
        ASSERT_TRUE(WaitUntil([] { return RunningReceiver().has_value(); }, 20s));
        EXPECT_EQ(RunningReceiver()->program, Source());
    }
    // Clean deletes only the machine's Run values, so this call is also what removes the user's
    // value after the test.
    EXPECT_EQ(Run(L"/noautostart", false).exitCode, 0u);
    EXPECT_EQ(RegistryText(HKEY_CURRENT_USER, RunKey, L"Netrecv", 0), std::nullopt);
}

}  // namespace
