// Naming and prioritising the renderer's own threads through the platform layer.
#pragma once

#include <cstdint>
#include <string>

namespace Lumo {

// Names the calling thread (UTF-8); the host keeps a shortened copy, the platform's registry the
// whole name.
void setCurrentThreadName(const std::string& name);

// The host scheduling level (nice value) of a renderer priority: 0 idle, 1 lowest, 2 below normal,
// 3 normal, 4 above normal, 5 highest; any larger level is normal.
int threadPriorityNice(uint32_t level);

// Asks the host to run the calling thread at `level`. False when the host refused (raising a
// thread's urgency needs privileges); the thread then keeps its priority.
bool setCurrentThreadPriority(uint32_t level);

} // namespace Lumo
