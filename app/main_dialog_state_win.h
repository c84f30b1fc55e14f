// What MainDialog keeps while it runs, in one record: its picture, its
// colours, and the handler its own messages go to.
#pragma once

#include <windows.h>

#include <vector>

#include "win/owners_win.h"

// The dialog-level handler gets the dialog procedure's four values; a
// nonzero result ends the routing of that message.
using DialogHandler = INT_PTR (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

enum class Background { NotSet, PlatformDefault, Color };

struct ControlColorEntry {
    HWND control;
    bool hasTextColor = false;
    COLORREF textColor = 0;
    Background background = Background::NotSet;
    COLORREF backColor = 0;
    HBRUSH brush = nullptr;  // owned by the state's brushes
};

// At most one brush per background colour, shared by every control that has
// that colour, and deleted when the last of them lets go of it.
struct SharedBrush {
    COLORREF color;
    UniqueBrush brush;
    int users;
};

struct MainDialogState {
    // Loaded at WM_INITDIALOG, released at WM_DESTROY.
    UniqueBitmap backgroundBitmap;
    LONG backgroundWidth = 0;
    LONG backgroundHeight = 0;
    // Filled by ColorEditFields, emptied at WM_NCDESTROY.
    std::vector<ControlColorEntry> controlColors;
    std::vector<SharedBrush> brushes;
    // Null until the modal run attaches MainDialogProc, and again after it.
    DialogHandler dialogLevelHandler = nullptr;
};

// The state of the program's one MainDialog.
extern MainDialogState DialogState;
