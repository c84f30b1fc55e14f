// The signing key under the platform's CryptoAPI: made once and kept, its
// signatures PKCS#1 v1.5 over SHA-256 in the byte order the signed form
// carries, checked against the bytes they cover and no others.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "ipmsg/signature.h"
#include "win/signing_key_win.h"

using namespace std::string_literals;

namespace {

// Works on real CryptoAPI key containers, reached by name: a key opened under one of these names
// signs a short text, and a SignatureCheck tests the result from the public key bytes alone. The
// fixture empties both names around each test, so Open makes a new pair there unless the test has
// imported one first. Import is asked only whether it succeeded; the key itself comes from opening
// the same name afterwards.
const wchar_t FirstContainer[] = L"Netsend.SigningKey.Test.1";
const wchar_t SecondContainer[] = L"Netsend.SigningKey.Test.2";

// Reads two digits at a time, so "ba78" becomes the bytes 0xBA and 0x78; an odd last digit is
// dropped. std::stoi throws on a pair that holds no number, and for the constants below that would
// happen during static initialisation, before a test could report it.
std::string FromHex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    }
    return bytes;
}

// A key pair made by OpenSSL (genrsa 2048, written as PVK, its algorithm
// set to CALG_RSA_SIGN) and OpenSSL's signature of "abc" under it
// (dgst -sha256 -sign), most significant byte first; the fingerprint is
// the first 16 bytes of Python's hashlib.sha256 of its PUBLICKEYBLOB.
const std::string OpensslPair = FromHex(
    "07020000002400005253413200080000010001004b3a447ca3631e4a219c1ea84cb39f4e7180b87d4568d71afaf7ca8e"
    "0a0164bc7cb5236d1d54e6146da47b413397fbf158cc867251a75442aeca898769612ab896fc312a51810b57cd795710"
    "acab3f44c4b5c6583f6940d8e7f260cc4dbcb8af58c34fed0655fbbfdac81410140d9c8aa6b3de576e6a5039d057cc98"
    "861a4738ebd8d5a9b88f46096692b2d463d4738dfe44902be7443ca3e7dc01717b9bd7fde4ab92fe54e1769edc3a5463"
    "1f47c52fae2aeca5c45393930717b4c0de0e0e5bc3e034cf73646e0f2e62e2bdca71e0a7091e4ecf6a749f7f22c730b0"
    "a93fa2f3805440026a636666e09bb620a8788b07da97971ce9ba743ad3c0f7e3854a96835b7f0726a6fff4205576957d"
    "766c7eba4ac260a6f1093081c61159983fd74d605d656a7edac74c5bbe98b28f88aa68ba771087ace071125b2fc34002"
    "077db1e251d16d2b9a67499dbc4d609457af28ad3bb866d79bdad1430659fe5732e54ab8617220501310c7d795a3c533"
    "dad8720058e574ff200016cf40cd24c5053cafb8d1934c69b6a7685a7afd41fa7cff1b0ad56b7ee272a71d827dbac7b8"
    "81bb0ccb5eae4a30dba92683228e2983765d3ce19db53bf7e35f4d832dbe93ad64826ec420dfddc8c3c9c490c8e95a69"
    "adf76322554cdc14f0eda2a89b52d8eca75855602139abbfec0bc155d9884e98c219cc9d65fa8a44282592e0ccf71f3c"
    "662c66b6d30d300fa0d6a30515c526f55ab4dd792cc06c7535fcc269e6697fbcce20ef8a8dd60f9cbc5c1e05a00bbcd8"
    "7a38234a3d431fdf4c4995095460698c40f0a5179e69a9e1ac048f1175d11fd6fd93803ef54e102185eb4e6ff11519f7"
    "32fd7b9f354591a207c03e5c9b5fe5afd9854507953d9c6439ecc0d7324e42674a187a9ed1f06ce79c5db52274f2407e"
    "3b7749cc92d56d289b408f142ea6ec406557f7982aee95de09f7526b0ff0155ee2893081dd65b4ab9c14340503d516ce"
    "dcb510b88ddb59d1099803b37003d85aa23f7a6b032f4e7e7dbc55a8fc313c2f323758dbd719775489ad33362d33ea10"
    "26de822506f67be1b453aca20fdf9d59197d2b796be8c5c058635e5c3fa8cf2e02768a07cb6690163ac7c0c9a653321d"
    "21baf460a463eb6508a07c3ebdfb625d2a7b9064cf289ac6b13672e7ebb8cb931df41bfd61357425d22e66362fdab320"
    "8ed51577251439137d52e4f384ba9dab11eac856a2cb86e005e752035a606a42c2a67f69021a9afc9ffbc7edd4ad7edd"
    "0a5dce91418c826a365a008a9e67010b6d70e489e514eb2c2b3b04b35e8cad87f5bb02c6e70f288ba368a10e208b28cb"
    "a112e6d3848962ae822a5f41a257416bd901589861d59ba8f5b1a64b7c449247a51b8757c8972a97547e0a651f2c6ab0"
    "44e7fcc5e1b244d86b38753fbfe9cc6df3001858b6c435d73d927129a13013879061f510cc5b9d2734e140241704ba23"
    "8030d21c5978a204903d015616a850d9b07181a64142d86ddd3614f6a3cb9da90f13bc767f8dd665ef1bdafeeeff8266"
    "80f935f2ac38d236fcd3fbd208655d457633997918d89f192f2c313ba2d088683c833bd3fb65eae282bccadc227767ef"
    "a8363bc49825bd63dc9b5fd265acc2092039140d");
