// What the Debugger's panel of one draw call computes before it draws: the renderer's blender
// analysis, the replacement shift a tile's controls record, the texture-rectangle step lines, the
// ranges of triangle corners listed, the VI register lines, and the writing of a dump file.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lumo/fixed_rect.h"

namespace Lumo {

struct DrawCall;
struct DrawData;
struct FramebufferOperation;
struct RSPViewport;
struct TransformGroup;
struct VIRegisters;

struct BlenderAnalysis {
    int32_t cyclesUsed = 0;
    int32_t cyclesComputed = 0;
    bool simpleEmulation = true;
    int32_t approximation = 0;
    bool passthrough[2] = {};
    bool overflow[2] = {};
    bool usesFramebuffer[2] = {};
};

// From the other-mode words: the blender selectors of L bits 16-31, the cycle type of H and the
// force-blender bit of L.
BlenderAnalysis analyzeBlender(uint32_t otherModeL, uint32_t otherModeH);
// 2 (Auto) for a filtered tile outside copy mode, else 0 (None).
int32_t tileReplacementShift(uint32_t otherModeH);
// "Dsdx: %u (%0.6f)" with the step sign-extended and shown unsigned, and the step / 1024.
std::string textureStepLine(const char* name, int16_t step);
// The corners "Vertex contents" (RSP projections, face indices) or "Triangle contents" (RDP
// vertices) list: [first, first + 3 × triangles), clamped to `available` entries.
struct CornerRange {
    uint64_t first = 0;
    uint64_t end = 0;
};
CornerRange triangleCorners(uint32_t first, uint32_t triangleCount, uint64_t available);
// The "VI" section's lines, indentation as leading spaces.
std::vector<std::string> viRegisterLines(const VIRegisters& vi);
// The microcode's names of an image format, a pixel size and a tile addressing mode; values
// outside the named ones read "Unknown (<value>)".
std::string imageFormatName(uint32_t format);
std::string pixelSizeName(uint32_t size);
std::string addressingName(uint32_t mode);
// The decoded fields of the other-mode words, one line each, as the Debugger lists them.
std::vector<std::string> otherModeLowLines(uint32_t otherModeL);
std::vector<std::string> otherModeHighLines(uint32_t otherModeH);

// One corner of "Vertex contents": face index `corner` and every per-vertex record of the vertex it
// names; none when the corner or any of its vertex's records is past the workload's lists.
std::optional<std::string> vertexContentsLine(const DrawData& data, uint64_t corner);
// One corner of "Triangle contents": raw RDP vertex `corner`'s position, texcoord and colour; none
// past the lists.
std::optional<std::string> triangleContentsLine(const DrawData& data, uint64_t corner);
// "Min Texcoord: %d %d" and "Max Texcoord: %d %d" of the area a tile was sampled in, or nothing
// while the maximum is below the minimum on either axis (the area never measured).
std::vector<std::string> sampledTexcoordLines(const FixedRect& sampled);
// "0x%08X (POS %u ROT %u ... EDIT %u)": the group's id and its twelve settings.
std::string transformGroupLine(const TransformGroup& group);
// The four rows "%f %f %f %f" of a matrix.
std::vector<std::string> matrixLines(const float4x4& matrix);
// The viewport's rectangle in 10.2 fixed point from its scale, translation and the four clip ratios,
// each edge rounded half away from zero and the corners ordered.
FixedRect viewportRect(const RSPViewport& viewport, const std::array<int16_t, 4>& clipRatios);
// The lines of one framebuffer operation, its kind's name first; "Unknown" for another type.
std::vector<std::string> framebufferOperationLines(const FramebufferOperation& operation);

// Creates or truncates the file and writes the bytes; on failure "Lumo: failed to write <path>.\n"
// on standard error and false.
bool writeDumpFile(const std::filesystem::path& path, const std::string& bytes, bool binary);

} // namespace Lumo
