#include "lumo/draw_call_details.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <fstream>

#include "lumo/vi_registers.h"
#include "lumo/workload.h"

namespace Lumo {

BlenderAnalysis analyzeBlender(uint32_t otherModeL, uint32_t otherModeH) {
    BlenderAnalysis a;
    const uint32_t cycleType = (otherModeH >> 20) & 3;
    a.cyclesUsed = cycleType == 0 ? 1 : cycleType == 1 ? 2 : 0;
    const bool forceBlender = (otherModeL >> 14) & 1;
    a.cyclesComputed = forceBlender ? a.cyclesUsed : std::max(a.cyclesUsed - 1, 0);
    const uint32_t p[2] = {(otherModeL >> 30) & 3, (otherModeL >> 28) & 3};
    const uint32_t alpha[2] = {(otherModeL >> 26) & 3, (otherModeL >> 24) & 3};
    const uint32_t m[2] = {(otherModeL >> 22) & 3, (otherModeL >> 20) & 3};
    const uint32_t b[2] = {(otherModeL >> 18) & 3, (otherModeL >> 16) & 3};
    for (int n = 0; n < a.cyclesComputed; n++) {
        a.passthrough[n] = (p[n] == m[n] && b[n] == 0) || b[n] == 3 || alpha[n] == 3;
        a.overflow[n] = !a.passthrough[n] && b[n] != 0;
        a.usesFramebuffer[n] = p[n] == 1 || m[n] == 1;
    }
    if (a.cyclesComputed == 1) {
        a.simpleEmulation = !(a.usesFramebuffer[0] && a.overflow[0]);
    } else if (a.cyclesComputed == 2) {
        a.simpleEmulation = !((a.usesFramebuffer[0] && !a.passthrough[0]) || (a.usesFramebuffer[1] && a.overflow[1]));
        if (!a.simpleEmulation) {
            if ((otherModeL >> 16) == 0x0050) {
                a.approximation = 1;
            } else if ((otherModeL & 0xF30000) == 0x500000 && p[0] != 1 && p[1] == 0 && b[0] == 0) {
                a.approximation = 2;
            }
        }
    }
    return a;
}

int32_t tileReplacementShift(uint32_t otherModeH) {
    const bool filtered = ((otherModeH >> 12) & 3) != 0;
    const bool copy = ((otherModeH >> 20) & 3) == 2;
    return filtered && !copy ? 2 : 0;
}

std::string textureStepLine(const char* name, int16_t step) {
    char line[96];
    std::snprintf(line, sizeof line, "%s: %u (%0.6f)", name, static_cast<uint32_t>(static_cast<int32_t>(step)),
                  static_cast<double>(step) / 1024.0);
    return line;
}

CornerRange triangleCorners(uint32_t first, uint32_t triangleCount, uint64_t available) {
    const uint64_t begin = std::min<uint64_t>(first, available);
    const uint64_t end = std::min<uint64_t>(uint64_t{first} + 3 * uint64_t{triangleCount}, available);
    return {begin, end};
}

std::vector<std::string> viRegisterLines(const VIRegisters& vi) {
    std::vector<std::string> lines;
    char line[128];
    const auto add = [&](const char* format, auto... values) {
        std::snprintf(line, sizeof line, format, values...);
        lines.emplace_back(line);
    };
    static constexpr const char* types[] = {"BLANK", "RESERVED", "16_BIT", "TYPE_32_BIT"};
    static constexpr const char* aaModes[] = {"RESAMP_ALWAYS_FETCH", "RESAMP_FETCH_IF_NEEDED", "RESAMP_ONLY",
                                              "Unknown"};
    const uint32_t s = vi.STATUS;
    add("Status:");
    add("  Type: %s", types[s & 3]);
    add("  Gamma Dither Enable: %u", (s >> 2) & 1);
    add("  Gamma Correction Enable: %u", (s >> 3) & 1);
    add("  Divot Enable: %u", (s >> 4) & 1);
    add("  V Bus Clock Enable: %u", (s >> 5) & 1);
    add("  Serrate: %u", (s >> 6) & 1);
    add("  Test Mode: %u", (s >> 7) & 1);
    add("  Anti-Aliasing Mode: %s", aaModes[(s >> 8) & 3]);
    add("  Reserved: %u", (s >> 10) & 1);
    add("  Diagnostics: %u", (s >> 11) & 1);
    add("  Pixel Advance: %u", (s >> 12) & 0xF);
    add("  Dither Filter: %u", (s >> 16) & 1);
    add("Origin: %u / 0x%X", vi.ORIGIN, vi.ORIGIN);
    add("Width: %u", vi.WIDTH);
    add("Intr: %u", vi.V_INTR);
    add("V Current Line: %u", vi.V_CURRENT);
    const auto burst = [&](const char* title, uint32_t value) {
        add("%s", title);
        add("  H Sync Width: %u", value & 0xFF);
        add("  Color Width: %u", (value >> 8) & 0xFF);
        add("  V Sync Width: %u", (value >> 16) & 0xF);
        add("  Color Start: %u", (value >> 20) & 0x3FF);
    };
    burst("Burst:", vi.BURST);
    add("V Sync: %u", vi.V_SYNC);
    add("H Sync:");
    add("  H Sync: %u", vi.H_SYNC & 0xFFF);
    add("  Leap: %u", (vi.H_SYNC >> 16) & 0x1F);
    add("Leap:");
    add("  Leap A: %u", (vi.LEAP >> 16) & 0xFFF);
    add("  Leap B: %u", vi.LEAP & 0xFFF);
    add("H Region:");
    add("  H Start: %u", (vi.H_START >> 16) & 0x3FF);
    add("  H End: %u", vi.H_START & 0x3FF);
    add("V Region:");
    add("  V Start: %u", (vi.V_START >> 16) & 0x3FF);
    add("  V End: %u", vi.V_START & 0x3FF);
    burst("V Burst:", vi.V_BURST);
    // The scales divide by the register's low 12 bits as the hardware does; a zero shows inf.
    add("X Transform:");
    add("  X Scale: %f", static_cast<double>(1024.0f / static_cast<float>(vi.X_SCALE & 0xFFF)));
    add("  X Offset: %f", static_cast<double>(static_cast<float>((vi.X_SCALE >> 16) & 0xFFF) / 1024.0f));
    add("Y Transform:");
    add("  Y Scale: %f", static_cast<double>(1024.0f / static_cast<float>(vi.Y_SCALE & 0xFFF)));
    add("  Y Offset: %f", static_cast<double>(static_cast<float>((vi.Y_SCALE >> 16) & 0xFFF) / 1024.0f));
    return lines;
}

namespace {

std::string unknownName(uint32_t value) { return "Unknown (" + std::to_string(static_cast<int32_t>(value)) + ")"; }

} // namespace

std::string imageFormatName(uint32_t format) {
    switch (format) {
    case 0: return "G_IM_FMT_RGBA";
    case 2: return "G_IM_FMT_CI";
    case 3: return "G_IM_FMT_IA";
    case 4: return "G_IM_FMT_I";
    default: return unknownName(format);
    }
}

std::string pixelSizeName(uint32_t size) {
    static constexpr const char* names[] = {"G_IM_SIZ_4b", "G_IM_SIZ_8b", "G_IM_SIZ_16b", "G_IM_SIZ_32b"};
    return size < 4 ? names[size] : unknownName(size);
}

std::string addressingName(uint32_t mode) {
    static constexpr const char* names[] = {"G_TX_WRAP", "G_TX_MIRROR", "G_TX_CLAMP", "G_TX_MIRROR | G_TX_CLAMP"};
    return mode < 4 ? names[mode] : unknownName(mode);
}

namespace {

std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return line;
}

// Whether record `index` of `size` elements lies within the list.
template <typename List>
bool holds(const List& list, uint64_t index, uint64_t size = 1) {
    return (index + 1) * size <= list.size();
}

} // namespace

