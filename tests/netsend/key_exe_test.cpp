// Netsend.exe /key, /export-key and /import-key, run as an administrator
// runs them: the fingerprint stays the same from run to run, the public key
// file holds the key that signs, and a pair carried to a "new PC" (this
// user's key container made anew) under a password signs there as the same
// key. The password dialog is driven as a person drives it: keys typed into
// its fields, OK clicked through the button.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "ipmsg/base64.h"
#include "ipmsg/key_file.h"
#include "ipmsg/sealed_key_file.h"
#include "tests/toolkit/checks_win.h"
#include "tests/toolkit/files_win.h"
#include "tests/toolkit/keys_win.h"
#include "tests/toolkit/processes_win.h"
#include "tests/toolkit/screen_win.h"
#include "tests/toolkit/text_win.h"
#include "tests/toolkit/wait_win.h"
#include "tests/toolkit/windows_win.h"
#include "win/key_crypto_win.h"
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

constexpr wchar_t DialogTitle[] = L"Пароль ключа подписи Netsend";
constexpr int PasswordField = 100, RepeatField = 101, StatusLine = 102;

// What the person does at the dialog: each try types its texts into the
// fields in turn and presses OK; `cancel` presses Cancel after the tries.
struct AtTheDialog {
    std::vector<std::vector<std::wstring>> tries = {};
    bool cancel = false;
    std::wstring screenshot = {};  // a path: the dialog captured before the last try's OK
};

struct DialogRun {
    ToolRun run;  // the exit code and the boxes after the dialog
    bool dialogShown = false;
    std::wstring prompt;
    std::vector<std::wstring> statuses;  // the dialog's last line after each try it kept
};

// Typed on the display, key by key, whatever the keyboard layout has: the
// platform's own input cannot produce a Cyrillic letter that the layout
// does not map.
// What the field holds then.
std::wstring TypeInto(HWND dialog, int field, const std::wstring& text) {
    const HWND edit = GetDlgItem(dialog, field);
    if (edit == nullptr || !SetWindowTextBounded(edit, L"")) return L"(no field)";
    SetForegroundWindow(dialog);
    PostMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(edit), TRUE);
    // xdotool's first key after it maps a keysym of its own is lost: the
    // first is one that does nothing in a field.
    std::string keys = "End ";
    for (const wchar_t c : text) {
        char name[8];
        std::snprintf(name, sizeof name, "U%04X ", static_cast<unsigned>(c));
        keys += name;
    }
    if (!WaitUntil([&] { return GetForegroundWindow() == dialog; }, 5s)) return L"(not in front)";
    if (!TypeOnDisplay(keys)) return L"(xdotool failed)";
    WaitUntil([&] { return WindowText(edit) == text; }, 10s);
    return WindowText(edit);
}

void Click(HWND dialog, int button) {
    const UniqueHandle click = SendClickFromThread(GetDlgItem(dialog, button));
    WaitForSingleObject(click.get(), 30000);
}

