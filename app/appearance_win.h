// The look of MainDialog: the stretched background picture and the colours
// of the edit fields.
#pragma once

#include <windows.h>

inline constexpr COLORREF EditTextColor = 0xFF0000;  // blue
inline constexpr COLORREF EditBackColor = 0xFFFFFF;  // white

// The picture, for MainDialogProc. The client area is measured once, through
// dialog units like the rest of MainDialog's geometry, and the picture is
// scaled to it as it is loaded; each erase is then a plain copy.
void MeasureBackground(HWND dialog);
void LoadBackground();
void EraseBackground(HWND dialog, HDC target);
void ReleaseBackground();

// EnumChildWindows callback; lParam is MainDialog. Colours every edit field.
BOOL CALLBACK ColorEditFields(HWND child, LPARAM lParam);

void SetControlColors(HWND dialog, int controlId, COLORREF text, COLORREF background);

// The answer to a WM_CTLCOLOR* message: a brush, or 0 for the platform's colours.
INT_PTR AnswerColorRequest(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Called at MainDialog's WM_NCDESTROY; deletes every brush.
void ReleaseControlColors();
