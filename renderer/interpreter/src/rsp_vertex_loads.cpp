// The vertex loaders: the game's vertices go into the RSP's vertex buffer and one entry per vertex
// into each vertex stream of the workload, together with the world transform, projection, lights,
// fog and look-at records they refer to. Records are read in the console's layout: RDRAM holds
// host-order words, so the byte at a lies at a ^ 3.
#include <cmath>
#include <cstring>

#include "lumo/matrix.h"
#include "lumo/rdp.h"
#include "lumo/rsp.h"
#include "lumo/state.h"

namespace Lumo {

namespace {

// Joins two bytes in console order, high byte first, and restores the sign: 0xFF, 0xFE gives -2.
int16_t recordHalf(const std::array<uint8_t, 16>& record, uint32_t offset) {
    return static_cast<int16_t>((record[offset] << 8) | record[offset + 1]);
}

// Does the same directly on RDRAM, swapping both byte addresses: offset 16 reads bytes 19 and 18.
int16_t rdramHalf(const uint8_t* bytes, uint32_t offset) {
    return static_cast<int16_t>((bytes[offset ^ 3] << 8) | bytes[(offset + 1) ^ 3]);
}

// A whole word is already in host order, so no bytes are swapped, provided the offset is a
// multiple of 4.
float rdramFloat(const uint8_t* bytes, uint32_t offset) {
    float f;
    std::memcpy(&f, bytes + offset, 4);
    return f;
}

} // namespace

// Needs a workload. Appends a world transform if a matrix changed since the last load. The
// override product multiplied in here cancels against its inverse in the recorded projections, so
// world times projection still equals model-view times full projection.
void RSP::updateCombinedMatrices() {
    DrawData& data = state->workload->drawData;
    // Tested first, so a pending model-view or projection change wins over a forced or patched
    // combined matrix.
    if (modelViewChanged) {
        modelViewProjection = multiply(modelViewTop(), fullProjectionTop());
        modelViewChanged = 0;
        modelViewProjectionChanged = 0;
        data.worldTransforms.push_back(multiply(modelViewTop(), overrideProduct));
    } else if (modelViewProjectionChanged) {
        modelViewProjectionChanged = 0;
        // Inverted on first need and kept until the projection changes, so repeated forced
        // matrices share one inversion.
        if (!inverseProjectionValid) {
            inverseProjectionStack[projectionCount - 1] = inverseMatrix(fullProjectionTop());
            inverseProjectionValid = 1;
        }
        // A forced matrix has no model-view part of its own. Multiplying by the inverse projection
        // recovers it.
        data.worldTransforms.push_back(
            multiply(multiply(modelViewProjection, inverseProjectionStack[projectionCount - 1]), overrideProduct));
    } else {
        // Nothing changed, so the new vertices go on using the previous worldIndex.
        return;
    }
    const uint32_t world = static_cast<uint32_t>(data.worldTransforms.size() - 1);
    worldIndex = static_cast<uint16_t>(world);
    // The size is read before the push below, so the entry points at the group number about to be
    // added. editMatrixGroup follows this link.
    data.worldMatrixAddresses.push_back(
        MatrixAddress{modelViewPhysical[modelViewCount - 1], static_cast<uint32_t>(data.worldTransformGroups.size())});
    data.worldTransformGroups.push_back(worldGroups.index);
    data.worldTransformSegmentedAddresses.push_back(modelViewSegmented[modelViewCount - 1]);
    data.worldTransformPhysicalAddresses.push_back(modelViewPhysical[modelViewCount - 1]);
    // Vertices are appended after this call, so the current stream length is the first vertex that
    // uses the transform.
    data.worldTransformVertexStarts.push_back(static_cast<uint32_t>(data.worldIndices.size()));
}

// Records the current projection and viewport if either changed, then makes the last framebuffer
// pair refer to them. Callers with triangles already gathered flush first.
void RSP::updateViewProjection(uint8_t type) {
    Workload& workload = *state->workload;
    DrawData& data = workload.drawData;
    // Has to precede the records, which store viewGroups.index.
    appendPendingGroup(viewGroups);
    if (projectionChanged || viewportChanged) {
        const uint32_t projection = static_cast<uint32_t>(data.viewTransforms.size());
        projectionIndex = static_cast<uint16_t>(projection);
        data.projectionMatrixAddresses.push_back(MatrixAddress{
            projectionPhysical[projectionCount - 1], static_cast<uint32_t>(data.viewProjTransformGroups.size())});
        // View, projection and their product each take the matching inverse override, which undoes
        // the factor put into the world transforms.
        data.viewTransforms.push_back(multiply(inverseViewOverride, viewTop()));
        data.projTransforms.push_back(multiply(inverseProjectionOverride, projectionTop()));
        data.viewProjTransforms.push_back(multiply(inverseOverrideProduct, fullProjectionTop()));
        data.viewProjTransformGroups.push_back(viewGroups.index);
        const Viewport& top = viewportStack[viewportCount - 1];
        data.viewports.push_back(RSPViewport{{top.scale[0], top.scale[1], top.scale[2]},
                                             0.0f,
                                             {top.translate[0], top.translate[1], top.translate[2]},
                                             0.0f});
        data.viewportOrigins.push_back(viewportOrigins[viewportCount - 1]);
        data.viewportClipRatios.push_back({clipRatios[0], clipRatios[1], clipRatios[2], clipRatios[3]});
        projectionChanged = 0;
        viewportChanged = 0;
    }
    // The first vertices or triangle can arrive before a pair exists, so one is opened on the
    // current colour image.
    if (workload.fbPairCount == 0) {
        workload.addFramebufferPair(state->rdp->colorImage.address, state->rdp->colorImage.fmt,
                                    state->rdp->colorImage.siz, state->rdp->colorImage.width, 0);
    }
    FramebufferPair& pair = workload.fbPairs[workload.fbPairCount - 1];
    // An unchanged projection of the same type is reused instead of being added to the pair again.
    if (pair.lastProjectionMatches(projectionIndex, type)) {
        viewProjectionIndex = static_cast<int32_t>(pair.projectionCount - 1);
    } else {
        viewProjectionIndex = static_cast<int32_t>(pair.addProjection(projectionIndex, type));
    }
}

bool RSP::vertexRangeValid(uint32_t first, uint32_t count) {
    // Testing first before subtracting keeps the unsigned difference from wrapping, and no sum of
    // first and count can overflow. With first at 250, a count of 6 still fits and 7 does not.
    if (first >= MaxVertices || count > MaxVertices - first) {
        State::warnOnce("a vertex load passes vertex 255; the command is skipped");
        return false;
    }
    return true;
}

// The range check comes before the size is computed, so count * 16 stays small. The bytes are
// stored in console order, which recordHalf expects.
void RSP::setVertex(uint32_t address, uint32_t count, uint32_t first) {
    if (!vertexRangeValid(first, count)) return;
    const uint32_t physical = fromSegmentedMasked(address);
    const uint8_t* bytes = rdramBytes(physical, count * 16);
    if (bytes == nullptr) return;
    for (uint32_t v = 0; v < count; ++v) {
        for (uint32_t i = 0; i < 16; ++i) vertices[first + v][i] = bytes[(v * 16 + i) ^ 3];
    }
    appendLoadedVertices(physical, count, first, 16);
}

// Expands 12-byte records to the usual 16: bytes 0 to 5 are the position, byte 7 locates the
// colour and bytes 8 to 11 are the texture coordinates. The rest of the load can then treat both
// formats alike.
void RSP::setVertexIndexedColor(uint32_t address, uint32_t count, uint32_t first) {
    if (!vertexRangeValid(first, count)) return;
    const uint32_t physical = fromSegmentedMasked(address);
    const uint8_t* bytes = rdramBytes(physical, count * 12);
    if (bytes == nullptr) return;
    for (uint32_t v = 0; v < count; ++v) {
        const uint32_t base = v * 12;
        std::array<uint8_t, 16>& record = vertices[first + v];
        for (uint32_t i = 0; i < 6; ++i) record[i] = bytes[(base + i) ^ 3];
        record[6] = record[7] = 0;
        for (uint32_t i = 0; i < 4; ++i) record[8 + i] = bytes[(base + 8 + i) ^ 3];
        // Colour bytes past RDRAM read as zero.
        const uint64_t colorAddress = static_cast<uint64_t>(colorTableAddress) + bytes[(base + 7) ^ 3];
        // Byte 7 is a byte offset from the table's start, not an entry number. The sum is 64 bits
        // wide so that it cannot wrap back into RDRAM.
        for (uint32_t i = 0; i < 4; ++i) {
            const uint64_t a = colorAddress + i;
            record[12 + i] = state->rdramRangeValid(a ^ 3, 1) ? state->rdram[a ^ 3] : 0;
        }
    }
    // The vertex buffer holds 16-byte records by now, but the stride in RDRAM was 12, and the
    // vertex overrides count records by that stride.
    appendLoadedVertices(physical, count, first, 12);
}

// The records are 24 bytes long: an ordinary 16-byte vertex followed by its previous position at
// offset 16.
void RSP::setVertexExtended(uint32_t address, uint32_t count, uint32_t first) {
    if (!vertexRangeValid(first, count)) return;
    const uint32_t physical = fromSegmentedMasked(address);
    const uint8_t* bytes = rdramBytes(physical, count * 24);
    if (bytes == nullptr) return;
    for (uint32_t v = 0; v < count; ++v) {
        for (uint32_t i = 0; i < 16; ++i) vertices[first + v][i] = bytes[(v * 24 + i) ^ 3];
    }
    appendLoadedVertices(physical, count, first, 24);
    if (state->workload == nullptr) return;
    // The previous positions give the velocities, over the zero ones appended with the vertices
    // unless an override replaced them.
    if (vertexOverrides[1].enabled) return;
    DrawData& data = state->workload->drawData;
    // The load has just appended three velocities per vertex, so its own begin that far from the
    // end: 30 floats and 4 vertices give a start of 18.
    const size_t start = data.velFloats.size() - 3 * static_cast<size_t>(count);
    for (uint32_t v = 0; v < count; ++v) {
        const std::array<uint8_t, 16>& record = vertices[first + v];
        for (uint32_t c = 0; c < 3; ++c) {
            // The difference is taken as int, so even 32767 minus -32768 comes out as 65535
            // instead of overflowing 16 bits.
            const int16_t now = recordHalf(record, 2 * c);
            const int16_t before = rdramHalf(bytes, v * 24 + 16 + 2 * c);
            data.velFloats[start + 3 * v + c] = static_cast<float>(now - before);
        }
    }
}

// Multiplies a row vector by the upper 3 by 3 part. Translation is left out, as a direction must
// not move with the camera, and the result is not normalised.
float3 RSP::throughOverrideRows(const float3& d) const {
    const float4* r = overrideRows;
    return {d.x * r[0].x + d.y * r[1].x + d.z * r[2].x, d.x * r[0].y + d.y * r[1].y + d.z * r[2].y,
            d.x * r[0].z + d.y * r[1].z + d.z * r[2].z};
}

// Shared end of the loaders, run once the vertex buffer is filled. It settles the matrices and
// shared records first, then appends to the streams, applies overrides, and last transforms the
// positions.
void RSP::appendLoadedVertices(uint32_t physical, uint32_t count, uint32_t first, uint32_t recordSize) {
    if (state->workload == nullptr) {
        // The slots hold new vertices even without a workload, so no triangle has used them yet.
        for (uint32_t v = first; v < first + count; ++v) usedVertices[v >> 6] &= ~(1ull << (v & 63));
        return;
    }
    DrawData& data = state->workload->drawData;
    // The group goes first because updateCombinedMatrices stores worldGroups.index with the new
    // transform.
    appendPendingGroup(worldGroups);
    updateCombinedMatrices();
    // A negative index means no projection has been recorded since the reset. The flush closes
    // triangles that still belong to the old one.
    if (viewProjectionIndex < 0 || projectionChanged || viewportChanged) {
        state->flush();
        updateViewProjection(projectionType());
    }
    const uint32_t mode = geometryMode();
    const bool lighting = (mode & LightingBit) != 0;
    const bool texgen = lighting && (mode & TextureGenBit) != 0;
    uint16_t lightIndex = 0;
    uint8_t lightsHanded = 0;
    if (lighting) {
        // The list is appended again only after a change; loads in between share it by index. With
        // lighting off, index and count both stay zero.
        if (lightsChanged) {
            lightListIndex = static_cast<int32_t>(data.lights.size());
            // One more record than lightCount is stored, matching the loop's inclusive bound: a
            // lightCount of 2 gives 3 records.
            lightListCount = static_cast<int32_t>(lightCount + 1);
            const bool pointLights = (mode & PointLightingBit) != 0 && pointLightingFlag != 0;
            for (uint32_t i = 0; i <= lightCount; ++i) {
                const std::array<uint8_t, 16>& raw = lights[i];
                RSPLight light;
                light.col = {raw[0] / 255.0f, raw[1] / 255.0f, raw[2] / 255.0f};
                light.colc = {raw[4] / 255.0f, raw[5] / 255.0f, raw[6] / 255.0f};
                // A nonzero byte 3 turns the record into a point light, if both the mode and the
                // GBI allow it. posDir then holds a 16-bit position and the attenuation terms are
                // filled.
                if (pointLights && raw[3] != 0) {
                    light.posDir = {static_cast<float>(recordHalf(raw, 8)), static_cast<float>(recordHalf(raw, 10)),
                                    static_cast<float>(recordHalf(raw, 12))};
                    light.kc = raw[3];
                    light.kl = raw[7];
                    light.kq = raw[14];
                } else {
                    // Directions are signed bytes, so 0x80 means -128. They pass through the
                    // override rows to match the world transforms, which include the same product.
                    light.posDir = throughOverrideRows(float3{static_cast<float>(static_cast<int8_t>(raw[8])),
                                                              static_cast<float>(static_cast<int8_t>(raw[9])),
                                                              static_cast<float>(static_cast<int8_t>(raw[10]))});
                }
                data.lights.push_back(light);
            }
            state->markChanged(DrawAttribute::Lights);
            lightsChanged = 0;
        }
        lightIndex = static_cast<uint16_t>(lightListIndex);
        lightsHanded = static_cast<uint8_t>(lightListCount);
    }
    uint16_t fogIndex = 0;
    if (mode & FogBit) {
        if (fogChanged) {
            fogListIndex = static_cast<int32_t>(data.fogs.size());
            data.fogs.push_back(RSPFog{fogMul, fogOffset});
            fogChanged = 0;
        }
        // Stored one higher than the list position, because zero stands for no fog: the first fog
        // record is number 1.
        fogIndex = static_cast<uint16_t>(fogListIndex + 1);
    }
    uint16_t lookAtIndex = 0;
    if (texgen) {
        if (lookAtChanged) {
            lookAtListIndex = static_cast<int32_t>(data.lookAts.size());
            data.lookAts.push_back(RSPLookAt{throughOverrideRows(lookAtX), 0.0f, throughOverrideRows(lookAtY), 0.0f});
            lookAtChanged = 0;
        }
        // Packs three things: bit 0 says generation is on, bit 1 that it is linear, and the list
        // position starts at bit 2. Record 3 with linear generation gives 1 + 2 + 12 = 15.
        lookAtIndex = static_cast<uint16_t>(1 + ((mode & TextureGenLinearBit) ? 2 : 0) + 4 * lookAtListIndex);
    }
    const size_t streamStart = data.posFloats.size() / 3;
    const Viewport& viewport = viewportStack[viewportCount - 1];
    const uint16_t viewProjection = static_cast<uint16_t>(viewProjectionIndex < 0 ? 0 : viewProjectionIndex);
    // The streams run in parallel and share one vertex index, so every one of them has to gain its
    // entry here or in the last loop. A stream left out would shift all later vertices.
    for (uint32_t v = 0; v < count; ++v) {
        const std::array<uint8_t, 16>& record = vertices[first + v];
        const float x = recordHalf(record, 0), y = recordHalf(record, 2), z = recordHalf(record, 4);
        data.posFloats.insert(data.posFloats.end(), {x, y, z});
        data.velFloats.insert(data.velFloats.end(), {0.0f, 0.0f, 0.0f});
        data.tcVelFloats.insert(data.tcVelFloats.end(), {0.0f, 0.0f});
        data.normColBytes.insert(data.normColBytes.end(), {record[12], record[13], record[14], record[15]});
        data.viewProjIndices.push_back(viewProjection);
        data.worldIndices.push_back(worldIndex);
        data.fogIndices.push_back(fogIndex);
        data.lightIndices.push_back(lightIndex);
        data.lightCounts.push_back(lightsHanded);
        data.lookAtIndices.push_back(lookAtIndex);
        vertexIndices[first + v] = static_cast<uint32_t>(streamStart + v);
        // The slot now names a fresh entry that no triangle refers to, so modifyVertex may change
        // it in place.
        usedVertices[(first + v) >> 6] &= ~(1ull << ((first + v) & 63));
    }
    // Slot 0 replaces the positions just appended, slot 1 the velocities. A load that starts below
    // the base, or whose floats lie outside RDRAM, keeps the values from the records.
    for (uint32_t slot = 0; slot < 2; ++slot) {
        const VertexOverride& vo = vertexOverrides[slot];
        if (!vo.enabled) continue;
        std::vector<float>& target = slot == 0 ? data.posFloats : data.velFloats;
        // Finds the load's place in the float array by counting records from the base: 0x40 bytes
        // in at 16 bytes each is record 4, thus float 12, 48 bytes into the array. A start below
        // the base wraps to a meaningless value, which the test further down rejects.
        const uint64_t element = (static_cast<uint64_t>(physical) - vo.baseAddress) / recordSize * 3;
        const uint64_t source = vo.floatsAddress + element * 4;
        const uint8_t* floats = source <= UINT32_MAX ? rdramBytes(static_cast<uint32_t>(source), count * 12) : nullptr;
        if (physical < vo.baseAddress || floats == nullptr) continue;
        for (uint32_t i = 0; i < count * 3; ++i) target[streamStart * 3 + i] = rdramFloat(floats, i * 4);
    }
    // A separate loop, because the transform must see the positions after an override has replaced
    // them.
    for (uint32_t v = 0; v < count; ++v) {
        const float* p = &data.posFloats[(streamStart + v) * 3];
        float4 clip;
        const float4x4& m = modelViewProjection;
        clip.x = p[0] * m[0][0] + p[1] * m[1][0] + p[2] * m[2][0] + m[3][0];
        clip.y = p[0] * m[0][1] + p[1] * m[1][1] + p[2] * m[2][1] + m[3][1];
        clip.z = p[0] * m[0][2] + p[1] * m[1][2] + p[2] * m[2][2] + m[3][2];
        clip.w = p[0] * m[0][3] + p[1] * m[1][3] + p[2] * m[2][3] + m[3][3];
        data.posTransformed.push_back(clip);
        // Divides by w and maps to the viewport, with y negated because screen rows grow downward.
        // A clip x of 5 with w of 10, scale 160 and translate 160 lands at 240. A w of zero is not
        // caught here; drawIndexedTri copes with the NaN or infinity.
        data.posScreen.push_back(float4{clip.x / clip.w * viewport.scale[0] + viewport.translate[0],
                                        -clip.y / clip.w * viewport.scale[1] + viewport.translate[1],
                                        clip.z / clip.w * viewport.scale[2] + viewport.translate[2], 0.0f});
        const std::array<uint8_t, 16>& record = vertices[first + v];
        if (texgen) {
            // With generated coordinates the record's own are ignored, and the stream carries the
            // texture scale in their place.
            data.tcFloats.insert(data.tcFloats.end(),
                                 {static_cast<float>(textureScaleS), static_cast<float>(textureScaleT)});
        } else {
            // The divisor is 32 times 65536: the coordinate counts 1/32 steps and the scale is a
            // 16-bit fraction. A coordinate of 64 at scale 32768 comes out as 1.0.
            constexpr float Scale = 1.0f / 2097152.0f;
            data.tcFloats.insert(data.tcFloats.end(), {recordHalf(record, 8) * (textureScaleS * Scale),
                                                       recordHalf(record, 10) * (textureScaleT * Scale)});
        }
    }
}

// Changes one attribute of a loaded vertex. If a triangle already uses the entry, it is first
// copied to the end of the streams and the slot is pointed at the copy, so earlier triangles keep
// the old value.
void RSP::modifyVertex(uint32_t index, uint8_t where, uint32_t value) {
    if (index >= MaxVertices) {
        State::warnOnce("a vertex-modify command names a vertex past 255; the command is skipped");
        return;
    }
    if (state->workload == nullptr) return;
    if (streamVertex(index) < 0) return; // nothing loaded there this frame
    DrawData& data = state->workload->drawData;
    const size_t streamCount = data.posFloats.size() / 3;
    if (vertexUsed(index)) {
        const size_t k = vertexIndices[index];
        // A new per-vertex stream needs a line here too, with its width, or the copy's index would
        // no longer match across streams.
        auto copy = [k](auto& stream, size_t width) {
            for (size_t i = 0; i < width; ++i) stream.push_back(stream[k * width + i]);
        };
        copy(data.posFloats, 3);
        copy(data.velFloats, 3);
        copy(data.tcFloats, 2);
        copy(data.tcVelFloats, 2);
        copy(data.normColBytes, 4);
        copy(data.viewProjIndices, 1);
        copy(data.worldIndices, 1);
        copy(data.fogIndices, 1);
        copy(data.lightIndices, 1);
        copy(data.lightCounts, 1);
        copy(data.lookAtIndices, 1);
        copy(data.posTransformed, 1);
        copy(data.posScreen, 1);
        // The length was read before copying, so it is the index of the copy. The copy is unused
        // until the next triangle takes it.
        vertexIndices[index] = static_cast<uint32_t>(streamCount);
        usedVertices[index >> 6] &= ~(1ull << (index & 63));
    }
    const uint32_t k = vertexIndices[index];
    switch (where) {
    case 0x10:
        // The highest byte goes first: 0x11223344 is stored as 0x11, 0x22, 0x33, 0x44. Fog and
        // lights are then detached from the vertex so that they do not replace the given colour.
        for (uint32_t i = 0; i < 4; ++i) data.normColBytes[k * 4 + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
        data.fogIndices[k] = 0;
        data.lightIndices[k] = 0;
        data.lightCounts[k] = 0;
        break;
    case 0x14:
        // The halves are in 1/32 steps and take no texture scale: 0x00400020 gives 2.0 and 1.0.
        // Clearing the look-at index turns generation off for this vertex.
        data.tcFloats[k * 2] = static_cast<float>(value >> 16) / 32.0f;
        data.tcFloats[k * 2 + 1] = static_cast<float>(static_cast<int16_t>(value)) / 32.0f;
        data.lookAtIndices[k] = 0;
        break;
    case 0x18:
        // Screen positions come in quarter pixels: 0x02800140 is 640 and 320, so x is 160 and y is
        // 80. The raw value is also listed, under an even number for x and y and an odd one for
        // depth.
        data.posScreen[k].x = static_cast<float>(value >> 16) / 4.0f;
        data.posScreen[k].y = static_cast<float>(static_cast<int16_t>(value)) / 4.0f;
        data.modifyPos.push_back(ModifyPosition{2 * k, value});
        break;
    case 0x1C:
        // The value is 16.16 fixed point, so 0x02000000 gives a depth of 512.0.
        data.posScreen[k].z = static_cast<float>(value) / 65536.0f;
        data.modifyPos.push_back(ModifyPosition{2 * k + 1, value});
        break;
    default: break;
    }
}

// Does not check the slot itself, so callers compare it with MaxVertices first. The result is -1
// when there is no workload or the stored index lies past the current stream.
int64_t RSP::streamVertex(uint32_t vertex) const {
    if (state->workload == nullptr) return -1;
    const uint32_t k = vertexIndices[vertex];
    return k < state->workload->drawData.posScreen.size() ? static_cast<int64_t>(k) : -1;
}

// The command pointer is a reference into the interpreter's position. If the target is out of
// range it is left alone, and the list carries on after the branch.
void RSP::branchTo(uint32_t target, const uint8_t*& command) {
    const uint32_t physical = fromSegmentedMasked(target);
    if (!state->rdramRangeValid(physical, 8)) {
        State::warnOnce("a depth branch leads outside RDRAM; the command is skipped");
        return;
    }
    // The interpreter steps 8 bytes on, onto the target.
    command = state->rdramPointer(physical) - 8;
}

void RSP::branchZ(uint32_t target, uint32_t vertex, uint32_t z, const uint8_t*& command) {
    if (vertex >= MaxVertices) {
        State::warnOnce("a depth branch names a vertex past 255; the command is skipped");
        return;
    }
    const int64_t k = streamVertex(vertex);
    // Both sides are brought to the same range: z of 0x02010000 is 513, and a stored depth of 0.5
    // is 512, so the branch is taken. The test of k comes first, because a negative one must not
    // index the stream.
    const bool nearer = k >= 0 && static_cast<float>(z) / 65536.0f > state->workload->drawData.posScreen[k].z * 1024.0f;
    // A forced branch is taken even if the slot holds no loaded vertex.
    if (forceBranch || nearer) branchTo(target, command);
}

void RSP::branchW(uint32_t target, uint32_t vertex, uint32_t w, const uint8_t*& command) {
    if (vertex >= MaxVertices) {
        State::warnOnce("a depth branch names a vertex past 255; the command is skipped");
        return;
    }
    const int64_t k = streamVertex(vertex);
    float wf;
    // The word carries the bits of a float, so they are copied and not converted: 0x41200000 is
    // 10.0, which branches for a vertex whose clip w is 5.
    std::memcpy(&wf, &w, 4);
    const bool nearer = k >= 0 && wf > state->workload->drawData.posTransformed[k].w;
    if (forceBranch || nearer) branchTo(target, command);
}

void RSP::setVertexOverride(bool enable, uint8_t slot, uint32_t floatsAddress, uint32_t baseAddress) {
    if (slot >= 2) {
        State::warnOnce("a vertex-override command names a slot other than 0 and 1; the command is skipped");
        return;
    }
    // Both addresses are translated now, so later segment changes do not move the override.
    // Disabling overwrites them as well, so enabling again needs both addresses.
    vertexOverrides[slot] =
        VertexOverride{enable, fromSegmentedMasked(floatsAddress), fromSegmentedMasked(baseAddress)};
}

} // namespace Lumo
