// Opening the help text and the group list in the platform's text editor.
#pragma once

#include <windows.h>

void EditList();
void ShowHelp();
