// The unpacked release, as a Windows user gets it: the files in the zip, the
// version resources, the texts' encodings, and a first run from that folder
// on a system whose ANSI code page is not Windows-1251. The folder is given
// in TAVRIX_RELEASE_DIR by the test command, which unpacks the zip there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>

#include "app/core/main_dialog_layout.h"
#include "tests/toolkit/tavrix_test_win.h"

using namespace toolkit;

namespace {

std::wstring ReleaseFolder() {
    wchar_t folder[MAX_PATH] = {};
    GetEnvironmentVariableW(L"TAVRIX_RELEASE_DIR", folder, MAX_PATH);
    return folder;
}

class Release : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = ReleaseFolder();
        ASSERT_FALSE(folder_.empty()) << "TAVRIX_RELEASE_DIR is not set";
    }
    std::wstring In(std::wstring_view name) const { return folder_ + L"\\" + std::wstring(name); }
    std::wstring folder_;
};

std::wstring VersionString(const std::wstring& file, const wchar_t* key) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) return {};
    std::string data(size, '\0');
    if (!GetFileVersionInfoW(file.c_str(), 0, size, data.data())) return {};
    void* value = nullptr;
    UINT length = 0;
    if (std::wstring(key) == L"Translation") {
        if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &value, &length) || length < 4) return {};
        const WORD* pair = static_cast<const WORD*>(value);
        return std::to_wstring(pair[0]) + L"/" + std::to_wstring(pair[1]);
    }
    const std::wstring path = std::wstring(L"\\StringFileInfo\\041904E3\\") + key;
    if (!VerQueryValueW(data.data(), path.c_str(), &value, &length) || length == 0) return {};
    return static_cast<const wchar_t*>(value);
}

// Valid multi-byte UTF-8 (a Cyrillic letter) in a text file.
bool LooksLikeUtf8(const std::string& bytes) {
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const auto next = static_cast<unsigned char>(bytes[i + 1]);
        if ((lead == 0xD0 || lead == 0xD1) && (next & 0xC0) == 0x80) return true;
    }
    return false;
}

// The text after a UTF-8 byte-order mark, or nullopt when the bytes are not
// strictly that.
std::optional<std::wstring> Utf8WithByteOrderMark(const std::string& bytes) {
    constexpr std::string_view Mark = "\xEF\xBB\xBF";
    if (bytes.compare(0, Mark.size(), Mark) != 0) return std::nullopt;
    const char* text = bytes.data() + Mark.size();
    const int length = static_cast<int>(bytes.size() - Mark.size());
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, length, nullptr, 0);
    if (units <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, length, wide.data(), units);
    return wide;
}

void ExpectCrLfLines(const std::string& bytes) {
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n") << "the last line ends in CR LF";
    for (std::size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1)) {
        ASSERT_TRUE(at > 0 && bytes[at - 1] == '\r') << "a bare LF at byte " << at;
    }
}

// The box in which the delivery tool shows a message that came to this PC.
HWND FindArrivedMessage() {
    const std::wstring titleStart = Wide("Сообщение от ");
    for (HWND box : VisibleDialogs([](DWORD) { return true; })) {
        if (WindowText(box).rfind(titleStart, 0) == 0) return box;
    }
    return nullptr;
}

}  // namespace

