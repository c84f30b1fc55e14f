// MainDialog as data: the template's properties and the control table. The
// window is built from this table, and the tests read the real window back
// against it. Platform-free; texts are Windows-1251.
#pragma once

#include <cstdint>
#include <string_view>

#include "dispatch/core/control_ids.h"

inline constexpr std::uint32_t MainDialogStyle = 0x00080854;  // WS_SYSMENU | DS_CENTER | DS_SETFONT | DS_NOFAILCREATE | DS_3DLOOK
inline constexpr short MainDialogWidth = 300;
inline constexpr short MainDialogHeight = 160;
inline constexpr std::string_view MainDialogCaption = "Tavrix v.2.5*2006* Отправка служебных сообщений.";
inline constexpr std::string_view DialogFontName = "Arial";
inline constexpr short DialogFontPoints = 10;

struct ControlRow {
    std::string_view name;
    std::string_view className;
    int id;
    std::string_view text;
    short x, y, width, height;  // dialog units
    std::uint32_t style;
    std::uint32_t extendedStyle;
};

inline constexpr std::uint32_t LabelStyle = 0x50000000;        // WS_CHILD | WS_VISIBLE | SS_LEFT
inline constexpr std::uint32_t LabelExStyle = 0x00000020;      // WS_EX_TRANSPARENT
inline constexpr std::uint32_t FieldExStyle = 0x00000200;      // WS_EX_CLIENTEDGE
inline constexpr std::uint32_t DefaultButtonStyle = 0x50010001;  // WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON
inline constexpr std::uint32_t PlainButtonStyle = 0x50010000;    // WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON

// In creation order, which is also the Tab order. Four buttons are created as
// default buttons one after the other; the last of them, SendOneButton, stays
// the default.
inline constexpr ControlRow MainDialogControls[] = {
    {"RecipientLabel", "STATIC", LabelId, "Кому (сетевое имя ПК):", 6, 24, 84, 8, LabelStyle, LabelExStyle},
    {"HelpHintLabel", "STATIC", LabelId, "Помощь - см. файл Help.txt", 170, 36, 110, 8, LabelStyle, LabelExStyle},
    // WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL
    {"RecipientField", "EDIT", RecipientFieldId, "", 6, 35, 99, 12, 0x50010080, FieldExStyle},
    {"MessageLabel", "STATIC", LabelId, " Текст сообщения (max=128 знаков):", 6, 65, 130, 8, LabelStyle, LabelExStyle},
    {"GroupListLabel", "STATIC", LabelId, " Список группы в файле List.txt", 70, 105, 110, 8, LabelStyle, LabelExStyle},
    // WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_WANTRETURN | ES_AUTOHSCROLL | ES_AUTOVSCROLL | ES_MULTILINE
    {"MessageField", "EDIT", MessageFieldId, "", 6, 76, 275, 20, 0x500110C4, FieldExStyle},
    {"HelpButton", "BUTTON", HelpButtonId, "&Помощь ", 6, 125, 60, 14, DefaultButtonStyle, 0},
    {"EditListButton", "BUTTON", EditListButtonId, "&Править список ", 70, 125, 60, 14, DefaultButtonStyle, 0},
    {"SendGroupButton", "BUTTON", SendGroupButtonId, "&Группе ", 140, 125, 40, 14, DefaultButtonStyle, 0},
    {"SendOneButton", "BUTTON", SendOneButtonId, "&Одному ", 190, 125, 40, 14, DefaultButtonStyle, 0},
    {"ExitButton", "BUTTON", ExitButtonId, "&Выход", 240, 125, 40, 14, PlainButtonStyle, 0},
};
