/*
 * Asks for a password in a modal dialog whose template is built in memory. AskPassword counts the
 * controls needed, has DialogForm write the header and each control as words, and passes an Asking
 * on its own stack to the dialog; Procedure keeps that pointer on the window and Handle sends OK
 * to Confirm. Confirm either stores the password in the Asking and ends the dialog, or says in the
 * status line what is wrong and leaves it open. When the dialog cannot be made, the answer stays
 * NoDialog.
 */
#include "netsend/password_dialog_win.h"

#include <windows.h>

#include <vector>

#include "ipmsg/sealed_key_file.h"
#include "netsend/ui_library_win.h"
#include "win/callback_barrier_win.h"
#include "win/text_codec_win.h"

namespace netsend {

namespace {

constexpr int MaxPasswordLength = 256;
constexpr int PromptId = 0xFFFF;  // a box's text's id, which whatever reads boxes from outside reads

enum class ControlClass : WORD { Button = 0x0080, Edit = 0x0081, Static = 0x0082 };

struct Control {
    ControlClass kind;
    int id;
    const char16_t* text;  // null: set at WM_INITDIALOG
    DWORD style;
    short x, y, cx, cy;  // dialog units
    bool repeatRow;      // only when the password is asked twice
};

constexpr DWORD Label = SS_LEFT | SS_NOPREFIX;
constexpr DWORD Field = ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
constexpr short RowHeight = 16;
constexpr short RepeatRowTop = 38 + RowHeight;

// The prompt has to come first: an id of -1 becomes 0xFFFF in the template's WORD, the same as
// PromptId, and a search by id stops at the first match. The positions are those of the form with
// the repeat row.
constexpr Control Controls[] = {
    {ControlClass::Static, PromptId, nullptr, Label, 7, 7, 220, 26, false},
    {ControlClass::Static, -1, u"Пароль:", Label, 7, 40, 60, 8, false},
    {ControlClass::Edit, PasswordField, u"", Field, 70, 38, 157, 12, false},
    {ControlClass::Static, -1, u"Ещё раз:", Label, 7, RepeatRowTop + 2, 60, 8, true},
    {ControlClass::Edit, RepeatField, u"", Field, 70, RepeatRowTop, 157, 12, true},
    {ControlClass::Static, PasswordStatus, nullptr, Label, 7, 56 + RowHeight, 220, 10, false},
    {ControlClass::Button, IDOK, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 120, 72 + RowHeight, 50, 14, false},
    {ControlClass::Button, IDCANCEL, u"Отмена", BS_PUSHBUTTON | WS_TABSTOP, 177, 72 + RowHeight, 50, 14, false},
};
constexpr short FormWidth = 234;
constexpr short FormHeight = 93 + RowHeight;

// The dialog's state, kept on its window from WM_INITDIALOG on.
struct Asking {
    PasswordAsk ask;
    std::u16string prompt;
    std::u16string password;
};

class DialogForm {
public:
    const DLGTEMPLATE* Template() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

