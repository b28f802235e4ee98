#pragma once
// The synthetic cartridge image the whole program boots over in the tests: never a real game's
// bytes, only the game data the boot, the game initialisation, the title and the small level
// read (the engine tests' small level, with pictures, memory configurations, a text set, a font,
// the audio microcode's data and the code sections' initialised words the code reads).

#include "small_level.h"

#include "harness/cartridge.h"
#include "kalvane/vi.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace t2_test {

using actor_test::Bytes;

inline constexpr std::uint32_t boot_segment_rom = 0x1000u, boot_segment_ram = 0x80000400u;
inline constexpr std::uint32_t code_rom = 0x1DCC0u, code_ram = 0x80025C50u;
inline constexpr std::uint32_t overlay_rom = 0xC5BF0u, overlay_ram = 0x800F64A0u;
inline constexpr std::uint32_t boot_rom(std::uint32_t address) { return boot_segment_rom + (address - boot_segment_ram); }
inline constexpr std::uint32_t code_rom_of(std::uint32_t address) { return code_rom + (address - code_ram); }
inline constexpr std::uint32_t overlay_rom_of(std::uint32_t address) { return overlay_rom + (address - overlay_ram); }

// The first picture (320x240) and the title (300x224), in eight-bit indices of their palettes:
// the first picture in four bands of solid colours, the title in two.
inline constexpr std::uint16_t first_picture = 0x8000u, title_picture = 0x8001u;
inline constexpr std::uint16_t band_colours[4] = {0xF801u, 0x07C1u, 0x003Fu, 0xFFC1u}; // red, green, blue, yellow
inline constexpr std::uint16_t title_colours[2] = {0x7BDFu, 0x0421u};

inline Bytes palette_of(std::span<const std::uint16_t> colours) {
    Bytes palette;
    for (std::uint32_t i = 0; i < 256; ++i) palette.u16(i < colours.size() ? colours[i] : 0x0001u);
    return palette;
}

inline Bytes banded_pixels(std::uint32_t width, std::uint32_t height, std::uint32_t bands) {
    Bytes pixels;
    for (std::uint32_t r = 0; r < height; ++r)
        for (std::uint32_t c = 0; c < width; ++c) pixels.u8(r * bands / height);
    return pixels;
}

inline void add_picture(harness::ArchiveBuilder& archive, std::uint16_t number, std::uint16_t pixels_id,
                 std::uint16_t list_id, std::uint16_t palette_id, const Bytes& pixels,
                 std::span<const std::uint16_t> colours) {
    const int main = harness::ArchiveBuilder::main_directory;
    archive.add(main, 161, number & 0x7FFF, Bytes{}.zeros(4).u16(pixels_id).u16(1).u16(list_id).zeros(14).data);
    archive.add(main, 160, list_id & 0x7FFF, Bytes{}.u16(palette_id).data);
    archive.add(main, 21, palette_id & 0x7FFF, palette_of(colours).data);
    archive.add(main, 159, pixels_id & 0x7FFF, pixels.data);
}

// The small level's header flag of the wide view, whose frames clear the view's colour too.
inline constexpr std::uint16_t level_wide_view = 2;
// The level's fog light: its kind and its second colour (red, green, blue, alpha), which the world
// frame turns into the background colour of the view's screen clear.
inline constexpr std::uint16_t fog_light_kind = 6;
inline constexpr float fog_colour[4] = {1.0f, 1.0f, 0.25f, 1.0f};

// The image's one sound effect, which the level's start plays: sound resource 0 (the one the
// game start-up loads) holds one description, of a sample cue that loops the one sample of the
// resource's bank, a raw 16-bit sine of 1 kHz at the audio start's default output rate.
inline constexpr std::uint32_t sound_directory = 0x1EF3A0u; // where the audio start reads the directory
inline constexpr std::uint32_t sound_output_rate = 22050;
inline constexpr std::uint32_t sine_samples = 441, sine_periods = 20; // 1 kHz at 22,050 samples a second
inline constexpr double sine_peak = 16000.0;
inline constexpr std::uint16_t level_sound = 0; // packed description id: resource 0, description 0

