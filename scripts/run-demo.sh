#!/bin/bash
# Builds Tavrix and its delivery tool and starts Tavrix under Wine on this
# display, in a ready demo working folder (build/demo) with the delivery
# tool, a group list (kept once you have edited it), the help text and the
# background picture. Wine runs under a Russian locale (code page 1251) and
# in a virtual desktop of its own, so windows have their title bars even on
# a display without a window manager.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if [ -z "${DISPLAY:-}" ]; then
    echo "No display: run this from a desktop session (or set DISPLAY)." >&2
    exit 1
fi
ensure_packages
build_windows_programs

tool="$BUILD/win32/bin/Netsend.exe"
[ -f "$tool" ] || { echo "Netsend.exe was not built" >&2; exit 1; }
demo="$BUILD/demo"
prepare_demo_folder "$demo" "$tool"

prepare_russian_locale
prepare_wine_prefix "$BUILD/wine-demo"
set_demo_desktop Tavrix
echo "Starting Tavrix in $demo"
cd "$demo"
# Given to Wine alone: LOCPATH finds the locale for the programs the shell
# starts, not for the shell itself, which would only warn.
exec env LC_ALL=ru_RU.UTF-8 wine Tavrix.exe
