// Netsend.exe /key, /export-key and /import-key, run as an administrator
// runs them: the fingerprint stays the same from run to run, the public key
// file holds the key that signs, and a pair carried to a "new PC" (this
// user's key container made anew) signs there as the same key.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ipmsg/key_file.h"
#include "tests/toolkit/checks_win.h"
#include "tests/toolkit/files_win.h"
#include "tests/toolkit/processes_win.h"
#include "tests/toolkit/text_win.h"
#include "win/signing_key_win.h"

using namespace toolkit;

namespace {

// The line after "Отпечаток ключа:" in the box.
std::wstring FingerprintIn(const ToolRun& run) {
    if (run.boxes.size() != 1) return L"(" + std::to_wstring(run.boxes.size()) + L" boxes)";
    const std::wstring& text = run.boxes[0].text;
    const std::wstring mark = L"Отпечаток ключа:\r\n";
    const std::size_t at = text.find(mark);
    if (at == std::wstring::npos) return L"(no fingerprint in: " + text + L")";
    const std::size_t start = at + mark.size();
    return text.substr(start, text.find(L"\r\n", start) - start);
}

void ForgetThisUsersKey() {
    HCRYPTPROV gone = 0;
    CryptAcquireContextW(&gone, SigningKeyContainer, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, CRYPT_DELETEKEYSET);
}

class KeyExe : public ::testing::Test {
protected:
    ToolRun Run(const std::wstring& arguments) const { return RunTool(folder_.CommandLine(arguments), folder_.Folder(), 30000); }
    std::wstring In(const wchar_t* name) const { return folder_.Folder() + L"\\" + name; }
    NetsendFolder folder_;
};

TEST_F(KeyExe, PrintsTheSameFingerprintEveryTimeAndWritesTheKeyThatSigns) {
    const ToolRun first = Run(L" /key");
    ASSERT_EQ(first.exitCode, 0u);
    const std::wstring fingerprint = FingerprintIn(first);
    EXPECT_EQ(fingerprint.size(), 39u) << Utf8FromWide(fingerprint);  // eight groups of four
    EXPECT_EQ(first.boxes[0].title, L"Ключ подписи Netsend");
    EXPECT_TRUE(Contains(Unbroken(first.boxes[0].text), L"TrustedSenders = <отпечаток> (имя отправителя)"));

    const ToolRun again = Run(L" /key=admin.txt");  // another process: the key was kept
    EXPECT_EQ(FingerprintIn(again), fingerprint);

    for (const wchar_t* file : {L"Netsend-key.txt", L"admin.txt"}) {
        const std::optional<std::string> key = ipmsg::ReadKeyFile(ReadFileBytes(In(file)));
        ASSERT_TRUE(key) << Utf8FromWide(file);
        DWORD error = 0;
        EXPECT_EQ(*key, SigningKey::Open(SigningKeyContainer, error)->PublicKey());
        EXPECT_EQ(SignatureCheck().FingerprintOf(*key), std::u16string(fingerprint.begin(), fingerprint.end()));
    }
    EXPECT_TRUE(Contains(WideFromUtf8(ReadFileBytes(In(L"Netsend-key.txt"))), fingerprint));
}

TEST_F(KeyExe, APairCarriedToAnotherPcSignsThereAsTheSameKey) {
    const std::wstring fingerprint = FingerprintIn(Run(L" /key"));
    const ToolRun exported = Run(L" /export-key=pair.txt");
    ASSERT_EQ(exported.exitCode, 0u);
    EXPECT_EQ(FingerprintIn(exported), fingerprint);
    EXPECT_EQ(Run(L" /export-key=pair.txt").exitCode, 7u) << "a pair never lands over a file";

    ForgetThisUsersKey();  // the other administrator's PC, which has a key of its own
    const std::wstring own = FingerprintIn(Run(L" /key"));
    EXPECT_NE(own, fingerprint);
    const ToolRun imported = Run(L" /import-key=pair.txt");
    ASSERT_EQ(imported.exitCode, 0u);
    EXPECT_EQ(FingerprintIn(imported), fingerprint);
    EXPECT_EQ(FingerprintIn(Run(L" /key")), fingerprint);
}

// Rotation: a new key replaces the old one and is written for the receivers.
TEST_F(KeyExe, ANewKeyReplacesTheOldOneAndIsWrittenForTheReceivers) {
    const std::wstring old = FingerprintIn(Run(L" /key"));
    const ToolRun renewed = Run(L" /new-key=new.txt");
    ASSERT_EQ(renewed.exitCode, 0u);
    const std::wstring fresh = FingerprintIn(renewed);
    EXPECT_NE(fresh, old);
    EXPECT_EQ(FingerprintIn(Run(L" /key")), fresh);
    const std::optional<std::string> key = ipmsg::ReadKeyFile(ReadFileBytes(In(L"new.txt")));
    ASSERT_TRUE(key);
    EXPECT_EQ(SignatureCheck().FingerprintOf(*key), std::u16string(fresh.begin(), fresh.end()));
}

TEST_F(KeyExe, RefusesToImportWhatIsNoPair) {
    ASSERT_EQ(Run(L" /key=public.txt").exitCode, 0u);
    const std::wstring fingerprint = FingerprintIn(Run(L" /key"));
    WriteFileBytes(In(L"garbage.txt"), "; nothing\r\nnot base64\r\n");
    for (const wchar_t* file : {L"public.txt", L"garbage.txt", L"missing.txt"}) {
        const ToolRun run = Run(std::wstring(L" /import-key=") + file);
        EXPECT_EQ(run.exitCode, 7u) << Utf8FromWide(file);
        ASSERT_EQ(run.boxes.size(), 1u);
        EXPECT_TRUE(Contains(run.boxes[0].text, L"для сценариев: код завершения 7"));
    }
    EXPECT_EQ(FingerprintIn(Run(L" /key")), fingerprint) << "the key stays as it was";
}

}  // namespace
