#!/usr/bin/env bash
# The include check catches each kind of wrong arrow, and passes the right ones.
set -uo pipefail
check=$(cd "$(dirname "$0")" && pwd)/check_includes.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A small house: one header in each room.
make_house() {
    rm -rf "$scratch/house"
    mkdir -p "$scratch/house"/{protocol,serial/posix,serial/windows,app/posix,tools/adcctl,tools/adc-sim,tests,bench}
    cd "$scratch/house"
    echo '#pragma once' >protocol/frame.hpp
    echo '#include "frame.hpp"' >serial/link.hpp
    printf '#include "link.hpp"\n#include "frame.hpp"\n' >app/Umain.hpp
    printf '#include "link.hpp"\n#include <frame.hpp>\n' >tools/adcctl/session.hpp
    echo '#include "link.hpp"' >tools/adc-sim/device.hpp
    echo '#include "Umain.hpp"' >tests/window_test.cpp
    echo '#include "session.hpp"' >bench/bench.cpp
    printf '#include "link.hpp"\n#include <termios.h>\n' >serial/posix/tty_link.cpp
    printf '#include "link.hpp"\n#include <windows.h>\n' >serial/windows/com_link.cpp
    echo '#pragma once' >serial/posix/opener.hpp
    echo '#pragma once' >serial/windows/com_names.hpp
    echo '#include <csignal>' >app/posix/quit.cpp
}

failures=0
expect() { # WANT(pass|fail) FILE LINE
    make_house
    [ -n "$2" ] && echo "$3" >>"$2"
    if out=$("$check" "$scratch/house" 2>&1); then got=pass; else got=fail; fi
    if [ "$got" != "$1" ]; then
        echo "FAILED: $2 += '$3': expected $1, got $got"
        echo "$out"
        failures=$((failures + 1))
    fi
}

expect pass "" ""
expect fail protocol/frame.hpp '#include "link.hpp"'        # the protocol takes no port
expect fail protocol/frame.hpp '#include "Umain.hpp"'       # nor a window
expect fail serial/link.hpp '#include "Umain.hpp"'          # the serial layer takes no window
expect fail serial/link.hpp '#include "session.hpp"'        # nor a tool
expect fail tools/adcctl/session.hpp '#include "Umain.hpp"' # a tool takes nothing of the panel
expect fail tools/adcctl/session.hpp '#include <Umain.hpp>'
expect fail tools/adcctl/session.hpp '#  include "device.hpp"' # nor of another tool
expect fail app/Umain.hpp '#include "device.hpp"'           # the panel takes nothing of a tool
expect pass tools/adcctl/session.hpp '#include <QString>'   # not ours
expect pass tests/window_test.cpp '#include "device.hpp"'   # tests may take anything
expect pass bench/bench.cpp '#include "frame.hpp"'
# Each platform keeps to its own floor; shared files see only what both have.
expect fail serial/link.hpp '#include <unistd.h>'          # POSIX in a shared file
expect fail serial/link.hpp '#include <sys/stat.h>'
expect fail app/Umain.hpp '#include <windows.h>'           # Win32 in a shared file
expect fail serial/link.hpp '#include "opener.hpp"'         # a platform's header in a shared file
expect fail app/Umain.hpp '#include "com_names.hpp"'
expect fail serial/posix/tty_link.cpp '#include "com_names.hpp"' # one platform takes nothing of the other
expect fail serial/windows/com_link.cpp '#include "opener.hpp"'
expect pass serial/posix/tty_link.cpp '#include "opener.hpp"'
expect pass app/posix/quit.cpp '#include <unistd.h>'
expect pass tools/adcctl/session.hpp '#include "opener.hpp"' # the tools are Linux programs

# The real tree holds to the house.
if ! "$check" >/dev/null; then
    "$check"
    failures=$((failures + 1))
fi
[ $failures -eq 0 ] && echo "include check: all cases behave"
exit $((failures > 0))