// 256 bytes, the length of a 2,048-bit modulus. PKCS#1 v1.5 signatures have no random part, so the
// same key and text give the same bytes and a test may compare for equality.
const std::string OpensslSignatureOfAbc = FromHex(
    "5efa77a080725d5867882aeec55a80e02a6a8b2b3b742620d171606291aa15e51447d2604ae934106292e226f9fff6db"
    "e7bfd59d41a66699e6063b094155bc8c9e0a3792d35c4797289f3a08305f5c551af8fe435a509e652ca8197c8e0ca37b"
    "de71ccde2c2db13b81036ef31354be7b0c33f7d289e0a7d03808f66341fc8d613cfe099f79b2e98e1a62c941abeb04fe"
    "96f01e0b98bd823146fc7b78c475f3cae8d7818ce62130d963f3e8bf12402e65c28f87662a40d3926a9ae3f548c972a4"
    "cb1a67d20f9e8c178b0c28c488c143fc69ae5bbf0a71579fcb6a8960559eb99a719c070fedec3cbfa488e2507f8259c0"
    "d7e9060d6932825e90465b2f6224e417");
// Compared as text, so spaces and capitals count: eight groups of four digits make the 16 bytes.
constexpr char16_t OpensslFingerprint[] = u"31FA 7314 CA91 B796 9E69 92E9 94FE 5C34";

// The result is ignored because a container that does not exist makes the call fail, and its
// absence is what is wanted. With CRYPT_DELETEKEYSET the handle is not usable afterwards, so there
// is nothing to release.
void DeleteContainer(const wchar_t* container) {
    HCRYPTPROV gone = 0;
    CryptAcquireContextW(&gone, container, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, CRYPT_DELETEKEYSET);
}

class SigningKeyTest : public ::testing::Test {
protected:
    // Containers outlive the process, so a run that was cut short can leave a key behind; without
    // this the next run would open that old key instead of making one.
    void SetUp() override { TearDown(); }
    void TearDown() override {
        DeleteContainer(FirstContainer);
        DeleteContainer(SecondContainer);
    }

    static SigningKey Opened(const wchar_t* container) {
        DWORD error = 0;
        std::optional<SigningKey> key = SigningKey::Open(container, error);
        EXPECT_TRUE(key) << "error " << error;
        return std::move(*key);
    }

    SignatureCheck check_;
};

