// The game's global words that more than one file reads: one name and one address each,
// grouped by the area that owns the word (the one that writes it, or reads it most). A word that
// one file alone reads stays in that file. Each comment says what the word holds, and its size
// where the code reads it at one size.
#pragma once

#include <cstdint>

namespace quarniled::globals {

// Boot
inline constexpr std::uint32_t tv_type = 0x80000300u; // word: the TV type the boot code found: 0 PAL, 1 NTSC, 2 MPAL
inline constexpr std::uint32_t audio_frequency = 0x8001A0B0u; // word: the audio output rate the boot accepted
inline constexpr std::uint32_t pak_probe_byte = 0x8001A0B4u; // byte: the controller pak probe mark (a new pak was seen)
inline constexpr std::uint32_t pak_in_use = 0x8001A0DEu;     // byte: a controller pak is in use for saves
inline constexpr std::uint32_t message_display = 0x8001A0DFu;       // byte: the display is in message mode
inline constexpr std::uint32_t loader_starts = 0x8001A105u;         // byte: times the resource loader was started
inline constexpr std::uint32_t frame_width = 0x8001A110u;           // word: pixels in a row of the frame (300 or 400)
inline constexpr std::uint32_t frame_base = 0x8001F5D4u;            // word: frame buffer 0; buffer 1 follows it
inline constexpr std::uint32_t archive_level_count = 0x80021E50u;   // half: levels in the archive header
inline constexpr std::uint32_t accepted_pak_identity = 0x80021E52u; // the identity of the accepted controller pak
inline constexpr std::uint32_t shape_vectors = 0x80024ED8u;         // word: the 12-byte vector table of the shapes
inline constexpr std::uint32_t video_mode = 0x80024EDCu;            // the video mode record in use (the mode template)
inline constexpr std::uint32_t heap_top = 0x800255F0u;              // word: the top of the boot heap
inline constexpr std::uint32_t build_index = 0x800C8C24u;           // half: the frame buffer being built
inline constexpr std::uint32_t drawing_scale = 0x800C8D90u;         // float: the drawing scale of the archive header
inline constexpr std::uint32_t inverse_scale = 0x800C8D94u;         // float: the inverse of the drawing scale
inline constexpr std::uint32_t controller_module = 0x800C9450u;     // byte: the controller manager's module number
inline constexpr std::uint32_t ticks_on = 0x800C947Au;              // byte: the controller ticks are running
// byte: the controllers are read (the note screen is pending)
inline constexpr std::uint32_t controllers_running = 0x800C9495u;
inline constexpr std::uint32_t display_ready = 0x800C9512u;     // byte: the message display was prepared
inline constexpr std::uint32_t memory_module = 0x800C9540u;     // byte: the memory system's module number
inline constexpr std::uint32_t tick_queue = 0x800CF350u;        // the controller tick queue
inline constexpr std::uint32_t scene_root = 0x800E1114u;        // word: the root of the scene
inline constexpr std::uint32_t first_records = 0x800E3DE0u;     // half: the first record of ROM tables 18, 19 and 20
inline constexpr std::uint32_t heap_tables = 0x800E5008u;       // word per module: its heap table
inline constexpr std::uint32_t pak_result = 0x800E53B0u;        // half: the last result of the controller pak
inline constexpr std::uint32_t controller_mode = 0x800E6CBCu;   // byte: the controller mode
inline constexpr std::uint32_t action_count_word = 0x800E7010u; // word: input action sequences
inline constexpr std::uint32_t action_array_word = 0x800E7014u; // word: the input action sequence records
inline constexpr std::uint32_t pak_records = 0x800E7048u;       // the controller pak records
// half: the vertex segment (the archive header's second half)
inline constexpr std::uint32_t vertex_segment = 0x800E73BCu;
inline constexpr std::uint32_t page_records = 0x800E7414u; // the texel page records
// byte: leave to the title when the attract demo stops
inline constexpr std::uint32_t leave_to_title_on_stop = 0x800F5BD0u;
inline constexpr std::uint32_t lock_queue = 0x800F5C04u;       // the controller lock queue
inline constexpr std::uint32_t text_cursor = 0x801012E8u;      // word: the boot text cursor
inline constexpr std::uint32_t boot_glyph_table = 0x801013B0u; // word: the boot text's glyph table

// Utilities
// byte: 1 = every allocation gets the boot region's block (entry 3's)
inline constexpr std::uint32_t region_redirect = 0x8001A304u;
inline constexpr std::uint32_t reporter_modules = 0x800C89A1u;   // byte: the error reporter's module counter
inline constexpr std::uint32_t fade_factor = 0x800E0EC0u;        // float: the sector fade factor
inline constexpr std::uint32_t identity_transform = 0x800F5BF8u; // word: the address of the identity transform template

// Engine
inline constexpr std::uint32_t memory_size = 0x80000318u;         // word: bytes of RDRAM the boot code found
inline constexpr std::uint32_t frame_pixels = 0x8001A0C0u;        // word: pixels in one frame buffer
inline constexpr std::uint32_t frame_height = 0x8001A114u;        // word: rows of the frame
inline constexpr std::uint32_t leave_to_title = 0x800C6DC0u;      // byte: nonzero: leave the game for the title
inline constexpr std::uint32_t title_shown = 0x800C6DC1u;         // byte: the title picture was shown
inline constexpr std::uint32_t wide_view = 0x800C6DD0u;           // byte: the wide view is on
inline constexpr std::uint32_t engine_module = 0x800C6F00u;       // byte: the engine's module number
inline constexpr std::uint32_t scene_list_count = 0x800C6F04u;    // word: entries in the scene list pool
inline constexpr std::uint32_t scene_list_nodes = 0x800C6F14u;    // word: the nodes of the scene list pool
inline constexpr std::uint32_t script_phase = 0x800C6F20u;        // byte: the script phase (the condition mask)
inline constexpr std::uint32_t sound_enabled = 0x800C6F34u;       // byte: sound is on (the music set chosen)
inline constexpr std::uint32_t default_fixed_width = 0x800C6F58u; // float: the default fixed glyph width of text
inline constexpr std::uint32_t default_line_height = 0x800C6F5Cu; // float: the default line height of text
inline constexpr std::uint32_t default_text_size = 0x800C6F60u;   // float: the default text size
inline constexpr std::uint32_t size_cycle_count = 0x800C6F64u;    // word: entries in the text size cycle
inline constexpr std::uint32_t checkpoint_save = 0x800C7170u;     // byte: a checkpoint save is to be restored
// byte: the frame drew nothing (the script asked for a level change)
inline constexpr std::uint32_t frame_empty_flag = 0x800C71F3u;
inline constexpr std::uint32_t picture_filter = 0x800C8DBAu; // byte: the picture filter (antialias) choice
// byte: the user's screen position offsets: h, v of 300 x 224
inline constexpr std::uint32_t screen_position = 0x800C8DBCu;
inline constexpr std::uint32_t engine_heap_selector = 0x800E10C4u; // byte: the heap selector
inline constexpr std::uint32_t parked_root = 0x800E3F4Cu;          // word: the root of the parked (outside) actors
inline constexpr std::uint32_t size_cycle = 0x800E4E44u;           // the text size cycle
inline constexpr std::uint32_t text_set_count = 0x800E4FF4u;       // half: descriptors of the text sets
inline constexpr std::uint32_t zone_root = 0x800E5C80u;            // word: the root of the level's zone tree
// byte: the player is frozen (motion contacts off; a reset request)
inline constexpr std::uint32_t player_frozen = 0x800E5D10u;
inline constexpr std::uint32_t level_light = 0x800E5D14u;        // word: the level's LightRecord
inline constexpr std::uint32_t engine_state = 0x800E5D40u;       // word: the engine state
inline constexpr std::uint32_t current_level_name = 0x800E5D44u; // the name of the current level (or attract level)
inline constexpr std::uint32_t draw_mask = 0x800E5DA8u;          // word: the drawing mask
inline constexpr std::uint32_t game_frame_counter = 0x800E5DACu; // word: frames of the game; stamps resource uses
inline constexpr std::uint32_t game_clock = 0x800E5DB4u;         // word: the game clock (ms)
inline constexpr std::uint32_t raw_step = 0x800E5DB8u;           // word: the raw elapsed time of the frame
inline constexpr std::uint32_t frame_time_word = 0x800E5DFCu;    // word: the time of the frame
inline constexpr std::uint32_t stopped_clock = 0x800E5E00u;      // word: the game clock saved when it was stopped
inline constexpr std::uint32_t frame_period = 0x800E5E04u;       // the period of a step (the sub-step length)
inline constexpr std::uint32_t overlay_context = 0x800E5E08u;    // the overlay context
inline constexpr std::uint32_t view_mode_half = 0x800E5E7Cu;     // half: the view mode
inline constexpr std::uint32_t screen_camera = 0x800E5E80u;      // the screen camera block
inline constexpr std::uint32_t always_list = 0x800E5FECu;        // word: the list of scene items always drawn
inline constexpr std::uint32_t second_actor = 0x800E5FF8u;       // word: the second (companion) actor
inline constexpr std::uint32_t paused = 0x800E60B8u;             // byte: the game is paused
inline constexpr std::uint32_t option_10 = 0x800E6A1Cu;          // option 10 of the saved options
inline constexpr std::uint32_t option_10_mark = 0x800E6A1Du;     // byte: the mark of option 10
inline constexpr std::uint32_t attract_flag = 0x800E6A1Fu;       // byte: the game runs the attract demo
inline constexpr std::uint32_t respawn_set = 0x800E6A23u;        // byte: a respawn point is set
inline constexpr std::uint32_t music_player = 0x800E7408u;       // word: the music player (the first level word)
inline constexpr std::uint32_t sound_words = 0x800EA2F8u;        // word: the sound word table
inline constexpr std::uint32_t scene_stamp = 0x800EFC60u;        // the frame stamp of the scene's nodes and clips
inline constexpr std::uint32_t actor_sounds = 0x800EFE64u;       // word: the actor sound group
inline constexpr std::uint32_t silent_group_b = 0x800F5C4Cu;     // word: the second silent sound group
inline constexpr std::uint32_t glyph_widths = 0x800F5C50u;       // float: the glyph widths
inline constexpr std::uint32_t effects_player = 0x800F6344u;     // word: the effects player (the second level word)
inline constexpr std::uint32_t current_zone = 0x800F6348u;       // word: the current zone
inline constexpr std::uint32_t silent_group_a = 0x800F6488u;     // word: the first silent sound group
inline constexpr std::uint32_t picture_mask = 0x80100A10u;       // word: the picture player's mask
inline constexpr std::uint32_t picture_target = 0x80100A14u;     // word: the picture player's target

// Data
inline constexpr std::uint32_t last_support = 0x800C72E0u;  // word: the support the motion code remembered last
inline constexpr std::uint32_t active_actors = 0x800E5FC8u; // word: the active actors: first, last, count
// word: the player list's first entry; its +0x04 is the player's node
inline constexpr std::uint32_t player_record = 0x800E5FE0u;
inline constexpr std::uint32_t random_stream = 0x800EFF98u; // word: the random stream
inline constexpr std::uint32_t tracked_actor = 0x800F6070u; // word: the tracked actor

// Script
inline constexpr std::uint32_t loop_depth = 0x800C87CCu;   // word: the script loop depth (cleared by the runner)
inline constexpr std::uint32_t surface_mask = 0x800C88B0u; // word: the surface mask of the collision queries
inline constexpr std::uint32_t stop_speed = 0x800C8970u;   // word: the speed under which a body stops
// word: the static objects limit of the scene queries (the query mask)
inline constexpr std::uint32_t static_limit = 0x800C95A0u;
inline constexpr std::uint32_t float_table = 0x800E1118u;     // float: the script's float table
inline constexpr std::uint32_t integer_table = 0x800E3E04u;   // word: the script's integer table
inline constexpr std::uint32_t language = 0x800E6A20u;        // byte: the language
inline constexpr std::uint32_t save_slot_names = 0x800EA362u; // the names of the save slots; slot s at + 10 s, s = 1..3
inline constexpr std::uint32_t slot_in_play = 0x800EA38Cu;    // word: the save slot in play
inline constexpr std::uint32_t gauge = 0x800F4B90u;           // the gauge
inline constexpr std::uint32_t gauge_limit = 0x800F4B94u;     // the gauge maximum

// Motion
// byte: the distance test of the trial moves (the research moved)
inline constexpr std::uint32_t trial_distance_test = 0x800C87E0u;
inline constexpr std::uint32_t default_piece_scale = 0x800C8974u; // the scale of the collision pieces
inline constexpr std::uint32_t walking_piece_scale = 0x800C8978u; // the scale of the collision pieces while walking
inline constexpr std::uint32_t motion_calls = 0x800C8980u;        // word: the count of motion calls this step
inline constexpr std::uint32_t sweep_first = 0x800C8984u;         // byte: the first sweep record
inline constexpr std::uint32_t contact_array = 0x800C8990u;       // word: the contact array of the motion step
inline constexpr std::uint32_t soft_height = 0x800C8994u;         // float: the soft contact height
inline constexpr std::uint32_t reference_block = 0x800E1144u;     // half: the motion reference block (scratch)
inline constexpr std::uint32_t skip_visual = 0x800E6A24u;         // byte: the visuals are skipped
inline constexpr std::uint32_t step_summary = 0x800E6A2Cu;        // word: the summary of the motion step
inline constexpr std::uint32_t up_slot = 0x800E6A9Cu;             // the up slot of the motion step
// word: the glyph table the screen built (the motion tuning floats)
inline constexpr std::uint32_t glyph_table = 0x800EFC64u;
inline constexpr std::uint32_t tuning_saved_from = 0x800EFC68u; // the saved motion tuning (the first set's radii)
inline constexpr std::uint32_t arrival_tolerance = 0x800EFC9Cu; // word: the arrival tolerance (the near radius)
// half: the motion tuning halfwords (the first set's segments)
inline constexpr std::uint32_t tuning_halfwords = 0x800EFCA8u;
inline constexpr std::uint32_t stillness_limit = 0x800EFCB0u;   // the stillness limit (the displacement time)
inline constexpr std::uint32_t target_gain = 0x800EFCB4u;       // the target gain (the late tuning)
inline constexpr std::uint32_t yaw_step = 0x800EFCD8u;          // word: the yaw step (the tuning blends)
inline constexpr std::uint32_t reanchor_disabled = 0x800EFDC8u; // re-anchoring is off (option bit 5)
inline constexpr std::uint32_t own_vectors_mode = 0x800F648Cu;  // own vectors mode (option bit 14)

// Graphics
// the debug drawing mode (it also asks for the depth buffer)
inline constexpr std::uint32_t debug_drawing = 0x800C7090u;
// byte: no background is drawn (the scene mode; fog is forced off)
inline constexpr std::uint32_t no_background = 0x800C87D0u;
inline constexpr std::uint32_t main_pointer = 0x800C8C28u;     // word: the next command of the main display list
inline constexpr std::uint32_t view_state_block = 0x800C8C30u; // the view state block (the secondary list's start)
inline constexpr std::uint32_t matrix_pointer = 0x800C8C34u;   // word: the next free matrix
inline constexpr std::uint32_t vertex_pointer = 0x800C8C38u;   // word: the next free vertex
// the retrace count when the frame began; the particles' frame counter
inline constexpr std::uint32_t frame_stamp = 0x800C8C40u;
inline constexpr std::uint32_t fog_light_byte = 0x800C8D5Cu; // byte: the fog light choice
// byte: the exact drawing mode (the player and overlays are drawn)
inline constexpr std::uint32_t exact_mode = 0x800C8DA1u;
// byte: the list to reverse (the scratch mode; drawing suppressed)
inline constexpr std::uint32_t to_reverse = 0x800C8DA2u;
inline constexpr std::uint32_t lights_copied = 0x800C8DAEu; // byte: the lights were copied this frame
// byte: the requested screen size (a countdown while it changes)
inline constexpr std::uint32_t requested_size = 0x800C8DB1u;
inline constexpr std::uint32_t fixed_fog_alpha = 0x800C8DB8u;       // byte: the fixed alpha of the fog
inline constexpr std::uint32_t no_lighting = 0x800C8DB9u;           // lighting is off
inline constexpr std::uint32_t kind9_memo = 0x800C8E64u;            // the remembered colour of the kind 9 rectangles
inline constexpr std::uint32_t kind9_enabled = 0x800C9360u;         // the kind 9 rectangles are on (plain glyphs)
inline constexpr std::uint32_t sorted_request = 0x800C9570u;        // byte: sorted drawing was asked for
inline constexpr std::uint32_t root_count = 0x800C9580u;            // word: roots of the scene tree
inline constexpr std::uint32_t fog_flash = 0x800CA4B5u;             // the fog flashes white
inline constexpr std::uint32_t skip_sprite_load = 0x800CA4C8u;      // the particle sprite load is skipped
inline constexpr std::uint32_t retrace_forward_queue = 0x800CF0C0u; // the queue that retrace messages are forwarded to
inline constexpr std::uint32_t wave_table = 0x800E0EC4u;            // float: the sine table of the waves
inline constexpr std::uint32_t secondary_backward = 0x800E4FE4u;    // the backward end of the secondary area
inline constexpr std::uint32_t world_top_record = 0x800E5CC0u;      // word: the top record of the world matrices
inline constexpr std::uint32_t kind9_colour = 0x800E7294u;          // the colour of the kind 9 rectangles (labels)
inline constexpr std::uint32_t root_slots = 0x800EA410u;            // the root slots of the scene tree
inline constexpr std::uint32_t particle_scale = 0x800F6350u;        // float: the particle (duration) scale

// Effects
inline constexpr std::uint32_t picture_player_state = 0x800C8D10u; // byte: the picture player's state
inline constexpr std::uint32_t particle_reset = 0x800CA4B6u; // byte: the particles were reset (the command run flag)
// byte: the particles are drawn solid (the clock override)
inline constexpr std::uint32_t solid_particles = 0x800CA4C9u;
inline constexpr std::uint32_t particle_commands = 0x800CA4D0u; // the particle command word (the next marks)
inline constexpr std::uint32_t sprite_table = 0x800E5CC8u;      // word: the sprite table
inline constexpr std::uint32_t world_frozen = 0x800E6A22u;      // byte: the world is frozen: labels and overlays stay

// Audio
inline constexpr std::uint32_t stereo_word = 0x800C9654u;            // word: the stereo choice of the sound output
inline constexpr std::uint32_t video_rate = 0x800C9678u;             // the video rate the audio frames follow
inline constexpr std::uint32_t audio_resource_count = 0x800CA130u;   // word: entries of the audio resources
inline constexpr std::uint32_t audio_resource_entries = 0x800CA134u; // word: the audio resource entries
inline constexpr std::uint32_t bank_table = 0x800CA138u;             // word: the sample bank files
inline constexpr std::uint32_t sequence_table = 0x800CA13Cu;         // word: the sequence table
inline constexpr std::uint32_t voices_engaged = 0x800CA1A8u;         // word: voices engaged
inline constexpr std::uint32_t unresolved_cue = 0x800CA2F0u;         // word: the cue not yet resolved
inline constexpr std::uint32_t library_heap = 0x800CA324u;           // word: the audio library's heap
inline constexpr std::uint32_t effect_parameters = 0x800CA440u;      // word: the live effect parameters of the reverb
inline constexpr std::uint32_t text_cue_layer = 0x800CD5E0u;         // the text of the song and sequence cues
inline constexpr std::uint32_t layer_pool = 0x800E06F0u;             // the pool of layered sounds
inline constexpr std::uint32_t listeners_live = 0x800E0D40u;         // word: the live listeners of the positional sound
inline constexpr std::uint32_t voices_config = 0x800E5C94u;          // word: the configured voice count
inline constexpr std::uint32_t output_rate = 0x800E5CA0u;            // word: the configured output rate

// Port
inline constexpr std::uint32_t secondary_pointer = 0x800C8C2Cu; // word: the next command of the secondary display list
// word: the fog colour, RGBA; the depth fog replaces the alpha
inline constexpr std::uint32_t fog_colour_word = 0x800C8D60u;
inline constexpr std::uint32_t list_selector = 0x800C8DA0u; // byte: 0 main list, 1 secondary list
inline constexpr std::uint32_t fog_offset = 0x800E4DB4u;    // half: the fog offset
inline constexpr std::uint32_t fog_scale = 0x800F46E6u;     // half: the fog scale

} // namespace quarniled::globals
