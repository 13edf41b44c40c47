# Sourced by scripts/usb-rig: the few decisions the rig takes about its guest,
# kept apart from QEMU so that tests/usb-rig/decide_test.sh can feed them every
# case. Each prints its answer as WORD<TAB>reason and touches nothing.
#
# A /dev/kvm this user may open proves nothing: on some machines of our kind
# (a nested, paravirtualised KVM) QEMU starts under it and the guest never
# prints a line. So software emulation is the default, and KVM is used only
# when a probe guest shows it boots, or when it is asked for.

# Whole seconds from the environment: a typo there must not become a limit of 0.
rig_seconds() { # name value
    [[ $2 =~ ^[0-9]+$ ]] && (($2 > 0)) && return 0
    echo "$1 must be a whole number of seconds above 0, not '$2'" >&2
    return 2
}

# What to do before the guest: run under tcg or kvm, or probe KVM first.
accel_plan() { # request(auto|tcg|kvm|"") kvm_openable(yes|no) probe_limit
    case $1 in
    "" | auto)
        if [[ $2 == yes ]]; then
            printf 'probe\t/dev/kvm can be opened; KVM only if a probe guest prints its first console line within %s s\n' "$3"
        else
            printf 'tcg\tsoftware emulation: no /dev/kvm this user may open\n'
        fi
        ;;
    tcg) printf 'tcg\tsoftware emulation, asked for with ADC_USB_RIG_ACCEL=tcg\n' ;;
    kvm) printf 'kvm\tasked for with ADC_USB_RIG_ACCEL=kvm\n' ;;
    *)
        echo "ADC_USB_RIG_ACCEL must be auto, tcg or kvm, not '$1'" >&2
        return 2
        ;;
    esac
}

# What the probe showed: a first console line in time means KVM boots here.
probe_verdict() { # first_line_ms("" when none) limit_s qemu_ended_early(yes|no)
    local ms=$1 limit_ms=$(($2 * 1000))
    if [[ -n $ms ]] && ((ms <= limit_ms)); then
        printf 'kvm\ta probe guest printed its first console line after %d.%01d s under KVM\n' \
            $((ms / 1000)) $((ms % 1000 / 100))
    elif [[ $3 == yes ]]; then
        printf 'tcg\tsoftware emulation: QEMU could not run a guest under KVM (it ended at once)\n'
    else
        printf 'tcg\tsoftware emulation: a probe guest printed nothing on its console within %s s under KVM\n' "$2"
    fi
}

# While the guest runs: its console and check lines are its signs of life.
guest_state() { # now started last_sign_of_life silence_limit total_limit
    if (($1 - $3 >= $4)); then
        printf 'silent\tno sign of life on its console for %s s\n' "$4"
    elif (($1 - $2 > $5)); then
        printf 'overtime\tdid not finish within %s s\n' "$5"
    else
        printf 'running\t\n'
    fi
}

# After a guest that did not finish: a lifeless guest under KVM says more about
# KVM on this machine than about the programs, so it is run once more under
# software emulation. A guest that printed and then failed its checks is not
# run again: a second chance would hide faults that come and go.
after_guest() { # accel state(finished|silent|overtime|ended|nostart) console_bytes fell_back(yes|no)
    if [[ $1 == kvm && $4 == no ]] &&
        [[ $2 == silent || $2 == nostart || ($2 != finished && $3 -eq 0) ]]; then
        printf 'tcg\tthe guest showed no sign of life under KVM\n'
    else
        printf 'stop\t\n'
    fi
}