inline void add_sound_effect(harness::CartridgeImage& image) {
    // Offsets from the directory: its data block, bank file, sequence file and wave table.
    constexpr std::uint32_t data = 0x40, bank = 0x100, sequences = 0x200, waves = 0x280;
    constexpr std::uint32_t data_size = 0x14 + 32 + 56, bank_size = 0x80, sequences_size = 12;
    constexpr std::uint32_t wave_size = 2 * sine_samples;
    Bytes directory;
    directory.u32(1).u32(0); // one resource, number 0
    for (const std::uint32_t at : {data, data + data_size, bank, bank + bank_size, sequences,
                                   sequences + sequences_size, waves, waves + wave_size})
        directory.u32(at);
    image.put(sound_directory, directory.data);
    // The data block: one description, of a sample cue (cue 0 of this resource, no pitch spread,
    // only polled while it plays), and that cue: at volume 127, looping over the whole sample at
    // the sample's own rate, sample 0 of the bank's instrument.
    Bytes block;
    block.u32(0).u32(0x14).u32(1).u32(0x14 + 32).u32(1);                   // descriptions, cues: offsets, counts
    block.u32(0).u32(1).u32(0).zeros(20);                                  // key, kind 1, cue 0
    block.u32(0).u32(1).zeros(12).u8(127).zeros(3).u32(0x40).u32(0);       // kind 1, volume, flags: it loops
    block.u32(0).u32(sine_samples).u32(sound_output_rate).u32(0).zeros(8); // loop start, end; rate; sample 0
    image.put(sound_directory + data, block.data);
    // The bank file: one bank of one instrument of one sound, whose wave record is the raw sample
    // at the start of the wave table (offsets from the file's start).
    Bytes file;
    file.u16(0x4231).u16(1).u32(0x10).zeros(8);
    file.u16(1).u8(0).u8(0).u32(sound_output_rate).u32(0).u32(0x20);       // bank
    file.u8(127).u8(64).u8(5).zeros(9).u16(0).u16(1).u32(0x40).zeros(12);  // instrument
    file.u32(0).u32(0).u32(0x60).u8(64).u8(127).u8(0).u8(0).zeros(16);     // sound
    file.u32(0).u32(wave_size).u8(1).u8(0).u16(0).u32(0).u32(0).zeros(12); // wave record
    image.put(sound_directory + bank, file.data);
    // The sequence file: no sequences.
    image.put(sound_directory + sequences, Bytes{}.u16(0).u16(0).zeros(8).data);
    Bytes sine;
    for (std::uint32_t i = 0; i < sine_samples; ++i)
        sine.u16(static_cast<std::uint16_t>(
            static_cast<std::int16_t>(std::lround(sine_peak * std::sin(2 * M_PI * sine_periods * i / sine_samples)))));
    image.put(sound_directory + waves, sine.data);
}

// The level's one model, a node of the sector's (41, level_model_node) whose content is a
// model-and-collision pair (39, 36) of a geometric object (31, 37) without collision: one
// prebuilt-list element (its extra slot, (148, 38)), a vertex block (24, 39) of the four corners
// of a square in the model's colour, untextured (material (34, 40)), and its list (23, 41), which
// loads the corners from the block's segment and draws the square's two triangles, each in both
// windings so that no face culling hides it. The square lies level_model_drop units below the
// world's origin, across x and z, its corners at the points level_model_corners give: 40 units in
// front of the level's default world camera (at (0, 0, 5), looking down the y axis).
inline constexpr std::uint16_t level_model_node = 36;
inline constexpr std::uint16_t vertex_segment = 6; // the archive's segment of vertex blocks
inline constexpr std::int16_t level_model_drop = 35;
inline constexpr std::uint8_t level_model_colour[3] = {0x20, 0x40, 0xFF};
// The square's corners (x, z) in the model's own units (the object's scale is 1).
inline constexpr std::int16_t level_model_corners[4][2] = {{-4, -4}, {4, -4}, {4, 4}, {-4, 4}};

