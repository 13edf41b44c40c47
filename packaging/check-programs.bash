# The installed programs at work, as a user meets them. Sourced by
# check-installed once the packages are in; uses its step, fail, work and pids.
# shellcheck disable=SC2154 # work, packages and pids are check-installed's

# Runs a command until it succeeds, for at most the given seconds.
wait_until() { # seconds command...
    local deadline=$((SECONDS + $1))
    shift
    until "$@" >/dev/null 2>&1; do
        ((SECONDS < deadline)) || return 1
        sleep 0.2
    done
}

panel_package=talvenor-adc
tools_package=talvenor-adc-tools
indi_package=indi-talvenor-adc
have() { [[ " ${packages[*]} " == *" $1 "* ]]; }

if have $tools_package; then
    step "adcctl --version"
    version=$(dpkg-query -W -f='${Version}' $tools_package)
    version=${version%-*}
    echo "$(command -v adcctl): $(adcctl --version)"
    [ "$(adcctl --version)" = "adcctl ${version%.*}" ] || fail "adcctl does not say version ${version%.*}"

    step "adc-sim, read by adcctl"
    adc-sim --still --link "$work/adc" >"$work/sim.out" 2>"$work/sim.log" &
    sim=$!
    pids+=("$sim")
    wait_until 15 test -e "$work/adc" || fail "adc-sim did not come up: $(cat "$work/sim.log")"
    listing=$(adcctl list)
    echo "$listing"
    grep -qF "$work/adc"$'\t'"simulator (adc-sim, pid $sim)" <<<"$listing" ||
        fail "adcctl list does not show the simulator"
    reading=$(adcctl -p "$work/adc" status --timeout 5000)
    echo "$reading"
    [ "$reading" = "temperature 25.00℃ altitude 45.00° compensation 0 mode 0 tilt 0" ] ||
        fail "unexpected status from adc-sim"

    step "adc-alpaca, serving adc-sim"
    [ "$(adc-alpaca --version)" = "adc-alpaca ${version%.*}" ] ||
        fail "adc-alpaca does not say version ${version%.*}"
    XDG_CONFIG_HOME="$work/config" adc-alpaca -p "$work/adc" --http-port 0 --discovery-port off \
        >"$work/alpaca.out" 2>"$work/alpaca.log" &
    pids+=("$!")
    wait_until 15 grep -q "discovery off" "$work/alpaca.out" ||
        fail "adc-alpaca did not come up: $(cat "$work/alpaca.log")"
    http_port=$(sed -n 's|.*http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$work/alpaca.out")
    # One request over bash's own TCP, as no HTTP client may be installed.
    alpaca() {
        local request
        exec 3<>"/dev/tcp/127.0.0.1/$http_port"
        if [ "$1" = PUT ]; then
            request="PUT $2 HTTP/1.1\r\nHost: 127.0.0.1:$http_port\r\nConnection: close\r\nContent-Length: ${#3}\r\n\r\n$3"
        else
            request="GET $2 HTTP/1.1\r\nHost: 127.0.0.1:$http_port\r\nConnection: close\r\n\r\n"
        fi
        printf "$request" >&3
        tail -n 1 <&3
        exec 3<&-
    }
    answer=$(alpaca PUT /api/v1/switch/0/connected "Connected=true&ClientID=1")
    echo "$answer"
    grep -q '"ErrorNumber":0' <<<"$answer" || fail "adc-alpaca did not connect to adc-sim"
    answer=$(alpaca GET "/api/v1/switch/0/getswitchvalue?Id=3&ClientID=1")
    echo "$answer"
    grep -q '"Value":45[,}]' <<<"$answer" || fail "adc-alpaca did not read altitude 45"
    alpaca PUT /api/v1/switch/0/connected "Connected=false&ClientID=1" >/dev/null

    step "manuals"
    man -w adc-sim adcctl adc-alpaca
    for page in adc-sim adcctl adc-alpaca; do
        text=$(MANWIDTH=80 man -P cat "$page" 2>&1)
        grep -q "^NAME" <<<"$text" && grep -q "^OPTIONS" <<<"$text" || fail "man $page: $text"
        echo "man $page: $(sed -n '/^NAME/{n;p;q}' <<<"$text" | sed 's/^ *//')"
    done

    step "bash completion, loaded as bash-completion loads it"
    # The words of a command line, the last being the one under the cursor;
    # prints what Tab offers there.
    complete_line() {
        bash --norc --noprofile -c '
            source /usr/share/bash-completion/bash_completion
            __load_completion adcctl || exit 3
            [[ $(complete -p adcctl) == "complete -F _adcctl adcctl" ]] || exit 4
            COMP_WORDS=("$@")
            COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
            COMP_LINE="$*"
            COMP_POINT=${#COMP_LINE}
            _adcctl adcctl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
            printf "%s\n" "${COMPREPLY[@]}" | sort' bash "$@"
    }
    offered() { complete_line "$@" | tr '\n' ' ' | sed 's/ $//'; }
    while IFS='|' read -r line expected; do
        read -r -a words <<<"$line"
        [[ $line == *" " ]] && words+=("")
        got=$(offered "${words[@]}") || fail "the completion did not load (status $?)"
        echo "adcctl ${line#adcctl }<Tab><Tab> -> $got"
        [ "$got" = "$expected" ] || fail "expected: $expected"
    done <<EOF
adcctl |compensation list mode reset status tilt
adcctl st|status
adcctl -p x status --|--json --timeout --watch
adcctl -p x mode |0 1
EOF
    ports=$(offered adcctl -p "")
    echo "adcctl -p <Tab><Tab> -> $ports"
    [[ " $ports " == *" $work/adc "* ]] || fail "the running simulator is not offered as a port"
fi

if have $panel_package; then
    step "manual"
    text=$(MANWIDTH=80 man -P cat adc-panel 2>&1)
    grep -q "^NAME" <<<"$text" && grep -q "^OPTIONS" <<<"$text" || fail "man adc-panel: $text"
    echo "man adc-panel: $(sed -n '/^NAME/{n;p;q}' <<<"$text" | sed 's/^ *//')"

    step "desktop entry, icon and AppStream metadata"
    entry=/usr/share/applications/adc-panel.desktop
    problems=$(desktop-file-validate "$entry" 2>&1) || true
    [ -z "$problems" ] || fail "desktop-file-validate: $problems"
    echo "desktop-file-validate $entry: nothing to report"
    grep -E '^(Name|Exec|Icon|Categories)=' "$entry"
    # The entry and each of its actions start the installed panel.
    while read -r program; do
        [ "$(command -v "$program")" = /usr/bin/adc-panel ] ||
            fail "the entry's Exec ($program) is not the installed panel"
    done < <(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    icon=$(sed -n 's/^Icon=//p;T;q' "$entry") # the entry's own, before its actions
    for size in 16 32 48 256; do
        png=/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png
        file "$png" | grep -q "PNG image data, $size x $size" || fail "no ${size}px icon at $png"
        echo "$png"
    done
    # The applications menu as GLib builds it for GNOME and others: shown
    # entries, with their name and icon.
    menu=$(python3 - <<'PY'
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio
for app in Gio.AppInfo.get_all():
    if app.get_id() == "adc-panel.desktop" and app.should_show():
        print(f"{app.get_name()}|{app.get_icon().to_string()}|{app.get_categories()}")
PY
)
    echo "menu entry (Gio.AppInfo): $menu"
    [ "$menu" = "Talvenor Automatic ADC|adc-panel|Science;Astronomy;" ] ||
        fail "the panel is not in the applications menu under its name and icon"
    # The second way in the menu offers: the night vision look.
    actions=$(python3 - <<'PY'
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio
for app in Gio.AppInfo.get_all():
    if app.get_id() == "adc-panel.desktop":
        for action in app.list_actions():
            print(f"{action}|{app.get_action_name(action)}")
PY
)
    echo "menu actions (Gio.AppInfo): $actions"
    [ "$actions" = "night|Talvenor Automatic ADC (night vision)" ] ||
        fail "the panel's menu entry does not offer its night vision action"
    metainfo=/usr/share/metainfo/com.talvenor.adc_panel.metainfo.xml
    # Offline: the maker's pages and screenshot are not reachable from every builder.
    appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate $metainfo"
    grep -q "<launchable type=\"desktop-id\">$(basename "$entry")</launchable>" "$metainfo" ||
        fail "the metainfo does not launch $entry"

    step "adc-panel offscreen"
    mkdir -m 700 "$work/run"
    QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/run" adc-panel >"$work/panel.log" 2>&1 &
    panel=$!
    pids+=("$panel")
    sleep 3
    kill -0 "$panel" 2>/dev/null || fail "adc-panel ended early: $(cat "$work/panel.log")"
    echo "running after 3 s (pid $panel)"
    kill -TERM "$panel"
    wait "$panel" 2>/dev/null || true

    step "adc-panel on an X display, as the menu starts it"
    # The entry's Exec on a bare X server: the window must be mapped with its title.
    XDG_RUNTIME_DIR="$work/run" timeout 120 xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
        "$0" &
        panel=$!
        trap "kill $panel 2>/dev/null; wait $panel 2>/dev/null" EXIT
        for _ in $(seq 150); do
            window=$(xwininfo -root -tree | awk "/\"Talvenor Automatic ADC/ { print \$1; exit }")
            if [ -n "$window" ] && xwininfo -id "$window" | grep -q "Map State: IsViewable"; then
                xwininfo -id "$window" | grep -E "xwininfo|Width|Height|Map State"
                exit 0
            fi
            kill -0 $panel 2>/dev/null || exit 1
            sleep 0.2
        done
        exit 1' "$(sed -n 's/^Exec=\([^ ]*\).*/\1/p;T;q' "$entry")" || fail "adc-panel showed no window"
fi

if have $indi_package; then
    step "indiserver starts indi_adc by its name"
    xml=/usr/share/indi/indi_adc.xml
    grep -q '<driver name="Talvenor ADC">indi_adc</driver>' "$xml" || fail "$xml does not name indi_adc"
    echo "$xml: $(grep -o '<device label="[^"]*"' "$xml")"
    dev="Talvenor ADC"
    getprop() { indi_getprop -p "$indi_port" -t 2 -1 "$dev.$1" 2>/dev/null; }
    server=""
    # A free port can be taken between the check and the bind: try another one.
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        indi_port=$((20000 + RANDOM % 40000))
        (exec 3<>"/dev/tcp/127.0.0.1/$indi_port") 2>/dev/null && continue
        # HOME: the driver keeps its configuration there.
        HOME=$work indiserver -r 0 -p "$indi_port" -u "$work/indiserver" indi_adc \
            >"$work/indiserver.log" 2>&1 &
        server=$!
        pids+=("$server")
        wait_until 15 getprop CONNECTION.CONNECT && break
        kill -TERM "$server" 2>/dev/null || true # it may have ended by itself
        wait "$server" 2>/dev/null || true
        server=""
    done
    [ -n "$server" ] || fail "indiserver indi_adc did not answer: $(tail -n 20 "$work/indiserver.log")"
    driver=$(pgrep -P "$server" | head -n 1)
    echo "indiserver on port $indi_port runs $(readlink "/proc/$driver/exe")"
    [ "$(readlink "/proc/$driver/exe")" = /usr/bin/indi_adc ] || fail "not the installed driver"
    echo "indi_getprop: CONNECTION.CONNECT=$(getprop CONNECTION.CONNECT)"
    if have $tools_package; then
        indi_setprop -p "$indi_port" -t 3 "$dev.DEVICE_AUTO_SEARCH.INDI_DISABLED=On"
        indi_setprop -p "$indi_port" -t 3 "$dev.DEVICE_PORT.PORT=$work/adc"
        indi_setprop -p "$indi_port" -t 3 "$dev.CONNECTION.CONNECT=On"
        altitude_is_45() { [ "$(getprop ADC_ALTITUDE.ALTITUDE)" = 45 ]; }
        wait_until 30 altitude_is_45 || fail "indi_adc read no altitude from adc-sim"
        echo "indi_getprop: ADC_ALTITUDE.ALTITUDE=$(getprop ADC_ALTITUDE.ALTITUDE)," \
            "ADC_TEMPERATURE.TEMPERATURE=$(getprop ADC_TEMPERATURE.TEMPERATURE)"
    fi
fi
