#include "win/signing_key_win.h"

#include <algorithm>

namespace {

constexpr DWORD KeyBits = 2048;
// Two copies of Netsend that start at once must not both make a key: the
// second would replace the first one's, under which it may have signed.
constexpr DWORD MakingBoundMs = 10000;

bool AcquireContainer(UniqueCryptProvider& provider, const wchar_t* container, DWORD flags) {
    HCRYPTPROV handle = 0;
    if (!CryptAcquireContextW(&handle, container, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, flags)) return false;
    provider.reset(handle);
    return true;
}

// The container, made when there is none.
bool OpenContainer(UniqueCryptProvider& provider, const wchar_t* container, DWORD& error) {
    if (AcquireContainer(provider, container, 0)) return true;
    error = GetLastError();
    if (error != static_cast<DWORD>(NTE_BAD_KEYSET)) return false;
    if (AcquireContainer(provider, container, CRYPT_NEWKEYSET)) return true;
    error = GetLastError();
    return false;
}

std::optional<std::string> ExportKey(HCRYPTKEY key, DWORD kind, DWORD& error) {
    DWORD size = 0;
    if (!CryptExportKey(key, 0, kind, 0, nullptr, &size)) {
        error = GetLastError();
        return std::nullopt;
    }
    std::string blob(size, '\0');
    if (!CryptExportKey(key, 0, kind, 0, reinterpret_cast<BYTE*>(blob.data()), &size)) {
        error = GetLastError();
        return std::nullopt;
    }
    blob.resize(size);
    return blob;
}

// A PRIVATEKEYBLOB (7) of an RSA-2048 signature key (CALG_RSA_SIGN,
// "RSA2"), as Export writes one: a key of another kind would land in
// another slot of the container, or sign with fewer bits.
bool IsKeyPair(std::string_view pair) {
    constexpr std::size_t PairBytes = 8 + 12 + 2 * KeyBits / 8 + 5 * KeyBits / 16;  // 1,172
    return pair.size() == PairBytes && pair.substr(0, 8) == std::string_view("\x07\x02\x00\x00\x00\x24\x00\x00", 8) &&
           pair.substr(8, 4) == "RSA2" && pair.substr(12, 4) == std::string_view("\x00\x08\x00\x00", 4);
}

// Windows keeps a key in its container as it is made; Wine's rsaenh only
// once the container is released. Released and opened again, it is kept
// before any other copy of the program looks for it.
bool MakeKey(UniqueCryptProvider& provider, const wchar_t* container, DWORD& error) {
    HCRYPTKEY handle = 0;
    if (!CryptGenKey(provider.get(), AT_SIGNATURE, KeyBits << 16 | CRYPT_EXPORTABLE, &handle)) {
        error = GetLastError();
        return false;
    }
    UniqueCryptKey(handle).reset();
    provider.reset();
    return OpenContainer(provider, container, error);
}

UniqueCryptHash HashOf(HCRYPTPROV provider, std::string_view bytes) {
    HCRYPTHASH handle = 0;
    if (!CryptCreateHash(provider, CALG_SHA_256, 0, 0, &handle)) return {};
    UniqueCryptHash hash(handle);
    if (!CryptHashData(hash.get(), reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()), 0)) {
        return {};
    }
    return hash;
}

}  // namespace

std::optional<SigningKey> SigningKey::Open(const wchar_t* container, DWORD& error) {
    error = 0;
    const UniqueHandle making(CreateMutexW(nullptr, FALSE, L"Local\\Netsend.SigningKey"));
    const MutexHold hold(making.get(), MakingBoundMs);
    SigningKey key;
    if (!OpenContainer(key.provider_, container, error)) return std::nullopt;
    HCRYPTKEY handle = 0;
    if (!CryptGetUserKey(key.provider_.get(), AT_SIGNATURE, &handle)) {
        error = GetLastError();
        if (error != static_cast<DWORD>(NTE_NO_KEY) || !MakeKey(key.provider_, container, error)) return std::nullopt;
        if (!CryptGetUserKey(key.provider_.get(), AT_SIGNATURE, &handle)) {
            error = GetLastError();
            return std::nullopt;
        }
    }
    key.key_.reset(handle);
    auto publicKey = ExportKey(key.key_.get(), PUBLICKEYBLOB, error);
    if (!publicKey) return std::nullopt;
    if (!ipmsg::IsPublicKey(*publicKey)) {
        error = static_cast<DWORD>(NTE_BAD_KEY);
        return std::nullopt;
    }
    key.publicKey_ = std::move(*publicKey);
    error = 0;
    return key;
}

