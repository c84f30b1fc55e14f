// The password-protected key file: what is written is read back whole, and
// every way a file can be cut, changed, out of bounds or of another kind is
// told for what it is, before a password is tried on it. The crypto is a
// stand-in of the test's own (not secure, only keyed and deterministic):
// CryptoAPI's is checked under Wine (tests/win/key_crypto_test.cpp).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ipmsg/base64.h"
#include "ipmsg/key_file.h"
#include "ipmsg/sealed_key_file.h"

using namespace ipmsg;

namespace {

// FNV-1a, four lanes of 64 bits: 32 bytes that change with every byte.
std::string Mix(std::string_view a, std::string_view b) {
    // The lane number goes into the starting value, so the four lanes run apart over the same
    // input. The 0xFF step between a and b marks where one ends: Mix("ab", "c") and Mix("a", "bc")
    // hash different sequences. Each lane gives eight bytes, low byte first.
    std::string out;
    for (std::uint64_t lane = 0; lane < 4; ++lane) {
        std::uint64_t h = 14695981039346656037ull ^ lane;
        for (const char c : a) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        h = (h ^ 0xFF) * 1099511628211ull;
        for (const char c : b) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        for (int i = 0; i < 8; ++i) out += static_cast<char>(h >> (8 * i));
    }
    return out;
}

// Keyed and repeatable, which is all the format tests need: the same calls on a new object give
// the same bytes. Hmac and Sha256 return 32 bytes, as the real ones do.
class StandInCrypto : public KeyCrypto {
public:
    std::optional<std::string> Hmac(std::string_view key, std::string_view data) const override {
        return Mix(key, data);
    }
    std::optional<std::string> Sha256(std::string_view bytes) const override { return Mix("", bytes); }
    std::optional<std::string> Random(std::size_t bytes) const override {
        // Each call fills its result with the next counter value, so two salts drawn from one
        // object differ, while a new object starts again from 1.
        return std::string(bytes, static_cast<char>(++counter_));
    }
    std::optional<std::string> Encrypt(std::string_view key, std::string_view iv,
                                       std::string_view plain) const override {
        std::string padded(plain);
        // Padding as with a block cipher: 1 to 16 bytes, each holding the count. A plain text
        // already in whole blocks gets 16 more, so there is always a last byte to read the count
        // from. The 1172 bytes of Pair get 12 and become 1184.
        padded.append(16 - plain.size() % 16, static_cast<char>(16 - plain.size() % 16));
        return Stream(key, iv, padded);
    }
    std::optional<std::string> Decrypt(std::string_view key, std::string_view iv,
                                       std::string_view sealed) const override {
        std::string plain = Stream(key, iv, sealed);
        // The empty case is tested first because back() needs a byte. Only the last byte is
        // checked, so a wrong key can by chance still give a result; getting bytes back does not
        // prove the key right.
        const std::size_t pad = plain.empty() ? 0 : static_cast<unsigned char>(plain.back());
        if (pad == 0 || pad > 16 || pad > plain.size()) return std::nullopt;
        plain.resize(plain.size() - pad);
        return plain;
    }

private:
    // XOR with a 32-byte pad, repeated as needed. Applying it twice gives the input back, so
    // Encrypt and Decrypt share it.
    static std::string Stream(std::string_view key, std::string_view iv, std::string_view bytes) {
        std::string out(bytes);
        const std::string pad = Mix(key, iv);
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ pad[i % pad.size()]);
        return out;
    }
    // Mutable because Random is const in the interface and still has to differ from call to call.
    mutable int counter_ = 0;
};

// The first two bytes mark the blob as a key pair; the same form with 06 in front is a public key,
// which the reader must call Foreign. The rest is one repeated letter, easy to look for in a file.
const std::string Pair = "\x07\x02" + std::string(1170, 'k');
const std::string Password = "пароль-2027";

// A failed SealKey gives an empty text, which reads as Foreign, so a test expecting a sealed file
// fails instead of passing unnoticed.
std::string Written(const StandInCrypto& crypto, std::uint32_t iterations = MinIterations) {
    const auto sealed = SealKey(crypto, Pair, Password, iterations);
    return sealed ? SealedKeyFileText("Ключ подписи Netsend, защищён паролем", *sealed) : std::string();
}

