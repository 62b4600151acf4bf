#pragma once

// Theory-menu item 3: the guided derivation of the formula; sets derivation_progress.
void run_derivation();
