// The engine loop: a state machine on the engine state word. Each pass runs the entry sequence
// of the state, frames until the state is one that ends the frame loop, then the exit sequence,
// which requests the next state. The title sequence and the level start and teardown steps the
// entries and exits run live here too.

#include "memory.h"

#include "quarn/overlays.h"

#include <cstdint>

#include "quarniled/globals.h"

using namespace quarniled;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t checkpoint_block = 0x800E11C8u;

// These four words hold the guest addresses of the frame hooks. Their address order is not the
// call order: func_80026A8C_body calls first, world, end, last.
constexpr std::uint32_t hook_last = 0x800C6DB0u;
constexpr std::uint32_t hook_first = 0x800C6DB4u;
constexpr std::uint32_t hook_world = 0x800C6DB8u;
constexpr std::uint32_t hook_end = 0x800C6DBCu;
constexpr std::uint32_t world_frame = 0x80027718u;
constexpr std::uint32_t frame_end = 0x80027B98u;

constexpr std::uint32_t title_picture = 0x8001u;
constexpr std::uint32_t no_press = 0x7FFD;
constexpr std::uint32_t start_button = 0x1000;
constexpr std::uint32_t blink_step = 20'000'001u;
constexpr std::uint64_t title_wait = 460'000'000u;
constexpr std::uint64_t title_wait_without_controllers = 229'999'999u;

constexpr std::uint32_t error_threshold = 48;
constexpr std::uint32_t bad_entry = 17;
constexpr std::uint32_t bad_exit = 18;

// The values are what the guest's state word holds, so they must not be renumbered.
enum State : std::int32_t {
    start = 1,
    stop = 2,
    title = 3,
    restart = 5,
    leave = 6,
    next_level = 7,
    level_end = 8,
    running = 9
};

std::int32_t state(const std::uint8_t* rdram) {
    return static_cast<std::int32_t>(quarn::load_u32(rdram, engine_state));
}
// State changes go through the game's own function; the code here only reads engine_state and
// never stores to it.
void request(std::uint8_t* rdram, CpuContext* ctx, std::int32_t s) { call_game(rdram, ctx, func_80040908, s); }

void report(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t code) {
    engine::clear_report(rdram, ctx);
    engine::report(rdram, ctx, error_threshold, quarn::load_u8(rdram, engine_module), code);
}

// The word is read and resolved on each call, so a hook replaced during a frame takes effect from
// its next call on.
void call_hook(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t word) {
    get_function(quarn::load_u32(rdram, word))(rdram, ctx);
}

// Sets two of the four hook words and leaves hook_first and hook_last as they are. It must run
// before the first frame, since func_80026A8C_body calls through both words.
void set_level_hooks(std::uint8_t* rdram) {
    quarn::store_u32(rdram, hook_world, world_frame);
    quarn::store_u32(rdram, hook_end, frame_end);
}

// Sign-extends, so a stored 0xFFFF reaches the callee as -1 and not 65535.
std::int32_t half(const std::uint8_t* rdram, std::uint32_t address) {
    return static_cast<std::int16_t>(quarn::load_u16(rdram, address));
}

std::uint64_t now(std::uint8_t* rdram, CpuContext* ctx) {
    func_8000D0A0(rdram, ctx); // v0 high word, v1 low word
    return (static_cast<std::uint64_t>(quarn::gpr_u32(ctx, reg::v0)) << 32) | quarn::gpr_u32(ctx, reg::v1);
}

// Pixels take two bytes, so buffer 1 begins 2 * frame_pixels bytes after buffer 0: with 76,800
// pixels that is 153,600 bytes.
std::uint32_t frame_buffer(const std::uint8_t* rdram, std::uint32_t index) {
    return quarn::load_u32(rdram, frame_base) + 2 * index * quarn::load_u32(rdram, frame_pixels);
}

