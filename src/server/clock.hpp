// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "server/storage.hpp"

namespace server {

// The server's wall clock. For tests only: when KLASSERVER_TEST_CLOCK_FILE names a file,
// the whole seconds written in it are added, read anew at every call, so a test can let
// a game's minutes pass at once.
millis clock_now();

}  // namespace server
