// Preset files as the renderer loads them: whatever the bytes, the load fills the libraries with
// the presets it can read whole and says why for each one it leaves out, each message one line of
// plain text; a number that is no integer of its field is such a message, never undefined
// behaviour. Every preset read writes out as JSON that reads back as the same preset.

#include "lumo/preset_draw_call.h"
#include "lumo/preset_material.h"
#include "lumo/preset_scene.h"

#include "fuzz_support.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace Lumo;

template <typename Preset>
void check_round_trip(const std::map<std::string, Preset>& library) {
    for (const auto& [name, preset] : library) {
        nlohmann::json written;
        if (!preset.writeJson(written)) fuzz::fail("a read preset cannot be written");
        Preset again;
        try {
            if (!again.readJson(nlohmann::json::parse(written.dump()))) fuzz::fail("a written preset is incomplete");
        } catch (const std::exception&) {
            fuzz::fail("a written preset cannot be read");
        }
        nlohmann::json rewritten;
        again.writeJson(rewritten);
        if (rewritten != written) fuzz::fail("a written preset reads back as another");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path path = fs::temp_directory_path() / ("fuzz-presets-" + std::to_string(::getpid()) + ".json");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    DrawCallLibrary drawCalls;
    MaterialLibrary materials;
    LightsLibrary lights;
    SceneLibrary scenes;
    std::vector<std::string> errors;
    loadPresetFile(path, {&drawCalls, &materials, &lights, &scenes}, errors);
    for (const std::string& error : errors) {
        for (const char c : error) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                fuzz::fail("a message is not one line of plain text");
        }
    }
    check_round_trip(drawCalls.presets);
    check_round_trip(materials);
    check_round_trip(lights);
    check_round_trip(scenes);
    return 0;
}
