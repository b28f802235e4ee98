// The RSP's segment translation and matrix stacks.
#include <cmath>
#include <cstring>

#include "lumo/fixed_rect.h"
#include "lumo/matrix.h"
#include "lumo/rdp.h"
#include "lumo/rsp.h"
#include "lumo/state.h"

namespace Lumo {

RSP::RSP(State* owner) : state(owner) { reset(); }

void RSP::reset() {
    // The counts start at one because the tops are read at count minus one.
    modelViewCount = 1;
    projectionCount = 1;
    modelViewStack[0] = float4x4{};
    viewStack[0] = float4x4{};
    projectionStack[0] = float4x4{};
    fullProjectionStack[0] = float4x4{};
    inverseProjectionStack[0] = float4x4{};
    projectionChanged = 0;
    inverseProjectionValid = 0;
    viewportChanged = 0;
    modelViewChanged = 0;
    modelViewProjectionChanged = 0;
    // A negative index makes the next vertex load call updateViewProjection, even though no change
    // flag is set.
    viewProjectionIndex = -1;
    for (uint32_t& segment : segments) {
        segment = 0;
    }
    resetVertexState();
    resetExtendedState();
}

void RSP::setGBI(const GBI& gbi) {
    // Takes bits 8 to 15 of the flags, so flags of 0x0100 give 1. setNearClipping can replace the
    // value later.
    noNearClipping = static_cast<uint8_t>((gbi.flags >> 8) & 0xFF);
    cullBothMask = static_cast<uint32_t>(gbi.constant(G_CULL_BOTH));
    cullFrontValue = static_cast<uint32_t>(gbi.constant(G_CULL_FRONT));
    projectionFlag = static_cast<uint32_t>(gbi.constant(G_MTX_PROJECTION));
    loadFlag = static_cast<uint32_t>(gbi.constant(G_MTX_LOAD));
    pushFlag = static_cast<uint32_t>(gbi.constant(G_MTX_PUSH));
    shadingSmoothMask = static_cast<uint32_t>(gbi.constant(G_SHADING_SMOOTH));
    pointLightingFlag = gbi.pointLighting;
}

// The low 24 bits are an offset added to the segment's base: 0x03000100 with segments[3] at
// 0x100000 gives 0x100100. With extended addressing on, an address with its top bit set passes
// through untouched, and the masked variant recognises it by that bit.
uint32_t RSP::fromSegmented(uint32_t address) const {
    if ((address & 0x80000000u) != 0 && state->extendedState.extendedAddressing != 0) {
        return address;
    }
    return (address & 0xFFFFFFu) + segments[(address >> 24) & 0xF];
}

// An extended address loses just its top bit and keeps its low three bits, while other addresses
// are rounded down to a multiple of 8 within 24 bits.
uint32_t RSP::fromSegmentedMasked(uint32_t address) const {
    const uint32_t translated = fromSegmented(address);
    if ((translated & 0x80000000u) != 0 && state->extendedState.extendedAddressing != 0) {
        return translated & 0x7FFFFFFFu;
    }
    return translated & 0xFFFFF8u;
}

// The image addresses are handed over translated but not masked, so their low three bits are still
// present.
void RSP::setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    state->rdp->setColorImage(fmt, siz, width, fromSegmented(address));
}

void RSP::setDepthImage(uint32_t address) { state->rdp->setDepthImage(fromSegmented(address)); }

void RSP::setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    state->rdp->setTextureImage(fmt, siz, width, fromSegmented(address));
}

// Returns a pointer into RDRAM, not a copy, or null when the range does not fit. Callers have to
// test for null before reading.
const uint8_t* RSP::rdramBytes(uint32_t physical, uint32_t size) const {
    if (!state->rdramRangeValid(physical, size)) {
        State::warnOnce("an RSP command reads outside RDRAM; the command is skipped");
        return nullptr;
    }
    return state->rdramPointer(physical);
}

void RSP::setMatrix(uint32_t address, uint8_t params) {
    const uint8_t* bytes = rdramBytes(fromSegmentedMasked(address), 64);
    if (bytes != nullptr) {
        // The segmented address is passed on instead of the translated one, because matrix()
        // records both forms.
        matrix(loadFixedMatrix(bytes), address, params);
    }
}

void RSP::setMatrixFloat(uint32_t address, uint8_t params) {
    const uint8_t* bytes = rdramBytes(fromSegmentedMasked(address), 64);
    if (bytes != nullptr) {
        float4x4 m;
        std::memcpy(&m.m[0][0], bytes, 64);
        matrix(m, address, params);
    }
}

