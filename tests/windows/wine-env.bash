# Sourced by the Windows test harnesses: a private wine prefix for one Windows
# build tree, with the Windows Qt and the mingw runtime on wine's PATH.
#   adc_wine_env BUILD_DIR QT_PREFIX   sets WINEPREFIX, WINEPATH, WINEDEBUG; boots the prefix once
#   adc_wine_map_port COMn DEVICE      maps a COM port to a Linux device (restarts wineserver)
#   adc_wine_stop                      stops this prefix's wineserver

adc_wine_env() {
    local build qt=$2
    build=$(cd "$1" && pwd) || return 1
    export WINEPREFIX="$build/wine"
    export WINEDEBUG=-all
    export WINEARCH=win64
    # No desktop integration: a test prefix must not write menus or file
    # associations into the user's Linux desktop.
    export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
    local runtime
    runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
    # Wine reads WINEPATH as Windows paths; its Z: drive is the Linux root.
    WINEPATH="Z:${qt//\//\\}\\bin;Z:${runtime//\//\\};Z:\\usr\\x86_64-w64-mingw32\\lib"
    export WINEPATH
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "== a wine prefix for the tests in $WINEPREFIX (once)" >&2
        wineboot -i >/dev/null 2>&1 || { echo "wineboot failed in $WINEPREFIX" >&2; return 1; }
        wineserver -w
    fi
}

adc_wine_map_port() {
    local port=$1 device=$2
    wine reg add 'HKLM\Software\Wine\Ports' /v "$port" /d "$device" /f >/dev/null 2>&1 ||
        { echo "could not map $port to $device" >&2; return 1; }
    # Wine reads the port map when its server starts.
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
}

adc_wine_stop() {
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
}
