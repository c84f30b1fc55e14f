// The ids of MainDialog's controls: the window is built with them, and the
// sends find their fields by them. Platform-free.
// Here, not beside the control table in app/core: the sends in dispatch/ read
// their fields by these ids, and a feature includes nothing of the shell.
#pragma once

inline constexpr int SendOneButtonId = 1;  // IDOK: Enter in RecipientField
inline constexpr int ExitButtonId = 2;     // IDCANCEL: Esc
inline constexpr int LabelId = 13;
inline constexpr int RecipientFieldId = 103;
inline constexpr int MessageFieldId = 105;
inline constexpr int SendGroupButtonId = 106;
inline constexpr int EditListButtonId = 107;
inline constexpr int HelpButtonId = 108;
