#include "extras/help_and_list_win.h"

#include "dispatch/launch_win.h"

// Neither the editor nor the file is checked: the editor resolves the name
// against the current directory it inherits, and says itself what it finds.
void EditList() { LaunchProgram("notepad.exe list.txt"); }

void ShowHelp() { LaunchProgram("notepad.exe Help.txt"); }

