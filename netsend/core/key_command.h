// Netsend.exe's signing key, from the command line:
//     Netsend.exe /key                 the fingerprint, and the public key written to Netsend-key.txt
//     Netsend.exe /key=<file>          the same, into <file>
//     Netsend.exe /export-key=<file>   the key pair into <file> under a password, for another administrator
//     Netsend.exe /import-key=<file>   that pair, its password given, made this user's key
//     Netsend.exe /new-key[=<file>]    a new key in place of this user's, its public key written as by /key
// Each is one argument with no text after it, which no send is: a send
// always has " /<text>". The boxes say what was done, the fingerprint first.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace netsend {

enum class KeyAction { Show, Export, Import, Renew };

struct KeyCommand {
    KeyAction action = KeyAction::Show;
    std::u16string file;
};

inline constexpr std::u16string_view DefaultPublicKeyFile = u"Netsend-key.txt";

// The command that the one argument (after its "/") names, or none.
std::optional<KeyCommand> ParseKeyCommand(std::u16string_view argument);

// The comment lines of the files /key and /export-key write (UTF-16; the
// file is UTF-8).
std::u16string PublicKeyFileComment(std::u16string_view fingerprint);
std::u16string KeyPairFileComment(std::u16string_view fingerprint);

// The boxes. `file` as the platform resolved it; `errorTail` the platform's
// " (код N — …)".
inline constexpr std::u16string_view KeyTitle = u"Ключ подписи Netsend";
std::u16string KeyDoneText(KeyAction action, std::u16string_view fingerprint, std::u16string_view file);
std::u16string KeyUnavailableText(std::u16string_view errorTail);
std::u16string KeyFileNotWrittenText(std::u16string_view file, std::u16string_view errorTail);
std::u16string KeyFileNotReadText(std::u16string_view file, std::u16string_view errorTail);
std::u16string KeyNotImportedText(std::u16string_view file, std::u16string_view errorTail);

// The pair's file is sealed under a password (ipmsg/sealed_key_file.h).
// Its own exit codes, past those of a delivery, so that a script tells a
// mistyped password from a file to fetch again and from a person who
// changed their mind.
inline constexpr int ExitWrongPassword = 8;
inline constexpr int ExitNotSealedKey = 9;  // damaged, of another kind, newer, or the old clear form
inline constexpr int ExitCancelled = 10;  // no box: the person knows

enum class PasswordAsk { ForExport, ForImport };
inline constexpr std::u16string_view PasswordTitle = u"Пароль ключа подписи Netsend";
std::u16string PasswordPrompt(PasswordAsk ask, std::u16string_view file);
// Under the fields before OK is pressed, and in its place when what was
// typed is refused.
std::u16string PasswordRule(PasswordAsk ask);
std::u16string PasswordTooShortText();
inline constexpr std::u16string_view PasswordsDifferText = u"Пароли не совпадают: введите его дважды одинаково.";

std::u16string WrongPasswordText(std::u16string_view file);
std::u16string SealedKeyDamagedText(std::u16string_view file);
std::u16string SealedKeyNewerText(std::u16string_view file);
std::u16string ClearKeyFileText(std::u16string_view file);
std::u16string NotAKeyPairFileText(std::u16string_view file);
std::u16string KeyFileExistsText(std::u16string_view file);

}  // namespace netsend
