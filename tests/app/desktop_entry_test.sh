#!/usr/bin/env bash
# The panel's desktop entry: valid for desktop-file-validate, with the night
# vision action the menus offer beside the panel itself, and every Exec in it
# (the entry's and its actions') a command line the panel takes: its own name
# and only options its --help lists.
# Usage: desktop_entry_test.sh ENTRY PANEL
set -u
entry=$1
panel=$2

fail=0
problem() {
    echo "FAIL: $*" >&2
    fail=1
}

if command -v desktop-file-validate >/dev/null; then
    problems=$(desktop-file-validate "$entry" 2>&1) || true
    [[ -z $problems ]] || problem "desktop-file-validate: $problems"
else
    echo "desktop-file-validate is not installed (desktop-file-utils): not validated"
fi

# The value of KEY in the group [GROUP].
value() {
    awk -v group="[$1]" -v key="$2" '
        /^\[/ { inside = ($0 == group); next }
        inside && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }' "$entry"
}

[[ $(value "Desktop Entry" Actions) == "night;" ]] ||
    problem "the entry's Actions are '$(value "Desktop Entry" Actions)', not night;"
name=$(value "Desktop Action night" Name)
[[ $name == "Talvenor Automatic ADC (night vision)" ]] || problem "the night action is named '$name'"
[[ $(value "Desktop Action night" Exec) == "adc-panel --night" ]] ||
    problem "the night action runs '$(value "Desktop Action night" Exec)'"

help=$(QT_QPA_PLATFORM=offscreen timeout 20 "$panel" --help 2>/dev/null)
[[ -n $help ]] || problem "$panel --help printed nothing"
for group in "Desktop Entry" "Desktop Action night"; do
    read -r -a words <<<"$(value "$group" Exec)"
    [[ ${words[0]:-} == adc-panel ]] || problem "[$group] runs '${words[0]:-}', not adc-panel"
    for word in "${words[@]:1}"; do
        [[ $word == -* ]] || continue
        grep -qE -- "(^|[ ,])${word}( |,|$)" <<<"$help" ||
            problem "[$group] passes $word, which adc-panel --help does not list"
    done
done

((fail == 0)) && echo "PASS: $entry"
exit "$fail"
