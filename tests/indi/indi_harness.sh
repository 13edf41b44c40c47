# What the indi_adc tests share: an indiserver running the driver on a free
# port, simulated ADCs, and property reads, writes and waits.
# Sourced by the test scripts after `set -u`; takes the driver and adc-sim
# paths as $1 and $2 of the script.
driver=$1
sim=$2
dev="Talvenor ADC"
work=$(mktemp -d)
pids=()
server=""
port=""

cleanup() {
    # The driver is indiserver's child; take it down too rather than trusting
    # it to notice the closed pipe.
    [[ -n $server ]] && pkill -TERM -P "$server" 2>/dev/null
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    echo "--- indiserver and driver ---" >&2
    tail -n 30 "$work/server.log" >&2
    echo "--- messages ---" >&2
    grep -o 'message="[^"]*"' "$work/stream.xml" >&2
    exit 1
}

# Runs a simulator in the background; its pty is reachable at the link.
start_sim() { # link, options...
    local link=$1
    shift
    "$sim" --still --link "$link" "$@" >"$link.out" 2>"$link.log" &
    pids+=($!)
    local deadline=$((SECONDS + 15))
    until [[ -e $link ]]; do
        ((SECONDS < deadline)) || fail "adc-sim did not come up at $link"
        sleep 0.1
    done
}

getprop() { indi_getprop -p "$port" -t 2 -1 "$dev.$1" 2>/dev/null; }

setprop() {
    local spec
    for spec in "$@"; do
        indi_setprop -p "$port" -t 3 "$dev.$spec" || fail "indi_setprop $spec"
    done
}

# Waits until a property element (or _STATE) reads as expected.
wait_for() { # prop.element expected
    local deadline=$((SECONDS + 20)) value=""
    while ((SECONDS < deadline)); do
        value=$(getprop "$1") && [[ $value == "$2" ]] && return 0
        sleep 0.2
    done
    fail "$1 is '$value', expected '$2'"
}

count() { grep -o "$1" "$work/stream.xml" | wc -l; }

# Commands the simulator at a link has logged (it runs with -v).
commands() { grep -c "received" "$1.log"; }

# Waits until the message count for a pattern reaches n.
wait_count() { # pattern n
    local deadline=$((SECONDS + 20))
    until (($(count "$1") >= $2)); do
        ((SECONDS < deadline)) || fail "'$1' seen $(count "$1") times, expected $2"
        sleep 0.2
    done
}

# CPU seconds (user + system) a process has used, in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# The commands reaching the simulator and the driver's CPU over a few seconds
# of a driver left alone: neither may move beyond a generous bound.
expect_idle() { # link what
    local driver_pid before ticks
    driver_pid=$(pgrep -P "$server" -x indi_adc | head -1)
    [[ -n $driver_pid ]] || fail "no driver process under indiserver"
    before=$(commands "$1")
    ticks=$(cpu_ticks "$driver_pid")
    sleep 3
    (($(commands "$1") == before)) || fail "$2: $(($(commands "$1") - before)) commands sent"
    ticks=$(($(cpu_ticks "$driver_pid") - ticks))
    ((ticks < 50)) || fail "$2: the driver used $ticks ticks of CPU in 3 s"
}

# A free port can be taken between the check and the bind, so a server that
# does not come up is retried on another one.
start_server() {
    local attempt
    for attempt in 1 2 3 4 5 6 7 8 9 10; do
        port=$((20000 + RANDOM % 40000))
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            continue
        fi
        HOME=$work indiserver -v -r 0 -u "$work/indiserver" -p "$port" "$driver" \
            >"$work/server.log" 2>&1 &
        server=$!
        pids+=("$server")
        local deadline=$((SECONDS + 15))
        while ((SECONDS < deadline)) && kill -0 "$server" 2>/dev/null; do
            getprop CONNECTION.CONNECT >/dev/null && return 0
            sleep 0.2
        done
        kill "$server" 2>/dev/null
        wait "$server" 2>/dev/null
        server=""
    done
    fail "indiserver with $driver did not come up"
}

# Records everything the driver publishes, messages included.
start_watcher() {
    exec 3<>"/dev/tcp/127.0.0.1/$port" || fail "cannot reach indiserver"
    printf '<getProperties version="1.7"/>\n' >&3
    cat <&3 >"$work/stream.xml" &
    pids+=($!)
    exec 3>&-
}