std::optional<std::string> vertexContentsLine(const DrawData& d, uint64_t corner) {
    if (!holds(d.faceIndices, corner)) return std::nullopt;
    const uint64_t v = d.faceIndices[corner];
    if (!holds(d.posFloats, v, 3) || !holds(d.tcFloats, v, 2) || !holds(d.normColBytes, v, 4) ||
        !holds(d.viewProjIndices, v) || !holds(d.worldIndices, v) || !holds(d.fogIndices, v) ||
        !holds(d.lightIndices, v) || !holds(d.lightCounts, v) || !holds(d.lookAtIndices, v) ||
        !holds(d.posTransformed, v) || !holds(d.posScreen, v)) {
        return std::nullopt;
    }
    const float* pos = &d.posFloats[v * 3];
    const float* tc = &d.tcFloats[v * 2];
    const uint8_t* nc = &d.normColBytes[v * 4];
    const float4& tf = d.posTransformed[v];
    const float4& scr = d.posScreen[v];
    return formatted("#%u: INDEX %u POS %0.2f %0.2f %0.2f TC %0.2f %0.2f NORM/COL %u %u %u %u VIEWPROJ %u WORLD %u "
                     "FOG %u LIGHT %u/%u LOOKAT %u POS_TF %0.2f %0.2f %0.2f %0.2f POS_SCR %0.2f %0.2f %0.4f",
                     static_cast<uint32_t>(corner), static_cast<uint32_t>(v), pos[0], pos[1], pos[2], tc[0], tc[1],
                     nc[0], nc[1], nc[2], nc[3], d.viewProjIndices[v], d.worldIndices[v], d.fogIndices[v],
                     d.lightIndices[v], d.lightCounts[v], d.lookAtIndices[v], tf.x, tf.y, tf.z, tf.w, scr.x, scr.y,
                     scr.z);
}

