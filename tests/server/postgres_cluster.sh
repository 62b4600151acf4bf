#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A private PostgreSQL cluster for the class server's tests, reached only by its socket in DIR:
#   postgres_cluster.sh start DIR   (a new cluster, superuser postgres, trusted on the socket alone)
#   postgres_cluster.sh stop DIR    (stopped and removed)
#   postgres_cluster.sh restart DIR (a fast stop and a start, the data kept)
#   postgres_cluster.sh kill DIR    (SIGKILL to the server and every backend, as a crash would)
#   postgres_cluster.sh resume DIR  (started again on its data, which it recovers from its log)
# As root the server runs as the postgres user, which PostgreSQL insists on.
set -euo pipefail
bin=${PG_BIN:-/usr/lib/postgresql/15/bin}
action=$1 dir=$2

as_owner() {
    if [ "$(id -u)" = 0 ]; then
        setpriv --reuid=postgres --regid=postgres --clear-groups -- "$@"
    else
        "$@"
    fi
}

start_server() {
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/log" -w -t 60 \
        -o "-k $dir -c listen_addresses= -c fsync=on -c max_connections=200" start >/dev/null
}

case $action in
start)
    rm -rf "$dir"
    mkdir -p "$dir"
    [ "$(id -u)" = 0 ] && chown postgres:postgres "$dir"
    as_owner "$bin/initdb" -D "$dir/data" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log"
    start_server
    ;;
restart)
    as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
    start_server
    ;;
kill)
    pid=$(head -1 "$dir/data/postmaster.pid")
    # The backends first: a lone backend left on the shared memory would keep a new server out.
    pkill -KILL -P "$pid" || true
    kill -KILL "$pid"
    while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
    ;;
resume)
    start_server
    ;;
stop)
    if [ -f "$dir/data/postmaster.pid" ]; then
        as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null || true
    fi
    rm -rf "$dir"
    ;;
*)
    echo "gebruik: $0 start|stop|restart MAP" >&2
    exit 2
    ;;
esac