// Vertices are row vectors, so the new matrix goes on the left of a product and acts before what
// the stack already holds. The push flag is read for the model-view stack alone; the projection
// stack grows through pushProjectionMatrix.
void RSP::matrix(const float4x4& m, uint32_t address, uint8_t params) {
    const uint32_t physical = fromSegmentedMasked(address);
    if ((params & projectionFlag) == 0) {
        // On a full stack the push is dropped, but the load or multiply still changes the top.
        if ((params & pushFlag) != 0 && modelViewCount < ModelViewLevels) {
            modelViewStack[modelViewCount] = modelViewStack[modelViewCount - 1];
            modelViewSegmented[modelViewCount] = modelViewSegmented[modelViewCount - 1];
            modelViewPhysical[modelViewCount] = modelViewPhysical[modelViewCount - 1];
            ++modelViewCount;
        }
        modelViewTop() = (params & loadFlag) != 0 ? m : multiply(m, modelViewTop());
        // After a multiply the level carries the address of the matrix multiplied in last.
        // editMatrixGroup later finds recorded matrices by the physical one.
        modelViewSegmented[modelViewCount - 1] = address;
        modelViewPhysical[modelViewCount - 1] = physical;
    } else {
        if ((params & loadFlag) != 0) {
            fullProjectionTop() = m;
            // The full matrix is kept whole for transforming vertices; the split parts are
            // recorded separately. A matrix that is not a combined one counts as pure projection,
            // with the identity as its view.
            if (isCombinedViewProjection(m)) {
                splitViewProjection(m, viewTop(), projectionTop());
            } else {
                projectionTop() = m;
                viewTop() = identityMatrix();
            }
        } else {
            fullProjectionTop() = multiply(m, fullProjectionTop());
            // An affine matrix is taken as camera movement: m times view times projection is the
            // same product whether m is folded into the view or the whole.
            if (isAffineMatrix(m) && !isIdentityMatrix(m)) {
                viewTop() = multiply(m, viewTop());
            } else {
                projectionTop() = multiply(m, projectionTop());
            }
        }
        projectionSegmented[projectionCount - 1] = address;
        projectionPhysical[projectionCount - 1] = physical;
        projectionChanged = 1;
        inverseProjectionValid = 0;
    }
    // Also needed after a projection change, since the combined matrix is the product of both
    // tops.
    modelViewChanged = 1;
}

// The bottom level is never popped: a count of 3 with two levels removes one. If nothing is
// popped, the flag stays as it was.
void RSP::popMatrix(uint32_t count) {
    for (uint32_t i = 0; i < count && modelViewCount > 1; ++i) {
        --modelViewCount;
        modelViewChanged = 1;
    }
}

// Copies the parallel arrays together, inverse included. The top keeps its values, so no change
// flag is raised and a valid inverse remains valid.
void RSP::pushProjectionMatrix() {
    if (projectionCount > ProjectionLevels - 1) {
        return;
    }
    const int32_t top = projectionCount - 1;
    viewStack[top + 1] = viewStack[top];
    projectionStack[top + 1] = projectionStack[top];
    fullProjectionStack[top + 1] = fullProjectionStack[top];
    inverseProjectionStack[top + 1] = inverseProjectionStack[top];
    projectionSegmented[top + 1] = projectionSegmented[top];
    projectionPhysical[top + 1] = projectionPhysical[top];
    ++projectionCount;
}

void RSP::popProjectionMatrix() {
    if (projectionCount > 1) {
        --projectionCount;
        modelViewChanged = 1;
        projectionChanged = 1;
        // One flag covers the whole stack, so it cannot tell whether the uncovered level's stored
        // inverse is current.
        inverseProjectionValid = 0;
    }
}

void RSP::forceMatrix(uint32_t address) {
    const uint8_t* bytes = rdramBytes(fromSegmentedMasked(address), 64);
    if (bytes == nullptr) {
        return;
    }
    modelViewProjection = loadFixedMatrix(bytes);
    // Clearing this flag keeps updateCombinedMatrices from computing over the forced matrix; the
    // other flag makes it derive a world transform from it instead. A later matrix command sets
    // this flag again and so discards the forced matrix.
    modelViewChanged = 0;
    modelViewProjectionChanged = 1;
}

// Unlike updateCombinedMatrices this appends no world transform. With both flags cleared, a vertex
// load right after it keeps the previous worldIndex.
void RSP::computeModelViewProjection() {
    modelViewProjection = multiply(modelViewTop(), fullProjectionTop());
    modelViewChanged = 0;
    modelViewProjectionChanged = 0;
}

void RSP::modifyMatrixElement(int32_t offset, uint32_t value) {
    // Shifts the three 64-byte matrices to 0 through 191: offset -128 is the start of the
    // model-view matrix, -64 of the projection and 0 of the combined one. Offset -60 becomes 68,
    // which is byte 4 of the projection. Anything outside wraps or lands above 191 and is ignored.
    const uint32_t o = static_cast<uint32_t>(offset + 128) & 0xFFFF;
    if (o > 191) {
        return;
    }
    float4x4* target = nullptr;
    if (o >= 128) {
        target = &modelViewProjection;
        modelViewProjectionChanged = 1;
    } else if (o >= 64) {
        target = &fullProjectionTop();
        projectionChanged = 1;
        inverseProjectionValid = 0;
    } else {
        target = &modelViewTop();
    }
    // An unaligned offset would patch the element after the last one; the console's word write
    // is aligned, so the offset is too.
    insertMatrixWord(*target, (o % 64) & ~3u, value);
}

// Returns 1 for a perspective projection, whose last element is zero, and 2 otherwise. The second
// test sends a zeroed matrix to 2, as its last element is zero as well.
uint8_t RSP::projectionType() const {
    const float4x4& p = projectionStack[projectionCount - 1];
    return (p[3][3] == 0.0f && std::fabs(p[1][1]) > 1e-6f) ? 1 : 2;
}

} // namespace Lumo
