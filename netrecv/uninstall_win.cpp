#include <vector>

#include "netrecv/com_owners_win.h"
#include "netrecv/firewall_rule_win.h"
#include "netrecv/install_place_win.h"
#include "netrecv/install_win.h"
#include "netrecv/machine_autostart_win.h"
#include "netrecv/running_receivers_win.h"
#include "netrecv/setup_report_win.h"

namespace netrecv {

namespace {

constexpr wchar_t NeedsAdministrator[] =
    L"Netrecv удаляется для всех пользователей этого компьютера: запустите от имени администратора. Ничего не "
    L"сделано.";

// What /install may have left in its folder, the pieces of an interrupted
// replacement included.
constexpr const wchar_t* InstalledFiles[] = {L"Netrecv.exe", L"Netrecv.ini", L"Netrecv.exe.new",
                                             L"Netrecv.exe.old", L"Netrecv.ini.new", L"Netrecv.ini.old"};

struct Removal {
    std::vector<std::wstring> problems;
    bool atRestart = false;  // a program that runs (this one, when it is the installed copy) goes then
};

// A program that runs (this one, when it is the installed copy) cannot be
// deleted, but can be renamed on its own volume: out of the folder into the
// temporary one, to go at the restart. A restart's deletion under the
// installed name would take a program installed again before it.
bool RemoveAtRestart(const std::wstring& path) {
    wchar_t temporary[MAX_PATH + 1] = {};
    wchar_t parked[MAX_PATH] = {};
    if (GetTempPathW(MAX_PATH + 1, temporary) != 0 && GetTempFileNameW(temporary, L"nrv", 0, parked) != 0) {
        if (MoveFileExW(path.c_str(), parked, MOVEFILE_REPLACE_EXISTING)) {
            return MoveFileExW(parked, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
        }
        DeleteFileW(parked);
    }
    return MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

void RemoveFiles(const InstallPlace& place, Removal& removal) {
    for (const wchar_t* name : InstalledFiles) {
        const std::wstring path = place.In(name);
        if (!FileExists(path) || DeleteFileW(path.c_str())) continue;
        const DWORD error = GetLastError();
        if (RemoveAtRestart(path)) {
            removal.atRestart = true;
        } else {
            removal.problems.push_back(L"не удалён " + path + ErrorReason(error));
        }
    }
    // Kept when it holds more: the MSI's own copy, which the MSI removes
    // with the folder, or a file put there by hand.
    RemoveDirectoryW(place.folder.c_str());
}

std::wstring Summary(const InstallPlace& place, const EndedReceivers& ended, const Removal& removal) {
    std::wstring text = L"Netrecv удалён из " + place.folder + L": не запускается при входе, правила брандмауэра нет";
    if (ended.inThisSession || ended.elsewhere > 0) {
        text += L"; завершено работавших: " + std::to_wstring((ended.inThisSession ? 1 : 0) + ended.elsewhere);
    }
    if (removal.atRestart) text += L"; файл работающей программы исчезнет после перезагрузки";
    return text + L". Журналы пользователей остались в %LOCALAPPDATA%\\Netrecv.";
}

}  // namespace

int Uninstall(const SetupCommand& command) {
    if (!IsElevated()) return FinishSetup(command, SetupResult::NeedsAdministrator, NeedsAdministrator);
    const InstallPlace place = FindInstallPlace();
    if (place.folder.empty()) {
        return FinishSetup(command, SetupResult::Failed, L"Windows не назвала папку Program Files. Ничего не сделано.");
    }
    Removal removal;
    const EndedReceivers ended = EndReceiversOf(place.program);
    if (ended.left > 0) removal.problems.push_back(L"не завершились: " + std::to_wstring(ended.left));
    {
        const ComApartment com;
        const HRESULT result = FAILED(com.result()) ? com.result() : RemoveFirewallRule();
        if (FAILED(result)) removal.problems.push_back(L"правило брандмауэра осталось" + ComErrorReason(result));
    }
    if (const DWORD error = RemoveMachineAutostart(); error != 0) {
        removal.problems.push_back(L"запуск при входе остался" + ErrorReason(error));
    }
    RemoveFiles(place, removal);
    if (removal.problems.empty()) return FinishSetup(command, SetupResult::Done, Summary(place, ended, removal));
    std::wstring text = L"Netrecv удалён не весь:";
    for (const std::wstring& problem : removal.problems) text += L" " + problem + L";";
    text.back() = L'.';
    return FinishSetup(command, SetupResult::Failed, text + L" Остальное удалено.");
}

}  // namespace netrecv
