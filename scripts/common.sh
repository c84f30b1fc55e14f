# Shared by the run and test scripts: what a fresh Debian 12 machine lacks,
# the builds, and a Wine prefix inside the build folder.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# TAVRIX_BUILD moves the build folder, e.g. to keep two runs apart.
BUILD="${TAVRIX_BUILD:-$ROOT/build}"
# Two runs on one machine keep apart when each is given its own: TAVRIX_JOBS
# (ninja's jobs, all cores unless given), TAVRIX_DISPLAY_BASE (the first X
# display, 90 unless given; a run takes some 80 from there) and
# TAVRIX_SUBNET_BASE (the first /16 of the test networks, 10.246 unless
# given; a run takes seven from there).
JOBS="${TAVRIX_JOBS:-$(($(nproc) + 2))}"
DISPLAY_BASE="${TAVRIX_DISPLAY_BASE:-90}"
SUBNET_BASE="${TAVRIX_SUBNET_BASE:-10.246}"
[[ "$JOBS" =~ ^[1-9][0-9]*$ ]] || { echo "TAVRIX_JOBS is not a number of jobs: $JOBS" >&2; exit 2; }
[[ "$DISPLAY_BASE" =~ ^[0-9]+$ ]] || { echo "TAVRIX_DISPLAY_BASE is not a display number: $DISPLAY_BASE" >&2; exit 2; }
[[ "$SUBNET_BASE" =~ ^([0-9]{1,3})\.([0-9]{1,3})$ ]] && [ "${BASH_REMATCH[1]}" -le 255 ] &&
    [ "${BASH_REMATCH[2]}" -le 249 ] || { echo "TAVRIX_SUBNET_BASE is not the first two numbers of a /16 with six more after it: $SUBNET_BASE" >&2; exit 2; }

NEEDED_PACKAGES=(
    cmake ninja-build g++ googletest
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
    wine wine32:i386 wine64
    xvfb xdotool x11-xkb-utils imagemagick fonts-liberation2 fonts-croscore locales zip unzip
    # Wine only recommends its fonts, and recommendations are not installed:
    # without them caption buttons draw as letters (no Marlett) and the
    # widest line of a box loses its last letters (no Tahoma).
    fonts-wine
    clang libclang-rt-14-dev
    iptux dbus-daemon iproute2 nftables
    # wixl builds Netrecv's MSI; msiinfo (msitools) reads one back.
    msitools wixl
)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

ensure_packages() {
    local missing=()
    for package in "${NEEDED_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    dpkg --print-foreign-architectures | grep -qx i386 || as_root dpkg --add-architecture i386
    as_root apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

configure_and_build() {  # folder, then cmake arguments
    local folder="$1"
    shift
    cmake -S "$ROOT" -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
    ninja -C "$folder" -j "$JOBS"
}

build_windows() {
    configure_and_build "$BUILD/win32" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" -DTAVRIX_TESTS=ON "$@"
}

# Some targets of the native or the 32-bit Windows build, the folder
# configured and built whole first if it is not there yet.
build_targets() {  # native or win32, targets...
    local kind="$1"
    shift
    if [ ! -f "$BUILD/$kind/build.ninja" ]; then
        case "$kind" in
            native) configure_and_build "$BUILD/native" ;;
            win32) build_windows ;;
        esac
    fi
    ninja -C "$BUILD/$kind" -j "$JOBS" "$@" >/dev/null
}

# A Wine prefix, created once (it takes a while), then reused; the runner
# (none: here, with WINEPREFIX set) runs a command of Wine in it.
create_wine_prefix() {  # folder, runner...
    local folder="$1"
    shift
    if [ -f "$folder/system.reg" ]; then
        add_wine_fonts "$folder"
        keep_user_folders_inside "$folder"
        substitute_arial "$folder" "$@"
        return 0
    fi
    echo "Creating the Wine prefix $folder"
    mkdir -p "$folder"
    # wineboot's exit status is not reliable on a first run; the registry
    # files tell whether the prefix is there.
    "$@" wineboot -i >/dev/null 2>&1 || true
    "$@" wineserver -w || true
    [ -f "$folder/system.reg" ] || { echo "Wine prefix could not be created" >&2; exit 1; }
    add_wine_fonts "$folder"
    keep_user_folders_inside "$folder"
    substitute_arial "$folder" "$@"
}

