#!/usr/bin/env bash
# The rig's choices without QEMU: which accelerator, when a guest counts as
# lifeless, and when it is run once more under software emulation. Each table
# row is one situation and the answer (first word) and reason words it must give.
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
. "$source_dir/scripts/usb-rig-decide.sh"

failures=0
check() { # description want_status want_word want_reason_part command...
    local what=$1 want_status=$2 want_word=$3 want_part=$4 out status
    shift 4
    out=$("$@" 2>&1)
    status=$?
    if [[ $status != "$want_status" || ${out%%$'\t'*} != "$want_word" || $out != *"$want_part"* ]]; then
        echo "FAIL $what: status $status, answer '$out'; wanted status $want_status, '$want_word', '$want_part'"
        failures=$((failures + 1))
    fi
}

# --- request, /dev/kvm openable, probe limit ---
while IFS='|' read -r what request openable want_status want_word want_part; do
    check "plan: $what" "$want_status" "$want_word" "$want_part" accel_plan "$request" "$openable" 10
done <<'TABLE'
nothing asked, no /dev/kvm|auto|no|0|tcg|no /dev/kvm
nothing asked (empty), no /dev/kvm||no|0|tcg|no /dev/kvm
nothing asked, /dev/kvm there: probe, never trust it|auto|yes|0|probe|within 10 s
nothing asked (empty), /dev/kvm there||yes|0|probe|probe guest
tcg asked, /dev/kvm there: no probe|tcg|yes|0|tcg|ADC_USB_RIG_ACCEL=tcg
kvm asked, no /dev/kvm: QEMU is let try it|kvm|no|0|kvm|ADC_USB_RIG_ACCEL=kvm
kvm asked, /dev/kvm there: no probe|kvm|yes|0|kvm|asked
a typo is refused, not taken as auto|kmv|yes|2|ADC_USB_RIG_ACCEL must be auto, tcg or kvm, not 'kmv'|not 'kmv'
upper case is refused too|KVM|yes|2|ADC_USB_RIG_ACCEL must be auto, tcg or kvm, not 'KVM'|'KVM'
TABLE

# --- first console line (ms, empty for none), limit s, QEMU ended early ---
while IFS='|' read -r what ms limit early want_word want_part; do
    check "probe: $what" 0 "$want_word" "$want_part" probe_verdict "$ms" "$limit" "$early"
done <<'TABLE'
a line at once|800|10|no|kvm|after 0.8 s
a line just in time|10000|10|no|kvm|after 10.0 s
a line too late|10001|10|no|tcg|nothing on its console within 10 s
a line then QEMU ended (the probe's kernel panics)|2350|10|yes|kvm|after 2.3 s
nothing, QEMU still running (the kind of machine that hangs)||10|no|tcg|nothing on its console within 10 s
nothing, QEMU ended at once (KVM refused)||10|yes|tcg|could not run a guest under KVM
TABLE

# --- now, started, last sign of life, silence limit, total limit ---
while IFS='|' read -r what now started life silence total want_word want_part; do
    check "guest: $what" 0 "$want_word" "$want_part" guest_state "$now" "$started" "$life" "$silence" "$total"
done <<'TABLE'
just started|100|100|100|120|1200|running|
quiet, within the limit|219|100|100|120|1200|running|
quiet for the whole limit|220|100|100|120|1200|silent|no sign of life on its console for 120 s
printed lately, long after starting|1000|100|990|120|1200|running|
printing, past the total|1301|100|1300|120|1200|overtime|did not finish within 1200 s
at the total exactly|1300|100|1299|120|1200|running|
quiet and past the total: the silence is the cause|1500|100|300|120|1200|silent|for 120 s
TABLE

# --- accelerator, how the guest ended, console bytes, already fell back ---
while IFS='|' read -r what accel state console fell want_word want_part; do
    check "after: $what" 0 "$want_word" "$want_part" after_guest "$accel" "$state" "$console" "$fell"
done <<'TABLE'
kvm, silent from the start|kvm|silent|0|no|tcg|no sign of life under KVM
kvm, silent after printing (hung later)|kvm|silent|5000|no|tcg|no sign of life
kvm, QEMU did not start|kvm|nostart|0|no|tcg|no sign of life
kvm, QEMU ended with nothing printed|kvm|ended|0|no|tcg|no sign of life
kvm, over time with nothing printed|kvm|overtime|0|no|tcg|no sign of life
kvm, checks failed after printing: no second chance|kvm|ended|5000|no|stop|
kvm, over time while printing|kvm|overtime|5000|no|stop|
kvm, finished|kvm|finished|5000|no|stop|
kvm, silent again after falling back once|kvm|silent|0|yes|stop|
tcg, silent: nothing to fall back to|tcg|silent|0|no|stop|
tcg, QEMU ended with nothing printed|tcg|ended|0|no|stop|
TABLE

# --- settings: a typo must not become a limit of 0 or a shell error ---
while IFS='|' read -r what value want_status; do
    rig_seconds ADC_USB_RIG_SILENCE "$value" 2>/dev/null
    status=$?
    if [[ $status != "$want_status" ]]; then
        echo "FAIL seconds: $what: '$value' gave status $status, wanted $want_status"
        failures=$((failures + 1))
    fi
done <<'TABLE'
whole seconds|120|0
one|1|0
zero|0|2
empty||2
with a unit|2m|2
negative|-5|2
a fraction|1.5|2
leading space| 5|2
an expression|1+1|2
TABLE

# --- the script itself refuses a bad setting before it installs or builds anything ---
# It runs from a copy whose scripts/deps only says it was reached, so that a
# setting let through costs nothing here.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/scripts"
cp "$source_dir/scripts/usb-rig" "$source_dir/scripts/usb-rig-decide.sh" "$scratch/scripts/"
printf '#!/bin/sh\necho "deps reached"\nexit 1\n' >"$scratch/scripts/deps"
chmod +x "$scratch/scripts/deps"
while IFS='|' read -r what variable value want_part; do
    out=$(env "$variable=$value" bash "$scratch/scripts/usb-rig" 2>&1)
    status=$?
    if [[ $status != 1 || $out != *"cannot run: $want_part"* || $out == *"deps reached"* ]]; then
        echo "FAIL script: $what: status $status, output:"
        printf '%s\n' "$out" | head -n 5
        failures=$((failures + 1))
    fi
done <<'TABLE'
an accelerator it does not know|ADC_USB_RIG_ACCEL|hvf|ADC_USB_RIG_ACCEL must be auto, tcg or kvm
a silence of 0|ADC_USB_RIG_SILENCE|0|ADC_USB_RIG_SILENCE must be a whole number
a probe time with a unit|ADC_USB_RIG_PROBE|5s|ADC_USB_RIG_PROBE must be a whole number
TABLE

if ((failures > 0)); then
    echo "$failures failed"
    exit 1
fi
echo "all passed"