inline void add_level_model(harness::ArchiveBuilder& archive, int own) {
    archive.add(own, 41, level_model_node,
                Bytes{}.u16(0).u16(36).u16(0xFFFF).u16(0xFFFF).u16(39).u16(0).u32(0).u32(0).data);
    archive.add(own, 39, 36, Bytes{}.u16(37).u16(0xFFFF).data);
    // The object: scale 1, its four points, no elements, one extra slot, no mirror pass, drawn
    // through the view's projection (flag bit 0 clear).
    archive.add(own, 31, 37,
                Bytes{}
                    .f32(1.0f)   // scale
                    .f32(0)      // no value of its own
                    .u16(42)     // its points (50, 42)
                    .u16(0xFFFF) // no element list
                    .u16(38)     // its extra slots (148, 38)
                    .u16(4)      // points
                    .u16(0)      // elements
                    .u16(1)      // extra slots
                    .u16(0)
                    .u16(0xFFFF) // no mirror pass
                    .u16(0)      // flags
                    .u16(0)      // orientation
                    .data);
    Bytes points, vertices;
    for (const auto& corner : level_model_corners) {
        for (Bytes* to : {&points, &vertices})
            to->u16(static_cast<std::uint16_t>(corner[0]))
                .u16(static_cast<std::uint16_t>(-level_model_drop))
                .u16(static_cast<std::uint16_t>(corner[1]));
        vertices.u16(0).u32(0);
        vertices.u8(level_model_colour[0]).u8(level_model_colour[1]).u8(level_model_colour[2]).u8(0xFF);
    }
    archive.add(own, 50, 42, points.data);
    archive.add(own, 148, 38, Bytes{}.u16(39).u16(24).u32(0).data);
    Bytes list;
    list.u32(0x04300040u).u32(static_cast<std::uint32_t>(vertex_segment) << 24); // four corners from the block
    for (const std::uint32_t triangle : {0x00000A14u, 0x0000141Eu, 0x0000140Au, 0x00001E14u})
        list.u32(0xBF000000u).u32(triangle);
    list.u32(0xB8000000u).u32(0);
    archive.add(own, 24, 39,
                Bytes{}
                    .u16(40) // material
                    .u16(41) // list (23, 41)
                    .u16(43) // vertices (22, 43)
                    .u16(static_cast<std::uint16_t>(list.data.size()))
                    .u16(static_cast<std::uint16_t>(vertices.data.size()))
                    .data);
    archive.add(own, 34, 40, Bytes{}.u32(0xFFFFFFFFu).f32(0).f32(0).u16(0xFFFF).u16(0).u16(0).u16(0).data);
    archive.add(own, 23, 41, list.data);
    archive.add(own, 22, 43, vertices.data);
}

// The guard's behaviour: an actor script (66, guard_script) of an actor model (3, 91) whose first
// behaviour list (77, 92) holds one behaviour set (through (78, 93), the set (2, 94)), whose main
// sequence (the script reference (80, 95)) is one statement: display action 250 with the three
// float words of guard_point (the float constants read their words from (99, 97 to 99)). Run at
// every frame of the guard's script, it registers the guard's node as a drawing root of the world
// view and places the node at that point.
inline constexpr std::uint16_t guard_script = 90;
inline constexpr float guard_point[3] = {2.0f, -20.0f, 5.0f};
// The node types the image's script uses: an action statement, and a float constant (its word
// from a resource of group 99); the others end the script.
inline constexpr std::uint8_t action_node = 0, float_node = 12, place_action = 250;

inline void add_guard_script(harness::ArchiveBuilder& archive, int own) {
    archive.add(own, 66, guard_script, Bytes{}.u16(91).u16(0xFFFF).u16(0xFFFF).u16(0xFFFF).data);
    archive.add(own, 3, 91, Bytes{}.u16(0xFFFF).u16(92).u16(0xFFFF).zeros(10).data);
    archive.add(own, 77, 92, Bytes{}.u16(93).u16(0xFFFF).u16(1).u16(0).data);
    archive.add(own, 78, 93, Bytes{}.u16(94).data);
    archive.add(own, 2, 94, Bytes{}.u16(95).u16(0xFFFF).u16(0).data);
    archive.add(own, 80, 95, Bytes{}.u16(96).u16(4).data);
    Bytes nodes;
    nodes.u8(action_node).u8(0).u16(place_action);
    for (std::uint16_t i = 0; i < 3; ++i) {
        nodes.u8(float_node).u8(1).u16(static_cast<std::uint16_t>(97 + i));
        archive.add(own, 99, static_cast<std::uint16_t>(97 + i), Bytes{}.f32(guard_point[i]).data);
    }
    archive.add(own, 82, 96, nodes.data);
}

