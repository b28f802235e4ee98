// The State operations of the draw-call and frame code, doing nothing: benchmarks of the interpreter
// and the RDP measure only their own work.
#include "lumo/state.h"

namespace Lumo {
void State::flush() {}
void State::applyPendingChanges() {}
void State::submitFramebufferPair(FlushReason) {}
void State::syncFramebuffersFromRam() {}
void State::submitFrameWorkload() {}
} // namespace Lumo
