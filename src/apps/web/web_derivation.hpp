// SPDX-License-Identifier: GPL-3.0-or-later
// The page's way for a faultless derivation to the class server, by way of web/klas.js.
#pragma once
#include "theory/class_derivation.hpp"

namespace web {

std::string klas_code();
class_derivation::sender klas_derivation_sender();

}  // namespace web
