#include "netrecv/pinned_keys_win.h"

#include "ipmsg/base64.h"
#include "ipmsg/signature.h"
#include "netrecv/local_files_win.h"
#include "netrecv/setup_report_win.h"
#include "unicode/text.h"
#include "win/signing_key_win.h"
#include "win/text_codec_win.h"

namespace netrecv {

namespace {

// A key file is a few hundred bytes; anything far longer is not one.
constexpr ULONGLONG MaxKeyFileBytes = 16 * 1024;

std::optional<std::string> KeyIn(const std::string& file) {
    if (ipmsg::IsPublicKey(file)) return file;
    std::string_view rest = file;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        if (const std::optional<std::string> key = ipmsg::FromBase64(line); key && ipmsg::IsPublicKey(*key)) return key;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<TrustedKey>> PinnedKeys(const std::vector<PinGiven>& pins, std::wstring& problem) {
    std::vector<TrustedKey> keys;
    const SignatureCheck check;
    for (const PinGiven& pin : pins) {
        std::optional<std::string> digits = pin.digits;
        if (!digits) {
            const std::wstring path = WideFromUtf16(pin.file);
            DWORD error = 0;
            const std::string file = FileSize(path) <= MaxKeyFileBytes ? ReadWholeFile(path, error) : std::string();
            if (error != 0 || file.empty()) {
                problem = L"Не удалось прочитать файл ключа " + path +
                          ErrorReason(error == 0 ? ERROR_FILE_NOT_FOUND : error) + L".";
                return std::nullopt;
            }
            const std::optional<std::string> key = KeyIn(file);
            const std::optional<std::u16string> fingerprint = key ? check.FingerprintOf(*key) : std::nullopt;
            digits = fingerprint ? FingerprintDigits(*fingerprint) : std::nullopt;
            if (!digits) {
                problem = L"В файле " + path + L" нет открытого ключа, записанного Netsend.exe /key.";
                return std::nullopt;
            }
        }
        if (!FindTrustedKey(keys, *digits)) keys.push_back({*digits, pin.name});
    }
    return keys;
}

}  // namespace netrecv
