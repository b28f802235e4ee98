// What the Debugger's panel of one draw call computes before it draws: the renderer's blender
// analysis, the replacement shift a tile's controls record, the texture-rectangle step lines, the
// ranges of triangle corners listed, the VI register lines, and the writing of a dump file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Lumo {

struct DrawCall;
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

// Creates or truncates the file and writes the bytes; on failure "Lumo: failed to write <path>.\n"
// on standard error and false.
bool writeDumpFile(const std::filesystem::path& path, const std::string& bytes, bool binary);

} // namespace Lumo
