/*
 * Carries out /install from the command line to the final report. RunSetupSwitch reads the
 * arguments and hands a good command to Install or Uninstall; Install checks rights and place,
 * then has Installation run its steps in order. Each step returns a Failure to stop the run, and
 * registers how to undo what it changed, so leaving early puts the earlier state back.
 */
#include "netrecv/install_win.h"

#include <optional>
#include <vector>

#include "netrecv/com_owners_win.h"
#include "netrecv/file_placer_win.h"
#include "netrecv/firewall_rule_win.h"
#include "netrecv/core/ini_pins.h"
#include "netrecv/install_place_win.h"
#include "netrecv/local_files_win.h"
#include "netrecv/machine_autostart_win.h"
#include "netrecv/pinned_keys_win.h"
#include "netrecv/running_receivers_win.h"
#include "netrecv/settings_file_win.h"
#include "netrecv/setup_report_win.h"
#include "unicode/text.h"
#include "unicode/utf8.h"
#include "win/notepad_file_win.h"
#include "win/text_codec_win.h"

namespace netrecv {

namespace {

using unicode::EqualsIgnoringCase;

// May say that nothing was done because Install checks for elevation before its first change.
constexpr wchar_t NeedsAdministrator[] =
    L"Netrecv ставится для всех пользователей этого компьютера: запустите от имени администратора. Ничего не сделано.";

struct Failure {
    std::wstring text;
};

// One run of the installation. It is used once: destroying it after a failed Run takes back the
// steps made so far, newest first.
class Installation {
public:
    Installation(const SetupCommand& command, const InstallPlace& place) : command_(command), place_(place) {}

    std::optional<Failure> Run(std::wstring& done) {
        // Keys are read first, since a bad one then stops the run before anything on the PC has
        // changed. The receiver starts last, when its files, autostart and firewall rule are
        // there.
        if (auto failure = ReadPins()) return failure;
        if (auto failure = PlaceFiles()) return failure;
        if (auto failure = StartAtLogon()) return failure;
        if (auto failure = LetSendersThrough()) return failure;
        if (auto failure = StartHere()) return failure;
        // Nothing below can fail the installation. The undo steps must be dropped before the .old
        // copies are, because those steps rename the copies back.
        undo_.Keep();
        placer_.DropReplaced();
        done = L"Netrecv установлен в " + place_.folder + L": запускается при входе любого пользователя; брандмауэр "
               L"пропускает UDP " + std::to_wstring(port_) + L" от " + WideFromUtf16(command_.senders) + L"; " + here_;
        if (!command_.pins.empty()) {
            done += L"; закреплены ключи: ";
            for (std::size_t i = 0; i < pins_.size(); ++i) done += (i ? L", " : L"") + WideFromUtf16(pins_[i].name);
            if (command_.onlyTrusted) done += L" (показываются только подписанные ими сообщения)";
        }
        if (ended_.elsewhere > 0) {
            done += L"; в других сеансах завершено прежних: " + std::to_wstring(ended_.elsewhere) +
                    L" (начнут работу при следующем входе)";
        }
        done += L".";
        return std::nullopt;
    }

private:
    // Without /trust= this leaves pins_ empty, and IniToPlace then changes no keys.
    std::optional<Failure> ReadPins() {
        if (command_.pins.empty()) return std::nullopt;
        std::wstring problem;
        std::optional<std::vector<TrustedKey>> keys = PinnedKeys(command_.pins, problem);
        if (!keys) return Failure{problem};
        pins_ = std::move(*keys);
        return std::nullopt;
    }

    // The ini to put beside the installed program: this copy's own, with
    // the keys /trust= pins set in it (in the installed one's, when this
    // copy has none); none when there is nothing to put.
    std::optional<std::string> IniToPlace() const {
        const std::wstring ownIni = place_.ownFolder + L"\\Netrecv.ini", installedIni = place_.In(L"Netrecv.ini");
        // When the installed copy itself is run, both paths name one file, which must not count as
        // an ini brought along.
        const bool withOwn = FileExists(ownIni) && !SamePath(ownIni, installedIni);
        const std::wstring from = withOwn ? ownIni : installedIni;
        DWORD error = 0;
        const std::string bytes = FileExists(from) ? ReadWholeFile(from, error) : std::string();
        // Without pins an ini brought along is placed byte for byte, and an installed one is left
        // alone.
        if (command_.pins.empty()) return withOwn ? std::optional(bytes) : std::nullopt;
        const std::u16string pinned = IniWithPins(DecodeNotepadText(bytes), pins_, command_.onlyTrusted);
        // The text is decoded, changed and written back as UTF-8 with a byte order mark, whatever
        // encoding it had before.
        return "\xEF\xBB\xBF" + unicode::Utf8FromUtf16(pinned);
    }

