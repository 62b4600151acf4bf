# SPDX-License-Identifier: GPL-3.0-or-later
# A private print scheduler for the end-to-end scripts: its own configuration, spool
# and socket under $work/cups, nothing under /etc touched, no systemd. Its raw queue
# "e2e" is the default destination; beside it "ps" is a PostScript printer on A4 (the
# generic model that CUPS ships) whose jobs pass the system's real filters, and
# "driverless" an IPP Everywhere queue made by lpadmin -m everywhere from what an IPP
# printer on a loopback port says of itself. That printer is the scheduler's own "ps"
# shared over IPP (the printer emulator of cups-ipp-utils cannot run without a DNS-SD
# daemon), so a driverless job comes out of "ps" in the end. A small backend copies
# every job that "e2e" or "ps" prints to $work/cups/jobs/job-N (job numbers are shared
# by the queues). Source after lib.bash.

cups=$work/cups
export CUPS_SERVER=$cups/cups.sock
# The user's own default printer must not win over the queue of the test.
unset LPDEST PRINTER
export HOME=$work

stop_cups() {
    if [[ -n "${cups_pid:-}" ]]; then
        # A stopped scheduler takes the TERM only once it runs again.
        kill "$cups_pid" 2>/dev/null || true
        kill -CONT "$cups_pid" 2>/dev/null || true
        wait "$cups_pid" 2>/dev/null || true
        cups_pid=
    fi
}

# launch_cups: runs the scheduler on the configuration start_cups wrote and waits until it answers.
launch_cups() {
    /usr/sbin/cupsd -f -c "$cups/conf/cupsd.conf" -s "$cups/conf/cups-files.conf" 2>"$cups/log/cupsd.err" &
    cups_pid=$!
    # lpstat -r exits 0 whether or not the scheduler answers; only its text tells. Both
    # listeners are bound before the first request is taken, so this covers the IPP port too.
    local waited=0
    until [[ "$(LC_ALL=C lpstat -r 2>/dev/null)" == "scheduler is running" ]]; do
        kill -0 "$cups_pid" 2>/dev/null || fail "the private scheduler ended: $(cat "$cups/log/cupsd.err" "$cups/log/error_log" 2>/dev/null)"
        sleep 0.05
        waited=$((waited + 1))
        ((waited < 400)) || fail "the private scheduler did not start: $(cat "$cups/log/cupsd.err" "$cups/log/error_log" 2>/dev/null)"
    done
}

