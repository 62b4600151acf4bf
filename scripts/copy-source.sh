#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copies the source tree to DEST (made if missing): in a git checkout the files git knows and new
# ones not ignored, from a tarball everything but the build trees, node_modules and .git.
# Usage: copy-source.sh DEST
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dest=${1:?usage: copy-source.sh DEST}
mkdir -p "$dest"
if git -C "$repo" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$repo" && git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' file; do [[ -e $file ]] && printf '%s\0' "$file"; done |
        xargs -0 cp --parents -t "$dest")
else
    tar -C "$repo" --exclude='./build*' --exclude=node_modules --exclude=./.git -cf - . | tar -C "$dest" -xf -
fi
