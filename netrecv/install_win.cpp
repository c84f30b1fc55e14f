#include "netrecv/install_win.h"

#include <optional>
#include <vector>

#include "netrecv/com_owners_win.h"
#include "netrecv/file_placer_win.h"
#include "netrecv/firewall_rule_win.h"
#include "netrecv/install_place_win.h"
#include "netrecv/machine_autostart_win.h"
#include "netrecv/running_receivers_win.h"
#include "netrecv/settings_file_win.h"
#include "netrecv/setup_report_win.h"
#include "unicode/text.h"
#include "win/text_codec_win.h"

namespace netrecv {

namespace {

using unicode::EqualsIgnoringCase;

constexpr wchar_t NeedsAdministrator[] =
    L"Netrecv ставится для всех пользователей этого компьютера: запустите от имени администратора. Ничего не сделано.";

struct Failure {
    std::wstring text;
};

class Installation {
public:
    Installation(const SetupCommand& command, const InstallPlace& place) : command_(command), place_(place) {}

    std::optional<Failure> Run(std::wstring& done) {
        if (auto failure = PlaceFiles()) return failure;
        if (auto failure = StartAtLogon()) return failure;
        if (auto failure = LetSendersThrough()) return failure;
        if (auto failure = StartHere()) return failure;
        undo_.Keep();
        placer_.DropReplaced();
        done = L"Netrecv установлен в " + place_.folder + L": запускается при входе любого пользователя; брандмауэр "
               L"пропускает UDP " + std::to_wstring(port_) + L" от " + WideFromUtf16(command_.senders) + L"; " + here_;
        if (ended_.elsewhere > 0) {
            done += L"; в других сеансах завершено прежних: " + std::to_wstring(ended_.elsewhere) +
                    L" (начнут работу при следующем входе)";
        }
        done += L".";
        return std::nullopt;
    }

private:
    std::optional<Failure> PlaceFiles() {
        if (SamePath(place_.ownProgram, place_.program)) return std::nullopt;
        const std::wstring ownIni = place_.ownFolder + L"\\Netrecv.ini";
        const bool withIni = FileExists(ownIni);
        if (SameContents(place_.ownProgram, place_.program) &&
            (!withIni || SameContents(ownIni, place_.In(L"Netrecv.ini")))) {
            return std::nullopt;
        }
        if (CreateDirectoryW(place_.folder.c_str(), nullptr)) {
            undo_.Add([folder = place_.folder] { RemoveDirectoryW(folder.c_str()); });
        } else if (const DWORD error = GetLastError(); error != ERROR_ALREADY_EXISTS) {
            return Failure{L"Не удалось создать папку " + place_.folder + ErrorReason(error) + L"."};
        }
        // The receivers of the old copy end before it is replaced; this
        // session's starts again, from the old copy if the rest fails.
        ended_ = EndReceiversOf(place_.program);
        if (ended_.inThisSession) undo_.Add([program = place_.program] { StartReceiverProcess(program); });
        if (const DWORD error = placer_.Place(place_.ownProgram, place_.program); error != 0) {
            return Failure{L"Не удалось записать " + place_.program + ErrorReason(error) + L"."};
        }
        if (withIni) {
            if (const DWORD error = placer_.Place(ownIni, place_.In(L"Netrecv.ini")); error != 0) {
                return Failure{L"Не удалось записать " + place_.In(L"Netrecv.ini") + ErrorReason(error) + L"."};
            }
        }
        return std::nullopt;
    }

    std::optional<Failure> StartAtLogon() {
        const std::optional<std::wstring> before = MachineAutostartCommand(RegistryView::Native);
        if (const DWORD error = SetMachineAutostart(L"\"" + place_.program + L"\""); error != 0) {
            return Failure{L"Не удалось включить запуск Netrecv при входе пользователей" + ErrorReason(error) + L"."};
        }
        undo_.Add([before] {
            if (before) {
                SetMachineAutostart(*before);
            } else {
                RemoveMachineAutostart();
            }
        });
        return std::nullopt;
    }

    std::optional<Failure> LetSendersThrough() {
        port_ = LoadSettings().settings.port;
        const ComApartment com;
        const HRESULT result =
            FAILED(com.result()) ? com.result()
                                 : PutFirewallRule({place_.program, port_, WideFromUtf16(command_.senders)});
        if (FAILED(result)) {
            return Failure{L"Брандмауэр не принял правило для Netrecv" + ComErrorReason(result) + L"."};
        }
        undo_.Add([] {
            const ComApartment again;
            RemoveFirewallRule();
        });
        return std::nullopt;
    }

    std::optional<Failure> StartHere() {
        if (IsSessionZero()) {
            here_ = L"пользователи увидят его со следующего входа";
            return std::nullopt;
        }
        if (const std::optional<RunningReceiver> running = ReceiverOfThisSession()) {
            here_ = SamePath(running->program, place_.program)
                        ? L"в этом сеансе он уже работает"
                        : L"в этом сеансе работает другой Netrecv (" + running->program +
                              L"), установленный начнёт работу со следующего входа";
            return std::nullopt;
        }
        if (const DWORD error = StartReceiverProcess(place_.program); error != 0) {
            return Failure{L"Не удалось запустить " + place_.program + ErrorReason(error) + L"."};
        }
        here_ = ended_.inThisSession ? L"в этом сеансе запущен заново" : L"в этом сеансе запущен";
        return std::nullopt;
    }

    const SetupCommand& command_;
    const InstallPlace& place_;
    UndoSteps undo_;
    FilePlacer placer_{undo_};
    EndedReceivers ended_;
    unsigned port_ = 2425;
    std::wstring here_;
};

}  // namespace

int Install(const SetupCommand& command) {
    if (!IsElevated()) return FinishSetup(command, SetupResult::NeedsAdministrator, NeedsAdministrator);
    const InstallPlace place = FindInstallPlace();
    if (place.folder.empty()) {
        return FinishSetup(command, SetupResult::Failed, L"Windows не назвала папку Program Files. Ничего не сделано.");
    }
    std::wstring done;
    if (const std::optional<Failure> failure = Installation(command, place).Run(done)) {
        return FinishSetup(command, SetupResult::Failed, failure->text + L" Сделанное до этого отменено.");
    }
    return FinishSetup(command, SetupResult::Done, done);
}

std::optional<int> RunSetupSwitch(const std::vector<std::u16string>& arguments, const wchar_t* usage) {
    const std::optional<SetupParse> parse = ReadSetupCommand(arguments);
    if (!parse) return std::nullopt;
    if (parse->command) {
        switch (parse->command->action) {
            case SetupAction::Install: return Install(*parse->command);
            case SetupAction::Uninstall: return Uninstall(*parse->command);
        }
    }
    // Read as far as it goes: a script that asked for no box gets none.
    SetupCommand asked;
    asked.action = EqualsIgnoringCase(arguments[0], u"/install") ? SetupAction::Install : SetupAction::Uninstall;
    for (const std::u16string& argument : arguments) asked.quiet = asked.quiet || EqualsIgnoringCase(argument, u"/quiet");
    return FinishSetup(asked, SetupResult::NotUnderstood, WideFromUtf16(parse->problem),
                       L"\r\n\r\n" + std::wstring(usage));
}

}  // namespace netrecv
