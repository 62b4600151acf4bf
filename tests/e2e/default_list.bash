# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the e2e scripts (sourced, not run): the bytes of a fresh score file,
# spelled out here apart from the program: per entry the score as two bytes
# (low first), the name length, the name, and zeros up to 258 bytes.
default_scores=(900 860 820 780 700 600 500 400 350 300)
default_names=("Pythagoras" "Euclides  " "Archimedes" "Descartes " "Fermat    "
               "Noether   " "Newton    " "Euler     " "Gauss     " "Leibniz  ")

write_default_list() {  # $1: the file to write
    local i score name
    for i in "${!default_scores[@]}"; do
        score=${default_scores[i]}
        name=${default_names[i]}
        printf "\\x$(printf %02x $((score & 255)))\\x$(printf %02x $((score >> 8)))\\x$(printf %02x ${#name})"
        printf '%s' "$name"
        head -c $((255 - ${#name})) /dev/zero
    done >"$1"
}
