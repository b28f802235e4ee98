/*
 * Names the calling thread and sets its priority, turning levels 0 to 5 into nice values.
 */
#include "lumo/thread_helpers.h"

#include <array>

#include "platform/threads.h"

namespace Lumo {

void setCurrentThreadName(const std::string& name) { platform::set_current_thread_name(name); }

int threadPriorityNice(uint32_t level) {
    static constexpr std::array<int, 6> nice = {19, 15, 5, 0, -5, -10};
    // Levels of 6 and above get 0, the default niceness.
    return level < nice.size() ? nice[level] : 0;
}

bool setCurrentThreadPriority(uint32_t level) { return platform::set_current_thread_nice(threadPriorityNice(level)); }

} // namespace Lumo
