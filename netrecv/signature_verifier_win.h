// The receiver's checks of a signature (netrecv/core/sender_trust.h) done by
// the platform's CryptoAPI (win/signing_key_win.h), with one verifying
// provider held for as long as the receiver runs.
#pragma once

#include "netrecv/core/sender_trust.h"
#include "win/signing_key_win.h"

namespace netrecv {

class PlatformVerifier final : public SignatureVerifier {
public:
    // False when the platform gave no provider: then nothing verifies.
    bool valid() const { return check_.valid(); }
    std::optional<std::u16string> FingerprintOf(std::string_view publicKey) const override {
        return check_.FingerprintOf(publicKey);
    }
    bool Verifies(std::string_view publicKey, std::string_view covered, std::string_view signature) const override {
        return check_.Verify(publicKey, covered, signature);
    }

private:
    ::SignatureCheck check_;
};

}  // namespace netrecv