// The file with the value of the line `name` passed through `change`.
template <typename Change>
std::string WithLine(std::string file, std::string_view name, Change change) {
    // The line break in front keeps the name from matching inside another line or a value. It also
    // means that the first line of a file cannot be changed this way; in these files that is the
    // comment.
    const std::size_t at = file.find("\r\n" + std::string(name) + ": ");
    if (at == std::string::npos) return "(no line " + std::string(name) + ")";
    const std::size_t start = at + 2 + name.size() + 2;
    // For a last line without a line break, end is npos, and both substr and replace then stop at
    // the end of the text.
    const std::size_t end = file.find("\r\n", start);
    return file.replace(start, end - start, change(file.substr(start, end - start)));
}

// A Base64 text with one of its bytes changed, still Base64.
std::string OneByteChanged(std::string value) {
    // The value must be valid Base64, since the result is used without a check. Decoding and
    // encoding again keeps the length and the form right, so the reader has to notice the changed
    // content itself.
    auto bytes = FromBase64(value);
    (*bytes)[bytes->size() / 2] ^= 0x20;
    return Base64(*bytes);
}

TEST(SealedKeyFile, WhatIsWrittenIsReadBackAndOnlyTheRightPasswordOpensIt) {
    const StandInCrypto crypto;
    const std::string file = Written(crypto);
    EXPECT_EQ(file.substr(0, 2), "; ");
    EXPECT_NE(file.find("\r\nVersion: 1\r\nSalt: "), std::string::npos) << file;
    // The first four characters stand for the blob's first three bytes; the 40 after them encode
    // 30 of the repeated letters, a run that would show if the pair were stored as it is.
    EXPECT_EQ(file.find(Base64(Pair).substr(4, 40)), std::string::npos) << "the pair is never there in the clear";
    std::string lf = file;
    for (std::size_t at; (at = lf.find('\r')) != std::string::npos;) lf.erase(at, 1);
    // The file must survive what editors do to it: a byte order mark, bare line feeds, a comment
    // added at the end.
    for (const std::string& copy : {file, "\xEF\xBB\xBF" + file, lf, file + "; a note of the administrator's\n"}) {
        const ReadSealedKey read = ReadSealedKeyFile(crypto, copy);
        ASSERT_EQ(read.kind, KeyFileKind::Sealed) << copy;
        EXPECT_EQ(read.key.iterations, MinIterations);
        const UnsealedKey right = UnsealKey(crypto, read.key, Password);
        EXPECT_EQ(right.outcome, Unsealed::Pair);
        EXPECT_EQ(right.pair, Pair);
        // The empty password and the one with a space at its end must fail like any other, so a
        // password is not trimmed before use.
        for (const std::string_view wrong : {"пароль-2028", "", "пароль-2027 "}) {
            EXPECT_EQ(UnsealKey(crypto, read.key, wrong).outcome, Unsealed::WrongPassword) << wrong;
        }
    }
    // This must use the same crypto object: a new one would start its counter again and write the
    // same salt.
    EXPECT_NE(Written(crypto), file) << "each file has a salt of its own";
}

