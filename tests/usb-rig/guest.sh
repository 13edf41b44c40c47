#!/usr/bin/env bash
# Inside the rig's guest, as root, on this machine's root shared read-only:
# starts udev, waits for the FTDI adapter, and runs the checks, writing one line
# per check (PASS or FAIL, its name, what it saw) to checks.txt in the results
# folder, then END. Settings come from rig.env (see scripts/usb-rig).
set -u
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/tmp LANG=C.UTF-8 LC_ALL=C.UTF-8
# udevadm does nothing in a chroot unless told it is meant.
export SYSTEMD_IGNORE_CHROOT=1
here=$RIG_SOURCE/tests/usb-rig
adcctl=$RIG_BUILD/tools/adcctl/adcctl
checks=$RIG_RESULTS/checks.txt
work=/tmp/rig
mkdir -p "$work"
by_id=/dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_ADC0001-if00-port0
mute_by_id=/dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_ADC0002-if00-port0

uptime_s() { cut -d' ' -f1 /proc/uptime; }
now_ms() { local t=${EPOCHREALTIME/./}; echo $((t / 1000)); }

record() { # PASS|FAIL name detail
    local line="$1 $2: $3"
    echo "$line" >>"$checks"
    echo "rig: $line"
}
pass() { record PASS "$1" "$2"; }
fail() { record FAIL "$1" "$2"; }
verdict() { # name ok(0/1 as a command status) detail
    if [[ $2 == 0 ]]; then pass "$1" "$3"; else fail "$1" "$3"; fi
}

# Waits for a condition (a command) up to a number of seconds.
wait_until() { # seconds command...
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# ---- udev, for the adapter's VID:PID, maker and /dev/serial/by-id ----
cp "$RIG_UDEV/lib/udev/rules.d/60-serial.rules" /run/udev/rules.d/
LD_LIBRARY_PATH=$RIG_UDEV/usr/lib/x86_64-linux-gnu/systemd "$RIG_UDEV/systemd-udevd" --daemon \
    >"$RIG_RESULTS/udevd.log" 2>&1
udevadm() { LD_LIBRARY_PATH=$RIG_UDEV/usr/lib/x86_64-linux-gnu/systemd "$RIG_UDEV/bin/udevadm" "$@"; }
udevadm trigger --action=add >"$RIG_RESULTS/trigger.log" 2>&1
udevadm settle -t 60 >>"$RIG_RESULTS/trigger.log" 2>&1; echo "rig: udev settled at $(uptime_s) s"

# ---- the monitor, through the guest's own serial port to it ----
monitor_port=""
for port in /sys/class/virtio-ports/*; do
    [[ $(cat "$port/name" 2>/dev/null) == rig.monitor ]] && monitor_port=/dev/${port##*/}
done
if [[ -z $monitor_port ]] || ! exec 7<>"$monitor_port"; then
    fail boot "no serial port to QEMU's monitor"
    echo END >>"$checks"
    exit 1
fi
cat <&7 >"$work/monitor.log" &
monitor() { printf '%s\n' "$*" >&7; }
unplug() { monitor "device_del $1"; } # adapter id: ftdi or mute
plug() { monitor "device_add usb-serial,id=$1,bus=xhci.0,chardev=$1,serial=$2"; }

adapter_gone() { [[ ! -e /dev/ttyUSB0 && ! -e $by_id ]]; }
adapter_back() { [[ -c /dev/ttyUSB0 && -e $by_id ]] && udevadm settle -t 10 >/dev/null 2>&1; }

if wait_until 120 adapter_back; then
    pass boot "ttyUSB0 and its by-id link ready at $(uptime_s) s after boot ($(readlink "$by_id"))"
else
    fail boot "no /dev/ttyUSB0 with its by-id link within 120 s; /dev/serial: $(ls -R /dev/serial 2>&1 | tr '\n' ' '); udevd: $(tail -n 5 "$RIG_RESULTS/udevd.log" | tr '\n' '|'); dmesg ends: $(dmesg | tail -n 3 | tr '\n' '|')"
    echo END >>"$checks"
    exit 1
fi

# Each group runs in order; a failed check never stops the ones after it.
for group in adcctl_checks indi_checks panel_checks indi_unplug_checks; do
    # shellcheck disable=SC1090
    source "$here/$group.sh"
done
# Timings, not checks: adcctl against the pyserial script on the adapter.
if [[ ${RIG_BENCH:-0} -gt 0 ]] && wait_until 30 adapter_back; then
    # Each pair on the console, so that a slow guest shows it is alive.
    "$RIG_SOURCE/bench/vs_pyserial.sh" "$adcctl" --port /dev/ttyUSB0 "$RIG_BENCH" \
        2>&1 >"$RIG_RESULTS/bench.txt" | sed 's/^/rig: bench /'
fi
echo END >>"$checks"
