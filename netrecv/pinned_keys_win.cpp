/*
 * Turns the pins given to a setup command into trusted keys, each held as the digits of a
 * fingerprint. A pin with digits is taken as given; one naming a file has the digits worked out
 * from the public key in it. The first bad file ends the run with a message in `problem`, so no
 * partial list comes back.
 */
#include "netrecv/pinned_keys_win.h"

#include "ipmsg/key_file.h"
#include "ipmsg/signature.h"
#include "netrecv/local_files_win.h"
#include "netrecv/setup_report_win.h"
#include "win/signing_key_win.h"
#include "win/text_codec_win.h"

namespace netrecv {

std::optional<std::vector<TrustedKey>> PinnedKeys(const std::vector<PinGiven>& pins, std::wstring& problem) {
    std::vector<TrustedKey> keys;
    const SignatureCheck check;
    for (const PinGiven& pin : pins) {
        std::optional<std::string> digits = pin.digits;
        if (!digits) {
            const std::wstring path = WideFromUtf16(pin.file);
            DWORD error = 0;
            // The size is looked at before the read, so that a file too big to be a key is never
            // loaded.
            const bool fits = FileSize(path) <= ipmsg::MaxKeyFileBytes;
            const std::string file = fits ? ReadWholeFile(path, error) : std::string();
            if (error != 0 || file.empty()) {
                problem = L"Не удалось прочитать файл ключа " + path +
                          ErrorReason(error == 0 ? ERROR_FILE_NOT_FOUND : error) + L".";
                return std::nullopt;
            }
            std::optional<std::string> key = ipmsg::ReadKeyFile(file);
            if (key && !ipmsg::IsPublicKey(*key)) key.reset();
            const std::optional<std::u16string> fingerprint = key ? check.FingerprintOf(*key) : std::nullopt;
            digits = fingerprint ? FingerprintDigits(*fingerprint) : std::nullopt;
            if (!digits) {
                problem = L"В файле " + path + L" нет открытого ключа, записанного Netsend.exe /key.";
                return std::nullopt;
            }
        }
        // Two pins for the same key leave one entry, under the name given first.
        if (!FindTrustedKey(keys, *digits)) keys.push_back({*digits, pin.name});
    }
    return keys;
}

}  // namespace netrecv
