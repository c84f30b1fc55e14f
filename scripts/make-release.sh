#!/bin/bash
# Builds the Windows release: build/release/Tavrix-2.5-win32.zip, ready to
# unpack and run; it unpacks into a folder of its own, Tavrix-2.5-win32.
# Beside it Netrecv-2.5.msi, Netrecv for group policy software installation
# (the build makes it with msitools' wixl: netrecv/netrecv.wxs).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages
build_windows

name="Tavrix-2.5-win32"
release="$BUILD/release"
rm -rf "${release:?}/$name" "$release/$name.zip"
mkdir -p "$release/$name"
for file in "$BUILD/win32/bin/Tavrix.exe" "$BUILD/win32/bin/Netsend.exe" "$BUILD/win32/bin/Netrecv.exe" \
    "$ROOT/assets/Help.txt" "$ROOT/assets/List.txt" "$ROOT/assets/Smtp.bmp" "$ROOT/assets/README.txt" \
    "$ROOT/assets/Netsend.ini"; do
    [ -f "$file" ] || { echo "missing for the release: $file" >&2; exit 1; }
    cp "$file" "$release/$name/"
done
# -X: no Unix extra fields; -D: no directory entries; the files lie in the
# folder named as the zip, so that "extract here" makes no mess.
(cd "$release" && zip -q -X -D "$name.zip" "$name"/{Tavrix.exe,Netsend.exe,Netrecv.exe,Help.txt,List.txt,Smtp.bmp,README.txt,Netsend.ini})
msi="$BUILD/win32/bin/Netrecv-2.5.msi"
[ -f "$msi" ] || { echo "missing for the release: $msi (is wixl installed?)" >&2; exit 1; }
cp "$msi" "$release/"
# The zip last: the tests take it from the last line.
echo "$release/Netrecv-2.5.msi"
echo "$release/$name.zip"
