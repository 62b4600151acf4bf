#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# build/schoonmaker in a real 80 x 25 tmux pane: N leaves an existing list alone;
# J rewrites it with the ten defaults (checked byte for byte), the listing shows
# them in their columns, any key ends with exit code 0 and the terminal given back;
# a list that cannot be replaced ends with its Dutch report and number.
# Usage: schoonmaker.sh BUILD_DIR
set -euo pipefail
export LC_ALL=C.UTF-8

build_dir=$(cd "${1:?usage: schoonmaker.sh BUILD_DIR}" && pwd)
program="$build_dir/schoonmaker"
[[ -x $program ]] || { echo "FAIL: no $program"; exit 1; }
source "$(dirname "${BASH_SOURCE[0]}")/default_list.bash"

work=$(mktemp -d)
socket="schoonmaker-e2e-$$"
cleanup() {
    tmux -L "$socket" kill-server 2>/dev/null || true
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/schoonmaker-e2e-$$-"*
    rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/run"
printf 'set -g status off\n' >"$work/tmux.conf"

fail() {
    echo "FAIL: $*"
    echo "--- screen ---"
    tmux -L "$socket" capture-pane -p -t =e2e: 2>/dev/null || true
    exit 1
}

screen() { tmux -L "$socket" capture-pane -p -t =e2e:; }

wait_for() {  # $1: text that must appear on the screen within 10 s
    local i
    for ((i = 0; i < 100; i++)); do
        screen | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    fail "timed out waiting for: $1"
}

wait_for_exit() {  # the program has ended when its exit code is written
    local i
    for ((i = 0; i < 100; i++)); do
        [[ -s $work/rc ]] && return 0
        sleep 0.1
    done
    fail "the program did not end"
}

runs=0
start() {
    rm -f "$work/rc"
    tmux -L "$socket" kill-server 2>/dev/null || true
    # A fresh server each run: one that is still shutting down may accept the new
    # session on the old socket and then exit ("server exited unexpectedly").
    runs=$((runs + 1))
    socket="schoonmaker-e2e-$$-$runs"
    tmux -L "$socket" -f "$work/tmux.conf" new-session -d -s e2e -x 80 -y 25 -c "$work/run" \
        "'$program' 2>'$work/err'; echo \$? >'$work/rc'; echo EINDE-VAN-DE-RUN; exec sleep 120"
    wait_for "(J/N)"
}

expect_terminal_given_back() {
    wait_for "EINDE-VAN-DE-RUN"
    [[ $(tmux -L "$socket" display -p -t =e2e: '#{alternate_on}') == 0 ]] || fail "still on the alternate screen"
    [[ $(tmux -L "$socket" display -p -t =e2e: '#{cursor_flag}') == 1 ]] || fail "cursor left hidden"
    ! screen | grep -qF "(J/N)" || fail "the program's screen is still shown"
}

# --- N leaves the list alone ---
printf 'een oude lijst' >"$work/run/toplijst.dat"
start
screen | grep -qF 'toplijst.dat "schoonmaken".' || fail "question text"
tmux -L "$socket" send-keys -t =e2e: N
wait_for_exit
[[ $(cat "$work/rc") == 0 ]] || fail "exit code after N: $(cat "$work/rc")"
[[ $(cat "$work/run/toplijst.dat") == "een oude lijst" ]] || fail "N changed the list"
expect_terminal_given_back

# --- J writes the defaults and lists them ---
start
tmux -L "$socket" send-keys -t =e2e: J
wait_for "schoongemaakt."
mapfile -t rows < <(screen)
for i in "${!default_scores[@]}"; do
    number=$((i + 1))
    line="        $number : ${default_names[i]}   ${default_scores[i]}"
    # Columns 12 to 67: frame, three blanks, the line padded to the frame, the blank last column.
    expected=$(printf '║   %-50s║' "$line")
    row=${rows[i + 5]}
    [[ ${row:11:55} == "$expected" ]] || fail "listing row $((i + 6)): '${row:11:55}' expected '$expected'"
done
[[ ${rows[14]:23:2} == "10" && ${rows[13]:23:2} == "9 " ]] || fail "the tenth number is not one column further"
[[ ${rows[14]:40:3} == "300" && ${rows[5]:40:3} == "900" ]] || fail "the scores are not in one column"
[[ ${rows[16]:15:44} == "Het bestand  toplijst.dat  met de lijst van " ]] || fail "closing line 1"
[[ ${rows[19]:15:18} == "Druk op een toets." ]] || fail "closing line 3"

write_default_list "$work/expected.dat"
[[ $(stat -c %s "$work/run/toplijst.dat") == 2580 ]] || fail "the list is not 2580 bytes"
cmp "$work/expected.dat" "$work/run/toplijst.dat" || fail "the bytes of the list"
[[ $(ls -A "$work/run") == toplijst.dat ]] || fail "files left beside the list: $(ls -A "$work/run")"

tmux -L "$socket" send-keys -t =e2e: x
wait_for_exit
[[ $(cat "$work/rc") == 0 ]] || fail "exit code after J: $(cat "$work/rc")"
expect_terminal_given_back

[[ ! -s $work/err ]] || fail "stderr after a normal run: $(cat "$work/err")"

# --- a list that cannot be replaced: the report after the screen is given back ---
rm "$work/run/toplijst.dat"
mkdir "$work/run/toplijst.dat"
start
tmux -L "$socket" send-keys -t =e2e: J
wait_for_exit
[[ $(cat "$work/rc") == 5 ]] || fail "exit code for a directory named toplijst.dat: $(cat "$work/rc")"
[[ $(cat "$work/err") == "Fout 5: het bestand toplijst.dat kon niet worden aangemaakt of overschreven (toegang geweigerd)." ]] ||
    fail "report: '$(cat "$work/err")'"
[[ -d $work/run/toplijst.dat && $(ls -A "$work/run") == toplijst.dat ]] || fail "the directory was touched: $(ls -A "$work/run")"
expect_terminal_given_back

echo "PASS: schoonmaker"
