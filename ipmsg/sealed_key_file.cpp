/*
 * Seals a key pair under a password, writes it as named lines of text and reads such text back.
 * SealKey fills the fields in the order they depend on each other: salt and IV, the derived keys,
 * the ciphertext, the check, then the digest. Reading takes two steps: ReadSealedKeyFile settles
 * the kind of file, the bounds and the digest without a password, and UnsealKey derives the keys
 * again and tests the check before it decrypts. Covered and Digested serve both ways, so reading
 * hashes the same form that sealing did.
 */
#include "ipmsg/sealed_key_file.h"

#include <array>

#include "ipmsg/base64.h"
#include "ipmsg/key_file.h"

namespace ipmsg {

namespace {

// Two labels draw two different keys from one master key. They are part of the format: with either
// text changed, files already written no longer open.
constexpr std::string_view EncryptionLabel = "Netsend key: encryption";
constexpr std::string_view CheckLabel = "Netsend key: check";

// The values index FieldNames, so both must keep one order. It is also the order of the lines in
// the file, which FieldsOf takes by position.
enum class Field { Version, Salt, Iterations, Iv, Key, Check, Digest };
constexpr std::array<std::string_view, 7> FieldNames = {"Version", "Salt", "Iterations", "IV", "Key", "Check",
                                                        "Digest"};

// The check and the digest are taken over this exact spelling, the space and CR LF included, so a
// change here invalidates existing files.
std::string Line(Field field, std::string_view value) {
    return std::string(FieldNames[static_cast<std::size_t>(field)]) + ": " + std::string(value) + "\r\n";
}

// What the check covers, as this program writes it whatever the file's
// line ends: the fields read back are written again.
std::string Covered(const SealedKey& key) {
    // The version comes from the constant, not from the key; that holds because ReadSealedKeyFile
    // lets no other version through.
    return Line(Field::Version, std::to_string(SealedKeyVersion)) + Line(Field::Salt, Base64(key.salt)) +
           Line(Field::Iterations, std::to_string(key.iterations)) + Line(Field::Iv, Base64(key.iv)) +
           Line(Field::Key, Base64(key.sealed));
}

std::string Digested(const SealedKey& key) { return Covered(key) + Line(Field::Check, Base64(key.check)); }

// A decimal of at most nine digits, nothing else.
std::optional<std::uint32_t> Decimal(std::string_view text) {
    // Nine digits reach 999999999 at most, which fits in 32 bits, so the sum below cannot
    // overflow.
    if (text.empty() || text.size() > 9) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value;
}

bool SameBytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char differ = 0;
    // Gathers the differences of all the bytes instead of stopping at the first, so the time taken
    // does not tell how many leading bytes agree.
    for (std::size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

struct Keys {
    std::string encryption, check;
};

// One slow PBKDF2 run serves both keys. Only the salt and the iterations of `key` are read, which
// lets SealKey call this while the other fields are still empty.
std::optional<Keys> KeysOf(const KeyCrypto& crypto, std::string_view password, const SealedKey& key) {
    const auto master = Pbkdf2Sha256(crypto, password, key.salt, key.iterations);
    if (!master) return std::nullopt;
    auto encryption = crypto.Hmac(*master, EncryptionLabel);
    auto check = crypto.Hmac(*master, CheckLabel);
    if (!encryption || !check) return std::nullopt;
    return Keys{std::move(*encryption), std::move(*check)};
}

// The lines that are neither blank nor comment, trimmed; none past the count.
std::optional<std::array<std::string_view, 8>> ContentLines(std::string_view contents, std::size_t& count) {
    // One slot more than there are fields: an eighth line is still counted and makes a versioned
    // file Damaged, while a ninth gives none, and the caller then takes the text for no sealed
    // file.
    std::array<std::string_view, 8> lines{};
    count = 0;
    while (const std::optional<std::string_view> line = NextContentLine(contents)) {
        if (count == lines.size()) return std::nullopt;
        lines[count++] = *line;
    }
    return lines;
}

// The value of the line `field`, or none when the line is another's.
std::optional<std::string_view> ValueOf(std::string_view line, Field field) {
    const std::string_view name = FieldNames[static_cast<std::size_t>(field)];
    // The first test proves the line at least as long as the name; without it the second substr
    // could throw. A line of the name alone yields an empty piece there, and so none.
    if (line.substr(0, name.size()) != name || line.substr(name.size(), 1) != ":") return std::nullopt;
    line.remove_prefix(name.size() + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    return line;
}

std::optional<std::string> BytesOf(std::string_view line, Field field, std::size_t least, std::size_t most) {
    const auto value = ValueOf(line, field);
    // Base64 writes 3 bytes as 4 characters, so 16 bytes take (16 + 2) / 3 * 4 = 24. A longer
    // value is turned away before it is decoded.
    if (!value || value->size() > (most + 2) / 3 * 4) return std::nullopt;
    auto bytes = FromBase64(*value);
    if (!bytes || bytes->size() < least || bytes->size() > most) return std::nullopt;
    return bytes;
}

// The fields after the version, each in its place and within its bounds.
std::optional<SealedKey> FieldsOf(const std::array<std::string_view, 8>& lines) {
    SealedKey key;
    const auto iterations = ValueOf(lines[2], Field::Iterations);
    const auto count = iterations ? Decimal(*iterations) : std::nullopt;
    // The file's own count decides how long KeysOf works, so it is bounded before any key is
    // derived.
    if (!count || *count < MinIterations || *count > MaxIterations) return std::nullopt;
    key.iterations = *count;
    auto salt = BytesOf(lines[1], Field::Salt, SaltBytes, SaltBytes);
    auto iv = BytesOf(lines[3], Field::Iv, IvBytes, IvBytes);
    auto sealed = BytesOf(lines[4], Field::Key, IvBytes, MaxSealedBytes);
    auto check = BytesOf(lines[5], Field::Check, DigestBytes, DigestBytes);
    auto digest = BytesOf(lines[6], Field::Digest, DigestBytes, DigestBytes);
    // CBC gives whole blocks of 16 bytes and the padding makes at least one, hence the remainder
    // test here and the least size above.
    if (!salt || !iv || !sealed || sealed->size() % IvBytes != 0 || !check || !digest) return std::nullopt;
    key.salt = std::move(*salt);
    key.iv = std::move(*iv);
    key.sealed = std::move(*sealed);
    key.check = std::move(*check);
    key.digest = std::move(*digest);
    return key;
}

}  // namespace

std::optional<std::string> Pbkdf2Sha256(const KeyCrypto& crypto, std::string_view password, std::string_view salt,
                                        std::uint32_t iterations) {
    // The salt is followed by the block number 1 as four bytes, highest first. The length is given
    // because the literal begins with NULs.
    auto block = crypto.Hmac(password, std::string(salt) + std::string("\0\0\0\1", 4));
    if (!block || block->size() != DigestBytes) return std::nullopt;
    std::string result = *block;
    // The HMAC above was the first round, so this starts at 1. Each round hashes the block before
    // it, and the result is the XOR of them all; the size test keeps the indexing within the
    // block.
    for (std::uint32_t i = 1; i < iterations; ++i) {
        block = crypto.Hmac(password, *block);
        if (!block || block->size() != DigestBytes) return std::nullopt;
        for (std::size_t j = 0; j < DigestBytes; ++j) result[j] = static_cast<char>(result[j] ^ (*block)[j]);
    }
    return result;
}

std::optional<SealedKey> SealKey(const KeyCrypto& crypto, std::string_view pair, std::string_view password,
                                 std::uint32_t iterations) {
    SealedKey key;
    key.iterations = iterations;
    auto salt = crypto.Random(SaltBytes);
    auto iv = crypto.Random(IvBytes);
    if (!salt || salt->size() != SaltBytes || !iv || iv->size() != IvBytes) return std::nullopt;
    key.salt = std::move(*salt);
    key.iv = std::move(*iv);
    const auto keys = KeysOf(crypto, password, key);
    if (!keys) return std::nullopt;
    auto sealed = crypto.Encrypt(keys->encryption, key.iv, pair);
    if (!sealed) return std::nullopt;
    key.sealed = std::move(*sealed);
    // Taken only once key.sealed is set, since Covered includes the ciphertext. The digest comes
    // later still, as it includes this check.
    auto check = crypto.Hmac(keys->check, Covered(key));
    if (!check) return std::nullopt;
    key.check = std::move(*check);
    auto digest = crypto.Sha256(Digested(key));
    if (!digest) return std::nullopt;
    key.digest = std::move(*digest);
    return key;
}

UnsealedKey UnsealKey(const KeyCrypto& crypto, const SealedKey& key, std::string_view password) {
    const auto keys = KeysOf(crypto, password, key);
    // The default outcome is Failed, so a platform that could not compute is not reported as a
    // wrong password.
    if (!keys) return {};
    const auto check = crypto.Hmac(keys->check, Covered(key));
    if (!check) return {};
    // Another password derives another check key and ends here, before any decryption. Past this
    // point the password has matched, so a failure to decrypt is Damaged.
    if (!SameBytes(*check, key.check)) return {Unsealed::WrongPassword, {}};
    auto pair = crypto.Decrypt(keys->encryption, key.iv, key.sealed);
    if (!pair) return {Unsealed::Damaged, {}};
    return {Unsealed::Pair, std::move(*pair)};
}

std::string SealedKeyFileText(std::string_view comment, const SealedKey& key) {
    // Comment lines stand outside the digested text, so editing them does not make the file
    // Damaged.
    return KeyFileComment(comment) + Digested(key) +
           Line(Field::Digest, Base64(key.digest));
}

ReadSealedKey ReadSealedKeyFile(const KeyCrypto& crypto, std::string_view contents) {
    if (contents.size() > MaxKeyFileBytes) return {};
    // A UTF-8 byte order mark, which some editors add, would otherwise hide the start of the first
    // line.
    if (contents.substr(0, 3) == "\xEF\xBB\xBF") contents.remove_prefix(3);
    std::size_t count = 0;
    const auto lines = ContentLines(contents, count);
    const auto version = lines && count > 0 ? ValueOf((*lines)[0], Field::Version) : std::nullopt;
    if (!version) {
        // Without a Version line first, only the first decoded byte tells a key pair in the clear
        // from a foreign file.
        const auto clear = ReadKeyFile(contents);
        return {clear && !clear->empty() && clear->front() == '\x07' ? KeyFileKind::ClearForm : KeyFileKind::Foreign,
                {}};
    }
    const auto number = Decimal(*version);
    // Tested before the number of lines, as a newer layout may have others: "Version: 2" with five
    // lines is NewerVersion, "Version: 1" with five is Damaged.
    if (number && *number > SealedKeyVersion) return {KeyFileKind::NewerVersion, {}};
    if (!number || *number != SealedKeyVersion || count != FieldNames.size()) return {KeyFileKind::Damaged, {}};
    auto key = FieldsOf(*lines);
    if (!key) return {KeyFileKind::Damaged, {}};
    const auto digest = crypto.Sha256(Digested(*key));
    // A platform that could not hash gives Damaged here as well.
    if (!digest || !SameBytes(*digest, key->digest)) return {KeyFileKind::Damaged, {}};
    return {KeyFileKind::Sealed, std::move(*key)};
}

}  // namespace ipmsg