TEST(SealedKeyFile, TellsADamagedFileANewerOneAndOneOfAnotherKindApart) {
    const StandInCrypto crypto;
    const std::string file = Written(crypto);
    // Makes a change that ignores the old value and puts the given one in its place.
    const auto to = [](std::string value) { return [value](const std::string&) { return value; }; };
    // The reader gets no password, so it must judge each file by its contents alone. 100001
    // iterations are within bounds and still Damaged, because the rest no longer agrees with them.
    // "fifteen bytes!!" is one byte short of 16, 33 bytes are two blocks and one byte over, and
    // 4500 bytes make 6000 Base64 characters. A file past MaxKeyFileBytes is Foreign, not Damaged,
    // whatever its lines say. Version 2 is reported as newer although nothing else was redone to
    // match, so the version has to be judged before the file's agreement.
    const struct {
        const char* what;
        std::string contents;
        KeyFileKind kind;
    } cases[] = {
        {"cut after the key", file.substr(0, file.find("\r\nCheck: ")), KeyFileKind::Damaged},
        {"cut inside the key", file.substr(0, file.find("\r\nKey: ") + 60), KeyFileKind::Damaged},
        {"a byte of the salt changed", WithLine(file, "Salt", OneByteChanged), KeyFileKind::Damaged},
        {"a byte of the key changed", WithLine(file, "Key", OneByteChanged), KeyFileKind::Damaged},
        {"a byte of the check changed", WithLine(file, "Check", OneByteChanged), KeyFileKind::Damaged},
        {"a byte of the IV changed", WithLine(file, "IV", OneByteChanged), KeyFileKind::Damaged},
        {"a byte of the digest changed", WithLine(file, "Digest", OneByteChanged), KeyFileKind::Damaged},
        {"iterations changed", WithLine(file, "Iterations", to("100001")), KeyFileKind::Damaged},
        {"too few iterations", WithLine(file, "Iterations", to("99999")), KeyFileKind::Damaged},
        {"too many iterations", WithLine(file, "Iterations", to("5000001")), KeyFileKind::Damaged},
        {"iterations past 32 bits", WithLine(file, "Iterations", to("99999999999")), KeyFileKind::Damaged},
        {"iterations not a number", WithLine(file, "Iterations", to("1e6")), KeyFileKind::Damaged},
        {"a salt too short", WithLine(file, "Salt", to(Base64("fifteen bytes!!"))), KeyFileKind::Damaged},
        {"a key not in blocks", WithLine(file, "Key", to(Base64(std::string(33, 'x')))), KeyFileKind::Damaged},
        {"a key line of 6,000 bytes", WithLine(file, "Key", to(Base64(std::string(4500, 'x')))),
         KeyFileKind::Damaged},
        {"a key line past the file's bound", WithLine(file, "Key", to(std::string(MaxKeyFileBytes, 'A'))),
         KeyFileKind::Foreign},
        {"the key not Base64", WithLine(file, "Key", to("not Base64")), KeyFileKind::Damaged},
        {"a line twice", WithLine(file, "Salt", [](const std::string& v) { return v + "\r\nSalt: " + v; }),
         KeyFileKind::Damaged},
        {"an unknown line", file + "Owner: someone\r\n", KeyFileKind::Damaged},
        {"a newer version", WithLine(file, "Version", to("2")), KeyFileKind::NewerVersion},
        {"version nought", WithLine(file, "Version", to("0")), KeyFileKind::Damaged},
        {"a version that is no number", WithLine(file, "Version", to("1.0")), KeyFileKind::Damaged},
        {"the pair in the clear", KeyFileText("Ключ подписи Netsend", Pair), KeyFileKind::ClearForm},
        {"a public key", KeyFileText("Открытый ключ", "\x06\x02" + std::string(274, 'p')), KeyFileKind::Foreign},
        {"a text", "Сервер перезагрузится в 18:00\r\n", KeyFileKind::Foreign},
        {"nothing", "", KeyFileKind::Foreign},
        {"only comments", "; nothing\r\n", KeyFileKind::Foreign},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadSealedKeyFile(crypto, c.contents).kind, c.kind) << c.what;
}

// PBKDF2's chaining, with the HMAC from the stand-in: the first block is
// the HMAC of the salt and the block's number, each round XORed in.
TEST(SealedKeyFile, DerivesTheKeyAsPbkdf2Does) {
    const StandInCrypto crypto;
    // The length of 8 keeps the zero bytes: the salt, then block number 1 as four bytes, high byte
    // first. The password is the HMAC key in every round. One block gives the 32 bytes wanted.
    const std::string u1 = Mix("pw", std::string("salt\0\0\0\1", 8));
    const std::string u2 = Mix("pw", u1);
    const std::string u3 = Mix("pw", u2);
    // The copy only sets the size; the loop overwrites each byte with the XOR of all three rounds.
    std::string three = u1;
    for (std::size_t i = 0; i < three.size(); ++i) three[i] = static_cast<char>(u1[i] ^ u2[i] ^ u3[i]);
    // With one iteration nothing is XORed in, so a wrong salt or block number shows here, apart
    // from faults in the chaining, which the next line tests.
    EXPECT_EQ(Pbkdf2Sha256(crypto, "pw", "salt", 1), u1);
    EXPECT_EQ(Pbkdf2Sha256(crypto, "pw", "salt", 3), three);
}

}  // namespace