TEST_F(SigningKeyTest, IsMadeOnFirstUseAndKeptAfterwards) {
    SigningKey made = Opened(FirstContainer);
    ASSERT_TRUE(ipmsg::IsPublicKey(made.PublicKey()));
    // A failed Sign becomes an empty signature, which Verify is expected to refuse, so the failure
    // shows in the check below.
    const std::string signature = made.Sign("covered").value_or("");
    SigningKey reopened = Opened(FirstContainer);
    EXPECT_EQ(reopened.PublicKey(), made.PublicKey());
    EXPECT_TRUE(check_.Verify(reopened.PublicKey(), "covered", signature));
    EXPECT_NE(Opened(SecondContainer).PublicKey(), made.PublicKey());
}

TEST_F(SigningKeyTest, SignsAsPkcs1DoesOverSha256InItsByteOrder) {
    DWORD error = 0;
    ASSERT_TRUE(SigningKey::Import(FirstContainer, OpensslPair, error)) << "error " << error;
    SigningKey key = Opened(FirstContainer);
    EXPECT_EQ(check_.FingerprintOf(key.PublicKey()), OpensslFingerprint);
    // CryptoAPI itself gives signatures least significant byte first, so equality holds only if
    // Sign turns the bytes round. A failed Sign is an empty optional and compares unequal.
    EXPECT_EQ(key.Sign("abc"), OpensslSignatureOfAbc);
    EXPECT_TRUE(check_.Verify(key.PublicKey(), "abc", OpensslSignatureOfAbc));
    EXPECT_EQ(check_.Sha256("abc"), FromHex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST_F(SigningKeyTest, AcceptsASignatureOnlyForItsBytesAndItsKey) {
    SigningKey key = Opened(FirstContainer);
    const std::string covered = "Tavrix signed message 1\n4:4242\n";
    const std::string signature = key.Sign(covered).value_or("");
    // Must stop the test here if it fails: the change at index 100 and substr(1) below need a
    // signature of full length.
    ASSERT_EQ(signature.size(), ipmsg::SignatureBytes);
    std::string flipped = signature;
    flipped[100] ^= 1;
    // Bytes 12 and 13 of a PUBLICKEYBLOB are the low half of the bit length, least significant
    // first: 00 08 is 2,048, and 00 04 makes it 1,024. The modulus bytes stay as they were, so the
    // header no longer agrees with them.
    std::string wrongShape = key.PublicKey();
    wrongShape[12] = 0;  // 0x400: 1,024 bits
    wrongShape[13] = 4;
    // Each refused row differs from the first in one field only, so the first row's success shows
    // that the change is what Verify refuses.
    const struct {
        const char* name;
        std::string publicKey, covered, signature;
        bool valid;
    } rows[] = {
        {"as signed", key.PublicKey(), covered, signature, true},
        {"one byte of the text", key.PublicKey(), "Tavrix signed message 1\n4:4243\n", signature, false},
        {"one bit of the signature", key.PublicKey(), covered, flipped, false},
        {"the signature truncated", key.PublicKey(), covered, signature.substr(1), false},
        {"another key", Opened(SecondContainer).PublicKey(), covered, signature, false},
        {"a key out of shape", wrongShape, covered, signature, false},
        {"no signature", key.PublicKey(), covered, "", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(check_.Verify(row.publicKey, row.covered, row.signature), row.valid) << row.name;
}

TEST_F(SigningKeyTest, AnExportedPairSignsAsTheSameKeyElsewhere) {
    SigningKey first = Opened(FirstContainer);
    DWORD error = 0;
    // CryptoAPI gives out a private key only if the pair was made exportable, so this also holds
    // Open to making it so.
    const std::optional<std::string> pair = first.Export(error);
    ASSERT_TRUE(pair) << "error " << error;
    ASSERT_TRUE(SigningKey::Import(SecondContainer, *pair, error)) << "error " << error;
    SigningKey second = Opened(SecondContainer);
    EXPECT_EQ(second.PublicKey(), first.PublicKey());
    // Equal public keys alone would not show that the private half came across; a signature by the
    // second container that verifies under the first one's key does.
    EXPECT_TRUE(check_.Verify(first.PublicKey(), "x", second.Sign("x").value_or("")));
    EXPECT_FALSE(SigningKey::Import(SecondContainer, first.PublicKey(), error));  // a public key is no pair
}

}  // namespace
