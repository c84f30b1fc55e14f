/*
 * Signs outgoing messages and finds the signature block in incoming ones. EncodeSignedMessage
 * encodes the message, signs the CoveredBytes of its fields and appends the line that
 * EncodeSignatureBlock makes; FindSignature takes such a line out of a datagram and tests its
 * form, but does not verify the signature. A verifier has to build the same CoveredBytes, so the
 * way text, names and command are normalised here is part of the format.
 */
#include "ipmsg/signature.h"

#include <array>

#include "ipmsg/base64.h"
#include "ipmsg/parse.h"
#include "unicode/utf8.h"

namespace ipmsg {

namespace {

// The text as EncodeSendMessage writes it: line breaks as LF, a NUL as a space.
std::string TextAsSigned(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit == u'\r') {
            out += u'\n';
            // CR LF counts as one break: "a\r\nb" and "a\rb" are both signed as "a\nb".
            if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        } else {
            out += unit == 0 ? u' ' : unit;
        }
    }
    return unicode::Utf8FromUtf16(out);
}

// The length in front fixes where each field ends, whatever ':' or LF it holds: user "ab" and host
// "c" give "2:ab" and "1:c", unlike "a" and "bc".
void AddField(std::string& covered, std::string_view bytes) {
    covered += std::to_string(bytes.size());
    covered += ':';
    covered += bytes;
    covered += '\n';
}

// The bound on digits lets callers convert without overflow: 3 digits fit stoi, and 19 fit stoull,
// since 9999999999999999999 is below 2 to the 64th.
bool IsDigits(std::string_view text, std::size_t maxDigits) {
    if (text.empty() || text.size() > maxDigits) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Four numbers of 0 to 255 without leading zeros, as DottedAddress writes them.
bool IsDottedAddress(std::string_view text) {
    if (text.size() > MaxRecipientBytes) return false;
    for (int part = 0; part < 4; ++part) {
        // The last part takes all that is left, so "1.2.3.4.5" ends with "4.5", which IsDigits
        // refuses.
        const std::size_t dot = part < 3 ? text.find('.') : text.size();
        if (dot == std::string_view::npos) return false;
        const std::string_view number = text.substr(0, dot);
        // IsDigits must come first, as stoi throws on text that is no number. Refusing "01" leaves
        // one spelling for each address, which matters because the address is signed as text.
        if (!IsDigits(number, 3) || (number.size() > 1 && number[0] == '0') || std::stoi(std::string(number)) > 255) {
            return false;
        }
        text.remove_prefix(dot == text.size() ? dot : dot + 1);
    }
    return text.empty();
}

std::uint32_t LittleEndian32(std::string_view bytes, std::size_t at) {
    // Each byte is widened to 32 unsigned bits before its shift, so a high byte of 0x80 or more
    // does not reach a sign bit. The caller makes sure that four bytes follow `at`.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

// The line's fields, split at ':'; none unless there are exactly `count`.
template <std::size_t count>
std::optional<std::array<std::string_view, count>> SplitLine(std::string_view line) {
    std::array<std::string_view, count> parts;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t colon = i + 1 < count ? line.find(':') : line.size();
        if (colon == std::string_view::npos) return std::nullopt;
        parts[i] = line.substr(0, colon);
        line.remove_prefix(colon == line.size() ? colon : colon + 1);
    }
    // The last part took the rest of the line, colons included: with four fields, "a:b:c:d:e"
    // leaves "d:e" here and gives none.
    if (parts[count - 1].find(':') != std::string_view::npos) return std::nullopt;
    return parts;
}

}  // namespace

std::string CoveredBytes(const SignedFields& fields) {
    // This heading is signed too, so changing it breaks every signature made before.
    std::string covered = "Tavrix signed message 1\n";
    AddField(covered, fields.packet);
    AddField(covered, unicode::Utf8FromUtf16(fields.user));
    AddField(covered, unicode::Utf8FromUtf16(fields.host));
    // With Utf8Opt taken out, a command with the flag and one without it are signed alike.
    AddField(covered, std::to_string(fields.command & ~Utf8Opt));
    AddField(covered, std::to_string(fields.sentAt));
    AddField(covered, fields.recipient);
    AddField(covered, TextAsSigned(fields.text));
    return covered;
}

std::string EncodeSignatureBlock(const SignatureBlock& block) {
    std::string line(SignatureTag);
    line += std::to_string(block.sentAt);
    line += ':';
    line += block.recipient;
    line += ':';
    line += Base64(block.publicKey);
    line += ':';
    line += Base64(block.signature);
    return line;
}