# Wine links a new prefix's Documents, Desktop, ... to the Unix home: what
# the programs save there (a group's record in Documents) would pile up in
# the developer's home. Real folders of the prefix instead, which Wine
# leaves as they are when it updates the prefix.
keep_user_folders_inside() {  # prefix
    local link
    for link in "$1"/drive_c/users/*/*; do
        [ -L "$link" ] || continue
        case "$(readlink "$link")" in
            "$1"/*) ;;
            *) rm "$link" && mkdir "$link" ;;
        esac
    done
}

# Wine's own fonts (Tahoma, Marlett, ...) in the prefix's Fonts folder.
# Debian's Wine 8 looks for them in "<data dir>\../fonts", a path it then
# cannot resolve, so fonts-wine alone changes nothing; the prefix's Fonts
# folder is always searched.
add_wine_fonts() {  # prefix
    local fonts="$1/drive_c/windows/Fonts"
    mkdir -p "$fonts"
    [ -f "$fonts/tahoma.ttf" ] && [ -f "$fonts/marlett.ttf" ] && return 0
    cp -n /usr/share/wine/fonts/*.ttf /usr/share/wine/fonts/*.fon "$fonts/" ||
        { echo "Wine's fonts (the package fonts-wine) could not be put into $fonts" >&2; exit 1; }
}

# Arial, Tavrix's dialog font, is Arimo in the prefix (metric-compatible,
# every Cyrillic letter). Left to itself Wine takes Liberation Sans, whose
# letters an edit field draws through font linking, and there every «з»
# after the first of a run comes out as another glyph («з³» for «зз»).
substitute_arial() {  # prefix, runner...
    local prefix="$1"
    shift
    local fonts="$prefix/drive_c/windows/Fonts"
    [ -f "$fonts/Arimo-Regular.ttf" ] || cp -n /usr/share/fonts/truetype/croscore/Arimo-*.ttf "$fonts/" ||
        { echo "Arimo (the package fonts-croscore) could not be put into $fonts" >&2; exit 1; }
    grep -q '^"Arial"="Arimo"' "$prefix/user.reg" 2>/dev/null && return 0
    "$@" wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /d Arimo /f >/dev/null 2>&1
    # Written to user.reg when the wineserver ends, where a copy of the
    # prefix finds it; bounded, should a persistent one be running.
    "$@" timeout 30 wineserver -w 2>/dev/null || true
}

# A Wine prefix of our own for the commands of this shell.
prepare_wine_prefix() {  # folder
    export WINEPREFIX="$1"
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    create_wine_prefix "$WINEPREFIX"
}

# One virtual desktop in which windows get a caption and focus without a
# window manager; the runner as for create_wine_prefix.
set_wine_desktop() {  # desktop name, runner...
    local name="$1"
    shift
    "$@" wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d "$name" /f >/dev/null 2>&1
    "$@" wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v "$name" /d 1024x768 /f >/dev/null 2>&1
}

# The demo working folder: everything Tavrix looks for in its current folder,
# and the receiver. The programs are brought up to date; a List.txt already
# there is the user's own and stays as it is.
prepare_demo_folder() {  # folder, delivery tool
    local folder="$1" tool="$2"
    mkdir -p "$folder"
    cp "$BUILD/win32/bin/Tavrix.exe" "$BUILD/win32/bin/Netrecv.exe" "$folder/"
    cp "$tool" "$folder/Netsend.exe"
    for asset in Help.txt Smtp.bmp; do
        [ -f "$ROOT/assets/$asset" ] && cp "$ROOT/assets/$asset" "$folder/"
    done
    [ -f "$folder/List.txt" ] || cp "$ROOT/assets/List.txt" "$folder/"
}

# Only the three programs of the 32-bit Windows build, in the folder the test
# command uses (configured as build_windows configures it, the first time).
build_windows_programs() {
    if [ ! -f "$BUILD/win32/build.ninja" ]; then
        cmake -S "$ROOT" -B "$BUILD/win32" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" -DTAVRIX_TESTS=ON >/dev/null
    fi
    ninja -C "$BUILD/win32" -j "$JOBS" Tavrix Netsend Netrecv
}

# The virtual desktop of set_wine_desktop, set in the prefix only once: each
# "wine reg" is a Wine start of its own. Wine writes the registry to
# user.reg when its wineserver ends, which is where a later start finds it.
set_demo_desktop() {  # desktop name
    grep -q "^\"Desktop\"=\"$1\"" "$WINEPREFIX/user.reg" 2>/dev/null || set_wine_desktop "$1"
}

# A compiled Russian locale of our own: without it Wine turns no Cyrillic key
# of the X keymap into a character. LOCPATH points the processes at it.
prepare_russian_locale() {
    local folder="$BUILD/locale"
    if [ ! -d "$folder/ru_RU.UTF-8" ]; then
        mkdir -p "$folder"
        localedef -i ru_RU -f UTF-8 "$folder/ru_RU.UTF-8" || true
        [ -d "$folder/ru_RU.UTF-8" ] || { echo "The ru_RU.UTF-8 locale could not be compiled" >&2; exit 1; }
    fi
    export LOCPATH="$folder"
}

# Ends what a script started for Wine: the prefix's processes and the display
# (if it started one). Set as the EXIT trap once WINE_SESSION_PREFIX is known.
XVFB_PID=""
end_wine_session() {
    WINEPREFIX="$WINE_SESSION_PREFIX" wineserver -k 2>/dev/null || true
    if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi
}

# Every Xvfb of the scripts. -noreset keeps the keymap when the last client
# leaves. Room for hundreds of clients: a group send of hundreds of copies
# under load would otherwise lose boxes past the default 256 (copies showing
# a box at once are one client each).
XVFB_OPTIONS=(-screen 0 1024x768x24 -noreset -nolisten tcp -maxclients 2048)

free_display() {  # the first free display number from this one on
    local display="$1"
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
    echo "$display"
}

# The first free display from the run's base plus this many on.
run_display() { free_display $((DISPLAY_BASE + $1)); }

# The run's n-th /16 of the test networks, as its first two numbers.
run_subnet() { echo "${SUBNET_BASE%%.*}.$((${SUBNET_BASE#*.} + $1))"; }

# Xvfb on a free display of our own (DISPLAY is set to it; XVFB_PID names it
# for the caller to end).
start_headless_display() {  # log file
    export DISPLAY=":$(run_display 0)"
    Xvfb "$DISPLAY" "${XVFB_OPTIONS[@]}" >"$1" 2>&1 &
    XVFB_PID=$!
    wait_for 100 xdotool getmouselocation >/dev/null 2>&1 || { echo "Xvfb did not start on $DISPLAY" >&2; exit 1; }
}

# A prefix as Wine first makes it, for each session of the tests: they
# change their prefix (one runs Tavrix under a Japanese locale), and in a
# later session on that prefix messages sent to such a Tavrix were never
# delivered. The untouched prefix is made once beside it; a session gets a
# copy of it.
fresh_wine_prefix() {  # folder
    (prepare_wine_prefix "$1.pristine")
    WINEPREFIX="$1" wineserver -k 2>/dev/null || true
    rm -rf "$1"
    cp -a "$1.pristine" "$1"
}

# The prefix's one wineserver kept running, and its virtual desktop.
start_wine_desktop() {  # prefix, desktop name
    prepare_wine_prefix "$1"
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    wineserver -p
    set_wine_desktop "$2"
}

# What a benchmark script needs before it runs its program under Wine: the
# build, a prefix of its own, a display (a headless one unless DISPLAY is
# set) and a virtual desktop, all ended when the script exits.
start_benchmark_session() {  # name, programs that must have been built...
    local name="$1"
    shift
    ensure_packages
    build_windows
    for program in "$@"; do
        [ -f "$BUILD/win32/bin/$program" ] || { echo "The benchmark was not built: $program is missing" >&2; exit 1; }
    done
    WINE_SESSION_PREFIX="$BUILD/wine-$name"
    trap end_wine_session EXIT
    [ -n "${DISPLAY:-}" ] || start_headless_display "$BUILD/xvfb-$name.log"
    start_wine_desktop "$WINE_SESSION_PREFIX" "$name"
}

# --- Hosts of a test's own, in network namespaces ----------------------------
# What a script starts there it adds to PIDS; NAMESPACES are the ones that
# make_namespaces made. end_namespaces ends them all.
PIDS=() NAMESPACES=()

make_namespaces() {  # names...
    local namespace
    for namespace in "$@"; do
        if ! ip netns add "$namespace"; then
            echo "Network namespaces cannot be created here (this needs root with CAP_SYS_ADMIN and CAP_NET_ADMIN)." >&2
            exit 1
        fi
        NAMESPACES+=("$namespace")
    done
}

process_gone() { ! kill -0 "$1" 2>/dev/null; }

# The sender's Wine (when SENDER_NS is set), every process in PIDS (a TERM,
# then after five seconds a KILL) and the namespaces. Set as, or called
# from, the EXIT trap.
end_namespaces() {
    set +e
    if [ -n "${SENDER_NS:-}" ] && ip netns list 2>/dev/null | grep -qw "$SENDER_NS"; then
        ip netns exec "$SENDER_NS" env WINEPREFIX="$SENDER_PREFIX" wineserver -k 2>/dev/null
    fi
    local pid namespace
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${PIDS[@]}"; do
        wait_for 50 process_gone "$pid" || kill -9 "$pid" 2>/dev/null
    done
    for namespace in "${NAMESPACES[@]}"; do ip netns del "$namespace" 2>/dev/null; done
}

# Two namespaces joined by a veth pair, one address at each end, all up.
join_namespaces() {  # namespace, device, address/prefix, namespace, device, address/prefix
    ip link add "$2" netns "$1" type veth peer name "$5" netns "$4"
    ip -n "$1" addr add "$3" dev "$2"
    ip -n "$4" addr add "$6" dev "$5"
    local namespace
    for namespace in "$1" "$4"; do ip -n "$namespace" link set lo up; done
    ip -n "$1" link set "$2" up
    ip -n "$4" link set "$5" up
}

# The passed and failed cases of a GoogleTest XML report ("7 1"); none
# and a failure when the report is missing or unreadable.
gtest_report_counts() {  # XML report
    local head
    head="$(grep -m1 -o '<testsuites [^>]*>' "$1" 2>/dev/null || true)"
    [[ "$head" =~ \ tests=\"([0-9]+)\" ]] || return 1
    local tests="${BASH_REMATCH[1]}"
    [[ "$head" =~ \ failures=\"([0-9]+)\" ]] || return 1
    local failures="${BASH_REMATCH[1]}" disabled=0
    [[ "$head" =~ \ disabled=\"([0-9]+)\" ]] && disabled="${BASH_REMATCH[1]}"
    echo "$((tests - failures - disabled)) $failures"
}

# Polls until the command succeeds or the bound (in tenths of a second) runs out.
wait_for() {  # tenths, command...
    local tenths="$1"
    shift
    for _ in $(seq 1 "$tenths"); do
        "$@" && return 0
        sleep 0.1
    done
    "$@"
}

# Xvfb inside a namespace, its pid added to the caller's PIDS.
start_namespace_display() {  # namespace, display, log file
    ip netns exec "$1" Xvfb ":$2" "${XVFB_OPTIONS[@]}" >"$3" 2>&1 &
    PIDS+=($!)
    wait_for 100 test -e "/tmp/.X11-unix/X$2" || { echo "Xvfb :$2 did not start" >&2; exit 1; }
}

# Wine in the sending namespace under code page 1251. SENDER_NS,
# SENDER_PREFIX and SENDER_DISPLAY say where; Wine makes its sockets in the
# wineserver, so that has to live in the namespace too.
sender() {  # folder, command...
    local folder="$1"
    shift
    (cd "$folder" && ip netns exec "$SENDER_NS" env WINEPREFIX="$SENDER_PREFIX" WINEDEBUG=-all \
        WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=":$SENDER_DISPLAY" LC_ALL=ru_RU.UTF-8 LOCPATH="$LOCPATH" "$@")
}

# The sender's prefix (made once), its one wineserver and a virtual desktop:
# without a window manager a closed box would hold its process for two
# seconds on the X side.
start_sender_wine() {  # work folder, desktop name
    prepare_russian_locale
    WINEPREFIX="$SENDER_PREFIX" wineserver -k 2>/dev/null || true
    create_wine_prefix "$SENDER_PREFIX" sender "$1"
    sender "$1" wineserver -p
    set_wine_desktop "$2" sender "$1"
}
