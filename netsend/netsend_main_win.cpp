// Netsend.exe: delivers one message to one PC and reports only a failure.
//     Netsend.exe /<recipient> /<text>
// A GUI program, so that a caller starting one copy per recipient flashes
// no console window. Success ends silently with 0; a failure ends with the
// code of its kind (see outcome.h) and is told in one box: the copy's own,
// or for a burst of copies (a group send) the courier's one report.
#include <windows.h>

#include <string>
#include <vector>

#include "netsend/core/command_line.h"
#include "netsend/core/delivery.h"
#include "netsend/core/outcome.h"
#include "netsend/core/settings.h"
#include "netsend/core/settled_job.h"
#include "netsend/handover_client_win.h"
#include "netsend/interruption_win.h"
#include "netsend/key_command_win.h"
#include "netsend/message_box_win.h"
#include "netsend/settings_file_win.h"
#include "win/callback_barrier_win.h"
#include "win/owners_win.h"
#include "win/text_codec_win.h"
#include "win/thread_win.h"

using namespace netsend;

namespace {

constexpr char16_t ProgramTitle[] = u"Netsend";

int ShowBox(std::u16string_view text, std::u16string_view title, UINT icon) {
    return ShowMessageBox(text, title, MB_OK | icon | MB_SETFOREGROUND);
}

std::u16string ComputerName(COMPUTER_NAME_FORMAT format) {
    wchar_t name[256];
    DWORD size = 256;
    if (!GetComputerNameExW(format, name, &size)) return {};
    return Utf16FromWide(std::wstring_view(name, size));
}

std::u16string UserName() {
    wchar_t name[257];
    DWORD size = 257;
    if (!GetUserNameW(name, &size) || size == 0) return u"Netsend";
    return Utf16FromWide(std::wstring_view(name, size - 1));
}

// How long a group's line for this PC waits for its box before it joins the burst.
constexpr DWORD BoxComingMs = 200;

// The message for this PC in a box of its own thread, so that a group's copy
// can tell its burst whether it came up while the person has yet to read it.
class BoxHere {
public:
    BoxHere(std::u16string text, std::u16string title)
        : text_(std::move(text)), title_(std::move(title)), created_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        if (created_) thread_ = StartThread(0, [this] { Show(); });
    }
    ~BoxHere() {
        if (thread_) WaitForSingleObject(thread_.get(), INFINITE);
    }
    BoxHere(const BoxHere&) = delete;
    BoxHere& operator=(const BoxHere&) = delete;

    // Whether the box came up within `boundMs`, or at least has not failed
    // by then (false: it could not be shown).
    bool UpOrComing(DWORD boundMs) {
        if (!thread_) return false;
        const HANDLE handles[] = {created_.get(), thread_.get()};
        const DWORD waited = WaitForMultipleObjects(2, handles, FALSE, boundMs);
        return waited == WAIT_OBJECT_0 || waited == WAIT_TIMEOUT || shown_ != 0;
    }
    // Once the person has closed it: whether it was shown at all.
    bool Shown() {
        if (thread_) WaitForSingleObject(thread_.get(), INFINITE);
        return shown_ != 0;
    }

private:
    void Show() {
        shown_ = ShowMessageBoxOnTop(text_, title_, MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND | MB_TOPMOST,
                                     created_.get());
    }

    std::u16string text_, title_;
    UniqueHandle created_;
    UniqueHandle thread_;
    volatile int shown_ = 0;
};

int RunNetsend() {
    const Command command = ParseCommandLine(Utf16FromWide(GetCommandLineW()));
    if (command.kind == CommandKind::Help) {
        ShowBox(UsageText(UsageProblem::None), ProgramTitle, MB_ICONINFORMATION);
        return ExitDelivered;
    }
    if (command.kind == CommandKind::Key) return RunKeyCommand(command.key);
    // A blank line of a group's list: a line of the group's report, not a box.
    const bool blankLine = command.group && command.problem == UsageProblem::EmptyRecipient;
    if (command.kind == CommandKind::Usage && !blankLine) {
        ShowBox(UsageText(command.problem), ProgramTitle, MB_ICONERROR);
        return ExitUsage;
    }

    const LoadedSettings loaded = LoadSettings();
    if (blankLine && (loaded.readError != 0 || loaded.tooBig || !loaded.result.ok)) {
        ShowBox(UsageText(command.problem), ProgramTitle, MB_ICONERROR);
        return ExitUsage;
    }
    if (loaded.readError != 0 || loaded.tooBig || !loaded.result.ok) {
        ShowBox(u"Сообщение для «" + command.recipient + u"» не отправлено.\r\n\r\n" + SettingsProblem(loaded) +
                    u"\r\n\r\n" + ExitCodeLine(ExitSettings),
                NotDeliveredTitle, MB_ICONERROR);
        return ExitSettings;
    }
    const Settings& settings = loaded.result.settings;
    const Identity identity{UserName(), ComputerName(ComputerNameNetBIOS)};
    if (blankLine) return SettleThroughCourier(Settled::BlankLine, u"", command.text, settings, identity);
    const std::u16string sender = SignatureOf(identity, settings).sender;

    const std::vector<std::u16string> ownNames{identity.host, ComputerName(ComputerNameDnsHostname),
                                               ComputerName(ComputerNameDnsFullyQualified)};
    if (NamesThisComputer(command.recipient, ownNames)) {
        if (!command.group) {
            const int shown = ShowMessageBoxOnTop(command.text, MessageTitle(sender),
                                                  MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND | MB_TOPMOST);
            return shown != 0 ? ExitDelivered : ExitCodeFor(Failure::Other);
        }
        // Counted in its group's report while the box is still up. A first
        // window can take a second or more under a loaded Wine, longer than
        // a burst's quiet: a box still on its way counts as shown, and only
        // one that failed at once as not (the exit code tells the truth).
        BoxHere box(command.text, MessageTitle(sender));
        const Settled settled = box.UpOrComing(BoxComingMs) ? Settled::ShownHere : Settled::NotShownHere;
        const int exitCode = SettleThroughCourier(settled, command.recipient, command.text, settings, identity);
        return box.Shown() ? exitCode : ExitCodeFor(Failure::Other);
    }

    return DeliverThroughCourier(command, settings, identity);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return RunBehindBarrier(RunNetsend, [](CaughtFailure failure) noexcept {
        ShowInterruption(failure);
        return ExitCodeFor(Failure::Other);
    });
}
