// What the sealed key file (ipmsg/sealed_key_file.h) asks of the platform,
// through the same CryptoAPI provider as the signing key: HMAC-SHA256,
// SHA-256, random bytes and AES-256-CBC, in a provider with no key
// container of its own.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "ipmsg/sealed_key_file.h"
#include "win/crypt_owners_win.h"

class CryptoApiKeyCrypto final : public ipmsg::KeyCrypto {
public:
    CryptoApiKeyCrypto();
    bool valid() const { return provider_.valid(); }

    std::optional<std::string> Hmac(std::string_view key, std::string_view data) const override;
    std::optional<std::string> Sha256(std::string_view bytes) const override;
    std::optional<std::string> Random(std::size_t bytes) const override;
    std::optional<std::string> Encrypt(std::string_view key, std::string_view iv,
                                       std::string_view plain) const override;
    std::optional<std::string> Decrypt(std::string_view key, std::string_view iv,
                                       std::string_view sealed) const override;

private:
    UniqueCryptKey ImportedKey(ALG_ID algorithm, std::string_view bytes, DWORD flags) const;
    UniqueCryptKey AesKey(std::string_view key, std::string_view iv) const;

    UniqueCryptProvider provider_;
    // PBKDF2 asks for hundreds of thousands of HMACs under one key: it is
    // imported once, not for every one.
    mutable std::string hmacKeyBytes_;
    mutable UniqueCryptKey hmacKey_;
};