std::optional<std::string> triangleContentsLine(const DrawData& d, uint64_t corner) {
    if (!holds(d.rawPosFloats, corner, 4) || !holds(d.rawTcFloats, corner, 2) || !holds(d.rawColFloats, corner, 4)) {
        return std::nullopt;
    }
    const float* pos = &d.rawPosFloats[corner * 4];
    const float* tc = &d.rawTcFloats[corner * 2];
    const float* col = &d.rawColFloats[corner * 4];
    return formatted("#%u: POS %0.3f %0.3f %0.3f %0.3f TC %0.3f %0.3f COL %0.3f %0.3f %0.3f %0.3f",
                     static_cast<uint32_t>(corner), pos[0], pos[1], pos[2], pos[3], tc[0], tc[1], col[0], col[1],
                     col[2], col[3]);
}

std::vector<std::string> sampledTexcoordLines(const FixedRect& a) {
    if (a.lrx < a.ulx || a.lry < a.uly) return {};
    return {formatted("Min Texcoord: %d %d", a.ulx, a.uly), formatted("Max Texcoord: %d %d", a.lrx, a.lry)};
}

std::string transformGroupLine(const TransformGroup& g) {
    return formatted("0x%08X (POS %u ROT %u SCA %u SKEW %u PERSP %u VERT %u TC %u TILE %u LOOKAT %u ORDER %u ASPECT %u "
                     "EDIT %u)",
                     static_cast<uint32_t>(g.groupId), g.position, g.rotation, g.scale, g.skew, g.perspective,
                     g.vertices, g.texcoords, g.tiles, g.lookAt, g.ordering, g.aspect, g.editing);
}

std::vector<std::string> matrixLines(const float4x4& m) {
    std::vector<std::string> lines;
    for (int row = 0; row < 4; row++)
        lines.push_back(formatted("%f %f %f %f", m[row][0], m[row][1], m[row][2], m[row][3]));
    return lines;
}

