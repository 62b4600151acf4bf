// SPDX-License-Identifier: GPL-3.0-or-later
// The idle reference: a minimal curses program that draws one line and blocks in getch.
#include <curses.h>

int main() {
    initscr();
    cbreak();
    noecho();
    mvaddstr(0, 0, "getch: wacht op een toets");
    refresh();
    getch();
    endwin();
    return 0;
}
