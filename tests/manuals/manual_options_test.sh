#!/usr/bin/env bash
# A manual page against its program's --help: every option the help lists is
# described in the manual's OPTIONS section and the other way round, every
# positional argument the help names is in the SYNOPSIS, and the page renders
# without mandoc errors or groff warnings.
# Usage: manual_options_test.sh MANUAL PROGRAM
set -u
manual=$1
program=$2

fail=0
problem() {
    echo "FAIL: $*" >&2
    fail=1
}

[[ -s $manual ]] || { echo "FAIL: no manual at $manual" >&2; exit 1; }

# A program that does not know --help yet might start its window and stay.
help=$(QT_QPA_PLATFORM=offscreen timeout 20 "$program" --help 2>/dev/null)
[[ -n $help ]] || { echo "FAIL: $program --help printed nothing" >&2; exit 1; }

# Option lines are indented and start with a dash; the option column ends at
# the first run of two spaces.
help_options() {
    local line column
    while IFS= read -r line; do
        [[ $line =~ ^[[:space:]]+- ]] || continue
        column=${line#"${line%%[![:space:]]*}"}
        column=${column%%  *}
        grep -oE -- '(^|[ ,])--?[A-Za-z][A-Za-z0-9-]*' <<<"$column" | sed 's/^[ ,]*//'
    done <<<"$help" | sort -u
}

# A section of the manual by its .SH name, up to the next .SH.
section() {
    awk -v name="$1" '/^\.SH / { inside = ($0 == ".SH " name); next } inside' "$manual"
}

# The tags of the OPTIONS section: the line after each .TP, unescaped.
manual_options() {
    section OPTIONS | awk 'tag { print; tag = 0 } /^\.TP/ { tag = 1 }' |
        sed 's/\\-/-/g' | grep -oE -- '(^|[ "])--?[A-Za-z][A-Za-z0-9-]*' | sed 's/^[ "]*//' |
        sort -u
}

mapfile -t in_help < <(help_options)
mapfile -t in_manual < <(manual_options)
((${#in_help[@]} > 0)) || problem "no options found in $program --help"
((${#in_manual[@]} > 0)) || problem "no options found in the OPTIONS section of $manual"
for option in $(comm -23 <(printf '%s\n' "${in_help[@]}") <(printf '%s\n' "${in_manual[@]}")); do
    problem "$option is in --help but not in the manual's OPTIONS"
done
for option in $(comm -13 <(printf '%s\n' "${in_help[@]}") <(printf '%s\n' "${in_manual[@]}")); do
    problem "$option is in the manual's OPTIONS but not in --help"
done

# Qt lists positional arguments under "Arguments:", each name two spaces in (deeper
# lines continue its description); the manual names them in capitals.
synopsis=$(section SYNOPSIS)
while read -r argument _; do
    [[ -n $argument ]] || continue
    grep -q "${argument^^}" <<<"$synopsis" || problem "argument $argument is not in the SYNOPSIS"
done < <(awk '/^Arguments:/ { inside = 1; next } /^[^ ]/ { inside = 0 } inside && /^  [^ ]/' <<<"$help")

# mandoc's checker catches what groff renders silently wrong, such as a stray
# control character that swallows a space. Its warnings (a missing date) are
# style; its errors garble the page.
lint=$(mandoc -T lint -W error "$manual" 2>&1)
[[ $? -le 1 && -z $lint ]] || problem "mandoc -T lint finds errors in $manual: $lint"

if command -v groff >/dev/null; then
    # As man does: the preprocessors a page names on its first line ('\" t: tbl).
    preprocessors=()
    [[ $(head -n 1 "$manual") == "'\\\" t"* ]] && preprocessors=(-t)
    warnings=$(groff -man "${preprocessors[@]}" -Tutf8 -ww -z "$manual" 2>&1)
    [[ -z $warnings ]] || problem "groff warns about $manual: $warnings"
fi

((fail == 0)) && echo "PASS: ${#in_help[@]} options of $program agree with $manual"
exit "$fail"
