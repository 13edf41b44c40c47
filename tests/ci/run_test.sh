#!/usr/bin/env bash
# .ci/run's own order and failure handling, on a copy of the project whose
# scripts only note that they ran (and fail when told to), with a short
# stand-in for the Qt-for-Windows build in the background. What matters: a
# failing stage never throws that build away (it is waited for and completes
# into its cache), every stage still runs in its order, the exit is non-zero;
# an interrupted run does stop it.
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
leftovers=()
trap 'kill "${leftovers[@]}" 2>/dev/null; rm -rf "$scratch"' EXIT

failures=0
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}

# A project whose every script (those .ci/run calls now and any added later)
# writes "NAME ARGS" to calls.log and exits with the status in fail/NAME; it
# hangs instead while hang/NAME or hang/"NAME ARGS" exists.
make_project() {
    rm -rf "$scratch/p"
    mkdir -p "$scratch/p/.ci" "$scratch/p/scripts" "$scratch/p/fail" "$scratch/p/qt"
    cp "$source_dir/.ci/run" "$scratch/p/.ci/run"
    local script name
    for script in "$source_dir"/scripts/*; do
        name=$(basename "$script")
        [[ -x $script && $name != windows-qt ]] || continue
        cat >"$scratch/p/scripts/$name" <<EOF
#!/usr/bin/env bash
echo "$name \$*" >>"$scratch/p/calls.log"
key="$name \$*"
for hang in "$scratch/p/hang/$name" "$scratch/p/hang/\${key% }"; do
    if [[ -e \$hang ]]; then echo \$\$ >"\$hang"; exec sleep 60; fi
done
exit \$(cat "$scratch/p/fail/$name" 2>/dev/null || echo 0)
EOF
        chmod +x "$scratch/p/scripts/$name"
    done
    # The Qt build: a few seconds, then its cache is complete.
    cat >"$scratch/p/scripts/windows-qt" <<EOF
#!/usr/bin/env bash
[[ \${1:-} == --prefix ]] && { echo "$scratch/p/qt"; exit 0; }
echo \$\$ >"$scratch/p/qt.pid"
echo "windows-qt start" >>"$scratch/p/calls.log"
sleep 2
status=\$(cat "$scratch/p/fail/windows-qt" 2>/dev/null || echo 0)
[[ \$status == 0 ]] && touch "$scratch/p/qt/.complete"
echo "windows-qt done" >>"$scratch/p/calls.log"
exit \$status
EOF
    chmod +x "$scratch/p/scripts/windows-qt"
}

# Lines of calls.log that must appear in this order (others may come between).
in_order() { # line...
    local want=("$@") i=0 line
    while IFS= read -r line; do
        ((i < ${#want[@]})) && [[ $line == "${want[i]}" ]] && i=$((i + 1))
    done <"$scratch/p/calls.log"
    ((i == ${#want[@]}))
}

# Situation | what fails (script names, or none) | Qt cached before | exit wanted |
# calls wanted in order, ';'-separated | calls that must not happen | output wanted
while IFS='|' read -r what failing cached want_exit want_calls never want_output; do
    make_project
    for name in $failing; do echo 1 >"$scratch/p/fail/$name"; done
    [[ $cached == yes ]] && touch "$scratch/p/qt/.complete"
    out=$("$scratch/p/.ci/run" 2>&1)
    status=$?
    IFS=';' read -r -a calls <<<"$want_calls"
    [[ $status == "$want_exit" ]] || fail "$what: exit $status, wanted $want_exit"
    in_order "${calls[@]}" || fail "$what: calls were: $(tr '\n' ',' <"$scratch/p/calls.log"); wanted in order: $want_calls"
    if [[ -n $never ]] && grep -qx "$never" "$scratch/p/calls.log"; then
        fail "$what: '$never' ran"
    fi
    [[ $out == *"$want_output"* ]] || fail "$what: output lacks '$want_output': $(tail -n 5 <<<"$out")"
    if [[ $failing != *windows-qt* && ! -e $scratch/p/qt/.complete ]]; then
        fail "$what: Qt for Windows did not complete into its cache"
    fi
done <<'TABLE'
nothing fails|none|no|0|test ;package --check;usb-rig ;windows-qt done;windows --check;test --release trixie;package --arch arm64 --check||every stage passed
the first stage fails while Qt builds|test|no|1|test ;package --check;usb-rig ;windows-qt done;windows --check||failed: scripts/test
the rig fails while Qt builds|usb-rig|no|1|usb-rig ;windows-qt done;windows --check||failed: scripts/usb-rig
two stages fail: both named|test usb-rig|no|1|test ;package --check;usb-rig ;windows --check||failed: scripts/usb-rig
the Windows stage fails|windows|no|1|windows-qt done;windows --check||failed: scripts/windows --check
Qt does not build: no Windows stage (it would build Qt in the foreground)|windows-qt|no|1|usb-rig ;windows-qt done|windows --check|Qt for Windows did not build
Qt already cached: not built again|none|yes|0|test ;usb-rig ;windows --check|windows-qt start|every stage passed
TABLE

# Debian 13 and arm64 share what is left of the budget: one that runs past its
# end is stopped and named, and does not fail the run; one not begun for lack
# of time is named too; one that fails within it fails the run.
make_project
mkdir -p "$scratch/p/hang"
touch "$scratch/p/hang/test --release trixie" "$scratch/p/qt/.complete"
out=$(ADC_CI_BUDGET=6 ADC_CI_LEAST=3 "$scratch/p/.ci/run" 2>&1)
status=$?
[[ $status == 0 ]] || fail "budget ends during Debian 13: exit $status, wanted 0"
[[ $out == *"not done within the budget: scripts/test --release trixie (cut short"* &&
    $out == *"not done within the budget: scripts/package --arch arm64 --check (not started"* &&
    $out == *"every stage that ran passed"* ]] ||
    fail "budget ends during Debian 13: $(tail -n 4 <<<"$out")"
grep -qx "package --arch arm64 --check" "$scratch/p/calls.log" && fail "budget: arm64 began with no time left"
make_project
echo 1 >"$scratch/p/fail/package"
out=$("$scratch/p/.ci/run" 2>&1)
[[ $? == 1 && $out == *"failed: scripts/package --arch arm64 --check"* ]] ||
    fail "arm64 fails within the budget: $(tail -n 3 <<<"$out")"

# Interrupted during a stage: the background build goes with it.
make_project
mkdir -p "$scratch/p/hang"
touch "$scratch/p/hang/usb-rig"
"$scratch/p/.ci/run" >"$scratch/interrupted.out" 2>&1 &
ci=$!
for _ in $(seq 200); do
    [[ -s $scratch/p/hang/usb-rig && -s $scratch/p/qt.pid ]] && break
    sleep 0.05
done
leftovers+=("$(cat "$scratch/p/hang/usb-rig")")
qt=$(cat "$scratch/p/qt.pid")
kill -TERM "$ci"
wait "$ci"
status=$?
[[ $status != 0 ]] || fail "interrupted: exit 0"
for _ in $(seq 100); do
    kill -0 "$qt" 2>/dev/null || break
    sleep 0.05
done
if kill -0 "$qt" 2>/dev/null; then
    leftovers+=("$qt")
    fail "interrupted: the Qt build (pid $qt) still runs"
fi

if ((failures > 0)); then
    echo "$failures failed"
    exit 1
fi
echo "all passed"
