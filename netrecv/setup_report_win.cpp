/*
 * Turns the result of a setup command into an exit code, a line for the script and, unless the
 * command is quiet, a box. FinishSetup does all three in that order and returns the code for the
 * caller to exit with. The two reason functions word a system error or an HRESULT as a tail to
 * append to such a text.
 */
#include "netrecv/setup_report_win.h"

#include <cstdio>

#include "netrecv/script_line_win.h"
#include "unicode/error_code.h"
#include "win/stop_box_win.h"
#include "win/system_error_words_win.h"
#include "win/text_codec_win.h"

namespace netrecv {

namespace {

const wchar_t* SwitchName(SetupAction action) {
    switch (action) {
        case SetupAction::Install: return L"/install";
        case SetupAction::Uninstall: return L"/uninstall";
    }
    return L"";
}

}  // namespace

int SetupExitCode(SetupResult result) {
    switch (result) {
        case SetupResult::Done: return 0;
        case SetupResult::Failed: return 1;
        case SetupResult::NotUnderstood: return 2;
        case SetupResult::NeedsAdministrator: return 4;
    }
    // A value outside the enum counts as a failure, not as success.
    return 1;
}

int FinishSetup(const SetupCommand& command, SetupResult result, const std::wstring& text,
                const std::wstring& boxOnly) {
    const int code = SetupExitCode(result);
    TellScript(L"Netrecv " + std::wstring(SwitchName(command.action)) + L": " + text + L" [код выхода " +
               std::to_wstring(code) + L"]");
    if (command.quiet) return code;
    if (result == SetupResult::Done) {
        MessageBoxW(nullptr, text.c_str(), L"Netrecv", MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
    } else {
        // Only this box carries boxOnly; the script's line and the box for Done leave it out.
        ShowStopBox(text + boxOnly, "Netrecv");
    }
    return code;
}

std::wstring ErrorReason(DWORD error) {
    return WideFromUtf16(SystemErrorTail(error));
}

std::wstring ComErrorReason(HRESULT result) {
    // Ten characters and the terminating null fit: access denied gives 0x80070005.
    wchar_t code[16];
    std::swprintf(code, 16, L"0x%08lX", static_cast<unsigned long>(result));
    const std::u16string words = SystemErrorReason(static_cast<DWORD>(result));
    return WideFromUtf16(unicode::ErrorCodeTail(Utf16FromWide(code), words));
}

}  // namespace netrecv
