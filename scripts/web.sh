#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up, builds the web version and serves it on this machine: open the address it
# prints in a browser. Usage: bash scripts/web.sh [PORT] (default 8080). Ctrl-C stops it.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
port=${1:-8080}
[[ $port =~ ^[0-9]+$ ]] || { echo "web.sh: the port must be a number" >&2; exit 2; }
bash "$repo/scripts/setup.sh"
bash "$repo/scripts/build_web.sh"
echo "Parabolaris in de browser: http://127.0.0.1:$port/"
exec /usr/bin/python3 -m http.server "$port" --bind 127.0.0.1 --directory "$repo/build-web/site"
