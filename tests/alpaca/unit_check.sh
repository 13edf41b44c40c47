#!/bin/sh
# The systemd unit as systemd itself judges it: exposure 2.0 or below, state
# of each instance's own, and the options file that ships with it showing the
# address the unit serves on. Skipped (77) without systemd-analyze.
set -u
unit_source=$1
defaults=$2
if ! command -v systemd-analyze >/dev/null 2>&1; then
    echo "no systemd-analyze here: skipped"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unit="$work/adc-alpaca@ttyUSB0.service"
cp "$unit_source" "$unit"
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

report=$(systemd-analyze security --offline=yes --no-pager "$unit" 2>&1)
exposure=$(printf '%s\n' "$report" | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
if [ -z "$exposure" ]; then
    fail "no exposure level in: $report"
elif ! awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }'; then
    printf '%s\n' "$report" | grep '✗'
    fail "exposure $exposure, above 2.0"
else
    echo "exposure $exposure"
fi

# Two instances share nothing they write: each its own state folder.
grep -qx 'StateDirectory=adc-alpaca/%i' "$unit_source" || fail "StateDirectory is not per instance"
grep -qx 'Environment=XDG_CONFIG_HOME=%S/adc-alpaca/%i' "$unit_source" ||
    fail "the UniqueID is not kept in the instance's folder"

# The options file holds what the unit serves, and says the program alone serves loopback.
unit_default=$(sed -n 's/^Environment="ADC_ALPACA_OPTIONS=\(.*\)"$/\1/p' "$unit_source")
file_default=$(sed -n 's/^ADC_ALPACA_OPTIONS="\(.*\)"$/\1/p' "$defaults")
[ "$unit_default" = "--listen all" ] || fail "the unit serves '$unit_default', not --listen all"
[ "$file_default" = "$unit_default" ] ||
    fail "/etc/default/adc-alpaca sets '$file_default', the unit '$unit_default'"
grep -q '127.0.0.1' "$defaults" || fail "/etc/default/adc-alpaca does not say the program serves loopback"

[ "$failed" = 0 ] && echo "1 passed, 0 failed"
exit "$failed"