// Runs at engine start and again in the level teardown, which drops whatever a level left in these
// words.
void clear_words(std::uint8_t* rdram) {
    for (const std::uint32_t w : {0x800E5FC8u, 0x800E5FCCu, 0x800E5FD0u, 0x800E5FE0u, 0x800E5FE4u, 0x800E5FE8u,
                                  0x800E5FECu, 0x800E5FF0u, 0x800E5FF4u})
        quarn::store_u32(rdram, w, 0);
}

void refresh_input(std::uint8_t* rdram, CpuContext* ctx) { func_80082E5C(rdram, ctx); }

// The message under the title picture: page 3 ("press Start") while a controller answers, page 4
// while none does.
struct Message {
    std::uint8_t* rdram;
    CpuContext* ctx;
    bool page4 = false;

    void draw(std::uint32_t page, std::uint32_t column) {
        call_game(rdram, ctx, func_80000DC0, frame_buffer(rdram, quarn::load_u16(rdram, build_index)), column, 180,
                  page);
    }
    void clear_band() { call_game(rdram, ctx, func_80090C20, 180, 8); }
    bool answer() { return call_game(rdram, ctx, func_8009F5FC, 0) != 0; }
};

bool start_pressed(std::uint8_t* rdram, CpuContext* ctx) {
    return call_game(rdram, ctx, func_800A3878, 0, start_button) != no_press;
}

// Shows the title picture and its message, waits for Start or a timeout, then runs the first level
// start. Both outcomes finish by requesting state 9 with the level hooks set, so the caller goes
// straight on to frames.
void title_sequence(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_u8(rdram, attract_flag, 0);
    func_8008FAF8(rdram, ctx);
    const std::uint32_t index = quarn::load_u16(rdram, build_index);
    const std::uint32_t current = frame_buffer(rdram, index);
    // A nonzero title_shown skips these two calls. The flag is zeroed after the wait, so it counts
    // for one title sequence.
    if (quarn::load_u8(rdram, title_shown) == 0) {
        call_game(rdram, ctx, func_800031EC, current, 2 * quarn::load_u32(rdram, frame_pixels));
        func_80003D90(rdram, ctx);
    }
    const std::uint32_t type = quarn::load_u32(rdram, tv_type);
    (type == 0 ? func_800965BC : type == 1 ? func_800962EC : func_8009645C)(rdram, ctx);
    func_80001EC0(rdram, ctx);
    call_game(rdram, ctx, func_80001A70, 0xFFFFFFFFu);
    call_game(rdram, ctx, func_80025F20, current, frame_buffer(rdram, index ^ 1), title_picture, 0);
    func_80002388(rdram, ctx);

    const bool controllers = quarn::load_u8(rdram, controllers_running) != 0;
    Message message{rdram, ctx};
    if (controllers && message.answer()) {
        message.draw(3, 180);
    } else {
        message.draw(4, 150);
        message.page4 = true;
    }

    call_game(rdram, ctx, func_80004280, 0, 0);
    auto blink_mark = static_cast<std::uint32_t>(now(rdram, ctx));
    const auto start_mark = static_cast<std::uint32_t>(now(rdram, ctx));
    if (controllers) {
        refresh_input(rdram, ctx);
        refresh_input(rdram, ctx);
        std::uint32_t phase = 0;
        for (;;) {
            refresh_input(rdram, ctx);
            const std::uint64_t t = now(rdram, ctx);
            // The 32-bit unsigned difference stays right when the low word wraps: mark 0xFFFFFFF0
            // and time 0x10 give 0x20.
            if (static_cast<std::uint32_t>(t) - blink_mark >= blink_step) {
                blink_mark = static_cast<std::uint32_t>(t);
                phase ^= 1;
                // Page 3 blinks by phase: from 0 the first step makes it 1 and clears the band,
                // the second makes it 0 and draws the page again.
                if (message.answer()) {
                    if (message.page4) {
                        message.page4 = false;
                        // Phase kept flipping while page 4 stood still, so it is forced to 1 to
                        // match the band cleared here. The next step flips it to 0 and draws page
                        // 3.
                        phase = 1;
                        message.clear_band();
                    } else if (phase == 1) {
                        message.clear_band();
                    } else {
                        message.draw(3, 180);
                    }
                } else if (!message.page4) {
                    // Page 3 may be on screen, so the band is cleared first. Page 4 is drawn once
                    // and does not blink: page4 keeps later steps without an answer from drawing
                    // it again.
                    message.clear_band();
                    message.draw(4, 150);
                    message.page4 = true;
                }
            }
            if (start_pressed(rdram, ctx)) break;
            if (t - start_mark >= title_wait) break;
        }
    } else {
        while (now(rdram, ctx) - start_mark <= title_wait_without_controllers) {
        }
    }

    quarn::store_u8(rdram, title_shown, 0);
    call_game(rdram, ctx, func_800974B8, quarn::load_u32(rdram, memory_size) > 0x400000u ? 2 : 1);
    // The wait loop keeps no record of why it ended, so Start is asked again. The call comes first
    // in the condition and is therefore made without controllers too, where its answer is ignored.
    if (start_pressed(rdram, ctx) && controllers) {
        func_80040BD4(rdram, ctx);
    } else {
        call_game(rdram, ctx, func_8003EA48, checkpoint_block);
        func_8009FEFC(rdram, ctx);
        func_800408A0(rdram, ctx);
    }
    func_80041060(rdram, ctx);
    // This level start switches the state to 5 and then back to the kept one. Running is requested
    // only after it, or that last switch would overwrite the 9.
    func_80028BE0(rdram, ctx);
    set_level_hooks(rdram);
    request(rdram, ctx, running);
    func_8003E118(rdram, ctx);
    func_80040BD4(rdram, ctx);
    func_800414E0(rdram, ctx);
    func_80041CCC(rdram, ctx);
}

