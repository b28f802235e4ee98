/*
 * Finds, names and views the draw calls of a recorded workload for the inspector's panels. callsAt
 * walks framebuffer pairs, projections and calls, tests each call against a screen point and
 * returns the hits nearest first, which pickCallsAt stores for the popup. The same three-level
 * CallIndices lead back to a call through findCall and to its text through callLabel. The count
 * helpers bound each level, so a recorded count is not trusted beyond its vector. The free camera
 * starts from a projection's matrices and is then moved by dragging.
 */
#include "lumo/inspector_views.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "lumo/matrix.h"
#include "lumo/replacement_database.h"
#include "lumo/workload.h"

namespace Lumo {

namespace {

float3x3 multiply3x3(const float3x3& a, const float3x3& b) {
    float3x3 r;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    }
    return r;
}

// One call under the point; a smaller depth is nearer to the viewer.
struct Hit {
    float depth = 0.0f;
    CallIndices indices;
};

// The interpolated depth of the point in the triangle, when the triangle holds it within 0..1.
std::optional<float> triangleDepth(const float2& p, const float4& t0, const float4& t1, const float4& t2) {
    // Outside the bounding box nothing can be inside; the weights decide the rest (and every
    // comparison with a non-finite corner fails through to them).
    if ((p.x < t0.x && p.x < t1.x && p.x < t2.x) || (p.x > t0.x && p.x > t1.x && p.x > t2.x) ||
        (p.y < t0.y && p.y < t1.y && p.y < t2.y) || (p.y > t0.y && p.y > t1.y && p.y > t2.y)) {
        return std::nullopt;
    }
    // Twice the signed area. Dividing by it makes s and u the weights of t1 and t2 for either
    // winding. For corners (0,0), (4,0), (0,4) and point (1,1), d is 16 and both weights are 0.25;
    // corner depths 0, 0.4 and 0.8 then give z = 0.3.
    const float d = (t2.x - t1.x) * t0.y - t2.x * t1.y + (t1.y - t2.y) * t0.x + t1.x * t2.y;
    const float s = (t2.x * t0.y - t2.y * t0.x + (t2.y - t0.y) * p.x + (t0.x - t2.x) * p.y) / d;
    const float u = (t1.y * t0.x - t1.x * t0.y + (t0.y - t1.y) * p.x + (t1.x - t0.x) * p.y) / d;
    // A zero-area triangle gives non-finite weights, which fail every comparison.
    if (!(s >= 0.0f && u >= 0.0f && s + u <= 1.0f)) return std::nullopt;
    const float z = t0.z + (t1.z - t0.z) * s + (t2.z - t0.z) * u;
    if (!(z >= 0.0f && z <= 1.0f)) return std::nullopt;
    return z;
}

// Rectangle calls have no depth of their own and answer with the one passed in. For the others,
// the first triangle in index order that holds the point decides the result.
std::optional<float> callDepth(const Workload& w, const Projection& projection, const DrawCall& call, const float2& p,
                               int32_t rx, int32_t ry, float rectangleDepth) {
    if (projection.type == Projection::Rectangles) {
        if (call.rect.containsPoint(rx, ry)) return rectangleDepth;
        return std::nullopt;
    }
    const DrawData& data = w.drawData;
    const bool rsp = projection.usesRSPMatrices();
    const uint64_t rawVertices = data.rawPosFloats.size() / 4;
    const auto rawVertex = [&data](uint64_t i) {
        const float* f = &data.rawPosFloats[i * 4];
        return float4{f[0], f[1], f[2], f[3]};
    };
    for (uint64_t i = 0; i < call.triangleCount; i++) {
        float4 corners[3];
        if (rsp) {
            // Widened to 64 bits so that a large start plus 3 * i cannot wrap round and pass the
            // range check.
            const uint64_t first = uint64_t{call.faceIndicesStart} + 3 * i;
            // Indices only grow from here, so all later triangles would be out of range too. A bad
            // vertex below skips just its own triangle, because the next one may be valid.
            if (first + 2 >= data.faceIndices.size()) break;
            bool valid = true;
            for (int c = 0; c < 3; c++) {
                const uint32_t vertex = data.faceIndices[first + c];
                if (vertex >= data.posScreen.size()) {
                    valid = false;
                    break;
                }
                corners[c] = data.posScreen[vertex];
            }
            if (!valid) continue;
        } else {
            const uint64_t first = uint64_t{call.rawVertexStart} + 3 * i;
            if (first + 2 >= rawVertices) break;
            for (int c = 0; c < 3; c++) corners[c] = rawVertex(first + c);
        }
        if (const std::optional<float> z = triangleDepth(p, corners[0], corners[1], corners[2])) return z;
    }
    return std::nullopt;
}

// Converts to quarter units, rounding to the nearest: 10.3 becomes 41. The clamp is done in
// double, which holds both int32 limits exactly, because casting a value outside them is
// undefined. NaN would pass the clamp, so callers must filter it out, as callsAt does.
int32_t toFixed(float value) {
    const double scaled = std::round(static_cast<double>(value) * 4.0);
    return static_cast<int32_t>(std::clamp(scaled, -2147483648.0, 2147483647.0));
}

} // namespace

