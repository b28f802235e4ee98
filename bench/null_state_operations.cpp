// The State operations of the draw-call and frame code, doing nothing: benchmarks of the interpreter
// and the RDP measure only their own work.
#include "lumo/state.h"

namespace Lumo {
void State::flush() {}
// As the real one does, the applied changes are no longer marked.
void State::applyPendingChanges() { drawAttributes.reset(); }
void State::takeDrawAttributes(uint32_t) {}
void State::submitFramebufferPair(FlushReason) {}
void State::syncFramebuffersFromRam() {}
void State::submitFrameWorkload(bool) {}
void State::beginS2DCommand(const uint8_t*) {}
void State::endS2DCommand() {}
} // namespace Lumo
