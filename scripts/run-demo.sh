#!/bin/bash
# Builds Tavrix and starts it under Wine on this display, in a ready demo
# working folder (build/demo) with the delivery tool, a group list, the help
# text and the background picture.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages
build_windows

tool="$BUILD/win32/bin/Netsend.exe"
[ -f "$tool" ] || { echo "Netsend.exe was not built" >&2; exit 1; }
demo="$BUILD/demo"
prepare_demo_folder "$demo" "$tool"

if [ -z "${DISPLAY:-}" ]; then
    echo "No display: run this from a desktop session (or set DISPLAY)." >&2
    exit 1
fi
prepare_wine_prefix "$BUILD/wine-demo"
echo "Starting Tavrix in $demo"
cd "$demo"
exec wine Tavrix.exe