FixedRect viewportRect(const RSPViewport& vp, const std::array<int16_t, 4>& c) {
    const auto edge = [](float translate, int16_t ratio, float scale) {
        return static_cast<int32_t>(std::lround((translate - ratio * scale) * 4.0f));
    };
    const int32_t x0 = edge(vp.translate.x, c[0], vp.scale.x), y0 = edge(vp.translate.y, c[1], vp.scale.y);
    const int32_t x1 = edge(vp.translate.x, c[2], vp.scale.x), y1 = edge(vp.translate.y, c[3], vp.scale.y);
    return FixedRect(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}

std::vector<std::string> framebufferOperationLines(const FramebufferOperation& op) {
    const auto id = [](uint64_t value) { return static_cast<unsigned long long>(value); };
    switch (op.type) {
    case FramebufferOperation::WriteChanges:
        return {"WriteChanges", formatted("Address: 0x%08X", op.address), formatted("Tile ID: %llu", id(op.id))};
    case FramebufferOperation::CreateTileCopy:
        return {"CreateTileCopy",
                formatted("Address (Operation): 0x%08X", op.address),
                formatted("Tile ID: %llu", id(op.id)),
                formatted("Address (Tile): 0x%08X", op.tile.address),
                formatted("Left: %u", op.tile.left),
                formatted("Top: %u", op.tile.top),
                formatted("Right: %u", op.tile.right),
                formatted("Bottom: %u", op.tile.bottom),
                "Pixel Size: " + pixelSizeName(op.tile.siz),
                "Pixel Format: " + imageFormatName(op.tile.fmt)};
    case FramebufferOperation::ReinterpretTile:
        return {"ReinterpretTile",
                formatted("Source Tile ID: %llu", id(op.id)),
                "Source Pixel Size: " + pixelSizeName(op.srcSiz),
                "Source Pixel Format: " + imageFormatName(op.srcFmt),
                formatted("Destination Tile ID: %llu", id(op.dstId)),
                "Destination Pixel Size: " + pixelSizeName(op.dstSiz),
                "Destination Pixel Format: " + imageFormatName(op.dstFmt),
                formatted("UL Scale S: %d", op.ulScaleS),
                formatted("UL Scale T: %d", op.ulScaleT),
                formatted("Texel Shift: %u %u", op.texelShift[0], op.texelShift[1]),
                formatted("Texel Mask: 0x%X 0x%X", op.texelMask[0], op.texelMask[1]),
                formatted("TLUT Hash: 0x%016llx", id(op.tlutHash))};
    default: return {"Unknown"};
    }
}

std::vector<std::string> otherModeLowLines(uint32_t l) {
    static constexpr const char* alphaCompare[] = {"G_AC_NONE", "G_AC_THRESHOLD", "UNKNOWN", "G_AC_DITHER"};
    static constexpr const char* coverage[] = {"CVG_DST_CLAMP", "CVG_DST_WRAP", "CVG_DST_FULL", "CVG_DST_SAVE"};
    static constexpr const char* zModes[] = {"ZMODE_OPA", "ZMODE_INTER", "ZMODE_XLU", "ZMODE_DEC"};
    const auto bit = [l](int n) { return std::to_string((l >> n) & 1); };
    return {
        std::string("Alpha compare: ") + alphaCompare[l & 3],
        std::string("Coverage destination: ") + coverage[(l >> 8) & 3],
        "Coverage multiply alpha: " + bit(12),
        "Alpha coverage select: " + bit(13),
        "Color on coverage: " + bit(7),
        "Anti-aliasing enabled: " + bit(3),
        std::string("Z source: ") + (((l >> 2) & 1) != 0 ? "G_ZS_PRIM" : "G_ZS_PIXEL"),
        "Z compare: " + bit(4),
        "Z update: " + bit(5),
        std::string("Z mode: ") + zModes[(l >> 10) & 3],
        "Force blender: " + bit(14),
    };
}

std::vector<std::string> otherModeHighLines(uint32_t h) {
    static constexpr const char* cycles[] = {"G_CYC_1CYCLE", "G_CYC_2CYCLE", "G_CYC_COPY", "G_CYC_FILL"};
    static constexpr const char* filters[] = {"G_TF_POINT", "Unknown", "G_TF_BILERP", "G_TF_AVERAGE"};
    static constexpr const char* details[] = {"G_TD_CLAMP", "G_TD_SHARPEN", "G_TD_DETAIL",
                                              "G_TD_SHARPEN | G_TD_DETAIL"};
    static constexpr const char* luts[] = {"G_TT_NONE", "Unknown", "G_TT_RGBA16", "G_TT_IA16"};
    static constexpr const char* alphaDither[] = {"G_AD_PATTERN", "G_AD_NOTPATTERN", "G_AD_NOISE", "G_AD_DISABLE"};
    static constexpr const char* rgbDither[] = {"G_CD_MAGICSQ", "G_CD_BAYER", "G_CD_NOISE", "G_CD_DISABLE"};
    return {
        std::string("Cycle type: ") + cycles[(h >> 20) & 3],
        std::string("Texture filtering: ") + filters[(h >> 12) & 3],
        std::string("Texture detail: ") + details[(h >> 17) & 3],
        std::string("Texture LUT: ") + luts[(h >> 14) & 3],
        std::string("Alpha Dither: ") + alphaDither[(h >> 4) & 3],
        std::string("RGB Dither: ") + rgbDither[(h >> 6) & 3],
        std::string("Combiner key: ") + (((h >> 8) & 1) != 0 ? "G_CK_KEY" : "G_CK_NONE"),
        std::string("Texture LOD: ") + (((h >> 16) & 1) != 0 ? "G_TL_LOD" : "G_TL_TILE"),
        std::string("Texture perspective: ") + (((h >> 19) & 1) != 0 ? "G_TP_PERSP" : "G_TP_NONE"),
    };
}

bool writeDumpFile(const std::filesystem::path& path, const std::string& bytes, bool binary) {
    std::ofstream stream(path, binary ? std::ios::binary | std::ios::trunc : std::ios::trunc);
    if (stream) stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (stream) stream.close();
    if (!stream) {
        std::fprintf(stderr, "Lumo: failed to write %s.\n", path.string().c_str());
        return false;
    }
    return true;
}

} // namespace Lumo
