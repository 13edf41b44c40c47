#!/usr/bin/env bash
# Fails when an include line crosses the house the wrong way:
#   protocol/    includes nothing of ours but itself
#   serial/      includes serial/ and protocol/
#   app/         includes app/, serial/ and protocol/
#   tools/NAME/  includes its own folder, serial/ and protocol/ (never app/, never another tool)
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
    while IFS= read -r name; do
        # Which of our files the name can mean (the build knows no other include folders).
        candidates=()
        for other in "${ours[@]}"; do
            case /$other in
                */"$name" | */"$name".in) candidates+=("$other") ;;
            esac
        done
        [ ${#candidates[@]} -eq 0 ] && continue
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
