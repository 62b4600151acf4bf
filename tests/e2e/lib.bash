# SPDX-License-Identifier: GPL-3.0-or-later
# Shared helpers for the end-to-end scripts: a private tmux server, panes of a given
# size and terminal type, polling the screen for text, and the state left afterwards.
# Source it with the build directory as $1.
set -euo pipefail

build=$(cd "${1:?build directory}" && pwd)
export LANG=C.UTF-8
unset LC_ALL LC_CTYPE
socket="parabolaris-e2e-$$-$RANDOM"
work=$(mktemp -d)
# tmux leaves its socket file behind when the server ends.
trap 'tmux -L "$socket" kill-server >/dev/null 2>&1 || true; rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"; rm -rf "$work"' EXIT

# Every -t names its session exactly (=NAME:): tmux would otherwise take a prefix or a
# pattern, and keys meant for a session that has ended would go to another one.
tm() {
    local args=()
    while (($# > 0)); do
        if [[ $1 == -t && $# -gt 1 ]]; then
            args+=(-t "$(exact_target "$2")")
            shift 2
        else
            args+=("$1")
            shift
        fi
    done
    tmux -u -L "$socket" -f /dev/null "${args[@]}"
}

# exact_target NAME: =NAME: for a bare session name; a target with its own syntax stays.
exact_target() {
    case $1 in
    =* | *:* | %* | @* | \$*) printf '%s' "$1" ;;
    *) printf '=%s:' "$1" ;;
    esac
}

# fail MESSAGE [PANE]: report, show the pane, stop.
fail() {
    echo "FAIL: $1" >&2
    if [[ -n "${2:-}" ]]; then
        echo "--- screen of $2:" >&2
        tm capture-pane -p -t "$2" >&2 || true
    fi
    exit 1
}

screen() { tm capture-pane -p -t "$1"; }
screen_colours() { tm capture-pane -p -e -t "$1"; }

# start PANE COLS ROWS COMMAND: a new detached session running COMMAND in $work.
start() {
    local pane=$1 cols=$2 rows=$3
    shift 3
    tm new-session -d -s "$pane" -x "$cols" -y "$rows" -c "$work" "$*"
    tm set-option -t "$pane" -g status off >/dev/null
}

# program PANE COLS ROWS TERM BINARY [ARGS]: runs BINARY under TERM; afterwards the pane's
# shell writes the exit code, the terminal modes and a marker, so the tests can see that
# the terminal works again.
program() {
    local pane=$1 cols=$2 rows=$3 term=$4
    shift 4
    rm -f "$work/$pane.rc" "$work/$pane.stty"
    start "$pane" "$cols" "$rows" \
        "env TERM=$term $* 2>'$work/$pane.err'; echo \$? > '$work/$pane.rc'; stty -a > '$work/$pane.stty'; echo TERMINAL-WEER-VRIJ; exec sleep 600"
}

# wait_for PANE TEXT [SECONDS]: polls until TEXT is on the screen.
wait_for() {
    local pane=$1 text=$2 limit=${3:-5} waited=0
    until screen "$pane" | grep -qF -- "$text"; do
        sleep 0.05
        waited=$((waited + 1))
        ((waited < limit * 20)) || fail "'$text' did not appear within ${limit}s" "$pane"
    done
}

# wait_settled PANE TEXT [SECONDS]: polls until TEXT is on the screen and the screen's text
# has stayed the same for half a second. After a burst of resizes a loaded program may
# still show a frame of an earlier size, or be halfway through the next one, when TEXT
# first appears; positions are only worth checking once it has caught up.
wait_settled() {
    local pane=$1 text=$2 limit=${3:-10} waited=0 same=0 now last=
    while :; do
        now=$(screen "$pane") || now=
        if [[ "$now" == *"$text"* && "$now" == "$last" ]]; then
            same=$((same + 1))
            ((same < 5)) || return 0
        else
            same=0
        fi
        last=$now
        sleep 0.1
        waited=$((waited + 1))
        ((waited < limit * 10)) || fail "the screen did not settle on '$text' within ${limit}s" "$pane"
    done
}

wait_gone() {
    local pane=$1 text=$2 limit=${3:-5} waited=0
    while screen "$pane" | grep -qF -- "$text"; do
        sleep 0.05
        waited=$((waited + 1))
        ((waited < limit * 20)) || fail "'$text' still on the screen after ${limit}s" "$pane"
    done
}

# text_at PANE ROW COL LENGTH: LENGTH characters from (COL, ROW), both 1-based.
text_at() {
    local line
    line=$(screen "$1" | sed -n "${2}p")
    printf '%s' "${line:$(($3 - 1)):$4}"  # characters, not bytes
}

# columns PANE FIRST COUNT: those columns of every row, joined.
columns() {
    local line
    while IFS= read -r line; do printf '%s\n' "${line:$(($2 - 1)):$3}"; done < <(screen "$1")
}

expect_at() {
    local pane=$1 row=$2 col=$3 text=$4 got
    got=$(text_at "$pane" "$row" "$col" "${#text}")
    [[ "$got" == "$text" ]] || fail "expected '$text' at column $col of row $row, found '$got'" "$pane"
}

# finished PANE CODE: the program ended with CODE and left a working terminal behind.
finished() {
    local pane=$1 code=$2
    wait_for "$pane" TERMINAL-WEER-VRIJ
    local rc
    rc=$(cat "$work/$pane.rc")
    [[ "$rc" == "$code" ]] || fail "exit code $rc, expected $code" "$pane"
    terminal_sane "$pane" "$work/$pane.stty"
}

# terminal_sane PANE STTY-FILE: line editing, echo, signals and flow control are back, the cursor shows.
terminal_sane() {
    local pane=$1 modes
    modes=$(tr ' ' '\n' < "$2")
    for mode in icanon echo isig icrnl ixon; do
        grep -qx -- "$mode" <<<"$modes" || fail "terminal mode $mode not restored: $(grep -x -- "-$mode" <<<"$modes")" "$pane"
    done
    [[ "$(tm display -p -t "$pane" '#{cursor_flag}')" == 1 ]] || fail "cursor still hidden" "$pane"
    [[ "$(tm display -p -t "$pane" '#{alternate_on}')" == 0 ]] || fail "alternate screen still on" "$pane"
}

keys() {
    local pane=$1
    shift
    for key in "$@"; do tm send-keys -t "$pane" "$key"; done
}

# wait_keys_read PANE [SECONDS]: waits until the program in PANE has read every key sent to
# it, i.e. its terminal's input queue is empty. A key still queued when the window changes
# would be read after the change, by a program that is then in another state.
wait_keys_read() {
    local pane=$1 limit=${2:-5} waited=0 tty
    tty=$(tm display -p -t "$pane" '#{pane_tty}')
    until [[ "$(/usr/bin/python3 -c '
import fcntl, os, struct, sys, termios
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
print(struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, bytes(4)))[0])' "$tty")" == 0 ]]; do
        sleep 0.05
        waited=$((waited + 1))
        ((waited < limit * 20)) || fail "the keys sent were not read within ${limit}s" "$pane"
    done
}

# to_main_menu PANE: from a fresh parabolaris to the main menu, sound off.
to_main_menu() {
    local pane=$1
    wait_for "$pane" "Kies het meest geschikte wortelteken:"
    keys "$pane" 1
    wait_for "$pane" "druk op [Enter]"
    keys "$pane" Enter
    wait_for "$pane" "Welkom in dit programma!"
    keys "$pane" Enter
    wait_for "$pane" "Kies een mogelijkheid."
}
