// Whether a message comes from a key the administrator pinned
// (TrustedSenders): the signature it carries (ipmsg/signature.h) checked by
// the platform's crypto, handed in as a SignatureVerifier so that this stays
// platform-free.
//
//   Confirmed       a pinned key's signature over this very message, sent
//                   within the window, to this PC, not confirmed here before
//   Unsigned        no signature
//   UnpinnedKey     signed by a key not pinned here
//   BadSignature    a pinned key's, but not over these bytes (changed, cut)
//   Stale           sent (by its signed time) outside the window
//   Seen            a copy of one confirmed here already, from elsewhere
//   OtherRecipient  meant for another PC
//
// Only Confirmed shows as confirmed; under OnlyTrusted every other one is
// journalled and refused. A copy a sender sends again is a duplicate
// (duplicates.h) and never comes here. The window reaches back as far as a
// sender still sends copies (ResendWindowSeconds) plus the clock skew a
// Windows domain allows (5 minutes, Kerberos' default), and ahead by that
// skew.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipmsg/ipmsg.h"
#include "ipmsg/parse.h"
#include "netrecv/core/seen_signatures.h"
#include "netrecv/core/trusted_keys.h"

namespace netrecv {

inline constexpr std::uint64_t ClockSkewSeconds = 5 * 60;

class SignatureVerifier {
public:
    virtual ~SignatureVerifier() = default;
    // The fingerprint of a public key as a message carries it (as
    // ipmsg::Fingerprint writes it); none when the platform cannot digest it.
    virtual std::optional<std::u16string> FingerprintOf(std::string_view publicKey) const = 0;
    virtual bool Verifies(std::string_view publicKey, std::string_view covered, std::string_view signature) const = 0;
};

// This PC's addresses now (host order), which a signed message names as its
// recipient (ipmsg::SignatureBlock): asked each time, as they may change.
using OwnAddresses = std::function<std::vector<std::uint32_t>()>;

enum class Trust { Confirmed, Unsigned, UnpinnedKey, BadSignature, Stale, Seen, OtherRecipient };

struct TrustVerdict {
    Trust trust = Trust::Unsigned;
    std::u16string keyName;      // the pinned key's (Confirmed, BadSignature)
    std::u16string fingerprint;  // of the key the message carried
    std::u16string detail;       // the recipient it named, how far off its time was
    std::string signature;       // Confirmed: what the seen set keeps of it
    std::uint64_t untilSeconds = 0;
    bool Signed() const { return trust != Trust::Unsigned; }
};

class SenderTrust {
public:
    explicit SenderTrust(std::vector<TrustedKey> pinned) : pinned_(std::move(pinned)) {}
    // Without a check nothing is confirmed.
    void CheckWith(const SignatureVerifier* check, OwnAddresses addresses) {
        check_ = check;
        addresses_ = std::move(addresses);
    }
    // A message as it came (`bytes`), with its names and text as decoded here.
    TrustVerdict Judge(std::string_view bytes, const ipmsg::Datagram& datagram, const ipmsg::Names& names,
                       const std::u16string& text, const ipmsg::Endpoint& from, std::uint64_t unixSeconds) const;
    // The message is taken: a copy from elsewhere is Seen from now on. The
    // line to append to the keys file once it is kept; empty: none.
    std::string Remember(const TrustVerdict& verdict, std::uint64_t unixSeconds);
    // The seen set of an earlier run, from the keys file.
    void LoadSeen(std::string_view keysFile, std::uint64_t unixSeconds);
    bool SeenWantsRewrite() const { return seen_.WantsRewrite(); }
    std::string SeenRewrite() { return seen_.Rewrite(); }

private:
    bool MeantForMe(std::string_view recipient, const ipmsg::Endpoint& from) const;
    std::vector<TrustedKey> pinned_;
    OwnAddresses addresses_;
    const SignatureVerifier* check_ = nullptr;
    SeenSignatures seen_;
};

// The journal's "подпись" field for a verdict, and, read back at start, the
// name a confirmed one was confirmed by (none for any other).
std::u16string TrustText(const TrustVerdict& verdict);
std::optional<std::u16string> ConfirmedByOf(std::u16string_view text);

}  // namespace netrecv
