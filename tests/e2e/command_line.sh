#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The three programs answer --help and --version on stdout and refuse anything else on
# stderr with exit code 2, all before they look for a terminal or the score list.
source "$(dirname "$0")/lib.bash"

# run PROGRAM ARGS...: no terminal and no TERM, in an empty folder; sets out, err and rc.
run() {
    local program=$1
    shift
    rc=0
    (cd "$work/leeg" && env -u TERM "$build/$program" "$@" </dev/null >"$work/out" 2>"$work/err") || rc=$?
    out=$(cat "$work/out")
    err=$(cat "$work/err")
}
usage_of() { printf 'Gebruik: %s [OPTIE]' "$1"; }

mkdir "$work/leeg"
for program in parabolaris schoonmaker standaardlijst; do
    case $program in
        parabolaris) version_line="parabolaris 1.01" ;;
        *) version_line="$program (Parabolaris) 1.01" ;;
    esac
    for help in --help --he --h; do
        run "$program" "$help"
        ((rc == 0)) || fail "$program $help: exit code $rc ($err)"
        [[ $(head -1 <<<"$out") == "$(usage_of "$program")" ]] || fail "$program $help printed '$out'"
        grep -qx -- "      --version   de versie tonen en stoppen" <<<"$out" || fail "$program $help: no --version line"
        [[ -z $err ]] || fail "$program $help wrote on stderr: '$err'"
    done
    run "$program" --version
    ((rc == 0)) || fail "$program --version: exit code $rc"
    [[ $(head -1 <<<"$out") == "$version_line" ]] || fail "$program --version printed '$out'"
    [[ -z $err ]] || fail "$program --version wrote on stderr: '$err'"
    grep -qx "Licentie GPLv3+: GNU GPL versie 3 of later <https://gnu.org/licenses/gpl.html>." <<<"$out" ||
        fail "$program --version names no licence: '$out'"

    # Refused: the reason on the first line of stderr, then the usage; nothing on stdout.
    while IFS='|' read -r args message; do
        read -ra argv <<<"$args"
        run "$program" "${argv[@]}"
        ((rc == 2)) || fail "$program $args: exit code $rc"
        [[ -z $out ]] || fail "$program $args wrote on stdout: '$out'"
        [[ $(sed -n 1p <<<"$err") == "$program: $message" ]] || fail "$program $args: first line '$(sed -n 1p <<<"$err")'"
        [[ $(sed -n 2p <<<"$err") == "$(usage_of "$program")" ]] || fail "$program $args: no usage after the message"
    done <<'CASES'
--versie|onbekende optie '--versie'
-h|onbekende optie '-h'
--help=ja|bij de optie '--help' hoort geen waarde
klas3|onverwacht argument 'klas3'
-- --help|onverwacht argument '--help'
--bogus --help|onbekende optie '--bogus'
--help klas3|onverwacht argument 'klas3'
--version --bogus|onbekende optie '--bogus'
--help --version=1|bij de optie '--version' hoort geen waarde
CASES
    # Nothing was written where they ran, not even the score list standaardlijst makes.
    [[ -z $(ls -A "$work/leeg") ]] || fail "$program left $(ls -A "$work/leeg") behind"
done

# Of two good options the first one answers.
run parabolaris --version --help
((rc == 0)) && [[ $out == "parabolaris 1.01"* ]] || fail "--version --help gave $rc: '$out' '$err'"
# A failed write of the answer is not reported as success.
rc=0
"$build/parabolaris" --help >/dev/full 2>"$work/err" || rc=$?
((rc == 1)) || fail "--help into a full device: exit code $rc"
grep -qF "schrijven naar de standaarduitvoer is mislukt" "$work/err" || fail "--help into a full device: '$(cat "$work/err")'"

# In a real terminal: the shell's screen stays, the answer shows, the terminal is as it was.
program wrong 80 25 xterm-256color "$build/parabolaris" --versie
finished wrong 2
grep -qF "parabolaris: onbekende optie '--versie'" "$work/wrong.err" || fail "in a terminal: '$(cat "$work/wrong.err")'"
! screen wrong | grep -qF '·' || fail "the program drew its screen for a wrong option" wrong

echo "command_line: ok"
