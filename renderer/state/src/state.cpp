// The State's marks, interrupts, counters and call stack: what needs nothing of the RSP or RDP.
#include "lumo/state.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace Lumo {

// Values outside the listed enumerators match no case and fall through to "Unknown", so the result
// is never null.
const char* drawAttributeName(uint32_t attribute) {
    switch (static_cast<DrawAttribute>(attribute)) {
    case DrawAttribute::Zero: return "Zero";
    case DrawAttribute::UID: return "UID";
    case DrawAttribute::Tris: return "Tris";
    case DrawAttribute::Scissor: return "Scissor";
    case DrawAttribute::Combine: return "Combine";
    case DrawAttribute::Texture: return "Texture";
    case DrawAttribute::OtherMode: return "OtherMode";
    case DrawAttribute::GeometryMode: return "GeometryMode";
    case DrawAttribute::PrimColor: return "PrimColor";
    case DrawAttribute::EnvColor: return "EnvColor";
    case DrawAttribute::FogColor: return "FogColor";
    case DrawAttribute::FillColor: return "FillColor";
    case DrawAttribute::BlendColor: return "BlendColor";
    case DrawAttribute::Lights: return "Lights";
    case DrawAttribute::FramebufferPair: return "FramebufferPair";
    case DrawAttribute::PrimDepth: return "PrimDepth";
    case DrawAttribute::Convert: return "Convert";
    case DrawAttribute::Key: return "Key";
    case DrawAttribute::ObjRenderMode: return "ObjRenderMode";
    case DrawAttribute::Extended: return "Extended";
    case DrawAttribute::ExtendedFlags: return "ExtendedFlags";
    }
    return "Unknown";
}

uint32_t State::markChanged(uint32_t attribute) {
    // The modulo keeps the shift below 32, as a wider shift of a 32-bit value is undefined.
    // Attribute 33 therefore sets bit 1, the same bit as attribute 1.
    drawAttributes.mask |= 1u << (attribute % 32);
    return drawAttributes.mask;
}

// The bit is set before the callback runs, so checkInterrupts already finds it pending. Either
// pointer may be null without stopping the other step.
void State::raiseDPInterrupt() {
    if (miInterrupt != nullptr) {
        *miInterrupt |= MIInterruptDP;
    }
    if (checkInterrupts != nullptr) {
        checkInterrupts(this);
    }
}

// Keeps the same order as raiseDPInterrupt: first the pending bit, ORed in so that other pending
// bits survive, then the callback.
void State::raiseSPInterrupt() {
    if (miInterrupt != nullptr) {
        *miInterrupt |= MIInterruptSP;
    }
    if (checkInterrupts != nullptr) {
        checkInterrupts(this);
    }
}

void State::startDisplayListProfile() { displayListProfiler.start(); }

double State::endDisplayListProfile() { return displayListProfiler.end(); }

// The static set is shared by all State objects and compares the text itself, not the pointer. The
// lock also covers the print, so two threads cannot both report one message.
void State::warnOnce(const char* text) {
    static std::mutex mutex;
    static std::set<std::string> seen;
    std::lock_guard lock(mutex);
    if (seen.insert(text).second) {
        std::fprintf(stderr, "Lumo: %s\n", text);
    }
}

// The limit is tested before the push, so a refused address leaves the stack as it was. On false
// the caller has to stop the list, since there is no entry to return to.
bool State::pushReturnAddress(const uint8_t* address) {
    if (displayListReturnStack.size() >= ReturnStackLimit) {
        warnOnce("display lists nest deeper than the call stack holds; the list is stopped");
        return false;
    }
    displayListReturnStack.push_back(address);
    return true;
}

// Null reports an empty stack, and the stack is then left untouched.
const uint8_t* State::popReturnAddress() {
    if (displayListReturnStack.empty()) {
        return nullptr;
    }
    const uint8_t* address = displayListReturnStack.back();
    displayListReturnStack.pop_back();
    return address;
}

} // namespace Lumo