void make_pending_level_current(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_80040AE8, call_game(rdram, ctx, func_80040BC8));
}

} // namespace

// v0 = 0 once the state is 2 at the top of a pass.
void func_80026B08_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Leaving a level for a restart walks 9, 6, 5, 9: the frames end at 6, the exit requests 5,
    // and the entry of the next pass requests 9. A level end walks 9, 8, 7, 9.
    while (state(rdram) != stop) {
        // The frame test comes before the first frame, so an entry that leaves the state at 2, 6
        // or 8 runs no frame but is still followed by the exit sequence.
        func_800263C8(rdram, ctx);
        while (call_game(rdram, ctx, func_8002638C) == 0) func_80026A8C(rdram, ctx);
        func_80026964(rdram, ctx);
    }
    set_result(ctx, 0);
}

// v0 = 1 when the state ends the frame loop (2, 6 or 8).
void func_8002638C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::int32_t s = state(rdram);
    set_result(ctx, s == stop || s == leave || s == level_end ? 1 : 0);
}

void func_80026378_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, state(rdram) == stop ? 1 : 0); }

// One frame: the four hooks; a stop requested by the first two ends the frame there.
void func_80026A8C_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_hook(rdram, ctx, hook_first);
    // Only stop cuts the frame short. A request for 6 or 8 lets the remaining hooks run, and
    // func_8002638C then ends the loop before the next frame.
    if (state(rdram) == stop) return;
    call_hook(rdram, ctx, hook_world);
    if (state(rdram) == stop) return;
    call_hook(rdram, ctx, hook_end);
    call_hook(rdram, ctx, hook_last);
}

void func_800263C8_body(std::uint8_t* rdram, CpuContext* ctx) {
    switch (state(rdram)) {
    case start:
        func_800292F4(rdram, ctx);
        func_80040BD4(rdram, ctx);
        // Title is requested before the sequence runs, so func_80028BE0 finds 3 as the state to
        // keep and restore, not 1.
        request(rdram, ctx, title);
        title_sequence(rdram, ctx);
        return;
    case title: title_sequence(rdram, ctx); return;
    case restart:
        func_80041060(rdram, ctx);
        set_level_hooks(rdram);
        func_80029428(rdram, ctx);
        // Requested only after the level start, because func_80029428 tests for state 5 or 3 and
        // would skip its sound steps at 9.
        request(rdram, ctx, running);
        func_8003E118(rdram, ctx);
        return;
    case next_level:
        // Unlike a restart, this path leaves the hook words as they are and does not go through
        // func_80029428.
        func_80028D9C(rdram, ctx);
        func_8003E118(rdram, ctx);
        request(rdram, ctx, running);
        return;
    default: report(rdram, ctx, bad_entry);
    }
}

