// The signing key pair as /export-key writes it: encrypted under a key
// derived from a password, in a text file an administrator recognises.
//
//     ; Ключ подписи Netsend ... защищён паролем ...   (comment lines)
//     Version: 1
//     Salt: <Base64, 16 bytes>
//     Iterations: 200000
//     IV: <Base64, 16 bytes>
//     Key: <Base64: the PRIVATEKEYBLOB under AES-256-CBC>
//     Check: <Base64: HMAC-SHA256 of the lines above, under the password>
//     Digest: <Base64: SHA-256 of the lines above, under no key>
//
// The password gives, by PBKDF2-HMAC-SHA256 over the salt, a master key;
// HMACs of it under two labels give the key that encrypts and the key that
// checks. The digest tells a damaged file (a byte changed in transit, an
// editor's slip) from one sealed under another password, which only the
// check tells; neither is read before both are whole.
//
// The crypto itself comes from the platform (KeyCrypto); the steps, the
// layout and every bound are here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ipmsg {

inline constexpr std::uint32_t SealedKeyVersion = 1;
inline constexpr std::size_t SaltBytes = 16;
inline constexpr std::size_t IvBytes = 16;
inline constexpr std::size_t DigestBytes = 32;
// What this program seals with. A file may ask for more, up to the
// maximum, which bounds what a hostile file makes us spend.
inline constexpr std::uint32_t SealingIterations = 300000;
inline constexpr std::uint32_t MinIterations = 100000;
inline constexpr std::uint32_t MaxIterations = 5000000;
inline constexpr std::size_t MaxSealedBytes = 4096;
inline constexpr std::size_t MinPasswordLength = 8;

struct SealedKey {
    std::uint32_t iterations = 0;
    std::string salt, iv, sealed, check, digest;
};

// What the platform does for the seal. Each is false (or none) when the
// platform could not.
class KeyCrypto {
public:
    virtual ~KeyCrypto() = default;
    virtual std::optional<std::string> Hmac(std::string_view key, std::string_view data) const = 0;
    virtual std::optional<std::string> Sha256(std::string_view bytes) const = 0;
    virtual std::optional<std::string> Random(std::size_t bytes) const = 0;
    // AES-256-CBC with PKCS#7 padding; decryption none when the padding
    // is not right.
    virtual std::optional<std::string> Encrypt(std::string_view key, std::string_view iv,
                                               std::string_view plain) const = 0;
    virtual std::optional<std::string> Decrypt(std::string_view key, std::string_view iv,
                                               std::string_view sealed) const = 0;
};

// PBKDF2 (RFC 8018) with HMAC-SHA256, one block: 32 bytes.
std::optional<std::string> Pbkdf2Sha256(const KeyCrypto& crypto, std::string_view password, std::string_view salt,
                                        std::uint32_t iterations);

// The key pair sealed under the password (UTF-8), salt and IV new; none
// when the platform failed.
std::optional<SealedKey> SealKey(const KeyCrypto& crypto, std::string_view pair, std::string_view password,
                                 std::uint32_t iterations = SealingIterations);

enum class Unsealed { Pair, WrongPassword, Damaged, Failed };
struct UnsealedKey {
    Unsealed outcome = Unsealed::Failed;
    std::string pair;  // for Unsealed::Pair
};
// `key` as ReadSealedKeyFile gave it, whole.
UnsealedKey UnsealKey(const KeyCrypto& crypto, const SealedKey& key, std::string_view password);

// `comment` lines (UTF-8, without ';') and the fields, CR LF line ends.
std::string SealedKeyFileText(std::string_view comment, const SealedKey& key);

enum class KeyFileKind {
    Sealed,        // a sealed key, whole
    Damaged,       // the layout, but a line missing, out of bounds or changed
    NewerVersion,  // a version this program does not know
    ClearForm,     // a key pair in the clear, as the first /export-key wrote it
    Foreign,       // no key pair of ours at all (a public key file among them)
};
struct ReadSealedKey {
    KeyFileKind kind = KeyFileKind::Foreign;
    SealedKey key;  // for KeyFileKind::Sealed
};
// The file as read (MaxKeyFileBytes at most is ours); the digest checked.
ReadSealedKey ReadSealedKeyFile(const KeyCrypto& crypto, std::string_view contents);

}  // namespace ipmsg
