// The RSP's extended-command state: matrix groups for the frame interpolation, the view and
// projection overrides, and near clipping.
#include <cstring>

#include "lumo/matrix.h"
#include "lumo/rsp.h"
#include "lumo/state.h"

namespace Lumo {

void RSP::resetExtendedState() {
    // Both stacks keep one default group at the bottom, so top() has an entry to return before the
    // first group command arrives.
    for (GroupStack* stack : {&worldGroups, &viewGroups}) {
        stack->groups[0] = TransformGroup{};
        stack->count = 1;
        stack->pending = 0;
        stack->index = 0;
    }
    // The inverse of the identity is the identity, so no inversion is needed here, but the
    // products still have to be rebuilt.
    viewOverride = projectionOverride = identityMatrix();
    inverseViewOverride = inverseProjectionOverride = identityMatrix();
    updateOverrideProducts();
    vertexOverrides[0] = vertexOverrides[1] = VertexOverride{};
    extendedDrawType = 0;
    viewportOrigin = 2048;
    viewportOffsetX = 0;
    viewportOffsetY = 0;
    viewportOrigins[0] = 2048;
}

// Must run after an override and its inverse have both changed. The inverse of view times
// projection is inverse projection times inverse view, hence the swapped order in the second
// product.
void RSP::updateOverrideProducts() {
    overrideProduct = multiply(viewOverride, projectionOverride);
    // The fourth row holds the translation and is left out, because these rows are used to turn
    // directions.
    for (int r = 0; r < 3; ++r) {
        overrideRows[r] =
            float4{overrideProduct[r][0], overrideProduct[r][1], overrideProduct[r][2], overrideProduct[r][3]};
    }
    inverseOverrideProduct = multiply(inverseProjectionOverride, inverseViewOverride);
}

// A push on a full stack adds no level, and the fields then replace the current top. The id is
// written after the fields so that it wins over the one they carry.
void RSP::matrixGroup(uint32_t id, bool push, bool projection, const TransformGroup& fields) {
    GroupStack& stack = projection ? viewGroups : worldGroups;
    if (push && stack.count < GroupLevels) {
        ++stack.count;
    }
    TransformGroup& top = stack.top();
    top = fields;
    top.groupId = static_cast<int32_t>(id);
    stack.pending = 1;
}

// The bottom group stays whatever the count. The group uncovered by a pop is marked pending, so it
// is appended again under a new index.
void RSP::popMatrixGroup(uint8_t count, bool projection) {
    GroupStack& stack = projection ? viewGroups : worldGroups;
    for (uint32_t i = 0; i < count && stack.count >= 2; ++i) {
        --stack.count;
        stack.pending = 1;
    }
}

// Group commands between two appends cost one entry, since just the top is written. Without a
// workload the group stays pending. The index is the size before the push: with five groups
// stored, the new one is number 5.
void RSP::appendPendingGroup(GroupStack& stack) {
    if (!stack.pending || state->workload == nullptr) return;
    std::vector<TransformGroup>& groups = state->workload->drawData.transformGroups;
    stack.index = static_cast<uint32_t>(groups.size());
    groups.push_back(stack.top());
    stack.pending = 0;
}

// Rewrites groups already recorded in the workload. The physical address finds the matrix entries,
// their index leads to a group number, and that to the group itself, so other matrices sharing the
// group change with it.
void RSP::editMatrixGroup(uint32_t address, bool projection, const TransformGroup& fields) {
    if (state->workload == nullptr) return;
    DrawData& data = state->workload->drawData;
    const uint32_t physical = fromSegmentedMasked(address);
    const std::vector<MatrixAddress>& addresses =
        projection ? data.projectionMatrixAddresses : data.worldMatrixAddresses;
    const std::vector<uint32_t>& groupIndices = projection ? data.viewProjTransformGroups : data.worldTransformGroups;
    for (const MatrixAddress& entry : addresses) {
        if (entry.address != physical || entry.index >= groupIndices.size()) continue;
        const uint32_t groupIndex = groupIndices[entry.index];
        if (groupIndex >= data.transformGroups.size()) continue;
        TransformGroup& group = data.transformGroups[groupIndex];
        // The new fields bring their own editing value, so a group can be edited again only if
        // they set it to 1 too.
        if (group.editing != 1) continue;
        const int32_t id = group.groupId;
        group = fields;
        group.groupId = id;
    }
}

namespace {

// Reads sixteen 4-byte floats. On failure the output is untouched, so the callers keep their
// previous override.
bool readFloatMatrix(const State& state, uint32_t physical, float4x4& out) {
    if (!state.rdramRangeValid(physical, 64)) {
        State::warnOnce("a matrix override lies outside RDRAM; the command is skipped");
        return false;
    }
    std::memcpy(&out.m[0][0], state.rdramPointer(physical), 64);
    return true;
}

} // namespace

void RSP::setViewOverride(uint32_t address) {
    if (!readFloatMatrix(*state, fromSegmentedMasked(address), viewOverride)) return;
    inverseViewOverride = inverseMatrix(viewOverride);
    updateOverrideProducts();
    // World and projection records include the overrides, and lights and look-at vectors are
    // turned by their product, so all four have to be appended anew.
    projectionChanged = modelViewChanged = lightsChanged = lookAtChanged = 1;
}

void RSP::setProjectionOverride(uint32_t address) {
    if (!readFloatMatrix(*state, fromSegmentedMasked(address), projectionOverride)) return;
    inverseProjectionOverride = inverseMatrix(projectionOverride);
    updateOverrideProducts();
    projectionChanged = modelViewChanged = lightsChanged = lookAtChanged = 1;
}

void RSP::setNearClipping(bool enabled) {
    const uint8_t off = enabled ? 0 : 1;
    if (off != noNearClipping) {
        // Flushed before the switch, so that triangles already gathered are drawn with the old
        // setting.
        state->flush();
        noNearClipping = off;
    }
}

} // namespace Lumo
