#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up and builds, then starts parabolaris in this terminal. The list of best
# players (toplijst.dat) lives in the current directory; a default one is put there
# first when there is none.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$repo/scripts/setup.sh"

if [[ ! -e toplijst.dat && -x "$repo/build/standaardlijst" ]]; then
    "$repo/build/standaardlijst"
fi
exec "$repo/build/parabolaris"
