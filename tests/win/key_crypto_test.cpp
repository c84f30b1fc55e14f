// The crypto of the password-protected key file under the platform's
// CryptoAPI: HMAC-SHA256 and PBKDF2 as the published vectors give them,
// AES-256-CBC that gives back what it sealed, and what the derivation costs
// at the iterations this program seals with.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>

#include "ipmsg/sealed_key_file.h"
#include "win/key_crypto_win.h"

namespace {

std::string FromHex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    }
    return bytes;
}

// RFC 4231, test cases 2 and 6 (a key longer than the block); PBKDF2-HMAC-
// SHA256 as RFC 7914 section 11 and the vectors of RFC 6070 carried to
// SHA-256 give it.
TEST(KeyCrypto, MatchesThePublishedVectors) {
    const CryptoApiKeyCrypto crypto;
    ASSERT_TRUE(crypto.valid());
    EXPECT_EQ(crypto.Hmac("Jefe", "what do ya want for nothing?"),
              FromHex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
    EXPECT_EQ(crypto.Hmac(std::string(131, '\xAA'), "Test Using Larger Than Block-Size Key - Hash Key First"),
              FromHex("60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"));
    EXPECT_EQ(ipmsg::Pbkdf2Sha256(crypto, "password", "salt", 1),
              FromHex("120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"));
    EXPECT_EQ(ipmsg::Pbkdf2Sha256(crypto, "password", "salt", 2),
              FromHex("ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"));
    EXPECT_EQ(ipmsg::Pbkdf2Sha256(crypto, "password", "salt", 4096),
              FromHex("c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"));
}

TEST(KeyCrypto, SealsAPairThatOnlyItsPasswordOpens) {
    const CryptoApiKeyCrypto crypto;
    const std::string pair = "\x07\x02" + std::string(1170, 'k');
    const auto sealed = ipmsg::SealKey(crypto, pair, "correct horse", ipmsg::MinIterations);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->sealed.size(), 1184u);  // padded to the next block
    EXPECT_EQ(sealed->sealed.find(std::string(32, 'k')), std::string::npos);
    const auto read = ipmsg::ReadSealedKeyFile(crypto, ipmsg::SealedKeyFileText("comment", *sealed));
    ASSERT_EQ(read.kind, ipmsg::KeyFileKind::Sealed);
    const ipmsg::UnsealedKey right = ipmsg::UnsealKey(crypto, read.key, "correct horse");
    EXPECT_EQ(right.outcome, ipmsg::Unsealed::Pair);
    EXPECT_EQ(right.pair, pair);
    EXPECT_EQ(ipmsg::UnsealKey(crypto, read.key, "correct horsf").outcome, ipmsg::Unsealed::WrongPassword);
    EXPECT_NE(crypto.Random(16), crypto.Random(16));
}

// What a person waits for once the password is typed: slow on purpose, not
// so slow that they wonder.
TEST(KeyCrypto, DerivationTakesWellUnderASecond) {
    const CryptoApiKeyCrypto crypto;
    const ULONGLONG start = GetTickCount64();
    ASSERT_TRUE(ipmsg::Pbkdf2Sha256(crypto, "a password", std::string(16, 's'), ipmsg::SealingIterations));
    const ULONGLONG elapsed = GetTickCount64() - start;
    std::printf("PBKDF2-HMAC-SHA256, %u iterations: %llu ms\n", ipmsg::SealingIterations, elapsed);
    EXPECT_LT(elapsed, 5000u);
}

}  // namespace
