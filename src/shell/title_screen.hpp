// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program's name in twinkling block letters among the formulas; left with Enter (or Esc).
void title_screen();
