#include "netsend/key_command_win.h"

#include <windows.h>

#include <optional>
#include <string>

#include "ipmsg/key_file.h"
#include "netsend/core/outcome.h"
#include "netsend/message_box_win.h"
#include "unicode/utf8.h"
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
    if (size == 0 || size >= MAX_PATH * 2) return std::u16string(file);
    return Utf16FromWide(std::wstring_view(full, size));
}

// `disposition`: CREATE_ALWAYS for a public key, CREATE_NEW for the pair,
// which must never land over another file unseen.
bool WriteKeyFile(std::u16string_view path, const std::string& text, DWORD disposition, DWORD& error) {
    const UniqueHandle file(CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, disposition,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        error = GetLastError();
        return false;
    }
    DWORD written = 0;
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
    std::string bytes(ipmsg::MaxKeyFileBytes + 1, '\0');
    DWORD read = 0;
    if (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) {
        error = GetLastError();
        return std::nullopt;
    }
    bytes.resize(read);
    return bytes;
}

int Failed(std::u16string_view text) {
    ShowMessageBox(text, KeyTitle, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    return ExitCodeFor(Failure::Other);
}

std::optional<std::u16string> FingerprintOf(const SigningKey& key) {
    return SignatureCheck().FingerprintOf(key.PublicKey());
}

// The pair in the file made this user's key; what the box says when not.
std::optional<std::u16string> Import(std::u16string_view path) {
    DWORD error = 0;
    const std::optional<std::string> contents = ReadKeyFileBytes(path, error);
    if (!contents) return KeyFileNotReadText(path, SystemErrorTail(error));
    const std::optional<std::string> pair = ipmsg::ReadKeyFile(*contents);
    if (!pair) return KeyFileHoldsNoPairText(path);
    if (!SigningKey::Import(SigningKeyContainer, *pair, error)) return KeyNotImportedText(path, SystemErrorTail(error));
    return std::nullopt;
}

}  // namespace

int RunKeyCommand(const KeyCommand& command) {
    const std::u16string path = FullPath(command.file);
    DWORD error = 0;
    if (command.action == KeyAction::Import) {
        if (const auto problem = Import(path)) return Failed(*problem);
    }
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
            if (!WriteKeyFile(path, text, CREATE_ALWAYS, error)) {
                return Failed(KeyFileNotWrittenText(path, SystemErrorTail(error)));
            }
            break;
        }
        case KeyAction::Export: {
            const std::optional<std::string> pair = key->Export(error);
            if (!pair) return Failed(KeyUnavailableText(SystemErrorTail(error)));
            const std::string text =
                ipmsg::KeyFileText(unicode::Utf8FromUtf16(KeyPairFileComment(*fingerprint)), *pair);
            if (!WriteKeyFile(path, text, CREATE_NEW, error)) {
                return Failed(KeyFileNotWrittenText(path, SystemErrorTail(error)));
            }
            break;
        }
        case KeyAction::Import: break;
    }
    ShowMessageBox(KeyDoneText(command.action, *fingerprint, path), KeyTitle,
                   MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
    return ExitDelivered;
}

}  // namespace netsend