// Middle-drag moves the camera: Ctrl along z, Alt turns it, neither pans, and Ctrl wins if both
// are held. Each branch changes one of the two view matrices and derives the other by inversion,
// so they stay a pair.
void updateFreeCamera(int32_t (&lastCursor)[4], DebuggerCamera& camera, const int32_t (&cursor)[2],
                      const int32_t (&displaySize)[2], const FreeCameraInput& input) {
    if (camera.enabled && !input.guiWantsMouse && input.middleDown && displaySize[0] != 0 && displaySize[1] != 0) {
        // Speed follows the depth range: with planes at 10 and 1010, d is 200, so dragging 64
        // pixels across a 640-pixel display pans by 20 units.
        const float d = (camera.farPlane - camera.nearPlane) / 5.0f;
        const float ex = static_cast<float>(cursor[0] - lastCursor[0]) / static_cast<float>(displaySize[0]);
        const float ey = static_cast<float>(cursor[1] - lastCursor[1]) / static_cast<float>(displaySize[1]);
        if (input.leftCtrlDown) {
            camera.viewMatrix = multiply(camera.viewMatrix, translationMatrix({0.0f, 0.0f, d * (ex + ey)}));
            camera.invViewMatrix = inverseMatrix(camera.viewMatrix);
        } else if (input.leftAltDown) {
            const float3x3 rotated =
                multiply3x3(multiply3x3(rotationMatrixX(5.0f * ey), upperLeft3x3(camera.invViewMatrix)),
                            rotationMatrixY(5.0f * ex));
            // Only the rotation part is replaced. The rest of the inverse view matrix, which holds
            // the camera's position, stays, so the camera turns on the spot.
            for (int i = 0; i < 3; i++) {
                for (int j = 0; j < 3; j++) camera.invViewMatrix[i][j] = rotated[i][j];
            }
            camera.viewMatrix = inverseMatrix(camera.invViewMatrix);
        } else {
            camera.viewMatrix = multiply(camera.viewMatrix, translationMatrix({d * ex, -d * ey, 0.0f}));
            camera.invViewMatrix = inverseMatrix(camera.viewMatrix);
        }
    }
    // Stored on every call, dragging or not; otherwise the next drag would start with a jump from
    // wherever the last one ended. Only the first two elements are used here.
    lastCursor[0] = cursor[0];
    lastCursor[1] = cursor[1];
}