void func_80026964_body(std::uint8_t* rdram, CpuContext* ctx) {
    switch (state(rdram)) {
    case leave: {
        const bool to_title = quarn::load_u8(rdram, leave_to_title) != 0;
        if (to_title) {
            call_game(rdram, ctx, func_8003EAEC, checkpoint_block);
        } else if (quarn::load_u8(rdram, checkpoint_save) != 0) {
            func_8003E250(rdram, ctx);
            func_8003E28C(rdram, ctx);
        } else {
            // A zero checkpoint_save skips the two calls above for one exit only: it is set back
            // to 1, so the next exit to a restart makes them unless it is zeroed again.
            quarn::store_u8(rdram, checkpoint_save, 1);
        }
        func_80029574(rdram, ctx);
        // Read again because the teardown ran in between. This second value decides the next
        // state; to_title only chose the checkpoint step.
        if (quarn::load_u8(rdram, leave_to_title) != 0) {
            quarn::store_u8(rdram, leave_to_title, 0);
            request(rdram, ctx, title);
        } else {
            make_pending_level_current(rdram, ctx);
            request(rdram, ctx, restart);
        }
        return;
    }
    case level_end:
        func_80028FC8(rdram, ctx);
        request(rdram, ctx, next_level);
        return;
    default: report(rdram, ctx, bad_exit);
    }
}

// First set-up, once at engine start.
void func_800292F4_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_u32(rdram, 0x800E5DA0u, 0);
    quarn::store_u32(rdram, 0x800E5DA4u, 255);
    quarn::store_u8(rdram, language, 0);
    clear_words(rdram);
    quarn::store_u8(rdram, player_frozen, 0);
    func_80041C30(rdram, ctx);
    func_80029180(rdram, ctx);
    func_80090EE0(rdram, ctx);
    func_80041C5C(rdram, ctx);
    func_800FA77C(rdram, ctx);
    call_game(rdram, ctx, func_80043658, 1);
    func_80038700(rdram, ctx);
    func_80029DC8(rdram, ctx);
    func_80035F4C(rdram, ctx);
    func_8002F364(rdram, ctx);
    call_game(rdram, ctx, func_800A7568, 0);
    func_800A8F14(rdram, ctx);
    func_80040660(rdram, ctx);
    func_8002B080(rdram, ctx);
    func_800FA95C(rdram, ctx);
    func_800FA88C(rdram, ctx);
    // Same limit as in the title sequence: a machine with exactly 4 MB skips this call.
    if (quarn::load_u32(rdram, memory_size) > 0x400000u) func_80040854(rdram, ctx);
    func_80002300(rdram, ctx);
    func_800022BC(rdram, ctx);
    func_80002388(rdram, ctx);
}

// First level start, at the end of the title sequence.
void func_80028BE0_body(std::uint8_t* rdram, CpuContext* ctx) {
    // The caller's state, put back once the level start has run under 5. Coming from the title
    // sequence it is 3.
    const std::int32_t kept = state(rdram);
    func_80000B20(rdram, ctx);
    func_80041494(rdram, ctx);
    func_8003DD80(rdram, ctx);
    func_80041C98(rdram, ctx);
    call_game(rdram, ctx, func_800AA63C, 0);
    if (call_game(rdram, ctx, func_80040BE0) != 0) {
        make_pending_level_current(rdram, ctx);
        func_80040BD4(rdram, ctx);
    } else {
        call_game(rdram, ctx, func_80040AE8, call_game(rdram, ctx, func_80040ADC));
    }
    func_8002A7A0(rdram, ctx);
    call_game(rdram, ctx, func_80088A80, 1);
    request(rdram, ctx, restart);
    func_80029428(rdram, ctx);
    request(rdram, ctx, kept);
    func_80043420(rdram, ctx);
    func_8002D0C4(rdram, ctx);
}

