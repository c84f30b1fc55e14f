/*
 * Judges the signature of a received message and puts the verdict into words. Judge looks for the
 * signature block, then for its key among the pinned ones, then verifies the signature, and only
 * after that weighs the signed time, the recipient and repetition. It records nothing itself: a
 * Confirmed verdict has to be handed to Remember before later copies come out as Seen. TrustText
 * writes a verdict as text, and ConfirmedByOf reads the key's name back from it.
 */
#include "netrecv/core/sender_trust.h"

#include <algorithm>

#include "ipmsg/signature.h"
#include "netrecv/core/duplicates.h"
#include "netrecv/core/settings.h"
#include "unicode/decimal.h"

namespace netrecv {

namespace {

using unicode::DecimalText;

constexpr std::uint64_t WindowBackSeconds = ResendWindowSeconds + ClockSkewSeconds;

constexpr char16_t ConfirmedWord[] = u"подтверждено: ";
constexpr char16_t KeyWord[] = u", ключ ";

std::u16string Latin(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// "на 41 мин раньше" / "на 7 мин позже" than this PC's clock.
std::u16string Offset(std::uint64_t sentAt, std::uint64_t now) {
    const bool earlier = sentAt <= now;
    // Rounds up to whole minutes, so 61 seconds show as 2. The smaller time is taken from the
    // larger because both are unsigned.
    const std::uint64_t minutes = ((earlier ? now - sentAt : sentAt - now) + 59) / 60;
    return u"отправлено по часам отправителя на " + DecimalText(minutes) + (earlier ? u" мин раньше" : u" мин позже") +
           u" часов этого компьютера";
}

}  // namespace

TrustVerdict SenderTrust::Judge(std::string_view bytes, const ipmsg::Datagram& datagram, const ipmsg::Names& names,
                                const std::u16string& text, const ipmsg::Endpoint& from,
                                std::uint64_t unixSeconds) const {
    TrustVerdict verdict;
    const std::optional<ipmsg::SignatureBlock> block = ipmsg::FindSignature(bytes);
    if (!block) {
        // A signature line out of shape (cut short, say) is one that fails.
        const bool damaged = datagram.section.substr(0, ipmsg::SignatureTag.size()) == ipmsg::SignatureTag;
        verdict.trust = damaged ? Trust::BadSignature : Trust::Unsigned;
        return verdict;
    }
    // Without a verifier, or when it cannot digest the key, this stays empty and the message ends
    // as UnpinnedKey. A pinned key found below therefore implies that check_ is set.
    const std::optional<std::u16string> fingerprint =
        check_ ? check_->FingerprintOf(block->publicKey) : std::optional<std::u16string>();
    verdict.fingerprint = fingerprint.value_or(u"");
    const std::optional<std::string> digits = fingerprint ? FingerprintDigits(*fingerprint) : std::nullopt;
    const TrustedKey* pinned = digits ? FindTrustedKey(pinned_, *digits) : nullptr;
    if (!pinned) {
        verdict.trust = Trust::UnpinnedKey;
        return verdict;
    }
    // Set before the signature is verified, so that a failed one can name its key too. TrustText
    // tells a damaged signature from a changed message by whether this name is empty.
    verdict.keyName = pinned->name;
    // The verifier gets bytes rebuilt from the names, command and text as decoded here, plus the
    // time and recipient the block states, not the raw datagram.
    ipmsg::SignedFields fields;
    fields.packet = std::string(datagram.packet);
    fields.user = names.user;
    fields.host = names.host;
    fields.command = datagram.command;
    fields.sentAt = block->sentAt;
    fields.recipient = block->recipient;
    fields.text = text;
    if (!check_->Verifies(block->publicKey, ipmsg::CoveredBytes(fields), block->signature)) {
        verdict.trust = Trust::BadSignature;
    } else if (block->sentAt + WindowBackSeconds < unixSeconds || block->sentAt > unixSeconds + ClockSkewSeconds) {
        verdict.trust = Trust::Stale;
        verdict.detail = Offset(block->sentAt, unixSeconds);
    } else if (!MeantForMe(block->recipient, from)) {
        verdict.trust = Trust::OtherRecipient;
        verdict.detail = Latin(block->recipient);
    } else if (seen_.Contains(block->signature)) {
        verdict.trust = Trust::Seen;
    } else {
        verdict.trust = Trust::Confirmed;
        verdict.signature = block->signature;
        // One second past the last moment the message still passes the Stale test, because Expire
        // drops an entry as soon as its untilSeconds equals the current time.
        verdict.untilSeconds = block->sentAt + WindowBackSeconds + 1;
    }
    return verdict;
}

std::string SenderTrust::Remember(const TrustVerdict& verdict, std::uint64_t unixSeconds) {
    if (verdict.trust != Trust::Confirmed) return {};
    return seen_.Add(verdict.signature, verdict.untilSeconds, unixSeconds);
}

void SenderTrust::LoadSeen(std::string_view keysFile, std::uint64_t unixSeconds) {
    // No confirmed message's window ends later than one sent from a clock
    // as far ahead as is allowed.
    seen_.Load(keysFile, unixSeconds, unixSeconds + ClockSkewSeconds + WindowBackSeconds + 1);
}

bool SenderTrust::MeantForMe(std::string_view recipient, const ipmsg::Endpoint& from) const {
    std::uint32_t address = 0;
    if (!ParseAddress(Latin(recipient), address)) return false;
    // Sent to this PC's loopback, it never crossed the network: from
    // anywhere else it is a copy of a message meant for another PC.
    if ((address >> 24) == 127) return (from.address >> 24) == 127;
    // Without a source of addresses the list is empty, and only messages sent over loopback can
    // still match.
    const std::vector<std::uint32_t> own = addresses_ ? addresses_() : std::vector<std::uint32_t>();
    return std::find(own.begin(), own.end(), address) != own.end();
}

std::u16string TrustText(const TrustVerdict& verdict) {
    switch (verdict.trust) {
        case Trust::Confirmed: return ConfirmedWord + verdict.keyName + KeyWord + verdict.fingerprint;
        case Trust::Unsigned: return u"нет";
        case Trust::UnpinnedKey:
            return verdict.fingerprint.empty() ? u"не проверена: ключ не прочитан"
                                               : u"ключ не из TrustedSenders: " + verdict.fingerprint;
        case Trust::BadSignature:
            return verdict.keyName.empty() ? u"неверна: подпись повреждена"
                                           : u"неверна: сообщение изменено после подписи ключом " + verdict.keyName;
        case Trust::Stale: return u"устарела: " + verdict.detail;
        case Trust::Seen: return u"повтор: это сообщение уже было подтверждено";
        case Trust::OtherRecipient: return u"адресовано другому компьютеру (" + verdict.detail + u")";
    }
    return {};
}

std::optional<std::u16string> ConfirmedByOf(std::u16string_view text) {
    const std::u16string_view word = ConfirmedWord;
    // The last separator counts, so a key name that contains the same words is still read back
    // whole.
    const std::size_t key = text.rfind(KeyWord);
    if (text.substr(0, word.size()) != word || key == std::u16string_view::npos || key < word.size()) {
        return std::nullopt;
    }
    return std::u16string(text.substr(word.size(), key - word.size()));
}

}  // namespace netrecv
