// The administrator's signing key and the checks of a signature, through
// CryptoAPI's enhanced RSA and AES provider (MS_ENH_RSA_AES_PROV,
// PROV_RSA_AES), which Windows 7 and later carry and Wine's rsaenh
// implements without the host's GnuTLS (its bcrypt needs that).
//
// The key is an RSA-2048 signature key (AT_SIGNATURE) in a key container of
// this user's, made on first use: Windows keeps it in the user's profile
// encrypted by DPAPI under the user's logon (Wine: its registry, through
// CryptProtectData), so only this user on this PC can sign with it. It is
// made exportable so that an administrator can hand it to another (Export,
// Import). Signatures are PKCS#1 v1.5 over SHA-256, in the byte order of
// ipmsg/signature.h, which is the reverse of CryptoAPI's own.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "ipmsg/signature.h"
#include "win/crypt_owners_win.h"

inline constexpr wchar_t SigningKeyContainer[] = L"Netsend.SigningKey";

class SigningKey : public ipmsg::Signer {
public:
    // This user's key in `container`, made now if it has none; none, with
    // the platform's error code in `error`, when it can be neither opened
    // nor made.
    static std::optional<SigningKey> Open(const wchar_t* container, DWORD& error);
    // Replaces the key in `container` with the pair Export gave (a
    // PRIVATEKEYBLOB); false with the error code.
    static bool Import(const wchar_t* container, std::string_view pair, DWORD& error);
    // Deletes the container and its key: the next Open makes a new one.
    // True also when there was none.
    static bool Forget(const wchar_t* container, DWORD& error);

    // PUBLICKEYBLOB, ipmsg::PublicKeyBytes.
    const std::string& PublicKey() const override { return publicKey_; }
    std::optional<std::string> Sign(std::string_view covered) override;
    // The pair as a PRIVATEKEYBLOB, not encrypted: whoever holds it signs as us.
    std::optional<std::string> Export(DWORD& error) const;

private:
    SigningKey() = default;
    UniqueCryptProvider provider_;
    UniqueCryptKey key_;
    std::string publicKey_;
};

// A provider with no key container of its own, for checks; the receiver
// keeps one for as long as it runs.
class SignatureCheck {
public:
    SignatureCheck();
    bool valid() const { return provider_.valid(); }
    // True when `signature` (ipmsg's byte order) is the key's PKCS#1 v1.5
    // signature over the SHA-256 of `covered`; false for anything else,
    // a key of the wrong shape included.
    bool Verify(std::string_view publicKey, std::string_view covered, std::string_view signature) const;
    // Sha256Bytes, or none when the platform could not hash.
    std::optional<std::string> Sha256(std::string_view bytes) const;
    // ipmsg::Fingerprint of the key, or none.
    std::optional<std::u16string> FingerprintOf(std::string_view publicKey) const;

private:
    UniqueCryptProvider provider_;
};