    std::optional<Failure> PlaceFiles() {
        const std::wstring installedIni = place_.In(L"Netrecv.ini");
        const std::optional<std::string> ini = IniToPlace();
        DWORD error = 0;
        // No ini to put counts as in place, as does an installed one with the very same bytes.
        const bool iniInPlace = !ini || (FileExists(installedIni) && ReadWholeFile(installedIni, error) == *ini);
        const bool programInPlace =
            SamePath(place_.ownProgram, place_.program) || SameContents(place_.ownProgram, place_.program);
        // Running the same installation again ends here, so working receivers are not interrupted.
        if (programInPlace && iniInPlace) return std::nullopt;
        if (CreateDirectoryW(place_.folder.c_str(), nullptr)) {
            // Registered only when this run made the folder. As the first step added it is undone
            // last, after the files placed in the folder are gone; RemoveDirectoryW removes only
            // an empty folder.
            undo_.Add([folder = place_.folder] { RemoveDirectoryW(folder.c_str()); });
        } else if (const DWORD error = GetLastError(); error != ERROR_ALREADY_EXISTS) {
            return Failure{L"Не удалось создать папку " + place_.folder + ErrorReason(error) + L"."};
        }
        // The receivers of the old copy end before it is replaced; this
        // session's starts again, from the old copy if the rest fails.
        ended_ = EndReceiversOf(place_.program);
        // Added before the files are placed, so it is undone after them: if a later step fails,
        // the old program and ini are renamed back first, and only then is the receiver started.
        if (ended_.inThisSession) undo_.Add([program = place_.program] { StartReceiverProcess(program); });
        if (!programInPlace) {
            if (const DWORD failed = placer_.Place(place_.ownProgram, place_.program); failed != 0) {
                return Failure{L"Не удалось записать " + place_.program + ErrorReason(failed) + L"."};
            }
        }
        if (iniInPlace) return std::nullopt;
        // Through a file of its own beside it, which the placer copies into place.
        const std::wstring written = installedIni + L".install";
        DWORD failed = RewriteFile(written, *ini);
        if (failed == 0) failed = placer_.Place(written, installedIni);
        DeleteFileW(written.c_str());
        if (failed != 0) return Failure{L"Не удалось записать " + installedIni + ErrorReason(failed) + L"."};
        return std::nullopt;
    }

    std::optional<Failure> StartAtLogon() {
        // Read before it is overwritten, so that undoing can restore the earlier command, or
        // remove the entry if there was none. The new command is quoted because the Program Files
        // path contains blanks.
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
        // Kept in a member because Run names the same port in its report.
        port_ = LoadSettings().settings.port;
        // PutFirewallRule needs COM held by its caller; if COM did not start, its error is
        // reported in place of the rule's.
        const ComApartment com;
        const HRESULT result =
            FAILED(com.result()) ? com.result()
                                 : PutFirewallRule({place_.program, port_, WideFromUtf16(command_.senders)});
        if (FAILED(result)) {
            return Failure{L"Брандмауэр не принял правило для Netrecv" + ComErrorReason(result) + L"."};
        }
        // Runs from the destructor of undo_, when the apartment above is long closed, so it enters
        // one of its own.
        undo_.Add([] {
            const ComApartment again;
            RemoveFirewallRule();
        });
        return std::nullopt;
    }

    std::optional<Failure> StartHere() {
        // Session 0 belongs to services and has no user to show a window to, so nothing is started
        // there.
        if (IsSessionZero()) {
            here_ = L"пользователи увидят его со следующего входа";
            return std::nullopt;
        }
        // PlaceFiles has already ended the installed program's receivers if it had files to
        // change. One still running is therefore either up to date or another copy, and is left to
        // run; this is not a failure.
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
        // ended_ tells whether PlaceFiles stopped a receiver in this session, which makes this a
        // restart.
        here_ = ended_.inThisSession ? L"в этом сеансе запущен заново" : L"в этом сеансе запущен";
        return std::nullopt;
    }

    // Held by reference: the command and the place must outlive this object, as they do in
    // Install.
    const SetupCommand& command_;
    const InstallPlace& place_;
    // Declared before placer_, which takes a reference to it, and so destroyed after it and the
    // members below. An undo step must therefore own what it uses and not reach into this object.
    UndoSteps undo_;
    FilePlacer placer_{undo_};
    EndedReceivers ended_;
    unsigned port_ = 2425;
    std::wstring here_;
    std::vector<TrustedKey> pins_;
};

}  // namespace

int Install(const SetupCommand& command) {
    if (!IsElevated()) return FinishSetup(command, SetupResult::NeedsAdministrator, NeedsAdministrator);
    // Lives in this function because Installation keeps only a reference to it.
    const InstallPlace place = FindInstallPlace();
    if (place.folder.empty()) {
        return FinishSetup(command, SetupResult::Failed, L"Windows не назвала папку Program Files. Ничего не сделано.");
    }
    std::wstring done;
    // The temporary Installation is destroyed as soon as `failure` is initialised, so the undo
    // steps have already run when the report says that the work was taken back.
    if (const std::optional<Failure> failure = Installation(command, place).Run(done)) {
        return FinishSetup(command, SetupResult::Failed, failure->text + L" Сделанное до этого отменено.");
    }
    return FinishSetup(command, SetupResult::Done, done);
}

std::optional<int> RunSetupSwitch(const std::vector<std::u16string>& arguments, const wchar_t* usage) {
    const std::optional<SetupParse> parse = ReadSetupCommand(arguments);
    // Not a setup command line: the empty result tells the caller so, while a number means the
    // switch was dealt with here.
    if (!parse) return std::nullopt;
    if (parse->command) {
        switch (parse->command->action) {
            case SetupAction::Install: return Install(*parse->command);
            case SetupAction::Uninstall: return Uninstall(*parse->command);
        }
    }
    // Read as far as it goes: a script that asked for no box gets none.
    SetupCommand asked;
    // arguments[0] exists and is one of the two switches, or ReadSetupCommand would have returned
    // nothing; what is not /install is thus /uninstall.
    asked.action = EqualsIgnoringCase(arguments[0], u"/install") ? SetupAction::Install : SetupAction::Uninstall;
    for (const std::u16string& argument : arguments) asked.quiet = asked.quiet || EqualsIgnoringCase(argument, u"/quiet");
    return FinishSetup(asked, SetupResult::NotUnderstood, WideFromUtf16(parse->problem),
                       L"\r\n\r\n" + std::wstring(usage));
}

}  // namespace netrecv