DialogRun RunThroughDialog(const std::wstring& commandLine, const std::wstring& folder, const AtTheDialog& person) {
    DialogRun result;
    StartedProcess tool = StartProcess(commandLine, {.folder = folder});
    result.run.started = tool.started;
    if (!tool.started) return result;
    HWND dialog = nullptr;
    const auto up = [&] {
        const auto found = VisibleDialogs(tool.processId, nullptr, DialogTitle);
        dialog = found.empty() ? nullptr : found.front();
        return dialog != nullptr || WaitForSingleObject(tool.process.get(), 0) == WAIT_OBJECT_0;
    };
    WaitUntil(up, 20s);
    result.dialogShown = dialog != nullptr;
    if (dialog != nullptr) {
        result.prompt = WindowText(GetDlgItem(dialog, 0xFFFF));
        for (std::size_t t = 0; t < person.tries.size(); ++t) {
            const auto& texts = person.tries[t];
            for (std::size_t i = 0; i < texts.size(); ++i) {
                EXPECT_EQ(TypeInto(dialog, i == 0 ? PasswordField : RepeatField, texts[i]), texts[i]) << "try " << t;
            }
            if (t + 1 == person.tries.size() && !person.screenshot.empty()) {
                EXPECT_TRUE(SavePng(CaptureWindow(dialog), person.screenshot));
            }
            Click(dialog, IDOK);
            if (IsWindow(dialog) && IsWindowVisible(dialog)) result.statuses.push_back(WindowText(GetDlgItem(dialog, StatusLine)));
        }
        if (person.cancel) Click(dialog, IDCANCEL);
    }
    const auto over = [&] {
        for (HWND box : VisibleDialogs(tool.processId, dialog)) {
            const MessageBoxContent content = ReadMessageBox(box);
            result.run.boxes.push_back({content.title, content.text, 0, box});
            CloseMessageBox(box);
        }
        return WaitForSingleObject(tool.process.get(), 0) == WAIT_OBJECT_0;
    };
    result.run.timedOut = !WaitUntil(over, 60s, 20ms);
    if (result.run.timedOut) TerminateProcess(tool.process.get(), 99);
    WaitForSingleObject(tool.process.get(), 10000);
    GetExitCodeProcess(tool.process.get(), &result.run.exitCode);
    return result;
}

class KeyExe : public ::testing::Test {
protected:
    ToolRun Run(const std::wstring& arguments) const { return RunTool(folder_.CommandLine(arguments), folder_.Folder(), 30000); }
    DialogRun Run(const std::wstring& arguments, const AtTheDialog& person) const {
        return RunThroughDialog(folder_.CommandLine(arguments), folder_.Folder(), person);
    }
    std::wstring In(const wchar_t* name) const { return folder_.Folder() + L"\\" + name; }
    NetsendFolder folder_;
};

const std::wstring Password = L"пароль2027";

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

TEST_F(KeyExe, APairCarriedToAnotherPcUnderAPasswordSignsThereAsTheSameKey) {
    const std::wstring fingerprint = FingerprintIn(Run(L" /key"));
    const DialogRun exported = Run(L" /export-key=pair.txt",
                                   {.tries = {{L"short1", L"short1"}, {Password, Password + L"!"}, {Password, Password}},
                                    .screenshot = L"key-password-dialog.png"});
    ASSERT_TRUE(exported.dialogShown);
    EXPECT_TRUE(Contains(exported.prompt, L"pair.txt")) << Utf8FromWide(exported.prompt);
    EXPECT_EQ(exported.statuses, (std::vector<std::wstring>{L"Пароль короче 8 знаков.",
                                                             L"Пароли не совпадают: введите его дважды одинаково."}));
    ASSERT_EQ(exported.run.exitCode, 0u);
    EXPECT_EQ(FingerprintIn(exported.run), fingerprint);
    const std::string file = ReadFileBytes(In(L"pair.txt"));
    EXPECT_TRUE(Contains(WideFromUtf8(file), L"ЗАЩИЩЁН ПАРОЛЕМ")) << file;
    EXPECT_TRUE(Contains(WideFromUtf8(file), L"\r\nVersion: 1\r\n")) << file;
    EXPECT_FALSE(ipmsg::ReadKeyFile(file)) << "no key in the clear";
    EXPECT_EQ(Run(L" /export-key=pair.txt").exitCode, 7u) << "a pair never lands over a file";

    ForgetThisUsersKey();  // the other administrator's PC, which has a key of its own
    const std::wstring own = FingerprintIn(Run(L" /key"));
    EXPECT_NE(own, fingerprint);
    const DialogRun wrong = Run(L" /import-key=pair.txt", {.tries = {{L"пароль2028"}}});
    EXPECT_EQ(wrong.run.exitCode, 8u);
    ASSERT_EQ(wrong.run.boxes.size(), 1u);
    EXPECT_TRUE(Contains(wrong.run.boxes[0].text, L"пароль не тот")) << Utf8FromWide(wrong.run.boxes[0].text);
    EXPECT_EQ(FingerprintIn(Run(L" /key")), own);
    const DialogRun cancelled = Run(L" /import-key=pair.txt", {.tries = {{L"1234"}}, .cancel = true});
    EXPECT_EQ(cancelled.run.exitCode, 10u);
    EXPECT_EQ(cancelled.statuses, (std::vector<std::wstring>{L"Пароль короче 8 знаков."}));
    EXPECT_TRUE(cancelled.run.boxes.empty());
    EXPECT_EQ(FingerprintIn(Run(L" /key")), own);

    const DialogRun imported =
        Run(L" /import-key=pair.txt", {.tries = {{Password}}, .screenshot = L"key-password-import-dialog.png"});
    ASSERT_EQ(imported.run.exitCode, 0u);
    EXPECT_EQ(FingerprintIn(imported.run), fingerprint);
    EXPECT_EQ(FingerprintIn(Run(L" /key")), fingerprint);
}

