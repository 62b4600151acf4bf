#pragma once

// Main-menu choice 2: the theory menu; returns on Esc.
void run_theory();