// The depth buffer the boot tests give the level's display, past the console's 8 MiB, in memory
// the port has and the game never uses: no description exists of the graphics start-up step that
// would give the display one.
inline constexpr std::uint32_t depth_buffer = 0x80C00000u;
// The camera width the player's motion asks of the camera that follows it.
inline constexpr float player_camera_width = 1.5f;

struct ImageOptions {
    bool without_first_picture = false;
    // The game initialisation's slot holds a placeholder for it, as if it were not built.
    bool game_initialisation_unbuilt = false;
    // The boot data's free memory starts at 0x20000000, where the console has no memory, as a
    // damaged image's bytes may say: the boot's debug fill writes through that pointer.
    bool wild_free_memory = false;
};

inline std::vector<std::uint8_t> synthetic_image(const ImageOptions& options = {}) {
    harness::ArchiveBuilder archive;
    // The memory configurations (group 143) of the start record and of the level: a kind-146 and
    // a kind-147 record of sizes, 64 KiB for each of the engine's memories.
    // The level's graphics buffers: 4,000 main and 8,000 secondary list commands, 500 matrices,
    // 4,000 vertices and 256 KiB of RDP output. Its flags: the wide view, whose frames clear the
    // view's colour as well as its depth.
    // The level's part starts the image's sound effect with the level.
    actor_test::add_small_level(archive, 0x8003, 10, {4000, 8000, 500, 4000, 256}, 80, level_wide_view, level_sound,
                                guard_script);
    archive.set_header(1.0f, 1, vertex_segment); // one level; the vertex blocks' segment
    const int main = harness::ArchiveBuilder::main_directory, own = static_cast<int>(actor_test::level);
    Bytes sizes;
    for (int i = 0; i < 8; ++i) sizes.u32(0x10000);
    archive.add(main, 143, 3, Bytes{}.u16(0x8004).u16(146).data);
    archive.add(main, 146, 4, sizes.data);
    archive.add(own, 143, 10, Bytes{}.u16(11).u16(147).data);
    // The first level's name (141, 0), in the common directory the start-up reads it from.
    archive.add(harness::ArchiveBuilder::common_directory, 141, 0, Bytes{}.text("Marsh", 32).data);
    const int common = harness::ArchiveBuilder::common_directory;
    // One controller (116, 0), one empty input sequence (7, 0) that no level names (118, 0), and
    // one text set of one text.
    archive.add(common, 116, 0, Bytes{}.u16(0).u16(1).zeros(4).data);
    archive.add(common, 7, 0, Bytes{}.u16(0xFFFF).u16(0).u16(0).data);
    archive.set_rom_table(7, {0}); // its count: one input sequence
    archive.add(common, 118, 0, Bytes{}.u16(0xFFFF).u16(0).data);
    archive.add(common, 132, 0, Bytes{}.u16(1).data);
    archive.add(common, 134, 0, Bytes{}.u16(1).u16(1).u16(0xFFFF).u16(0).u16(0).text("English:en", 18).data);
    archive.add(common, 135, 1, Bytes{}.u16(100).data);
    archive.add(common, 133, 100, Bytes{}.u16(5).u16(10).data);
    archive.add(common, 157, 10, Bytes{}.text("Start", 5).data);
    // The screen sprite's material (34, 0) without images, and no common pictures (91, 0).
    archive.add(common, 34, 0, Bytes{}.u32(0).f32(0).f32(0).u16(0xFFFF).u16(0).u16(0).u16(0).data);
    archive.add(common, 91, 0, Bytes{}.u16(0xFFFF).u16(0xFFFF).u16(0xFFFF).u16(0xFFFF).u16(0xFFFF).data);
    // The level's loading picture (161, 2), 300x224 eight-bit values in the level's directory.
    archive.add(own, 161, 2, Bytes{}.zeros(4).u16(12).zeros(18).data);
    archive.add(own, 159, 12, banded_pixels(300, 224, 4).data);
    // The level part's scene tree (41, 30): a node without transform, content or box whose one
    // child (41, 31, through the list (49, 33)) holds the level's one sector (40, 32), the zone
    // every actor is in. The sector's node stands where the world is (transform 0), with a box
    // round the whole level (50, 34) and one child, the level's model (see add_level_model).
    archive.add(own, 41, 30, Bytes{}.u16(0xFFFF).u16(0xFFFF).u16(33).u16(0xFFFF).u16(0).u16(1).u32(0).u32(0).data);
    archive.add(own, 49, 33, Bytes{}.u16(31).data);
    archive.add(own, 41, 31, Bytes{}.u16(0).u16(32).u16(35).u16(34).u16(40).u16(1).u32(0).u32(0).data);
    archive.add(own, 50, 34, Bytes{}.u16(0x8001).u16(0x8001).u16(0x8001).u16(0x7FFF).u16(0x7FFF).u16(0x7FFF).data);
    archive.add(own, 49, 35, Bytes{}.u16(level_model_node).data);
    add_level_model(archive, own);
    add_guard_script(archive, own);
    // Its one list is of lights (56, 14): the fog light (16, 13), whose second colour the world
    // frame makes the background colour that the view's screen clear fills.
    {
        Bytes sector;
        for (int i = 0; i < 10; ++i) sector.u16(i == 4 ? 14 : 0xFFFF); // its lists' ids and its box
        sector.zeros(8).u16(0xFFFF).zeros(8).u16(1).zeros(12);         // no model; one light
        archive.add(own, 40, 32, sector.data);
        archive.add(own, 56, 14, Bytes{}.u16(13).data);
        Bytes light;
        light.zeros(16);
        for (const float channel : fog_colour) light.f32(channel);
        for (int i = 0; i < 4; ++i) light.f32(0.8f); // its own colour
        light.zeros(52).u16(0xFFFF).u16(0x8000 | fog_light_kind);
        archive.add(own, 16, 13, light.data);
    }
    // The player's motion (67, 80): it drives view 1, the view the level's frames are drawn from,
    // with the camera width its camera is given (the width a new motion state starts with).
    archive.add(own, 67, 80, Bytes{}.zeros(100).f32(player_camera_width).zeros(4).u16(1).u8(0).u8(1).zeros(4).data);
    // The actors' models (4, 70 to 72): no parts, events or vector.
    for (const std::uint16_t model : {70, 71, 72})
        for (const int directory : {own, main})
            archive.add(directory, 4, model, Bytes{}.u16(0xFFFF).u16(0xFFFF).u16(0xFFFF).u16(0).data);
    // No common objects (145, 0).
    archive.add(common, 145, 0, Bytes{}.u16(0xFFFF).u16(0).data);
    // The boot font (164, 0): 117 glyphs of 18 rows, each a solid block ten pixels wide in the
    // colour the text is drawn in.
    Bytes font;
    for (int glyph = 0; glyph < 117; ++glyph) {
        for (int i = 0; i < 54; ++i) font.u8(0xAA);
        font.u8(10);
    }
    archive.add(common, 164, 0, font.data);
    // The level's memories: 64 KiB each, but the third, which the level's graphics buffers come
    // from, gets 128 KiB, so that its vertices fit beside the lists and matrices.
    Bytes level_sizes;
    for (int i = 0; i < 6; ++i) level_sizes.u32(i == 2 ? 0x20000 : 0x10000);
    archive.add(own, 147, 11, level_sizes.data);
    if (!options.without_first_picture)
        add_picture(archive, first_picture, 0x8010, 0x8020, 0x8030, banded_pixels(320, 240, 4), band_colours);
    add_picture(archive, title_picture, 0x8011, 0x8021, 0x8031, banded_pixels(300, 224, 2), title_colours);

    harness::CartridgeImage image;
    archive.build(image);
    // The cartridge's magic word and header name.
    image.put(0, std::vector<std::uint8_t>{0x80, 0x37, 0x12, 0x40});
    image.put(0x20, std::vector<std::uint8_t>{'S', 'Y', 'N', 'T', 'H', 'E', 'T', 'I', 'C'});
    // The boot data's video-mode records (three TV types in two sets): the console library's
    // low-resolution NTSC mode in each.
    for (const std::uint32_t record :
         {0x8001A440u, 0x8001A8A0u, 0x8001AD00u, 0x8001B0E0u, 0x8001B180u, 0x8001B220u}) {
        Bytes words;
        for (const std::uint32_t w : kalvane::builtin_vi_mode) words.u32(w);
        image.put(boot_rom(record), words.data);
    }
    // The boot data's first four region-table entries ({first, last, kind, in use}): the boot
    // segment with its data, code section 1 with its data, the free memory above the frame
    // buffers (the debug fill runs from its start) and the overlay area.
    const std::uint32_t regions[4][2] = {{0x80000400u, 0x80025C4Fu},
                                         {0x80025C50u, 0x800F649Fu},
                                         {options.wild_free_memory ? 0x20000000u : 0x80176800u, 0x803D92FFu},
                                         {0x800F64A0u, 0x801013BFu}};
    for (std::uint32_t i = 0; i < 4; ++i)
        image.put(boot_rom(0x8001A120u + 12 * i), Bytes{}.u32(regions[i][0]).u32(regions[i][1]).u16(1).u16(1).data);
    // The frame size the boot heap's limit is counted from until the game initialisation sets its
    // own, and the flag of the first level start to come.
    image.put(boot_rom(0x8001A0F0u), Bytes{}.u32(1).data);
    image.put(boot_rom(0x8001A110u), Bytes{}.u32(640).u32(480).data);
    // Code section 1's data: the module bytes, 255 until the error reporter hands out a number;
    // the flag that has the audio start write its default configuration.
    for (const std::uint32_t module : {0x800C6F00u, 0x800C7210u, 0x800C7230u, 0x800C89A0u, 0x800C89B0u, 0x800C8BC0u,
                                       0x800C8BD0u, 0x800C8C00u, 0x800C9450u, 0x800C9540u, 0x800C9550u, 0x800C95C0u,
                                       0x800CA470u})
        image.put(code_rom_of(module), std::vector<std::uint8_t>{0xFF});
    image.put_u32(code_rom_of(0x800C9690u), 1);
    // The language the game picks its text set by.
    image.put(code_rom_of(0x800CAE74u), std::vector<std::uint8_t>{'e', 'n', 0, 0});
    // The animation resource cache: five size classes of 1 to 5 KiB (their slot counts are all
    // added on a console with 8 MiB), a two-word index header buffer, and an index of no
    // resources.
    for (std::uint32_t c = 0; c < 5; ++c) image.put_u16(code_rom_of(0x800C6FC0u) + 2 * c, static_cast<std::uint16_t>(c + 1));
    image.put_u16(code_rom_of(0x800C6FB0u), 2);
    constexpr std::uint32_t cache_index = 0x1000000u;
    image.put_u32(code_rom_of(0x800C6FCCu), cache_index);
    image.put(cache_index, Bytes{}.u32(0).u32(0).u32(0).data);
    // The sound effect, and the sound code's initialised data it plays through: the master volume
    // of sample voices, and the sample cue's six operations (pause, resume, update, stop, query,
    // poll) in the per-kind table.
    add_sound_effect(image);
    image.put(code_rom_of(0x800CA1BFu), std::vector<std::uint8_t>{127});
    constexpr std::uint32_t sample_cue_ops[6] = {0x800B807Cu, 0x800B8098u, 0x800B7FBCu,
                                                 0x800B804Cu, 0x800B80ECu, 0x800B8004u};
    for (std::uint32_t i = 0; i < 6; ++i) image.put_u32(code_rom_of(0x800CA1D0u + 24 + 4 * i), sample_cue_ops[i]);
    // The reverb's live parameter array: preset 0 of the preset table, no sections in any preset.
    image.put_u32(code_rom_of(0x800CA440u), 0x800C96C0u);
    // The engine loop's four frame hooks: the cartridge's first and last ones are the game's own
    // choice; here they are an empty routine of the engine, as are the level's two until a level
    // starts.
    for (std::uint32_t i = 0; i < 4; ++i) image.put_u32(code_rom_of(0x800C6DB0u) + 4 * i, 0x80026370u);
    // The engine data the game initialisation loads: at its start, the frame's root list, which
    // every frame's main list calls first (segment 1). It names the display's depth buffer (see
    // depth_buffer) as the depth image, then ends. No game routine sets the depth image: without
    // it, the first draw that writes depth would have its depth written back over address 0.
    image.put(0xD0A20u, Bytes{}.u32(0xFE000000u).u32(depth_buffer & 0x1FFFFFFFu).u32(0xB8000000u).u32(0).data);
    // The static lists of code section 1's data that the screen drawing calls: the opening block
    // of the screen rectangles and the closing block, which puts the secondary list back to its
    // default state; both end at once.
    for (const std::uint32_t list : {0x800C8E70u, 0x800C92D8u}) image.put_u32(code_rom_of(list), 0xB8000000u);
    // The display opening's first-call and first-opening words, set until the first opening.
    image.put_u32(code_rom_of(0x800C8C10u), 1);
    image.put_u32(code_rom_of(0x800C8C14u), 1);
    // The six sentinel words behind the slot table, 1 to 6.
    for (std::uint32_t i = 0; i < 6; ++i) image.put_u32(code_rom_of(0x800C6EE8u) + 4 * i, i + 1);
    // The audio microcode's data (boot data at 0x8001BBA0, loaded with every audio task): its
    // constants, the command table of the microcode's handler addresses by opcode, and a
    // four-tap resampling filter whose weights sum to about one.
    {
        Bytes data;
        for (const std::uint16_t v : {0, 0, 0, 0, 0x0020, 0x0800, 0x7FFF, 0}) data.u16(v);
        for (const std::uint16_t v : {0x118, 0x470, 0x1DC, 0xB38, 0x214, 0x87C, 0x254, 0x2D0, 0x2EC, 0x328, 0x40C,
                                      0x294, 0xE24, 0x38C, 0x70C, 0x44C})
            data.u16(v);
        for (const std::uint16_t v : {0xF000, 0x0F00, 0x00F0, 0x000F, 0x0001, 0x0010, 0x0100, 0x1000}) data.u16(v);
        for (const std::uint16_t v : {2, 4, 6, 8, 10, 12, 14, 16, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 8, 2, 0, 0})
            data.u16(v);
        for (std::uint32_t f = 0; f < 8; ++f) data.u16(f * 0x2000);
        for (int r = 0; r < 64; ++r) {
            const int f = r * 512;
            data.u16(static_cast<std::uint16_t>(-f / 16)).u16(static_cast<std::uint16_t>(32767 - f / 2));
            data.u16(static_cast<std::uint16_t>(f / 2 + 1000)).u16(static_cast<std::uint16_t>(-(r * 37) % 900));
        }
        image.put(boot_rom(0x8001BBA0u), data.data);
    }
    // The slot table's mode handlers (in code section 1's data): the behaviour state record's
    // (slot 0), the motion record's reset by mode (slot 4, which lists a moving actor), the draw
    // record's reset and post-reset (slot 8, which puts the actor in its zone); the other
    // records' do nothing.
    for (std::uint32_t slot = 0; slot < 11; ++slot) {
        const std::uint32_t at = code_rom_of(0x800C6DF0u) + 24 * slot;
        image.put_u32(at, slot == 0   ? 0x8002FAACu
                          : slot == 3 ? 0x80030460u
                          : slot == 4 ? 0x80030FA0u
                          : slot == 8 ? 0x80036210u
                                      : 0x8002FED0u);
        image.put_u32(at + 4, slot == 0   ? 0x8002FDBCu
                              : slot == 3 ? 0x800305ACu
                              : slot == 8 ? 0x800363F4u
                                          : 0x8002FED0u);
    }
    // The script interpreter's tables the guard's script is run through (code section 1's data):
    // the node handlers of its two node types (the action statement, the float constant) and the
    // action table's entry of the display action; and the overlay's word that has the script
    // builder fill its node conversions at its first use.
    image.put_u32(code_rom_of(0x800C7238u) + 4 * action_node, 0x800450D4u);
    image.put_u32(code_rom_of(0x800C7238u) + 4 * float_node, 0x80044C78u);
    image.put_u32(code_rom_of(0x800C7BC0u) + 8 * place_action, 0x8005EDC0u);
    image.put_u32(overlay_rom_of(0x801009F0u), 1);
    return image.bytes();
}

// XXH3-64 of synthetic_image(); the test program's variant accepts the image by it.
std::uint64_t synthetic_image_hash();
// Writes synthetic_image() to `file` unless a file is there already (the variant's start).
void store_synthetic_image(const std::filesystem::path& file);

} // namespace t2_test
