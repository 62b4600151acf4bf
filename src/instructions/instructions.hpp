#pragma once

// Main-menu choice 1: the instruction submenu; returns on Esc.
void run_instructions();
