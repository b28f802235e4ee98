/*
 * Converts packed colour and depth words to floats, packs a float colour back into 32 bits, and
 * writes tile and texture image descriptors as JSON objects. The functions share no state and need
 * no order of calls.
 */
#include "lumo/color_helpers.h"

#include <algorithm>
#include <bit>

namespace Lumo {

float4 rgba16ToFloat4(uint16_t color) {
    const auto channel = [color](int shift) {
        // Repeating the channel's top three bits below its five spreads 0..31 over the whole of
        // 0..255: 31 gives 255, 16 gives 132.
        const uint32_t c5 = (uint32_t{color} >> shift) & 31u;
        return static_cast<float>((c5 << 3) | (c5 >> 2)) / 255.0f;
    };
    return {channel(11), channel(6), channel(1), (color & 1u) != 0 ? 1.0f : 0.0f};
}

float4 rgba32ToFloat4(uint32_t color) {
    const auto channel = [color](int shift) { return static_cast<float>((color >> shift) & 0xFF) / 255.0f; };
    return {channel(24), channel(16), channel(8), channel(0)};
}

uint32_t float4ToRgba32(const float4& color) {
    // The fraction is scaled by the largest float below 2 and cut, so only fractions of at least
    // 0.50000003 round up.
    const float belowTwo = std::bit_cast<float>(0x3FFFFFFFu);
    const auto channel = [belowTwo](float value) -> uint32_t {
        float v = value * 255.0f;
        // A NaN passes both clamps, since each returns its first argument when the comparison
        // fails, so it has to be caught after them and before the integer cast.
        v = std::min(v, 255.0f);
        v = std::max(v, 0.0f);
        if (!(v == v)) v = 0.0f; // not a number: no colour
        const auto whole = static_cast<uint32_t>(v);
        return whole + static_cast<uint32_t>((v - static_cast<float>(whole)) * belowTwo);
    };
    return (channel(color.x) << 24) | (channel(color.y) << 16) | (channel(color.z) << 8) | channel(color.w);
}

float depth16ToFloat(uint16_t depth) {
    const uint32_t e = (uint32_t{depth} >> 13) & 7u;
    const uint32_t m = (uint32_t{depth} >> 2) & 0x7FFu;
    const uint32_t shifted = m << (e <= 6 ? 6 - e : 0);
    // The subtraction may wrap below zero; the unsigned addition brings it back. For 0xFFFF, e is
    // 7 and m is 0x7FF, so 0x7FF - 0x800 + 0x40000 = 262143, which gives exactly 1.
    return static_cast<float>(shifted - (0x40000u >> e) + 0x40000u) / 262143.0f;
}

void to_json(nlohmann::json& json, const TileDescriptor& t) {
    json = nlohmann::json::object();
    json["fmt"] = t.fmt;
    json["siz"] = t.siz;
    json["line"] = t.line;
    json["tmem"] = t.tmem;
    json["palette"] = t.palette;
    json["cms"] = t.cms;
    json["cmt"] = t.cmt;
    json["masks"] = t.masks;
    json["maskt"] = t.maskt;
    json["shifts"] = t.shifts;
    json["shiftt"] = t.shiftt;
    json["uls"] = t.uls;
    json["ult"] = t.ult;
    json["lrs"] = t.lrs;
    json["lrt"] = t.lrt;
}

void to_json(nlohmann::json& json, const TextureImage& image) {
    json = nlohmann::json::object();
    json["address"] = image.address;
    json["fmt"] = image.fmt;
    json["siz"] = image.siz;
    json["width"] = image.width;
}

} // namespace Lumo
