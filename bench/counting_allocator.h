// A global operator new that counts, for benchmarks whose goal is no heap allocation on a hot path:
// link counting_allocator.cpp into the program and read the count around the measured loop.
#pragma once

#include <cstdint>

namespace bench {

uint64_t allocationCount();

} // namespace bench