TEST_F(Release, HoldsExactlyTheFilesAUserNeeds) {
    std::set<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(In(L"*").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do {
        if (std::wstring_view(found.cFileName) != L"." && std::wstring_view(found.cFileName) != L"..") {
            names.insert(found.cFileName);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    const std::set<std::wstring> expected{L"Tavrix.exe", L"Netsend.exe", L"Netrecv.exe", L"Help.txt",
                                          L"List.txt",   L"Smtp.bmp",    L"README.txt",  L"Netsend.ini"};
    EXPECT_EQ(names, expected);
}

TEST_F(Release, ProgramsCarryARussianVersionResource) {
    const std::wstring tavrix = In(L"Tavrix.exe");
    EXPECT_EQ(VersionString(tavrix, L"Translation"), L"1049/1251");
    EXPECT_EQ(VersionString(tavrix, L"ProductName"), L"Tavrix");
    EXPECT_EQ(VersionString(tavrix, L"ProductVersion"), L"2.5");
    EXPECT_EQ(VersionString(tavrix, L"FileDescription"), Wide("Tavrix - отправка служебных сообщений"));
    EXPECT_EQ(VersionString(tavrix, L"OriginalFilename"), L"Tavrix.exe");
    const std::wstring netsend = In(L"Netsend.exe");
    EXPECT_EQ(VersionString(netsend, L"Translation"), L"1049/1251");
    EXPECT_EQ(VersionString(netsend, L"ProductName"), L"Tavrix");
    EXPECT_EQ(VersionString(netsend, L"OriginalFilename"), L"Netsend.exe");
    const std::wstring netrecv = In(L"Netrecv.exe");
    EXPECT_EQ(VersionString(netrecv, L"Translation"), L"1049/1251");
    EXPECT_EQ(VersionString(netrecv, L"ProductName"), L"Tavrix");
    EXPECT_EQ(VersionString(netrecv, L"OriginalFilename"), L"Netrecv.exe");
}

// The help and the readme are read by people, in the editor, on whatever code
// page their system has: UTF-8 with a byte-order mark, which the editor takes
// for what it is everywhere. The sample list is plain ASCII with no mark,
// read alike in every encoding the program takes a list in.
TEST_F(Release, HelpAndReadmeAreUtf8WithAByteOrderMarkTheListIsWindows1251) {
    Sandbox reader;
    for (const wchar_t* name : {L"Help.txt", L"README.txt", L"Netsend.ini"}) {
        SCOPED_TRACE(name);
        const std::string bytes = reader.ReadFileBytes(In(name));
        const std::optional<std::wstring> text = Utf8WithByteOrderMark(bytes);
        ASSERT_TRUE(text.has_value()) << "not UTF-8 with a byte-order mark";
        EXPECT_TRUE(std::any_of(text->begin(), text->end(), [](wchar_t c) { return c >= 0x410 && c <= 0x44F; }))
            << "no Cyrillic letter: converted twice, or from the wrong code page";
        EXPECT_EQ(text->find(L'\xFEFF'), std::wstring::npos) << "a second byte-order mark";
        ExpectCrLfLines(bytes);
    }
    EXPECT_NE(reader.ReadFileBytes(In(L"README.txt")).find("Tavrix.exe"), std::string::npos);
    EXPECT_NE(reader.ReadFileBytes(In(L"Help.txt")).find("List.txt"), std::string::npos);

    const std::string list = reader.ReadFileBytes(In(L"List.txt"));
    ASSERT_FALSE(list.empty());
    EXPECT_NE(static_cast<unsigned char>(list[0]), 0xEFu) << "a byte-order mark in the list";
    EXPECT_FALSE(LooksLikeUtf8(list));
    ExpectCrLfLines(list);
}

// The readme's list of what the zip holds names every file in it, each at
// the head of its own line, so that nobody is asked to make a file they have.
TEST_F(Release, ReadmeListsEveryFileOfTheZip) {
    Sandbox reader;
    const std::optional<std::wstring> readme = Utf8WithByteOrderMark(reader.ReadFileBytes(In(L"README.txt")));
    ASSERT_TRUE(readme.has_value());
    const std::size_t listAt = readme->find(Wide("Что лежит в архиве"));
    ASSERT_NE(listAt, std::wstring::npos);
    const std::wstring list = readme->substr(listAt, readme->find(L"\r\n\r\n", listAt) - listAt);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(In(L"*").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        EXPECT_NE(list.find(L"\r\n  " + name + L" "), std::wstring::npos) << std::string(name.begin(), name.end()) << " is not in the list";
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

TEST_F(Release, RunsFromTheUnpackedFolderWithAWesternCodePage) {
    EXPECT_EQ(GetACP(), 1252u) << "this test is meant for a system whose ANSI code page is not 1251";
    TavrixProcess tavrix(In(L"Tavrix.exe"), L"", folder_);
    // Found by its Cyrillic caption, so the caption came out right.
    ASSERT_NE(tavrix.WaitForMainDialog(), nullptr);
    wchar_t firstLabel[64] = {};
    GetWindowTextW(GetWindow(tavrix.Dialog(), GW_CHILD), firstLabel, 64);
    EXPECT_EQ(std::wstring(firstLabel), Wide("Кому (сетевое имя ПК):"));
    EXPECT_EQ(tavrix.Text(SendGroupButtonId), Wide("&Группе "));

    // A message to this PC arrives here: the shipped Netsend.exe shows it.
    const std::string text = "Проверка связи: всё работает";
    tavrix.SetText1251(RecipientFieldId, "localhost");
    tavrix.SetText1251(MessageFieldId, text);
    tavrix.Click(SendOneButtonId);
    HWND arrived = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (arrived = FindArrivedMessage()) != nullptr; }));
    EXPECT_EQ(ReadMessageBox(arrived).text, Wide(text));
    EXPECT_TRUE(CloseMessageBox(arrived));
    EXPECT_EQ(tavrix.ProcessesStarted(), 1u);
    EXPECT_TRUE(tavrix.MessageBoxes().empty()) << "Tavrix itself reported a failure";

    tavrix.Click(ExitButtonId);
    EXPECT_EQ(tavrix.WaitForExit(), 0u);
}