// All indices are checked before the first write, so a false result leaves the camera as it was.
// The same transformIndex has to be valid in both the view and the projection lists.
bool DebuggerInspector::setCameraFromProjection(const Workload& workload, uint32_t pairIndex,
                                                uint32_t projectionIndex) {
    if (pairIndex >= pairCount(workload)) return false;
    const FramebufferPair& pair = workload.fbPairs[pairIndex];
    if (projectionIndex >= projectionCount(pair)) return false;
    const uint32_t t = pair.projections[projectionIndex].transformIndex;
    const DrawData& data = workload.drawData;
    if (t >= data.viewTransforms.size() || t >= data.projTransforms.size()) return false;
    camera.enabled = true;
    camera.targetIndex = 0;
    camera.transformIndex = t;
    camera.viewMatrix = data.viewTransforms[t];
    camera.invViewMatrix = inverseMatrix(camera.viewMatrix);
    camera.projMatrix = data.projTransforms[t];
    camera.nearPlane = projectionNearPlane(camera.projMatrix);
    camera.farPlane = projectionFarPlane(camera.projMatrix);
    camera.fovRadians = projectionFieldOfView(camera.projMatrix);
    return true;
}

std::vector<CallIndices> callsAt(const Workload& workload, const float2& point) {
    std::vector<CallIndices> calls;
    // Infinite or NaN coordinates hit nothing, and stopping here keeps them out of toFixed.
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) return calls;
    const int32_t rx = toFixed(point.x), ry = toFixed(point.y);
    std::vector<Hit> hits;
    const float total = static_cast<float>(std::max<uint32_t>(workload.drawCallCount, 1));
    uint32_t visited = 0;
    for (uint32_t p = 0; p < pairCount(workload); p++) {
        const FramebufferPair& pair = workload.fbPairs[p];
        for (uint32_t j = 0; j < projectionCount(pair); j++) {
            const Projection& projection = pair.projections[j];
            for (uint32_t c = 0; c < callCount(projection); c++) {
                // Later calls get smaller depths, so a rectangle drawn later counts as nearer.
                // With 4 calls, the first gets 1.0 and the last 0.25. Calls of every type advance
                // visited, which keeps rectangles in step with the whole drawing order.
                const float rectangleDepth = 1.0f - static_cast<float>(visited) / total;
                if (const std::optional<float> depth =
                        callDepth(workload, projection, projection.drawCalls[c], point, rx, ry, rectangleDepth)) {
                    hits.push_back({*depth, {p, j, c}});
                }
                visited++;
            }
        }
    }
    // Equal depths stay in drawing order.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.depth < b.depth; });
    for (const Hit& hit : hits) {
        if (std::find(calls.begin(), calls.end(), hit.indices) == calls.end()) calls.push_back(hit.indices);
    }
    return calls;
}

// A miss keeps the previous popup list.
bool DebuggerInspector::pickCallsAt(const Workload& workload, const float2& point) {
    std::vector<CallIndices> calls = callsAt(workload, point);
    if (calls.empty()) return false;
    popupCallIndices = std::move(calls);
    return true;
}

// The smaller of the two wins: a count of 2 with 5 stored pairs gives 2, and a count of 7 gives 5.
// Loops and lookups should use this and the two helpers below instead of the raw fields.
uint32_t pairCount(const Workload& w) {
    return static_cast<uint32_t>(std::min<size_t>(w.fbPairCount, w.fbPairs.size()));
}

uint32_t projectionCount(const FramebufferPair& p) {
    return static_cast<uint32_t>(std::min<size_t>(p.projectionCount, p.projections.size()));
}

uint32_t callCount(const Projection& p) {
    return static_cast<uint32_t>(std::min<size_t>(p.drawCallCount, p.drawCalls.size()));
}

// Checks from the outside in, as each level can only be indexed once its parent is known to exist.
// The pointer refers into the workload's own vectors and is lost when they are resized or
// refilled.
const DrawCall* findCall(const Workload& workload, const CallIndices& indices) {
    if (indices.framebufferPairIndex >= pairCount(workload)) return nullptr;
    const FramebufferPair& pair = workload.fbPairs[indices.framebufferPairIndex];
    if (indices.projectionIndex >= projectionCount(pair)) return nullptr;
    const Projection& projection = pair.projections[indices.projectionIndex];
    if (indices.callIndex >= callCount(projection)) return nullptr;
    return &projection.drawCalls[indices.callIndex];
}

