# SPDX-License-Identifier: GPL-3.0-or-later
# The class server for the class-mode scripts (after lib.bash): a fresh SQLite file, a free
# loopback port, start_server and stop_server, and the server stopped when the script ends.
# new_class NAME [OPTIONS...] makes a class and sets $code and $url.

server_pid=
stop_server() {
    [[ -n $server_pid ]] || return 0
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
}
trap 'stop_server; tm kill-server >/dev/null 2>&1 || true; rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"; rm -rf "$work"' EXIT

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
database="sqlite:$work/klas.db"

new_class() {
    "$build/klasserver" --database "$database" nieuwe-klas "$@" >"$work/new-class" || fail "nieuwe-klas failed"
    code=$(sed -n 's/^klascode: //p' "$work/new-class")
    [[ $code =~ ^[23456789ABCDEFGHJKMNPQRSTUVWXYZ]{8}$ ]] || fail "no class code in: $(cat "$work/new-class")"
    url="http://127.0.0.1:$port/$code"
}

# start_server: klasserver on $port, back once it answers its health check.
start_server() {
    "$build/klasserver" --database "$database" serve --listen "127.0.0.1:$port" 2>>"$work/server.err" &
    server_pid=$!
    local waited=0
    until python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/api/v1/gezond', timeout=1)" 2>/dev/null; do
        sleep 0.1
        waited=$((waited + 1))
        ((waited < 100)) || fail "klasserver did not answer on port $port: $(cat "$work/server.err")"
    done
}
