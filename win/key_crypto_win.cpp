#include "win/key_crypto_win.h"

#include <vector>

namespace {

std::optional<std::string> HashValue(HCRYPTHASH hash) {
    std::string value(32, '\0');
    DWORD size = static_cast<DWORD>(value.size());
    if (!CryptGetHashParam(hash, HP_HASHVAL, reinterpret_cast<BYTE*>(value.data()), &size, 0) || size != 32) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

CryptoApiKeyCrypto::CryptoApiKeyCrypto() {
    HCRYPTPROV handle = 0;
    if (CryptAcquireContextW(&handle, nullptr, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) {
        provider_.reset(handle);
    }
}

// A PLAINTEXTKEYBLOB of the bytes. An HMAC's key goes in as RC2's with
// CRYPT_IPSEC_HMAC_KEY, which lifts RC2's bound on its length.
UniqueCryptKey CryptoApiKeyCrypto::ImportedKey(ALG_ID algorithm, std::string_view bytes, DWORD flags) const {
    std::vector<BYTE> blob(sizeof(BLOBHEADER) + sizeof(DWORD) + bytes.size());
    const BLOBHEADER header{PLAINTEXTKEYBLOB, CUR_BLOB_VERSION, 0, algorithm};
    const DWORD length = static_cast<DWORD>(bytes.size());
    memcpy(blob.data(), &header, sizeof header);
    memcpy(blob.data() + sizeof header, &length, sizeof length);
    memcpy(blob.data() + sizeof header + sizeof length, bytes.data(), bytes.size());
    HCRYPTKEY key = 0;
    const bool imported =
        provider_ && CryptImportKey(provider_.get(), blob.data(), static_cast<DWORD>(blob.size()), 0, flags, &key);
    SecureZeroMemory(blob.data(), blob.size());
    return imported ? UniqueCryptKey(key) : UniqueCryptKey();
}

std::optional<std::string> CryptoApiKeyCrypto::Hmac(std::string_view key, std::string_view data) const {
    if (!hmacKey_ || key != hmacKeyBytes_) {
        hmacKey_ = ImportedKey(CALG_RC2, key, CRYPT_IPSEC_HMAC_KEY);
        if (!hmacKey_) return std::nullopt;
        hmacKeyBytes_ = key;
    }
    HCRYPTHASH handle = 0;
    if (!CryptCreateHash(provider_.get(), CALG_HMAC, hmacKey_.get(), 0, &handle)) return std::nullopt;
    const UniqueCryptHash hash(handle);
    HMAC_INFO info{};
    info.HashAlgid = CALG_SHA_256;
    if (!CryptSetHashParam(hash.get(), HP_HMAC_INFO, reinterpret_cast<const BYTE*>(&info), 0) ||
        !CryptHashData(hash.get(), reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()), 0)) {
        return std::nullopt;
    }
    return HashValue(hash.get());
}

std::optional<std::string> CryptoApiKeyCrypto::Sha256(std::string_view bytes) const {
    HCRYPTHASH handle = 0;
    if (!provider_ || !CryptCreateHash(provider_.get(), CALG_SHA_256, 0, 0, &handle)) return std::nullopt;
    const UniqueCryptHash hash(handle);
    if (!CryptHashData(hash.get(), reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()), 0)) {
        return std::nullopt;
    }
    return HashValue(hash.get());
}

std::optional<std::string> CryptoApiKeyCrypto::Random(std::size_t bytes) const {
    std::string random(bytes, '\0');
    if (!provider_ ||
        !CryptGenRandom(provider_.get(), static_cast<DWORD>(bytes), reinterpret_cast<BYTE*>(random.data()))) {
        return std::nullopt;
    }
    return random;
}

UniqueCryptKey CryptoApiKeyCrypto::AesKey(std::string_view key, std::string_view iv) const {
    if (key.size() != 32 || iv.size() != ipmsg::IvBytes) return {};
    UniqueCryptKey aes = ImportedKey(CALG_AES_256, key, 0);
    // CBC and PKCS#7 padding are the provider's defaults for a block cipher.
    if (!aes || !CryptSetKeyParam(aes.get(), KP_IV, reinterpret_cast<const BYTE*>(iv.data()), 0)) return {};
    return aes;
}

std::optional<std::string> CryptoApiKeyCrypto::Encrypt(std::string_view key, std::string_view iv,
                                                       std::string_view plain) const {
    const UniqueCryptKey aes = AesKey(key, iv);
    if (!aes) return std::nullopt;
    std::string sealed(plain);
    sealed.resize(plain.size() + ipmsg::IvBytes);
    DWORD size = static_cast<DWORD>(plain.size());
    if (!CryptEncrypt(aes.get(), 0, TRUE, 0, reinterpret_cast<BYTE*>(sealed.data()), &size,
                      static_cast<DWORD>(sealed.size()))) {
        return std::nullopt;
    }
    sealed.resize(size);
    return sealed;
}

std::optional<std::string> CryptoApiKeyCrypto::Decrypt(std::string_view key, std::string_view iv,
                                                       std::string_view sealed) const {
    const UniqueCryptKey aes = AesKey(key, iv);
    if (!aes) return std::nullopt;
    std::string plain(sealed);
    DWORD size = static_cast<DWORD>(plain.size());
    if (!CryptDecrypt(aes.get(), 0, TRUE, 0, reinterpret_cast<BYTE*>(plain.data()), &size)) return std::nullopt;
    plain.resize(size);
    return plain;
}
