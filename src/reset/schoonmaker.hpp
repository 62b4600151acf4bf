// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The score-list reset program: asks J/N, rewrites toplijst.dat, lists it, ends with exit code 0.
void run_schoonmaker();
