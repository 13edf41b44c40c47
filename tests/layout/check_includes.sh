#!/usr/bin/env bash
# Fails when an include line crosses the house the wrong way:
#   protocol/    includes nothing of ours but itself
#   serial/      includes serial/ and protocol/
#   app/         includes app/, serial/ and protocol/
#   tools/NAME/  includes its own folder, serial/ and protocol/ (never app/, never another tool)
# and each platform keeps to its own floor:
#   serial/ and app/ outside posix/ and windows/ are shared: they include no
#                header of posix/ or windows/ and no system header of one platform
#   posix/ and windows/ never include each other
# tests/, bench/ and fuzz/ may include anything and are not checked.
# Usage: check_includes.sh [ROOT]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root"

# The room a file belongs to: protocol, serial, app, or tools/NAME.
room_of() {
    case $1 in
        protocol/*) echo protocol ;;
        serial/*) echo serial ;;
        app/*) echo app ;;
        tools/*/*) local rest=${1#tools/}; echo "tools/${rest%%/*}" ;;
        *) echo other ;;
    esac
}

# The platform a file of serial/ or app/ is for: posix, windows, or shared.
platform_of() {
    case $1 in
        serial/posix/* | app/posix/*) echo posix ;;
        serial/windows/* | app/windows/*) echo windows ;;
        serial/* | app/*) echo shared ;;
        *) echo none ;;
    esac
}

# System headers that exist on one platform only.
platform_header() {
    case $1 in
        unistd.h | fcntl.h | poll.h | termios.h | pwd.h | grp.h | dirent.h | netdb.h | \
            sys/* | netinet/* | arpa/* | net/* | linux/* | pty.h) echo posix ;;
        windows.h | winsock2.h | ws2tcpip.h | iphlpapi.h | netioapi.h | setupapi.h | \
            devguid.h | initguid.h | winreg.h | winbase.h | shellapi.h | mswsock.h) echo windows ;;
        *) echo none ;;
    esac
}

allowed() { # FROM-ROOM TO-ROOM
    [ "$1" = "$2" ] && return 0
    case $1:$2 in
        serial:protocol) return 0 ;;
        app:serial | app:protocol) return 0 ;;
        tools/*:serial | tools/*:protocol) return 0 ;;
    esac
    return 1
}

mapfile -t ours < <(find protocol serial app tools -type f \
    \( -name '*.hpp' -o -name '*.h' -o -name '*.cpp' -o -name '*.hpp.in' -o -name '*.h.in' \) \
    2>/dev/null | sort)

broken=0
for file in "${ours[@]}"; do
    case $file in *.in) continue ;; esac
    from=$(room_of "$file")
    floor=$(platform_of "$file")
    while IFS= read -r name; do
        system=$(platform_header "$name")
        if [ "$floor" = shared ] && [ "$system" != none ]; then
            echo "never: $file (shared) includes <$name>, a $system header"
            broken=1
        fi
        # Which of our files the name can mean (the build knows no other include folders).
        candidates=()
        for other in "${ours[@]}"; do
            case /$other in
                */"$name" | */"$name".in) candidates+=("$other") ;;
            esac
        done
        [ ${#candidates[@]} -eq 0 ] && continue
        if [ "$floor" != none ]; then
            mine=0
            for other in "${candidates[@]}"; do
                there=$(platform_of "$other")
                [ "$there" = shared ] || [ "$there" = none ] || [ "$there" = "$floor" ] && mine=1
            done
            if [ $mine -eq 0 ]; then
                echo "never: $file ($floor) includes \"$name\" from ${candidates[0]} ($(platform_of "${candidates[0]}"))"
                broken=1
            fi
        fi
        # A header of the including file's own room is what the build finds first.
        own=0
        for other in "${candidates[@]}"; do
            [ "$(room_of "$other")" = "$from" ] && own=1
        done
        [ $own -eq 1 ] && continue
        for other in "${candidates[@]}"; do
            to=$(room_of "$other")
            if ! allowed "$from" "$to"; then
                echo "never: $file ($from) includes \"$name\" from $other ($to)"
                broken=1
            fi
        done
    done < <(sed -n -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]+)[">].*/\1/p' "$file")
done

if [ $broken -ne 0 ]; then
    exit 1
fi
echo "include layout: every arrow points the allowed way (${#ours[@]} files)"