DrawCall* findCall(Workload& workload, const CallIndices& indices) {
    // Casting const away is valid here because the workload came in as non-const.
    return const_cast<DrawCall*>(findCall(static_cast<const Workload&>(workload), indices));
}

std::string framebufferPairLabel(uint32_t pairIndex) { return "Framebuffers #" + std::to_string(pairIndex); }

std::string projectionLabel(const Workload& workload, uint32_t pairIndex, uint32_t projectionIndex) {
    // Indices out of range do not fail: the type stays 0, and the label still ends in the
    // requested number.
    uint32_t type = 0;
    if (pairIndex < pairCount(workload) && projectionIndex < projectionCount(workload.fbPairs[pairIndex])) {
        type = workload.fbPairs[pairIndex].projections[projectionIndex].type;
    }
    const char* kind = "Unknown";
    switch (type) {
    case Projection::Perspective: kind = "Perspective"; break;
    case Projection::Orthographic: kind = "Orthographic"; break;
    case Projection::Rectangles: kind = "Rectangle"; break;
    case Projection::Triangles: kind = "Triangle"; break;
    default: break;
    }
    return std::string(kind) + " #" + std::to_string(projectionIndex);
}

// Gives text such as "Framebuffers #0 - Perspective #2 - Call #5".
std::string callLabel(const Workload& workload, const CallIndices& indices) {
    return framebufferPairLabel(indices.framebufferPairIndex) + " - " +
           projectionLabel(workload, indices.framebufferPairIndex, indices.projectionIndex) + " - Call #" +
           std::to_string(indices.callIndex);
}

const char* inspectorAttributeName(uint32_t attribute) {
    // The position is the attribute's value, so the "Unknown" entries must stay to keep later
    // names in place: 11 gives GeometryMode and 18 Lights. The value 26 lies past the end and is
    // handled separately.
    static constexpr const char* names[] = {"Zero",      "UID",          "Tris",      "Unknown",  "Unknown",
                                            "Scissor",   "Unknown",      "Combine",   "Texture",  "OtherMode",
                                            "Unknown",   "GeometryMode", "PrimColor", "EnvColor", "FogColor",
                                            "FillColor", "BlendColor",   "Unknown",   "Lights"};
    if (attribute < std::size(names)) return names[attribute];
    return attribute == 26 ? "Extended" : "Unknown";
}

std::string textureHashText(uint64_t hash) {
    // Sixteen digits and the terminator. Zero padding keeps the width fixed, so 0xAB becomes
    // "00000000000000ab".
    char text[17];
    std::snprintf(text, sizeof(text), "%016" PRIx64, hash);
    return text;
}

std::optional<std::string> replacementRelativePath(const std::filesystem::path& file,
                                                   const std::filesystem::path& directory) {
    std::error_code error;
    // Both paths are resolved the same way, or a symbolic link in only one of them would make the
    // file seem to lie elsewhere. The weak form also accepts a file that does not exist yet.
    const std::filesystem::path canonicalFile = std::filesystem::weakly_canonical(file, error);
    if (error) return std::nullopt;
    const std::filesystem::path canonicalDirectory = std::filesystem::weakly_canonical(directory, error);
    if (error) return std::nullopt;
    const std::filesystem::path relative = canonicalFile.lexically_relative(canonicalDirectory);
    // Empty means there is no relative path, for example between different roots, and "." means
    // the file is the directory itself. Anything else must still pass replacementPathRefusal,
    // where a non-null answer rejects it.
    if (relative.empty() || *relative.begin() == "." || replacementPathRefusal(relative.generic_string()) != nullptr) {
        return std::nullopt;
    }
    // Uses forward slashes on every platform: /mods/pack/tex/a.dds in /mods/pack gives
    // "tex/a.dds".
    return relative.generic_string();
}

} // namespace Lumo
