# adcctl through ftdi_sio: the listing, both names of the port, the line while
# a program holds it, status and every setting, exclusive use, and two unplugs.
# Sourced by guest.sh; the ADC behind the adapter is adc-sim --still
# (altitude 45, temperature 25, compensation, mode and tilt 0 after a reset).
line_state=$RIG_BUILD/tests/usb-rig/line_state

status_of() { # port: one reading as JSON, or the failure on stderr
    "$adcctl" -p "$1" status --json 2>>"$work/adcctl.err"
}
field() { # json name
    sed -n "s/.*\"$2\":\([^,}]*\).*/\1/p" <<<"$1"
}

# -- discovery
row=$("$adcctl" list 2>&1 | grep "^/dev/ttyUSB0"$'\t')
[[ $row == *$'\tQEMU\t0403:6001' ]]
verdict list $? "adcctl list: '${row//$'\t'/ | }'"

# -- both names read
json=$(status_of ttyUSB0)
[[ $(field "$json" altitude) == 45.00 && $(field "$json" temperature) == 25.00 ]]
verdict status $? "adcctl -p ttyUSB0 status: $json"
json=$(status_of "$by_id")
[[ $(field "$json" altitude) == 45.00 ]]
verdict by-id $? "adcctl -p ${by_id##*/} status: $json"

# -- every setting, read back
ok=0
"$adcctl" -p ttyUSB0 compensation 77 && "$adcctl" -p ttyUSB0 tilt -12 &&
    "$adcctl" -p ttyUSB0 mode 1 || ok=1
json=$(status_of ttyUSB0)
[[ $ok == 0 && $(field "$json" compensation) == 77 && $(field "$json" tilt) == -12 &&
    $(field "$json" mode) == 1 ]]
verdict settings $? "compensation 77, tilt -12, mode 1 read back: $json"
"$adcctl" -p ttyUSB0 reset
ok=$?
sleep 0.5 # the board is silent while it restarts
json=$(status_of ttyUSB0)
[[ $ok == 0 && $(field "$json" compensation) == 0 && $(field "$json" mode) == 0 &&
    $(field "$json" tilt) == 0 ]]
verdict reset $? "after reset: $json"

# -- while a watch holds the port: its line, exclusive use, then the unplug
"$adcctl" -p ttyUSB0 status --watch 1 >"$work/watch.out" 2>"$work/watch.err" &
watch=$!
if ! wait_until 30 grep -q altitude "$work/watch.out"; then
    fail watch "no reading from adcctl status --watch 1 within 30 s: $(cat "$work/watch.err")"
fi

state=$("$line_state" /dev/ttyUSB0 2>&1)
[[ $state == "9600 8N1 flow none dtr on rts on" ]]
verdict "line (TIOCMGET)" $? "$state"
missing=""
stty_a=$(stty -F /dev/ttyUSB0 -a 2>&1)
ok=0
for want in "speed 9600 baud" " cs8 " " -parenb " " -cstopb " " -crtscts " " -ixon " " -ixoff "; do
    [[ " ${stty_a//$'\n'/ } " == *"$want"* ]] || { ok=1 && missing+="'$want' "; }
done
verdict "line (stty -a)" $ok "$(head -n 1 <<<"$stty_a")${missing:+; missing $missing}"

for name in ttyUSB0 "$by_id"; do
    "$adcctl" -p "$name" status >/dev/null 2>"$work/second.err"
    code=$?
    [[ $code == 6 ]]
    verdict "exclusive (${name##*/})" $? "a second opener gets code $code: $(cat "$work/second.err")"
done

# Times an adcctl that is waiting on the adapter from the unplug (the monitor's
# device_del) to its end. The kernel log's clock drifts from the guest's wall
# clock under emulation, so its "USB disconnect" time is no reference.
expect_lost() { # check name, pid, adapter id, stderr file
    local begin end code guard
    begin=$(now_ms)
    unplug "$3"
    (sleep 30 && kill "$2") 2>/dev/null &
    guard=$!
    wait "$2"
    code=$?
    end=$(now_ms)
    kill "$guard" 2>/dev/null
    [[ $code == 8 ]] && grep -q "device lost (unplugged or the line failed)" "$4"
    verdict "$1" $? "code $code $((end - begin)) ms after device_del: $(tail -n 1 "$4")"
}
expect_lost "unplug (status --watch 1)" "$watch" ftdi "$work/watch.err"
wait_until 30 adapter_gone || fail "unplug (status --watch 1)" "/dev/ttyUSB0 still there 30 s later"

plug ftdi ADC0001
if wait_until 60 adapter_back; then
    json=$(status_of ttyUSB0)
    [[ $(field "$json" altitude) == 45.00 ]]
    verdict replug $? "status after plugging back: $json"
else
    fail replug "no /dev/ttyUSB0 within 60 s of device_add"
fi

# -- a single status waiting on a device that never answers
plug mute ADC0002
if wait_until 60 test -e "$mute_by_id"; then
    "$adcctl" -p "$mute_by_id" status --timeout 120000 >/dev/null 2>"$work/mute.err" &
    waiting=$!
    sleep 3 # well into its wait for an answer
    if kill -0 "$waiting" 2>/dev/null; then
        expect_lost "unplug (single status, silent device)" "$waiting" mute "$work/mute.err"
    else
        wait "$waiting"
        fail "unplug (single status, silent device)" "adcctl ended with $? before the unplug: $(cat "$work/mute.err")"
    fi
else
    fail "unplug (single status, silent device)" "the second adapter did not appear"
    unplug mute
    sleep 5
fi
wait_until 30 test ! -e "$mute_by_id"