    // Writes a DLGTEMPLATE with no menu and the default class, then the title and, because the
    // style has DS_SETFONT, the font's points and face. `items` must equal the number of Item
    // calls that follow, as the dialog manager reads that many.
    void Head(DWORD style, short cx, short cy, WORD points, std::wstring_view face, WORD items) {
        Dword(style);
        Dword(0);
        words_.push_back(items);
        words_.insert(words_.end(), {0, 0, static_cast<WORD>(cx), static_cast<WORD>(cy), 0, 0});
        Text(WideFromUtf16(PasswordTitle));
        words_.push_back(points);
        Text(face);
    }
    void Item(const Control& control, short dy) {
        if (words_.size() % 2 != 0) words_.push_back(0);  // DLGITEMTEMPLATE starts on a DWORD
        Dword(WS_CHILD | WS_VISIBLE | control.style);
        Dword(0);
        // 0xFFFF says that a class atom follows and not a class name; the 0 after the text means
        // no creation data.
        words_.insert(words_.end(), {static_cast<WORD>(control.x), static_cast<WORD>(control.y + dy),
                                     static_cast<WORD>(control.cx), static_cast<WORD>(control.cy),
                                     static_cast<WORD>(control.id), 0xFFFF, static_cast<WORD>(control.kind)});
        Text(control.text == nullptr ? std::wstring() : WideFromUtf16(control.text));
        words_.push_back(0);
    }

private:
    void Dword(DWORD value) {
        words_.push_back(LOWORD(value));
        words_.push_back(HIWORD(value));
    }
    void Text(std::wstring_view text) {
        words_.insert(words_.end(), text.begin(), text.end());
        words_.push_back(0);
    }
    std::vector<WORD> words_;
};

std::wstring FieldText(HWND dialog, int id) {
    // Room for MaxPasswordLength characters and the terminator, which the count passed includes.
    // The array is wiped here; the returned copy is the caller's to wipe.
    wchar_t text[MaxPasswordLength + 2] = {};
    const UINT length = Ui().itemText(dialog, id, text, MaxPasswordLength + 1);
    std::wstring value(text, length);
    SecureZeroMemory(text, sizeof text);
    return value;
}

void Refuse(HWND dialog, std::u16string_view why, int field) {
    const UiCalls& ui = Ui();
    ui.setItemText(dialog, PasswordStatus, WideFromUtf16(why).c_str());
    // The repeat is typed anew after either refusal; then the field at fault gets the focus with
    // its text selected, so that typing replaces it.
    ui.setItemText(dialog, RepeatField, L"");
    const HWND edit = ui.item(dialog, field);
    ui.focus(edit);
    ui.send(edit, EM_SETSEL, 0, -1);
}

// OK: the password kept and the dialog ended, or told why not.
void Confirm(HWND dialog, Asking& asking) {
    std::wstring password = FieldText(dialog, PasswordField);
    // Asked once, the password stands in for its own repeat and the comparison below cannot fail.
    std::wstring repeat = asking.ask == PasswordAsk::ForExport ? FieldText(dialog, RepeatField) : password;
    if (password.size() < ipmsg::MinPasswordLength) {
        Refuse(dialog, PasswordTooShortText(), PasswordField);
    } else if (password != repeat) {
        Refuse(dialog, PasswordsDifferText, RepeatField);
    } else {
        asking.password = Utf16FromWide(password);
        Ui().endDialog(dialog, IDOK);
    }
    // Reached after a refusal as well as a success, so that the contents of these two strings do
    // not outlive the click.
    SecureZeroMemory(password.data(), password.size() * sizeof(wchar_t));
    SecureZeroMemory(repeat.data(), repeat.size() * sizeof(wchar_t));
}

INT_PTR Handle(HWND dialog, Asking& asking, UINT message, WPARAM wParam) {
    const UiCalls& ui = Ui();
    // Enter and Escape arrive as IDOK and IDCANCEL with a high word of 0, which is BN_CLICKED, so
    // they pass as the buttons do; an edit field's notifications do not.
    if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
    switch (LOWORD(wParam)) {
        case IDOK: Confirm(dialog, asking); return TRUE;
        case IDCANCEL: ui.endDialog(dialog, IDCANCEL); return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    const UiCalls& ui = Ui();
    if (message == WM_INITDIALOG) {
        ui.setWindowLongPtr(dialog, GWLP_USERDATA, lParam);
        const Asking& asking = *reinterpret_cast<const Asking*>(lParam);
        ui.setItemText(dialog, PromptId, WideFromUtf16(asking.prompt).c_str());
        ui.setItemText(dialog, PasswordStatus, WideFromUtf16(PasswordRule(asking.ask)).c_str());
        for (const int field : {PasswordField, RepeatField}) {
            const HWND edit = ui.item(dialog, field);
            // Keeps the field to what FieldText can read. When the password is asked once there is
            // no RepeatField, hence the null check.
            if (edit != nullptr) ui.send(edit, EM_LIMITTEXT, MaxPasswordLength, 0);
        }
        ui.foreground(dialog);
        return TRUE;  // the focus to the first field
    }
    Asking* const asking = reinterpret_cast<Asking*>(ui.windowLongPtr(dialog, GWLP_USERDATA));
    // Some messages, such as WM_SETFONT, come before WM_INITDIALOG, when no Asking is set yet.
    if (asking == nullptr) return FALSE;
    // An exception must not unwind through user32, which calls this procedure, so it ends here as
    // a message not handled.
    return RunBehindBarrier([&] { return Handle(dialog, *asking, message, wParam); },
                            [](CaughtFailure) noexcept { return static_cast<INT_PTR>(FALSE); });
}

// The points of the font message boxes are drawn in, which the dialog
// takes so that it looks as Netsend's boxes do.
WORD MessageFontPoints(const LOGFONTW& font) {
    const UiCalls& ui = Ui();
    const HDC screen = ui.getDc(nullptr);
    const int dpi = screen == nullptr ? 96 : ui.deviceCaps(screen, LOGPIXELSY);
    if (screen != nullptr) ui.releaseDc(nullptr, screen);
    // From pixels to points: a height of -12 at 96 dpi gives 12 * 72 / 96 = 9. A result outside 6
    // to 24 is replaced by 9.
    const int height = font.lfHeight < 0 ? -font.lfHeight : font.lfHeight;
    const int points = MulDiv(height, 72, dpi > 0 ? dpi : 96);
    return static_cast<WORD>(points >= 6 && points <= 24 ? points : 9);
}

}  // namespace

PasswordEntry AskPassword(PasswordAsk ask, std::u16string_view file) {
    const UiCalls& ui = Ui();
    if (!ui.Complete()) return {};
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (!ui.parameters(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return {};
    const bool twice = ask == PasswordAsk::ForExport;
    WORD items = 0;
    for (const Control& control : Controls) items += twice || !control.repeatRow ? 1 : 0;
    DialogForm form;
    form.Head(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER, FormWidth,
              twice ? FormHeight : FormHeight - RowHeight, MessageFontPoints(metrics.lfMessageFont),
              metrics.lfMessageFont.lfFaceName, items);
    for (const Control& control : Controls) {
        if (!twice && control.repeatRow) continue;
        // Asked once, what lies below the repeat row moves up by its height: the status line from
        // 72 to 56, the buttons from 88 to 72. The rows at 7 to 40 stay.
        form.Item(control, twice || control.y <= RepeatRowTop ? 0 : -RowHeight);
    }
    Asking asking{ask, PasswordPrompt(ask, file), {}};
    const INT_PTR ended = ui.dialogBox(nullptr, form.Template(), nullptr, &Procedure, reinterpret_cast<LPARAM>(&asking));
    switch (ended) {
        case IDOK: return {PasswordAnswer::Given, std::move(asking.password)};
        case IDCANCEL: return {PasswordAnswer::Cancelled, {}};
    }
    return {};
}

}  // namespace netsend