# restart_cups [LINE...]: the scheduler stopped and started again on the same queues, spool and
# jobs, with LINE added to its configuration.
restart_cups() {
    stop_cups
    (($# == 0)) || printf '%s\n' "$@" >>"$cups/conf/cupsd.conf"
    launch_cups
}

start_cups() {
    mkdir -p "$cups"/{conf,bin/backend,spool,cache,state,log,tmp,jobs}
    local user=lp group=lp
    if ((EUID != 0)); then user=$(id -un); group=$(id -gn); fi
    # The scheduler drops to lp for the spool; it runs a root-owned 0700 backend as root.
    chgrp -R "$group" "$cups"/{spool,cache,state,log,tmp}
    chmod 0770 "$cups"/{spool,cache,state,log,tmp}
    chmod 0755 "$work" "$cups" "$cups/conf" "$cups/bin"
    chmod 0777 "$cups/jobs"
    for folder in filter daemon notifier cgi-bin monitor; do
        [[ -e /usr/lib/cups/$folder ]] && ln -s "/usr/lib/cups/$folder" "$cups/bin/$folder"
    done
    cat > "$cups/bin/backend/capture" <<'BACKEND'
#!/bin/sh
# Without arguments a backend lists what it can reach; else it prints the job to its folder.
[ $# -eq 0 ] && { echo 'direct capture "Unknown" "Bestand van de test"'; exit 0; }
folder=${DEVICE_URI#capture:}
cat ${6:+"$6"} > "$folder/.job-$1" && mv "$folder/.job-$1" "$folder/job-$1"
BACKEND
    if ((EUID == 0)); then chmod 0700 "$cups/bin/backend/capture"; else chmod 0755 "$cups/bin/backend/capture"; fi
    cat > "$cups/conf/cups-files.conf" <<CONF
User $user
Group $group
SystemGroup root
ServerRoot $cups/conf
ServerBin $cups/bin
DataDir /usr/share/cups
RequestRoot $cups/spool
CacheDir $cups/cache
StateDir $cups/state
TempDir $cups/tmp
AccessLog $cups/log/access_log
ErrorLog $cups/log/error_log
PageLog $cups/log/page_log
CONF
    # A free loopback port for the IPP printer of the driverless queue.
    ipp_port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    cat > "$cups/conf/cupsd.conf" <<CONF
Listen $CUPS_SERVER
Listen 127.0.0.1:$ipp_port
LogLevel warn
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
    Allow all
  </Limit>
</Policy>
CONF
    launch_cups
    # lpadmin's own message says what went wrong; the error log always holds the scheduler's
    # complaint about mime.convs filters this system does not install.
    lpadmin -p e2e -E -v "capture:$cups/jobs" -m raw 2>"$cups/log/lpadmin.err" ||
        fail "lpadmin e2e: $(cat "$cups/log/lpadmin.err")"
    lpadmin -d e2e 2>"$cups/log/lpadmin.err" || fail "lpadmin -d: $(cat "$cups/log/lpadmin.err")"
    # Compiled from CUPS's own driver file: its generic PostScript printer.
    ppdc -d "$cups/ppd" /usr/share/cups/drv/sample.drv 2>/dev/null || fail "ppdc: no generic PostScript model"
    # Poppler's pdftops keeps the glyph numbers in the PostScript, so the test can read the text back.
    lpadmin -p ps -E -v "capture:$cups/jobs" -P "$cups/ppd/generic.ppd" -o PageSize=A4 \
        -o pdftops-renderer-default=pdftops -o printer-is-shared=true 2>"$cups/log/lpadmin.err" ||
        fail "lpadmin ps: $(cat "$cups/log/lpadmin.err")"
    ln -s /usr/lib/cups/backend/ipp "$cups/bin/backend/ipp"
    lpadmin -p driverless -E -v "ipp://127.0.0.1:$ipp_port/printers/ps" -m everywhere 2>"$cups/log/lpadmin.err" ||
        fail "lpadmin driverless: $(cat "$cups/log/lpadmin.err")"
    # lpadmin returns while the scheduler still asks the printer what it takes and writes the
    # model in the background; until then the queue is a plain remote printer that passes
    # jobs on unconverted. The generated model names itself in the make and model.
    local waited=0
    until [[ "$(lpoptions -p driverless 2>/dev/null)" == *"printer-make-and-model='"*"IPP Everywhere'"* ]]; do
        sleep 0.05
        waited=$((waited + 1))
        ((waited < 600)) || fail "the driverless queue got no model within 30s: $(lpoptions -p driverless 2>&1; tail -3 "$cups/log/error_log" 2>/dev/null)"
    done
}

# ps_text FILE: the lines of a PostScript job, top to bottom, trailing blanks dropped.
ps_text() { /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/ps_text.py" "$1"; }

# wait_job N [SECONDS]: the file of the Nth job the queue printed.
wait_job() {
    local n=$1 limit=${2:-10} waited=0
    until [[ -f "$cups/jobs/job-$n" ]]; do
        sleep 0.05
        waited=$((waited + 1))
        ((waited < limit * 20)) || fail "job $n was not printed within ${limit}s: $(lpstat -W all -o 2>&1; tail -5 "$cups/log/error_log" 2>/dev/null)"
    done
    printf '%s' "$cups/jobs/job-$n"
}

# jobs_printed: how many jobs reached the backend.
jobs_printed() { find "$cups/jobs" -maxdepth 1 -name 'job-*' | wc -l; }