TEST_F(KeyExe, CancelledExportWritesNothing) {
    const DialogRun cancelled = Run(L" /export-key=pair.txt", {.cancel = true});
    EXPECT_TRUE(cancelled.dialogShown);
    EXPECT_EQ(cancelled.run.exitCode, 10u);
    EXPECT_TRUE(cancelled.run.boxes.empty());
    EXPECT_EQ(GetFileAttributesW(In(L"pair.txt").c_str()), INVALID_FILE_ATTRIBUTES);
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

// Each told apart before a password is asked; this user's key stays.
TEST_F(KeyExe, RefusesToImportWhatIsNoSealedPair) {
    ASSERT_EQ(Run(L" /key=public.txt").exitCode, 0u);
    const std::wstring fingerprint = FingerprintIn(Run(L" /key"));
    DWORD error = 0;
    const std::string pair = *SigningKey::Open(SigningKeyContainer, error)->Export(error);
    WriteFileBytes(In(L"garbage.txt"), "; nothing\r\nnot base64\r\n");
    WriteFileBytes(In(L"clear.txt"), ipmsg::KeyFileText("the first form", pair));
    const CryptoApiKeyCrypto crypto;
    std::string sealed = ipmsg::SealedKeyFileText("comment", *ipmsg::SealKey(crypto, pair, "пароль2027", 100000));
    const std::size_t key = sealed.find("Key: ") + 5 + 200;
    sealed[key] = sealed[key] == 'A' ? 'B' : 'A';
    WriteFileBytes(In(L"damaged.txt"), sealed);
    const struct {
        const wchar_t* file;
        DWORD exitCode;
        const wchar_t* says;
    } cases[] = {
        {L"public.txt", 9, L"нет ключа подписи"},
        {L"garbage.txt", 9, L"нет ключа подписи"},
        {L"clear.txt", 9, L"файл прежнего вида, без пароля"},
        {L"damaged.txt", 9, L"файл повреждён"},
        {L"missing.txt", 7, L"не прочитан"},
    };
    for (const auto& c : cases) {
        const ToolRun run = Run(std::wstring(L" /import-key=") + c.file);
        EXPECT_EQ(run.exitCode, c.exitCode) << Utf8FromWide(c.file);
        ASSERT_EQ(run.boxes.size(), 1u) << Utf8FromWide(c.file) << ": no password dialog, only the box";
        EXPECT_EQ(run.boxes[0].title, L"Ключ подписи Netsend");
        EXPECT_TRUE(Contains(run.boxes[0].text, c.says)) << Utf8FromWide(run.boxes[0].text);
        EXPECT_TRUE(Contains(run.boxes[0].text, L"для сценариев: код завершения " + std::to_wstring(c.exitCode)));
    }
    EXPECT_EQ(FingerprintIn(Run(L" /key")), fingerprint) << "the key stays as it was";
}

}  // namespace