std::optional<SignatureBlock> FindSignature(std::string_view datagram) {
    const auto parsed = ParseDatagram(datagram);
    if (!parsed || parsed->Mode() != SendMsg) return std::nullopt;
    // A part after the text that begins with '\n' is parsed as a section.
    std::string_view line = parsed->section;
    if (line.substr(0, SignatureTag.size()) != SignatureTag) return std::nullopt;
    line.remove_prefix(SignatureTag.size());
    const auto parts = SplitLine<4>(line);
    if (!parts) return std::nullopt;
    const auto& [sent, recipient, key, signature] = *parts;
    // Both tests come before the conversion below, since stoull throws on an empty or oversized
    // number.
    if (!IsDigits(sent, 19) || !IsDottedAddress(recipient)) return std::nullopt;
    // Base64 of a bounded length before any decoding.
    if (key.size() != (PublicKeyBytes + 2) / 3 * 4 || signature.size() != (SignatureBytes + 2) / 3 * 4) {
        return std::nullopt;
    }
    SignatureBlock block;
    block.sentAt = std::stoull(std::string(sent));
    block.recipient = recipient;
    auto keyBytes = FromBase64(key);
    auto signatureBytes = FromBase64(signature);
    // The sizes are tested again after decoding because Base64 pads: 254, 255 and 256 bytes all
    // take 344 characters. IsPublicKey does this for the key.
    if (!keyBytes || !signatureBytes || !IsPublicKey(*keyBytes) || signatureBytes->size() != SignatureBytes) {
        return std::nullopt;
    }
    block.publicKey = std::move(*keyBytes);
    block.signature = std::move(*signatureBytes);
    return block;
}

bool IsPublicKey(std::string_view key) {
    // BLOBHEADER: PUBLICKEYBLOB (6), CUR_BLOB_VERSION (2), reserved 0, and
    // the key's algorithm, CALG_RSA_SIGN or CALG_RSA_KEYX; RSAPUBKEY:
    // "RSA1", the bit length, the public exponent; then the modulus.
    if (key.size() != PublicKeyBytes || key[0] != 6 || key[1] != 2 || key[2] != 0 || key[3] != 0) return false;
    const std::uint32_t algorithm = LittleEndian32(key, 4);
    return (algorithm == 0x2400 || algorithm == 0xA400) && key.substr(8, 4) == "RSA1" &&
           LittleEndian32(key, 12) == 2048 && LittleEndian32(key, 16) != 0;
}

std::string DottedAddress(std::uint32_t address) {
    return std::to_string(address >> 24) + '.' + std::to_string((address >> 16) & 0xFF) + '.' +
           std::to_string((address >> 8) & 0xFF) + '.' + std::to_string(address & 0xFF);
}

std::string EncodeSignedMessage(const Message& message, std::uint32_t options, std::uint64_t sentAt,
                                std::uint32_t recipient, Signer& signer) {
    std::string datagram = EncodeSendMessage(message, options);
    if (datagram.empty()) return datagram;
    // The names as they travel: cleaned and cut by FieldName, in UTF-8 when
    // anything of the message is not ASCII and plain ASCII otherwise, which
    // reads back the same.
    SignedFields fields;
    fields.packet = std::to_string(message.packet);
    unicode::Utf16FromUtf8(FieldName(message.user, true), fields.user);
    unicode::Utf16FromUtf8(FieldName(message.host, true), fields.host);
    // Apart from Utf8Opt this must equal the command in the datagram's header, or a reader who
    // rebuilds CoveredBytes from the header gets other bytes.
    fields.command = SendMsg | SendCheckOpt | options;
    fields.sentAt = sentAt;
    fields.recipient = DottedAddress(recipient);
    fields.text = message.text;
    const std::optional<std::string> signature = signer.Sign(CoveredBytes(fields));
    // A signer that gives no signature does not stop the message: it goes out unsigned.
    if (!signature) return datagram;
    const std::string line = EncodeSignatureBlock({sentAt, fields.recipient, signer.PublicKey(), *signature});
    // The 1 is for the closing NUL. A message that fits only without its signature gives an empty
    // string, not an unsigned datagram, so the caller has to handle that case.
    if (datagram.size() + line.size() + 1 > MaxDatagramBytes) return {};
    datagram += line;
    datagram += '\0';
    return datagram;
}

std::u16string Fingerprint(std::string_view sha256) {
    constexpr char16_t Digits[] = u"0123456789ABCDEF";
    std::u16string text;
    // A space goes before every second byte but the first, so bytes 12 AB 34 read "12AB 34". A
    // digest shorter than FingerprintBytes gives a shorter text, without padding.
    for (std::size_t i = 0; i < FingerprintBytes && i < sha256.size(); ++i) {
        if (i > 0 && i % 2 == 0) text += u' ';
        const auto byte = static_cast<unsigned char>(sha256[i]);
        text += Digits[byte >> 4];
        text += Digits[byte & 15];
    }
    return text;
}

}  // namespace ipmsg