bool SigningKey::Import(const wchar_t* container, std::string_view pair, DWORD& error) {
    error = 0;
    if (!IsKeyPair(pair)) {
        error = static_cast<DWORD>(NTE_BAD_DATA);
        return false;
    }
    const UniqueHandle making(CreateMutexW(nullptr, FALSE, L"Local\\Netsend.SigningKey"));
    const MutexHold hold(making.get(), MakingBoundMs);
    UniqueCryptProvider provider;
    if (!OpenContainer(provider, container, error)) return false;
    HCRYPTKEY handle = 0;
    if (!CryptImportKey(provider.get(), reinterpret_cast<const BYTE*>(pair.data()), static_cast<DWORD>(pair.size()), 0,
                        CRYPT_EXPORTABLE, &handle)) {
        error = GetLastError();
        return false;
    }
    const UniqueCryptKey imported(handle);
    error = 0;
    return true;
}

bool SigningKey::Forget(const wchar_t* container, DWORD& error) {
    error = 0;
    const UniqueHandle making(CreateMutexW(nullptr, FALSE, L"Local\\Netsend.SigningKey"));
    const MutexHold hold(making.get(), MakingBoundMs);
    HCRYPTPROV gone = 0;
    if (CryptAcquireContextW(&gone, container, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, CRYPT_DELETEKEYSET)) return true;
    error = GetLastError();
    return error == static_cast<DWORD>(NTE_BAD_KEYSET);
}

std::optional<std::string> SigningKey::Sign(std::string_view covered) {
    const UniqueCryptHash hash = HashOf(provider_.get(), covered);
    if (!hash) return std::nullopt;
    std::string signature(ipmsg::SignatureBytes, '\0');
    DWORD size = static_cast<DWORD>(signature.size());
    if (!CryptSignHashW(hash.get(), AT_SIGNATURE, nullptr, 0, reinterpret_cast<BYTE*>(signature.data()), &size) ||
        size != ipmsg::SignatureBytes) {
        return std::nullopt;
    }
    std::reverse(signature.begin(), signature.end());
    return signature;
}

std::optional<std::string> SigningKey::Export(DWORD& error) const {
    return ExportKey(key_.get(), PRIVATEKEYBLOB, error);
}

SignatureCheck::SignatureCheck() { AcquireContainer(provider_, nullptr, CRYPT_VERIFYCONTEXT); }

bool SignatureCheck::Verify(std::string_view publicKey, std::string_view covered, std::string_view signature) const {
    if (!provider_ || !ipmsg::IsPublicKey(publicKey) || signature.size() != ipmsg::SignatureBytes) return false;
    HCRYPTKEY handle = 0;
    if (!CryptImportKey(provider_.get(), reinterpret_cast<const BYTE*>(publicKey.data()),
                        static_cast<DWORD>(publicKey.size()), 0, 0, &handle)) {
        return false;
    }
    const UniqueCryptKey key(handle);
    const UniqueCryptHash hash = HashOf(provider_.get(), covered);
    if (!hash) return false;
    std::string reversed(signature.rbegin(), signature.rend());
    return CryptVerifySignatureW(hash.get(), reinterpret_cast<const BYTE*>(reversed.data()),
                                 static_cast<DWORD>(reversed.size()), key.get(), nullptr, 0) != FALSE;
}

std::optional<std::string> SignatureCheck::Sha256(std::string_view bytes) const {
    if (!provider_) return std::nullopt;
    const UniqueCryptHash hash = HashOf(provider_.get(), bytes);
    if (!hash) return std::nullopt;
    std::string digest(ipmsg::Sha256Bytes, '\0');
    DWORD size = static_cast<DWORD>(digest.size());
    if (!CryptGetHashParam(hash.get(), HP_HASHVAL, reinterpret_cast<BYTE*>(digest.data()), &size, 0) ||
        size != ipmsg::Sha256Bytes) {
        return std::nullopt;
    }
    return digest;
}

std::optional<std::u16string> SignatureCheck::FingerprintOf(std::string_view publicKey) const {
    const auto digest = Sha256(publicKey);
    if (!digest) return std::nullopt;
    return ipmsg::Fingerprint(*digest);
}
