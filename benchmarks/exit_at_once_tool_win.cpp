// A delivery tool that does nothing: it ends as soon as it has started, so
// timing the starts of it times the starting alone. A windowed program, as the
// recording tool is, so that starting it brings up no console.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }
