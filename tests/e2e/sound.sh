#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Tones come out as square waves of the right pitch and length, even 15 ms blips, also
# when the audio device opens again after a silence;
# without an audio device the program is silent and its waits still take their time.
source "$(dirname "$0")/lib.bash"

# The audio device closes soon after each tone and the disk driver starts its file afresh
# when it opens again, so it writes into a named pipe that a reader empties into NAME.raw.
# record NAME: starts the reader; recorded NAME: waits for the last write and stops it.
record() {
    rm -f "$work/$1.raw" "$work/$1.pipe"
    mkfifo "$work/$1.pipe"
    (while :; do cat "$work/$1.pipe"; done >>"$work/$1.raw") &
    recorder=$!
}
recorded() {
    kill "$recorder"
    wait "$recorder" 2>/dev/null || true
    # The cat still waiting for a writer ends with this empty one.
    : >"$work/$1.pipe"
}

# segments_match FILE EXPECTED...: each "hz ms" within 1 Hz and 2 ms.
segments_match() {
    local file=$1
    shift
    mapfile -t got < <("$build/terminal_probe" analyse "$file")
    ((${#got[@]} == $#)) || fail "heard ${#got[@]} tones (${got[*]}), expected $# ($*)"
    local i=0
    for want in "$@"; do
        read -r hz ms <<<"${got[i]}"
        read -r want_hz want_ms <<<"$want"
        awk -v a="$hz" -v b="$want_hz" -v c="$ms" -v d="$want_ms" \
            'BEGIN { exit !((a - b) ^ 2 <= 1 && (c - d) ^ 2 <= 4) }' || fail "tone $((i + 1)) was '${got[i]}', expected '$want'"
        i=$((i + 1))
    done
}

# 100 ms apart: the device closes between them, and each tone is still whole.
record tones
program tones 80 25 xterm-256color SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/tones.pipe" "$build/terminal_probe" tones
finished tones 0
recorded tones
segments_match "$work/tones.raw" "500 20" "1000 15" "750 200"

# After a long silence the next tone opens the device again, on time and whole.
record reopen
program reopen 80 25 xterm-256color SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/reopen.pipe" "$build/terminal_probe" silence
wait_for reopen Stilte
# Half a second into the silence no audio thread is left to wake the program.
sleep 0.5
probe=$(pgrep -P "$(tm display -p -t reopen '#{pane_pid}')" terminal_probe)
threads=$(ls "/proc/$probe/task" | wc -l)
((threads == 1)) || fail "$threads threads during the silence, expected the program's own alone" reopen
finished reopen 0
recorded reopen
segments_match "$work/reopen.raw" "500 20" "750 50"

# parabolaris with sound on: a refused key beeps 500 Hz for 20 ms, Esc in the main menu blips 600 Hz for 10 ms.
record beeps
program beeps 80 25 xterm-256color SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/beeps.pipe" "$build/parabolaris"
wait_for beeps "Kies het meest geschikte wortelteken:"
keys beeps 1
wait_for beeps "druk op [Enter]"
keys beeps Enter
wait_for beeps "Welkom in dit programma!"
keys beeps J
wait_for beeps "Kies een mogelijkheid."
keys beeps x
sleep 0.2
keys beeps Escape
sleep 0.2
keys beeps 9
finished beeps 0
recorded beeps
segments_match "$work/beeps.raw" "500 20" "600 10"

# No audio device (no driver at all, or a driver without its card): silence, no noise
# on the screen or stderr, and the waits still last.
for device in "SDL_AUDIODRIVER=no-such-driver" "SDL_AUDIODRIVER=alsa AUDIODEV=hw:99"; do
    start_ns=$(date +%s%N)
    program silent 80 25 xterm-256color $device "$build/terminal_probe" tones
    finished silent 0
    elapsed_ms=$((($(date +%s%N) - start_ns) / 1000000))
    ((elapsed_ms >= 850)) || fail "with $device the tones took only ${elapsed_ms} ms"
    [[ ! -s "$work/silent.err" ]] || fail "with $device noise on stderr: $(cat "$work/silent.err")"
    tm kill-session -t silent
done
echo "sound: ok"
