// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

namespace korvix::bench {

// Heap allocations made by the whole process so far (every operator new).
std::size_t allocations();

}  // namespace korvix::bench
