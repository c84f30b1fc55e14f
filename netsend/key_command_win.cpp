/*
 * Carries out one command on the signing key kept in SigningKeyContainer. RunKeyCommand first
 * makes the change the action asks for (an import replaces the key, a renewal forgets it), and
 * only then opens the key and takes its fingerprint, so what it writes and shows belongs to the
 * key now in force. Show and Renew write the public half; Export seals the pair under a password,
 * and Import goes the opposite way, from file to password to container. Import and Export hand a
 * refusal back as text and exit code, which RunKeyCommand passes to Refused to be shown.
 */
#include "netsend/key_command_win.h"

#include <windows.h>

#include <optional>
#include <string>

#include "ipmsg/key_file.h"
#include "ipmsg/sealed_key_file.h"
#include "netsend/core/outcome.h"
#include "netsend/message_box_win.h"
#include "netsend/password_dialog_win.h"
#include "unicode/utf8.h"
#include "win/key_crypto_win.h"
#include "win/owners_win.h"
#include "win/signing_key_win.h"
#include "win/system_error_words_win.h"
#include "win/text_codec_win.h"

namespace netsend {

namespace {

std::wstring Wide(std::u16string_view text) { return WideFromUtf16(text); }

// The path as the person will look for it: whole, from the current folder.
std::u16string FullPath(std::u16string_view file) {
    const std::wstring relative = Wide(file);
    wchar_t full[MAX_PATH * 2];
    const DWORD size = GetFullPathNameW(relative.c_str(), MAX_PATH * 2, full, nullptr);
    // On success the size excludes the final null, so at most 519 of the 520 characters; a larger
    // value is the room that would be needed. In that case, or on 0, the name is used as it was
    // given.
    if (size == 0 || size >= MAX_PATH * 2) return std::u16string(file);
    return Utf16FromWide(std::wstring_view(full, size));
}

// `disposition`: CREATE_ALWAYS for a public key, CREATE_NEW for the pair,
// which must never land over another file unseen.
bool WriteKeyFile(std::u16string_view path, const std::string& text, DWORD disposition, DWORD& error) {
    // Share mode 0 keeps other programs from opening the file while it is half written.
    const UniqueHandle file(CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, disposition,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        error = GetLastError();
        return false;
    }
    DWORD written = 0;
    // The text goes out in a single write, so a count short of its size is a failure too.
    if (!WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size()) {
        error = GetLastError();
        return false;
    }
    return true;
}

std::optional<std::string> ReadKeyFileBytes(std::u16string_view path, DWORD& error) {
    const UniqueHandle file(CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        error = GetLastError();
        return std::nullopt;
    }
    // One byte over the limit, so that an oversized file comes back as MaxKeyFileBytes + 1 bytes
    // and can be told from one that just fits. The rest of it is never read.
    std::string bytes(ipmsg::MaxKeyFileBytes + 1, '\0');
    DWORD read = 0;
    if (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) {
        error = GetLastError();
        return std::nullopt;
    }
    // An empty file gives an empty string, not nullopt, which is kept for files that could not be
    // opened or read.
    bytes.resize(read);
    return bytes;
}

// Shows the box and gives the exit code in one step, so that RunKeyCommand can return it directly.
int Failed(std::u16string_view text) {
    ShowMessageBox(text, KeyTitle, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    return ExitCodeFor(Failure::Other);
}

// Needs the public half only. On nullopt RunKeyCommand reads GetLastError, so no other system call
// may be put between the two.
std::optional<std::u16string> FingerprintOf(const SigningKey& key) {
    return SignatureCheck().FingerprintOf(key.PublicKey());
}

// Import, Export and ReadSealed return it in an optional, where nullopt means success. Cancelling
// gives an empty text: the person chose it and needs no box.
struct Refusal {
    std::u16string text;  // empty: no box
    int exitCode;
};

// Import and Export both turn the password into bytes here. If one of them changed alone, a pair
// exported under a non-ASCII password could fail to open with the same password.
std::string Utf8Password(const std::u16string& password) { return unicode::Utf8FromUtf16(password); }

template <typename Text>
void Wipe(Text& secret) {
    // SecureZeroMemory, because a plain memset on a string about to die may be optimised away. The
    // size is in bytes: 8 UTF-16 characters are 16. The string keeps its length, now all zeros, so
    // it must not be used as a password afterwards.
    SecureZeroMemory(secret.data(), secret.size() * sizeof(secret[0]));
}

// The sealed key in the file, or why it is none, before a password is asked.
std::optional<Refusal> ReadSealed(std::u16string_view path, const CryptoApiKeyCrypto& crypto, ipmsg::SealedKey& key) {
    DWORD error = 0;
    const std::optional<std::string> contents = ReadKeyFileBytes(path, error);
    if (!contents) return Refusal{KeyFileNotReadText(path, SystemErrorTail(error)), ExitCodeFor(Failure::Other)};
    ipmsg::ReadSealedKey read = ipmsg::ReadSealedKeyFile(crypto, *contents);
    // `key` is filled only for Sealed; with a refusal it stays as the caller passed it.
    switch (read.kind) {
        case ipmsg::KeyFileKind::Sealed: key = std::move(read.key); return std::nullopt;
        case ipmsg::KeyFileKind::Damaged: return Refusal{SealedKeyDamagedText(path), ExitNotSealedKey};
        case ipmsg::KeyFileKind::NewerVersion: return Refusal{SealedKeyNewerText(path), ExitNotSealedKey};
        case ipmsg::KeyFileKind::ClearForm: return Refusal{ClearKeyFileText(path), ExitNotSealedKey};
        case ipmsg::KeyFileKind::Foreign: return Refusal{NotAKeyPairFileText(path), ExitNotSealedKey};
    }
    return Refusal{NotAKeyPairFileText(path), ExitNotSealedKey};
}

// The pair in the file made this user's key; what the box says when not.
// This user's key stays as it was until the pair is whole.
std::optional<Refusal> Import(std::u16string_view path) {
    const CryptoApiKeyCrypto crypto;
    // GetLastError is read straight after the constructor that failed, before another call can
    // replace the code.
    if (!crypto.valid()) return Refusal{KeyUnavailableText(SystemErrorTail(GetLastError())), ExitCodeFor(Failure::Other)};
    ipmsg::SealedKey key;
    if (auto refused = ReadSealed(path, crypto, key)) return refused;
    PasswordEntry entry = AskPassword(PasswordAsk::ForImport, path);
    if (entry.answer == PasswordAnswer::Cancelled) return Refusal{{}, ExitCancelled};
    if (entry.answer == PasswordAnswer::NoDialog) {
        return Refusal{KeyUnavailableText(SystemErrorTail(GetLastError())), ExitCodeFor(Failure::Other)};
    }
    std::string password = Utf8Password(entry.password);
    // Each form of the password is wiped as soon as the next step no longer needs it: the UTF-16
    // one once converted, the UTF-8 one once UnsealKey has returned.
    Wipe(entry.password);
    ipmsg::UnsealedKey unsealed = ipmsg::UnsealKey(crypto, key, password);
    Wipe(password);
    // Collected rather than returned from inside the switch, so that the wipe of the clear pair
    // below is reached whatever the outcome.
    std::optional<Refusal> refused;
    DWORD error = 0;
    switch (unsealed.outcome) {
        case ipmsg::Unsealed::Pair:
            // The only place where the container is touched: a wrong password or a damaged file
            // never gets here.
            if (!SigningKey::Import(SigningKeyContainer, unsealed.pair, error)) {
                refused = Refusal{KeyNotImportedText(path, SystemErrorTail(error)), ExitCodeFor(Failure::Other)};
            }
            break;
        case ipmsg::Unsealed::WrongPassword: refused = Refusal{WrongPasswordText(path), ExitWrongPassword}; break;
        case ipmsg::Unsealed::Damaged: refused = Refusal{SealedKeyDamagedText(path), ExitNotSealedKey}; break;
        case ipmsg::Unsealed::Failed:
            refused = Refusal{KeyUnavailableText(SystemErrorTail(GetLastError())), ExitCodeFor(Failure::Other)};
            break;
    }
    Wipe(unsealed.pair);
    return refused;
}

// The pair sealed under a password the person gives, written to a new file.
std::optional<Refusal> Export(const SigningKey& key, std::u16string_view path, std::u16string_view fingerprint) {
    // Asked before the password, which would be typed for nothing.
    if (GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
        return Refusal{KeyFileExistsText(path), ExitCodeFor(Failure::Other)};
    }
    const CryptoApiKeyCrypto crypto;
    DWORD error = 0;
    std::optional<std::string> pair = key.Export(error);
    if (!pair || !crypto.valid()) {
        // Two failures share this box: the code from key.Export is preferred when there is one,
        // otherwise the last system error stands for the crypto provider.
        return Refusal{KeyUnavailableText(SystemErrorTail(error != 0 ? error : GetLastError())),
                       ExitCodeFor(Failure::Other)};
    }
    PasswordEntry entry = AskPassword(PasswordAsk::ForExport, path);
    std::optional<ipmsg::SealedKey> sealed;
    if (entry.answer == PasswordAnswer::Given) {
        std::string password = Utf8Password(entry.password);
        Wipe(entry.password);
        sealed = ipmsg::SealKey(crypto, *pair, password);
        Wipe(password);
    }
    // The returns for a cancelled or failed prompt stand below this line on purpose, so the clear
    // pair is wiped on those paths as well. A return added above it would skip that.
    Wipe(*pair);
    // Tested before `sealed`, which is empty after a cancel too: the other way round, cancelling
    // would show an error box.
    if (entry.answer == PasswordAnswer::Cancelled) return Refusal{{}, ExitCancelled};
    if (!sealed) return Refusal{KeyUnavailableText(SystemErrorTail(GetLastError())), ExitCodeFor(Failure::Other)};
    const std::string text =
        ipmsg::SealedKeyFileText(unicode::Utf8FromUtf16(KeyPairFileComment(fingerprint)), *sealed);
    // The password dialog may have stood open for minutes. If a file has appeared at the path
    // since the check above, CREATE_NEW fails and that file is left alone.
    if (!WriteKeyFile(path, text, CREATE_NEW, error)) {
        return Refusal{KeyFileNotWrittenText(path, SystemErrorTail(error)), ExitCodeFor(Failure::Other)};
    }
    return std::nullopt;
}

int Refused(const Refusal& refusal) {
    if (!refusal.text.empty()) ShowMessageBox(refusal.text, KeyTitle, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    return refusal.exitCode;
}

}  // namespace

int RunKeyCommand(const KeyCommand& command) {
    // Made whole once, so that the file opened and the path shown in the dialogs and boxes are the
    // same.
    const std::u16string path = FullPath(command.file);
    DWORD error = 0;
    // Runs before the key is opened below, so that the fingerprint in the final box is that of the
    // imported pair.
    if (command.action == KeyAction::Import) {
        if (const auto refused = Import(path)) {
            return Refused(*refused);
        }
    }
    // Forget runs for Renew only, by the short circuit, and has to come before Open: otherwise the
    // file would get the public half of the key just dropped.
    if (command.action == KeyAction::Renew && !SigningKey::Forget(SigningKeyContainer, error)) {
        return Failed(KeyUnavailableText(SystemErrorTail(error)));
    }
    const std::optional<SigningKey> key = SigningKey::Open(SigningKeyContainer, error);
    if (!key) return Failed(KeyUnavailableText(SystemErrorTail(error)));
    const std::optional<std::u16string> fingerprint = FingerprintOf(*key);
    if (!fingerprint) return Failed(KeyUnavailableText(SystemErrorTail(GetLastError())));
    switch (command.action) {
        case KeyAction::Show:
        case KeyAction::Renew: {
            const std::string text = ipmsg::KeyFileText(unicode::Utf8FromUtf16(PublicKeyFileComment(*fingerprint)),
                                                        key->PublicKey());
            // An earlier public key file is replaced without asking: it can be written again from
            // the container, unlike a sealed pair, which Export never puts over another file.
            if (!WriteKeyFile(path, text, CREATE_ALWAYS, error)) {
                return Failed(KeyFileNotWrittenText(path, SystemErrorTail(error)));
            }
            break;
        }
        case KeyAction::Export:
            if (const auto refused = Export(*key, path, *fingerprint)) {
                return Refused(*refused);
            }
            break;
        // The work was done above and no file is written; only the closing box is left.
        case KeyAction::Import: break;
    }
    ShowMessageBox(KeyDoneText(command.action, *fingerprint, path), KeyTitle,
                   MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
    return ExitDelivered;
}

}  // namespace netsend
