// The README's screenshots, taken from the real programs on the screen:
//   readme_screenshots <folder> <port> <address>...
// writes into <folder> (a Unix or a Windows path):
//   tavrix-window.png     the window with the shipped picture, both fields filled
//   received-message.png  a message sent to localhost, shown by Netsend.exe
//   group-report.png      the one report of a group send with a PC switched off:
//                         the group is the addresses given, the receivers
//                         that answer listen on <port>
// Run by scripts/readme-screenshots.sh on a Wine desktop under the Russian
// locale; says on its output what it wrote, and ends with 1 if a shot failed.
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/main_dialog_layout.h"
#include "tests/toolkit/screen_win.h"
#include "tests/toolkit/tavrix_win.h"

using namespace toolkit;

namespace {

constexpr auto Bound = 30s;

bool Fail(const char* what) {
    std::printf("failed: %s\n", what);
    return false;
}

// A sandbox whose work folder holds what the shot needs of the shipped files
// and the real delivery tool.
void Furnish(const Sandbox& sandbox, bool picture) {
    if (picture) {
        CopyFileW((SourceRoot() + L"\\assets\\Smtp.bmp").c_str(), sandbox.InWork(L"Smtp.bmp").c_str(), FALSE);
    }
    CopyFileW((ProgramFolder() + L"\\Netsend.exe").c_str(), sandbox.InWork(L"Netsend.exe").c_str(), FALSE);
}

// Every label and button of MainDialog shows its text, and each field its
// white and the blue of its text, if it holds any.
bool WindowPainted(HWND dialog) {
    const Picture picture = CaptureClient(dialog);
    for (const ControlRow& row : MainDialogControls) {
        HWND control = ControlNamed(dialog, row.name);
        const PixelKinds kinds = CountKinds(picture, InsideOf(control));
        if (row.className != "EDIT") {
            if (kinds.dark < 8) return false;
        } else if (kinds.white * 2 <= kinds.total || (GetWindowTextLengthW(control) > 0 && kinds.blue < 8)) {
            return false;
        }
    }
    return true;
}

// A message box shown by the delivery tool (not by Tavrix) whose caption
// begins so, once its text and its button are painted.
HWND WaitForToolBox(const TavrixProcess& tavrix, const std::wstring& captionStart) {
    HWND found = nullptr;
    WaitUntil([&] {
        for (HWND box : VisibleDialogs([&](DWORD owner) { return owner != tavrix.ProcessId(); })) {
            if (ReadMessageBox(box).title.rfind(captionStart, 0) != 0) continue;
            HWND text = GetDlgItem(box, 0xFFFF), button = GetDlgItem(box, IDOK);
            if (text && button && DarkPixelsIn(text) >= 20 && DarkPixelsIn(button) >= 8) found = box;
        }
        return found != nullptr;
    }, Bound);
    return found;
}

bool Save(const Picture& picture, const std::wstring& target) {
    if (!SavePng(picture, target)) return Fail("the PNG file could not be written");
    std::printf("wrote %s\n", Utf8FromWide(target).c_str());
    return true;
}

// MainDialog open with the recipient's field focused, both fields filled
// (Windows-1251 texts), and all of it painted; null (said why) if not.
HWND FilledWindow(TavrixProcess& tavrix, std::string_view recipient, std::string_view message) {
    HWND dialog = tavrix.WaitForMainDialog();
    if (!dialog) {
        Fail("no window");
        return nullptr;
    }
    WaitUntil([&] { return tavrix.Focus() == tavrix.Control(RecipientFieldId); }, Bound);
    tavrix.SetText1251(RecipientFieldId, recipient);
    tavrix.SetText1251(MessageFieldId, message);
    if (!WaitUntil([&] { return WindowPainted(dialog); }, Bound)) {
        Fail("the window was not painted");
        return nullptr;
    }
    return dialog;
}

bool ShootWindow(const std::wstring& target) {
    Sandbox sandbox;
    Furnish(sandbox, true);
    TavrixProcess tavrix(sandbox);
    HWND dialog = FilledWindow(tavrix, "Бухгалтерия-2", "Всем: собрание в 16:30 в комнате 214.");
    return dialog && Save(CaptureWindow(dialog), target);
}

bool ShootReceivedMessage(const std::wstring& target) {
    Sandbox sandbox;
    Furnish(sandbox, true);
    TavrixProcess tavrix(sandbox);
    HWND dialog = FilledWindow(tavrix, "localhost", "Собрание в 16:30.");
    if (!dialog) return false;
    tavrix.Click(SendOneButtonId);
    HWND box = WaitForToolBox(tavrix, Wide("Сообщение от "));
    if (!box) return Fail("the message did not arrive");
    const bool saved = Save(CaptureWindow(dialog), target);
    CloseMessageBox(box);
    return saved;
}

// `list`: the group's addresses, one a line; `port`: where the receivers
// that answer listen.
bool ShootGroupReport(const std::wstring& target, const std::string& list, const std::string& port) {
    Sandbox sandbox;
    Furnish(sandbox, false);
    sandbox.WriteFileBytes(sandbox.InWork(L"List.txt"), list);
    sandbox.WriteFileBytes(sandbox.InWork(L"Netsend.ini"), "[Netsend]\r\nTransports = ipmsg\r\nIpmsgPort = " + port +
                                                               "\r\nIpmsgTimeoutMs = 1000\r\nIpmsgAttempts = 2\r\n");
    TavrixProcess tavrix(sandbox);
    if (!FilledWindow(tavrix, "", "Таврикс: группе")) return false;
    tavrix.Click(SendGroupButtonId);
    HWND box = WaitForToolBox(tavrix, Wide("Сообщение доставлено не всем"));
    if (!box) return Fail("no report of the group send");
    const std::wstring text = ReadMessageBox(box).text;
    std::printf("the report: %s\n", Utf8FromWide(text).c_str());
    const bool saved = Save(CaptureWholeScreen(), target);
    CloseMessageBox(box);
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::printf("usage: readme_screenshots <folder> <receivers' port> <group address>...\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::wstring folder = Wide(argv[1]);
    while (folder.size() > 1 && (folder.back() == L'/' || folder.back() == L'\\')) folder.pop_back();
    const std::wstring separator = folder[0] == L'/' ? L"/" : L"\\";
    std::string list = argv[3];
    for (int i = 4; i < argc; ++i) list += std::string("\r\n") + argv[i];
    bool ok = ShootWindow(folder + separator + L"tavrix-window.png");
    ok = ShootReceivedMessage(folder + separator + L"received-message.png") && ok;
    ok = ShootGroupReport(folder + separator + L"group-report.png", list, argv[2]) && ok;
    return ok ? 0 : 1;
}
