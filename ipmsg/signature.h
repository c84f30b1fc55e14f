// The signed form of a message, as Netsend writes it and Netrecv checks it.
//
// Where it travels: after the NUL that ends the text, one line and a NUL,
//     1:<packet>:<user>:<host>:<command>:<text>\0\nTavrixSign:1:<sent>:<recipient>:<key>:<signature>\0
// <sent> the sender's clock in seconds since 1970 (UTC), <recipient> the
// IPv4 address the message was sent to ("10.0.0.7"), <key> the sender's
// public key and <signature> the signature, both in Base64. Every client
// shows the text up to its NUL and nothing after it: IP Messenger for
// Windows takes a part that begins with '\n' for its UTF-8 names only when
// the command carries IPMSG_CAPUTF8OPT, which a message never does
// (MsgMng::ResolveMsg, 4.x); iptux takes the text up to the NUL
// (UdpData::SomeoneSendmsg, ipmsg_get_attach) after reading the whole
// datagram as UTF-8 when it is, which the ASCII line keeps it; the Java
// ports take the text up to the first NUL (IPMPack).
//
// What a receiver calls:
//   FindSignature(datagram)   the line, parsed and bounded, or none
//   CoveredBytes(fields)      the bytes the signature covers, built from the
//                             message as the receiver decoded it
//   then the platform's SignatureCheck::Verify(block.publicKey, covered,
//   block.signature) and SignatureCheck::FingerprintOf(block.publicKey)
//   (win/signing_key_win.h) to compare with the pinned fingerprints.
//
// Every copy of one message is the same datagram, signature and time and
// all (a copy sent again is a duplicate, as before, not a replay); a
// message that a later courier sends again under its number carries a new
// time. A receiver that refuses a signed message answers with
// ipmsg/only_signed.h's word. A public key file (Netsend.exe /key) is read
// by ipmsg/key_file.h's ReadKeyFile, its key then checked by IsPublicKey.
//
// The recipient is the address Netsend sent the datagram to, as it resolved
// the recipient's name; a receiver takes a message as meant for it when that
// is one of its own addresses (127.0.0.1 for one sent over loopback).
//
// What is covered (SignedFields): the packet number's token, the sender's
// user and host, the command (mode and options, IPMSG_UTF8OPT left out),
// the time sent, the recipient and the text. The text is taken as UTF-8
// with every line break as LF and every NUL as a space, and the names as
// UTF-8, so a message reads the same whether it came in Windows-1251 or
// UTF-8, with CR LF or LF: the words a person sees are what is signed. Each
// field is written as its length, ':', its bytes and LF, so no field can
// lend bytes to its neighbour.
//
// The signature: RSA, PKCS#1 v1.5 over SHA-256, its bytes most significant
// first (as PKCS#1 writes them; CryptoAPI's own order is the reverse). The
// key: CryptoAPI's PUBLICKEYBLOB of an RSA-2048 key (BLOBHEADER, RSAPUBKEY,
// the modulus least significant byte first), 276 bytes.
//
// The fingerprint: the first 16 bytes of the SHA-256 of those 276 bytes, in
// upper-case hex, in eight groups of four ("3F2A 9C01 77B0 E4D2 0A5C 19F8
// 6B3E 0D47"): short enough to read aloud, and 128 bits, which no one finds
// a second key for. Netrecv reads a pinned one by its digits alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ipmsg/ipmsg.h"

namespace ipmsg {

inline constexpr std::string_view SignatureTag = "\nTavrixSign:1:";
inline constexpr std::size_t PublicKeyBytes = 276;
inline constexpr std::size_t SignatureBytes = 256;
inline constexpr std::size_t Sha256Bytes = 32;
inline constexpr std::size_t FingerprintBytes = 16;
inline constexpr std::size_t MaxRecipientBytes = 15;  // "255.255.255.255"

struct SignedFields {
    std::string packet;  // the token as it travels
    std::u16string user, host;
    std::uint32_t command = 0;
    std::uint64_t sentAt = 0;
    std::string recipient;
    std::u16string text;
};
std::string CoveredBytes(const SignedFields& fields);

struct SignatureBlock {
    std::uint64_t sentAt = 0;
    std::string recipient;
    std::string publicKey;  // PublicKeyBytes
    std::string signature;  // SignatureBytes
};
// The line, '\n' first, without the NUL that ends it.
std::string EncodeSignatureBlock(const SignatureBlock& block);
// The line after the text's NUL of an IPMSG_SENDMSG of at most
// MaxAcceptedBytes, every part of it in its bounds (a key of the shape
// IsPublicKey takes, a signature of SignatureBytes, a dotted IPv4 address);
// none when there is no such line, or anything in it is out of shape.
std::optional<SignatureBlock> FindSignature(std::string_view datagram);

// True for a PUBLICKEYBLOB of an RSA key of 2048 bits.
bool IsPublicKey(std::string_view key);

// "10.0.0.7" of an address in host order.
std::string DottedAddress(std::uint32_t address);

// What signs: the platform's key (win/signing_key_win.h) or a test's.
class Signer {
public:
    virtual ~Signer() = default;
    virtual const std::string& PublicKey() const = 0;
    // The signature of `covered`, or none when the platform could not make one.
    virtual std::optional<std::string> Sign(std::string_view covered) = 0;
};

// EncodeSendMessage's datagram with the signature line, covering the message
// as EncodeSendMessage writes it; that datagram unsigned when `signer` has
// none to give; empty when it would not fit.
std::string EncodeSignedMessage(const Message& message, std::uint32_t options, std::uint64_t sentAt,
                                std::uint32_t recipient, Signer& signer);

// The fingerprint of a key from the SHA-256 of its bytes.
std::u16string Fingerprint(std::string_view sha256);

}  // namespace ipmsg