// Level start and restart: the level loads behind the loading screen from the boot-time
// overlay, which is wiped afterwards.
void func_80029428_body(std::uint8_t* rdram, CpuContext* ctx) {
    func_800A59B0(rdram, ctx);
    func_8008FAF8(rdram, ctx);
    func_80000B20(rdram, ctx);
    func_80028CA8(rdram, ctx);
    func_80000B54(rdram, ctx);
    call_game(rdram, ctx, func_8008AB44, 4, 0);
    call_game(rdram, ctx, func_80090F60, 0x800E703Au);
    {
        // The fifth argument travels on the guest stack: under the MIPS o32 convention 0x18 bytes
        // cover the 16 bytes reserved for a0 to a3 and the word at offset 16. The block ends the
        // frame's lifetime before the next call.
        StackFrame frame(rdram, ctx, 0x18);
        frame.set_stack_arg(4, static_cast<std::uint32_t>(half(rdram, 0x800E3F38u)));
        call_game(rdram, ctx, func_8008E800, half(rdram, 0x800F6074u), half(rdram, 0x800E3E44u),
                  half(rdram, 0x800E1104u), half(rdram, 0x800F4B9Cu));
    }
    call_game(rdram, ctx, func_800BB02C, half(rdram, 0x800E7280u), half(rdram, 0x800E1140u), half(rdram, 0x800F6494u),
              half(rdram, 0x800E1294u));
    const std::int32_t s = state(rdram);
    if (s == restart || s == title) {
        func_800ADC48(rdram, ctx);
        if (quarn::load_u8(rdram, sound_enabled) != 0) {
            call_game(rdram, ctx, func_80029FF4, quarn::load_u32(rdram, 0x800EFC5Cu), 0);
            StackFrame frame(rdram, ctx, 0x18);
            frame.set_stack_arg(4, 0);
            call_game(rdram, ctx, func_800AD8D0, 0xFFFFFFFFu, quarn::load_u32(rdram, silent_group_b),
                      quarn::load_u32(rdram, 0x800EFC5Cu), 0);
        }
    }
    call_game(rdram, ctx, func_8002883C, 0x800E3F28u);
    func_80084FBC(rdram, ctx);
    func_800386DC(rdram, ctx);
    quarn::store_u32(rdram, 0x800C6F30u, 0);
    func_80085014(rdram, ctx);
    refresh_input(rdram, ctx);
    refresh_input(rdram, ctx);
}

// Level teardown, when leaving a level for a restart or the title.
void func_80029574_body(std::uint8_t* rdram, CpuContext* ctx) {
    func_80028FC8(rdram, ctx);
    func_80041D9C(rdram, ctx);
    func_800A9F3C(rdram, ctx);
    func_8003FA40(rdram, ctx);
    func_8003F8D4(rdram, ctx);
    func_800BB194(rdram, ctx);
    call_game(rdram, ctx, func_800AD638, 0);
    call_game(rdram, ctx, func_8002B18C, 1);
    call_game(rdram, ctx, func_80041F70, 1);
    call_game(rdram, ctx, func_8002A020, quarn::load_u32(rdram, scene_root));
    // The same word that func_80029428 passes to func_800AD8D0 when sound is on.
    call_game(rdram, ctx, func_800ADCA8, quarn::load_u32(rdram, silent_group_b));
    func_800AC030(rdram, ctx);
    func_80035E70(rdram, ctx);
    func_8002F728(rdram, ctx);
    clear_words(rdram);
    func_800413A4(rdram, ctx);
}

// Level-end steps.
void func_80028FC8_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Both regular exits come through here: state 8 directly, state 6 as the first step of
    // func_80029574.
    func_80027AF4(rdram, ctx);
    func_8004028C(rdram, ctx);
    func_800BBBC8(rdram, ctx);
}
