// Prints the fingerprint of this user's Netsend signing key, made now if it
// has none: scripts/netrecv-e2e.sh pins it in the office's Netrecv.ini files
// before their receivers start, as an administrator copies what
// Netsend.exe /key shows into a group policy.
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>

#include "unicode/utf8.h"
#include "win/signing_key_win.h"

int main() {
    DWORD error = 0;
    const std::optional<SigningKey> key = SigningKey::Open(SigningKeyContainer, error);
    const std::optional<std::u16string> fingerprint =
        key ? SignatureCheck().FingerprintOf(key->PublicKey()) : std::nullopt;
    if (!fingerprint) {
        std::fprintf(stderr, "no signing key (error %lu)\n", static_cast<unsigned long>(error));
        return 1;
    }
    std::printf("%s\n", unicode::Utf8FromUtf16(*fingerprint).c_str());
    return 0;
}
