// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal's way for a faultless derivation to the class server.
#pragma once
#include "net/klas_client.hpp"
#include "theory/class_derivation.hpp"

class_derivation::sender klas_derivation_sender(const klas_address& address);
