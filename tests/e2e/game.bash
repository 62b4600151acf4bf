# SPDX-License-Identifier: GPL-3.0-or-later
# Playing the score game as a pupil on a real pane: compose the formula, then work out
# each equation shown after "Gegeven" by hand (awk) and type the answers as asked.
# Source after lib.bash.

# compose_formula PANE: picks the right component for every marked place.
compose_formula() {
    local pane=$1 cols=(26 30 34 38 42 46 35) rows=(8 8 8 8 8 8 10)
    local right=("-b" "±" "√" "b²" "-" "4ac" "2a")
    local step i k n line want waited
    for step in 1 2 3 4 5 6 7; do
        waited=0
        while :; do
            k=-1
            for i in 0 1 2 3 4 5 6; do
                [[ "$(text_at "$pane" "${rows[$i]}" "${cols[$i]}" 1)" == "?" ]] && k=$i
            done
            ((k >= 0)) && break
            sleep 0.05
            waited=$((waited + 1))
            ((waited < 200)) || fail "no place of the formula marked" "$pane"
        done
        want=${right[$k]}
        for n in 1 2 3 4 5 6 7; do
            line=$(text_at "$pane" $((2 * n + 2)) 61 3 | tr -d ' ')
            [[ "$line" == "$want" ]] && break
        done
        [[ "$line" == "$want" ]] || fail "component '$want' not offered" "$pane"
        for ((i = 1; i < n; i++)); do keys "$pane" Down; done
        keys "$pane" Enter
        waited=0
        while [[ "$(text_at "$pane" "${rows[$k]}" "${cols[$k]}" 1)" == "?" ]]; do
            sleep 0.05
            waited=$((waited + 1))
            ((waited < 200)) || fail "the place stayed marked" "$pane"
        done
    done
}

# work_out "EQUATION": the answers to the eleven questions (five without solutions), one a line.
work_out() {
    awk -v eq="$1" 'function dec(n, d,   v, s) {
            v = n / d; s = sprintf("%.1f", v < 0 ? -v : v); sub(/\.0$/, "", s); sub(/\./, ",", s)
            return (v < 0 && s != "0" ? "-" : "") s
        }
        BEGIN {
            gsub(/ /, "", eq); sub(/=0$/, "", eq); gsub(/-/, "+-", eq); sub(/^\+/, "", eq)
            n = split(eq, t, "+"); a = b = c = 0
            for (i = 1; i <= n; i++) {
                term = t[i]
                if (term ~ /x²$/) { sub(/x²$/, "", term); a = term == "" ? 1 : term == "-" ? -1 : term + 0 }
                else if (term ~ /x$/) { sub(/x$/, "", term); b = term == "" ? 1 : term == "-" ? -1 : term + 0 }
                else c = term + 0
            }
            d = b * b - 4 * a * c
            print -b; print b * b; print 4 * a * c; print d; print (d > 0 ? 2 : d == 0 ? 1 : 0)
            if (d < 0) exit
            r = int(sqrt(d) + 0.5)
            print r; print 2 * a; print -b - r; print -b + r; print dec(-b - r, 2 * a); print dec(-b + r, 2 * a)
        }'
}

# solve_equation PANE NUMBER: answers every question of the equation on the screen, then
# leaves its summary with Enter (NUMBER 4: the last one).
solve_equation() {
    local pane=$1 number=$2 equation answers i
    wait_for "$pane" "Gegeven" 10
    wait_for "$pane" "-b = ?" 10
    equation=$(text_at "$pane" 4 28 18 | sed 's/ *$//')
    mapfile -t answers < <(work_out "$equation")
    ((${#answers[@]} == 5 || ${#answers[@]} == 11)) || fail "could not work out '$equation'" "$pane"
    local difference="${answers[1]} - ${answers[2]} = ?"
    [[ "${answers[2]}" == -* ]] && difference="${answers[1]} - (${answers[2]}) = ?"
    # Each question's own prompt, so that an answer is typed only once it is asked.
    local prompts=("-b = ?" "b² = ?" "4ac = ?" "$difference" "Aantal oplossingen = ?" "(${answers[3]}) = "
                   "2a  = " "${answers[0]} - ${answers[5]:-} = " "${answers[0]} + ${answers[5]:-} = " "x1 = ─" "x2 = ─")
    for i in "${!answers[@]}"; do
        wait_for "$pane" "${prompts[$i]}" 10
        tm send-keys -t "$pane" -l -- "${answers[$i]}"
        keys "$pane" Enter
    done
    if ((number < 4)); then
        wait_for "$pane" "Druk op [Enter] voor de volgende vergelijking" 10
    else
        wait_for "$pane" "score =" 10
        wait_for "$pane" "Druk op [Enter]" 10
    fi
    last_equation=$equation
    keys "$pane" Enter
}

# faultless_game PANE NAME [COMMAND...]: from the main menu, a whole game without a fault under
# NAME, up to the result screen's "Druk op [Enter]" (not pressed). COMMAND runs once the game has
# begun (its ticket taken), before the name is asked.
faultless_game() {
    local pane=$1 name=$2
    keys "$pane" 4
    wait_for "$pane" "Veel succes!"
    (($# < 3)) || "${@:3}"
    keys "$pane" Enter
    wait_for "$pane" "Wat is je naam?"
    tm send-keys -t "$pane" -l "$name"
    keys "$pane" Enter
    wait_for "$pane" "ABC-FORMULE"
    compose_formula "$pane"
    wait_for "$pane" "Uitstekend!!"
    keys "$pane" Enter
    for number in 1 2 3 4; do solve_equation "$pane" "$number"; done
    wait_for "$pane" "JE HAD ALLES GOED!!" 10
    wait_for "$pane" "Druk op [Enter]" 10
}
