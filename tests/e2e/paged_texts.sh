#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Reading the paged texts of parabolaris on a real terminal: an instruction text and
# the theory study pages, page by page with the page keys, and back level by level with Esc.
source "$(dirname "$0")/lib.bash"

program pages 80 25 xterm-256color SDL_AUDIODRIVER=dummy "$build/parabolaris"
wait_for pages "Kies het meest geschikte wortelteken:"
keys pages 1
wait_for pages "druk op [Enter]"
keys pages Enter
wait_for pages "Welkom in dit programma!"
keys pages Enter
wait_for pages "Kies een mogelijkheid."

# Instructions: submenu, "Werking programma" page 1 and 2, back to the submenu and the main menu.
keys pages 1
wait_for pages "Werking programma"
expect_at pages 13 24 "2   =  Informatie"
keys pages 1
wait_for pages "WERKING PROGRAMMA"
expect_at pages 3 67 "blz.1"
expect_at pages 25 3 "   [Esc] terug  [Page Down] volgende pagina  [Page Up] vorige pagina"
keys pages PageUp  # refused on the first page
keys pages PageDown
wait_for pages "Menukeus 4 = Spelen voor een score"
expect_at pages 3 67 "blz.2"
expect_at pages 21 10 "             ---- laatste pagina ----"
keys pages Up
wait_for pages "WERKING PROGRAMMA"
keys pages Escape
wait_for pages "[Esc] =  Terugkeer naar het hoofdmenu"
keys pages 2
wait_for pages "Parabolaris versie 1.01 n"
keys pages Escape
wait_for pages "2   =  Informatie"
keys pages Escape
wait_for pages "Kies een mogelijkheid."

# Theory: the menu, the first study page, Down to page 2, Esc back to the menu.
keys pages 2
wait_for pages "Theorie bestuderen"
keys pages 1
wait_for pages "Wat is een tweedegraadsvergelijking?"
expect_at pages 2 68 "blz.1"
expect_at pages 25 3 "   [Esc] terug   [Page Down] volgende pagina   [Page Up] vorige pagina"
keys pages Down
wait_for pages "blz.2"
wait_gone pages "Wat is een tweedegraadsvergelijking?"
keys pages Escape
wait_for pages "Theorie bestuderen"
keys pages Escape
wait_for pages "Kies een mogelijkheid."
keys pages 9
finished pages 0
