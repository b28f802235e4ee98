// The boot-time overlay's start-up: the refusal of PAL consoles, and, when START is held on
// controller 1 at power-on with a controller pak inserted, the pak service screens (the pak
// check with its message screens, and the note manager, where notes can be deleted). The screens
// are drawn straight into a 640 x 480 frame buffer of their own.
//
// Console routines are called through their slots, so that hooks and test fakes see them; the
// pak checker and the file count have no slot and are called by name.

#include "boot.h"
#include "note_list.h"

#include "kalvane/controller_pak.h"
#include "kalvane/controllers.h"
#include "kalvane/message_queue.h"
#include "quarniled/globals.h"

using namespace quarniled;
using namespace quarniled::globals;
namespace notes = quarniled::boot::notes;

namespace {

// The buttons are a halfword at offset 0 and the stick's y a signed byte at offset 3, so y sits at
// 0x80101395.
constexpr std::uint32_t samples = 0x80101392u; // controller 1's sample first
constexpr std::uint32_t sample_stick_y = samples + 3;
// Halfword shared by the wait routine, the message screens and the note list: the buttons already
// dealt with. A button in it has to be let go before it counts as a press again.
constexpr std::uint32_t accepted_buttons = 0x801009CAu;
constexpr std::uint32_t blink_colours = 0x801009CCu;
// Holds display_ready while the screens are up; run() fills it and func_800F64E4_body puts it
// back.
constexpr std::uint32_t display_ready_kept = 0x801012E4u;
using notes::frame_buffer, notes::frame_buffer_size, notes::glyph_table, notes::glyph_table_size;

constexpr std::uint32_t button_a = 0x8000, button_b = 0x4000, button_start = 0x1000, button_up = 0x0800,
                        button_down = 0x0400;

// The entry's frame.
constexpr std::uint32_t frame_size = 0xD0;
// The 104 bytes end at 0x80, exactly where the controller statuses begin, so neither can grow
// without moving the other.
constexpr std::uint32_t pak_at = 0x18; // 104 bytes
constexpr std::uint32_t statuses_at = 0x80, pattern_at = 0x90, slot_at = 0x94, max_files_at = 0x98,
                        used_files_at = 0x9C, free_bytes_at = 0xA0, text_at = 0xA4; // 30 bytes

std::uint32_t screen_mode(const std::uint8_t* rdram) {
    const std::uint32_t type = quarn::load_u32(rdram, tv_type);
    // Type 0 is PAL, the same test func_800F7C60_body makes; 1 is NTSC, and any other value takes
    // the third mode.
    return type == 1 ? 0x8001B130u : type == 0 ? 0x8001B1D0u : 0x8001B270u;
}
std::uint32_t buttons(const std::uint8_t* rdram) { return quarn::load_u16(rdram, samples); }

// Blocks until the queue has a message. The message lands in the slot, but the callers here use
// only its arrival.
void receive(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t queue, std::uint32_t slot) {
    call_game(rdram, ctx, func_800040F0, queue, slot, kalvane::mesg_block);
}
// Starts a controller read, waits for it and takes the samples.
void read_controllers(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t queue, std::uint32_t slot) {
    call_game(rdram, ctx, func_800087F0, queue);
    receive(rdram, ctx, queue, slot);
    // The samples are taken only after the queue has reported the read finished; taken earlier
    // they could still be those of the read before.
    call_game(rdram, ctx, func_80008878, samples);
}

// The stick beyond 40 either way counts as the pad direction.
std::uint32_t with_stick(std::uint32_t b, std::int8_t stick_y) {
    // A pad direction wins over an opposite stick: y = 41 alone gives up (0x0800), but with down
    // held the value stays 0x0400. Exactly 40 or -40 adds nothing.
    if (stick_y > 40 && (b & button_down) == 0) b |= button_up;
    if (stick_y < -40 && (b & button_up) == 0) b |= button_down;
    return b;
}

struct Line {
    std::uint32_t y, text;
};

// One run of the service screens. It keeps its stack frame for its whole life, because the pak
// record and the message slot in that frame are passed to the console routines throughout.
class Startup {
public:
    Startup(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t controllers, std::uint32_t retrace)
        : rdram_(rdram), ctx_(ctx), frame_(rdram, ctx, frame_size), base_(frame_.at(0)), controllers_(controllers),
          retrace_(retrace) {}

    std::uint32_t run();

private:
    std::uint32_t at(std::uint32_t offset) const { return base_ + offset; }
    std::uint32_t pak() const { return at(pak_at); }
    std::uint32_t slot() const { return at(slot_at); }
    std::uint32_t init_pak() { return call_game(rdram_, ctx_, func_8000A320, controllers_, pak(), 0); }
    // Asked only after init_pak() gave 10, to tell a rumble pak from a memory pak whose contents
    // are at fault.
    bool rumble_pak() { return call_game(rdram_, ctx_, func_8000AC20, controllers_, pak(), 0) == 0; }
    // Compares the id in the pak record with the one last kept, so init_pak() has to have run on
    // the present pak first.
    bool identity_known() {
        return call_game(rdram_, ctx_, func_80000C74, pak() + kalvane::os_pfs::id, accepted_pak_identity) == 1;
    }
    void keep_identity() { quarn::copy_within_rdram(rdram_, accepted_pak_identity, pak() + kalvane::os_pfs::id, 32); }
    // Releases the glyph table and the frame buffer, so it may run only once they are allocated,
    // and once per run. The early returns in run() come before the allocation and do not use it.
    std::uint32_t leave(std::uint32_t code) {
        call_game(rdram_, ctx_, func_800F64E4);
        return code;
    }
    // Draws a message screen and waits for one of the accepted buttons; returns the buttons.
    std::uint32_t screen(std::initializer_list<Line> lines, std::uint32_t accepted);
    // The pak check; true once the pak is accepted, false when the player left with START
    // (result_ then holds the entry's result).
    bool check_pak();
    // Lists the notes and runs the manager; true when the outer loop must start again.
    bool manage_notes();

    std::uint8_t* rdram_;
    CpuContext* ctx_;
    // Must stay declared before base_, which is initialised from it; members are initialised in
    // declaration order.
    StackFrame frame_;
    std::uint32_t base_; // the frame's lowest address: nested frames move sp, not the frame
    std::uint32_t controllers_, retrace_;
    // Set by run() or check_pak() for a good pak, cleared by a failed deletion so that the pak is
    // checked again.
    bool accepted_ = false;
    // False until the first message screen of a round is drawn; screen() passes it on as the 0 or
    // 1 of func_80090D00.
    bool shown_ = false;
    // Stage of the repair for code 10: 0 or 1 offers it, 2 asks for confirmation, 3 runs the
    // checker. Each stage is a separate pass of check_pak(), with the pak initialised again in
    // between.
    std::uint32_t repair_ = 0;
    // The last pak code. Only the value 2 has an effect: it makes the next good result show the
    // message even for a known pak.
    std::uint32_t previous_ = 0;
    // Valid only after check_pak() or manage_notes() has returned false.
    std::uint32_t result_ = 0;
};

std::uint32_t Startup::screen(std::initializer_list<Line> lines, std::uint32_t accepted) {
    call_game(rdram_, ctx_, func_800F64A0);
    call_game(rdram_, ctx_, func_80003D90);
    call_game(rdram_, ctx_, func_80090D00, shown_ ? 1 : 0);
    for (const Line& line : lines) call_game(rdram_, ctx_, func_80090BB8, line.y, line.text);
    shown_ = true;
    // func_800F691C returns on a new press of whatever button, so others are filtered here. With A
    // and START accepted (0x9000), B gives 0x4000 & 0x9000 = 0 and the wait goes on.
    do {
        call_game(rdram_, ctx_, func_800F691C, controllers_, retrace_);
    } while ((quarn::load_u16(rdram_, accepted_buttons) & accepted) == 0);
    // Can hold several buttons at once, so callers test single bits; where A is a choice it is
    // tested first and wins.
    return quarn::load_u16(rdram_, accepted_buttons);
}

bool Startup::check_pak() {
    // For leaving with START on screens 4, 10 and 11. It sets result_ before returning false, as
    // run() hands that value straight back.
    const auto give_up = [this] {
        quarn::store_u8(rdram_, pak_in_use, 0);
        result_ = leave(1);
        return false;
    };
    while (!accepted_) {
        // The pak is initialised anew on each pass, so one swapped or pulled out while a message
        // was showing is noticed.
        std::uint32_t r = init_pak();
        if (r == 10 && rumble_pak()) r = 11;
        switch (r) {
        case 0:
            // A known pak is accepted silently. Otherwise the message is shown and the id kept,
            // and the next pass, with previous_ now 0, finds the id known and accepts it.
            if (previous_ != 2 && identity_known()) {
                previous_ = 0;
                repair_ = 0;
                accepted_ = true;
                break;
            }
            previous_ = 0;
            screen({{46, 0x80100A74u}, {78, 0x80100A98u}}, button_a);
            keep_identity();
            break;
        case 1:
            previous_ = 1;
            if (screen({{30, 0x80100AC4u}, {62, 0x80100AE4u}, {110, 0x80100B14u}}, button_a | button_start) &
                button_a) {
                break;
            }
            result_ = leave(1); // the pak-in-use byte stays
            return false;
        // Shows nothing and tries again at once. The 2 is remembered only for an unknown id; for a
        // known one a good result on the next pass is accepted without a message.
        case 2: previous_ = identity_known() ? 0 : 2; break;
        case 4:
            previous_ = 4;
            if (screen({{30, 0x80100B3Cu}, {94, 0x80100AE4u}, {142, 0x80100B68u}}, button_a | button_start) &
                button_a) {
                break;
            }
            return give_up();
        case 10: {
            previous_ = 10;
            // A moves on to the confirmation, B leaves the stage at 1 so that the pak is simply
            // tried again, and START without A or B gives up.
            if (repair_ <= 1) {
                repair_ = 1;
                const std::uint32_t b = screen({{20, 0x80100C18u},
                                                {36, 0x80100C38u},
                                                {84, 0x80100C5Cu},
                                                {100, 0x80100C8Cu},
                                                {132, 0x80100CA0u},
                                                {164, 0x80100B68u}},
                                               button_a | button_b | button_start);
                if (b & button_a) {
                    repair_ = 2;
                } else if ((b & button_b) == 0) {
                    return give_up();
                }
            } else if (repair_ == 2) {
                if ((screen({{25, 0x80100CC8u}}, button_a | button_start) & button_a) == 0) return give_up();
                repair_ = 3;
            } else {
                const bool repaired = call_game(rdram_, ctx_, kalvane::osPfsChecker_quarn, pak()) == 0;
                // Keeping the id here lets the next pass accept the repaired pak without the
                // unknown-pak message.
                if (repaired) keep_identity();
                screen({{62, repaired ? 0x80100D88u : 0x80100DA4u}, {110, 0x80100A98u}}, button_a);
                // Back to the first stage: if the pak still gives 10, the repair is offered from
                // the beginning.
                repair_ = 0;
            }
            break;
        }
        case 11:
            previous_ = 11;
            if (screen({{30, 0x80100B9Cu}, {78, 0x80100BDCu}, {126, 0x80100B68u}}, button_a | button_start) &
                button_a) {
                break;
            }
            return give_up();
        default: break; // retried at once
        }
    }
    return true;
}

bool Startup::manage_notes() {
    std::uint8_t* rdram = rdram_;
    CpuContext* ctx = ctx_;
    if (call_game(rdram, ctx, kalvane::osPfsNumFiles_quarn, pak(), at(max_files_at), at(used_files_at)) != 0) {
        result_ = leave(0);
        return false;
    }
    // Each entry's code is stored rather than tested, so an entry that cannot be read does not
    // stop the listing.
    for (std::uint32_t n = 0; n < notes::count; ++n) {
        quarn::store_u32(rdram, notes::states + 4 * n,
                         call_game(rdram, ctx, func_80009D40, pak(), n, notes::record(n)));
    }
    if (call_game(rdram, ctx, func_8000A110, pak(), at(free_bytes_at)) != 0) {
        result_ = leave(0);
        return false;
    }
    // Bytes to pages of 256: 31488 free bytes give 123 pages.
    std::uint32_t free_pages =
        static_cast<std::uint32_t>(static_cast<std::int32_t>(quarn::load_u32(rdram, at(free_bytes_at))) >> 8);

    call_game(rdram, ctx, func_80094D1C);
    call_game(rdram, ctx, func_8008FB3C);
    call_game(rdram, ctx, func_800080A0, screen_mode(rdram));
    call_game(rdram, ctx, func_800085F0, 1);
    call_game(rdram, ctx, func_800F64A0);
    call_game(rdram, ctx, func_800082B0, quarn::load_u32(rdram, frame_buffer));
    call_game(rdram, ctx, func_800080F0, 2);
    call_game(rdram, ctx, func_800085F0, 0);

    quarn::store_u32(rdram, frame_width, 400);
    static constexpr notes::Screen layout{func_800F6884, 0x80100DC4u, 0x52BF,      0x80100DCCu,
                                          0x17C5,        9,           0x80100DD4u, 0x80100DECu};
    notes::draw_screen(rdram, ctx, layout, at(text_at), free_pages);
    notes::Browser list(rdram, ctx, func_800F6584, blink_colours);
    list.draw_rows(notes::white);

    // The first choose() gets a press of down that no one made, before this loop has taken a
    // sample of its own.
    std::uint32_t pressed = button_down, repeat = 0, held_frames = 0;
    call_game(rdram, ctx, func_80003D90);
    receive(rdram, ctx, retrace_, slot());

    for (;;) {
        // Repeats count for up and down only. A and B need a fresh press, so holding A cannot
        // answer one prompt after another.
        const std::uint32_t moves = pressed | repeat;
        const notes::Keys keys{.a = (pressed & button_a) != 0,
                               .b = (pressed & button_b) != 0,
                               .up = (pressed & button_up) != 0,
                               .down = (pressed & button_down) != 0,
                               .up_repeat = (moves & button_up) != 0,
                               .down_repeat = (moves & button_down) != 0};
        switch (list.choose(keys)) {
        case notes::Browser::Choice::leave: result_ = leave(3); return false;
        case notes::Browser::Choice::remove: {
            const std::uint32_t record = notes::record(list.cursor());
            // The fifth argument goes on the stack above the four registers; the nested frame
            // holds it for this call only.
            StackFrame args(rdram, ctx, 0x18);
            args.set_stack_arg(4, record + notes::record_extension);
            const std::uint32_t r =
                call_game(rdram, ctx, func_80009470, pak(), quarn::load_u16(rdram, record + notes::record_company),
                          quarn::load_u32(rdram, record + notes::record_game), record + notes::record_name);
            // Goes back to the pak check instead of leaving: the buffers stay allocated, and true
            // makes run() start another round. If the code was 2, previous_ makes a good pak show
            // its message first.
            if (r != 0) {
                accepted_ = false;
                previous_ = r;
                return true;
            }
            // The removed note's pages are added instead of asking the pak again, and the sum is
            // kept to a byte: 100 free and 23 removed give 123.
            free_pages = (free_pages + list.removed()) & 0xFF;
            call_game(rdram, ctx, func_800F6884, free_pages);
            break;
        }
        case notes::Browser::Choice::none: break;
        }
        list.show(quarn::load_u32(rdram, at(used_files_at)) != 0);

        // The read is started before the retrace wait, and its own message is then taken as well,
        // so a pass lasts at least until a retrace message and leaves no read pending.
        call_game(rdram, ctx, func_800087F0, controllers_);
        call_game(rdram, ctx, func_80003D90);
        receive(rdram, ctx, retrace_, slot());
        receive(rdram, ctx, controllers_, slot());
        // Has to be worked out before func_80008878 overwrites the samples; it is the previous
        // pass's state that presses and repeats are measured against.
        const std::uint32_t old_buttons =
            with_stick(buttons(rdram), static_cast<std::int8_t>(quarn::load_u8(rdram, sample_stick_y)));
        call_game(rdram, ctx, func_80008878, samples);
        const std::uint32_t raw = buttons(rdram);
        const std::uint32_t new_buttons =
            with_stick(raw, static_cast<std::int8_t>(quarn::load_u8(rdram, sample_stick_y)));
        const std::uint32_t held = old_buttons & new_buttons;
        if (held == 0) {
            held_frames = 0;
            repeat = 0;
        } else {
            ++held_frames;
            // The first repeat comes on the 32nd pass in a row with something held, then on the
            // 40th, the 48th and so on; in between repeat is 0.
            repeat = held_frames >= 32 && held_frames % 8 == 0 ? held : 0;
        }
        // Stored without the stick, because func_800F691C_body compares plain buttons. After a
        // failed deletion, a button still held is therefore not taken as an answer to the next
        // message.
        quarn::store_u16(rdram, accepted_buttons, static_cast<std::uint16_t>(raw));
        // Only buttons that went down: from 0x8000 to 0x8800 the changed bit is 0x0800, which is
        // kept; a button let go changes too, but is not in new_buttons.
        pressed = (old_buttons ^ new_buttons) & new_buttons;
    }
}

std::uint32_t Startup::run() {
    std::uint8_t* rdram = rdram_;
    CpuContext* ctx = ctx_;
    call_game(rdram, ctx, func_80008B10, controllers_, at(pattern_at), at(statuses_at));
    read_controllers(rdram, ctx, controllers_, slot());
    // A zero pattern means no controller answered; bit 0 of the first status says that controller
    // 1 has a pak inserted.
    if (quarn::load_u8(rdram, at(pattern_at)) == 0 ||
        (quarn::load_u8(rdram, at(statuses_at) + kalvane::os_cont_status::status) & 1) == 0) {
        quarn::store_u8(rdram, message_display, 0);
        return 0;
    }
    read_controllers(rdram, ctx, controllers_, slot());
    // START is judged on this second read, not on the one before the pak test.
    if ((buttons(rdram) & button_start) == 0) {
        quarn::store_u8(rdram, message_display, 0);
        return 2;
    }
    const std::uint32_t r = init_pak();
    // Code 10 goes on unless it is a rumble pak, since check_pak() can offer a repair for it;
    // other failures end here with nothing shown.
    if ((r != 0 && r != 10) || (r == 10 && rumble_pak())) {
        quarn::store_u8(rdram, message_display, 0);
        return 0;
    }

    // The START held now is not a press: the screens wait for it to be let go first.
    quarn::store_u16(rdram, accepted_buttons, static_cast<std::uint16_t>(buttons(rdram)));
    // Allocated only after the last early return, so from here on each exit has to go through
    // leave().
    quarn::store_u32(rdram, glyph_table, call_game(rdram, ctx, func_80002EDC, glyph_table_size));
    quarn::store_u32(rdram, frame_buffer, call_game(rdram, ctx, func_80002EDC, frame_buffer_size));
    call_game(rdram, ctx, func_800F7960, quarn::load_u32(rdram, glyph_table));
    quarn::store_u16(rdram, build_index, 1);
    // A good pak is accepted at once, so check_pak() returns without a screen and the first round
    // goes straight to the notes.
    if (r != 10) {
        keep_identity();
        quarn::store_u8(rdram, pak_probe_byte, 0);
        accepted_ = true;
    }
    // Saved before it is overwritten with 1 on the next line, or func_800F64E4_body would restore
    // the wrong value.
    quarn::store_u8(rdram, display_ready_kept, quarn::load_u8(rdram, display_ready));
    quarn::store_u8(rdram, display_ready, 1);

    for (;;) {
        quarn::store_u32(rdram, frame_width, 400);
        shown_ = false;
        repair_ = 0;
        if (!check_pak()) return result_;
        // True means a deletion failed: the pak is checked again, with the message and repair
        // state reset above.
        if (!manage_notes()) return result_;
    }
}

} // namespace

// a0 = retrace queue: on a PAL console shows why the game does not run, and never returns.
void func_800F7C60_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (quarn::load_u32(rdram, tv_type) != 0) return;
    const std::uint32_t retrace = arg(ctx, 0);
    // Fixed addresses, with no allocation and no release, as this path never returns.
    constexpr std::uint32_t glyphs = 0x80200000u, screen = 0x80300000u;
    call_game(rdram, ctx, func_800080A0, 0x8001B1D0u);
    call_game(rdram, ctx, func_800085F0, 1);
    call_game(rdram, ctx, func_800F7960, glyphs);
    quarn::fill_rdram(rdram, screen, 0, frame_buffer_size);
    call_game(rdram, ctx, func_800082B0, screen);
    call_game(rdram, ctx, func_800085F0, 0);
    struct Text {
        std::uint32_t codes, count, colour, at;
    };
    // The last value is the address of the first pixel. With 640 two-byte pixels a row is 1280
    // bytes, so 0x8032BD60 is 179552 bytes in: row 140, x = 176. The other two lines start on rows
    // 220 and 260.
    for (const Text& t : {Text{0x80100E28u, 18, 0xF801, 0x8032BD60u}, Text{0x80100E3Cu, 33, 0xCE73, 0x80344C60u},
                          Text{0x80100E60u, 14, 0xCE73, 0x803515A0u}}) {
        // func_800F7BE8 is given no position, so the cursor must be set before each line.
        quarn::store_u32(rdram, text_cursor, t.at);
        call_game(rdram, ctx, func_800F7BE8, t.codes, t.count, t.colour, 0x52BF);
    }
    call_game(rdram, ctx, func_80003D90);
    StackFrame frame(rdram, ctx, 0x20);
    receive(rdram, ctx, retrace, frame.at(0x18));
    kalvane::idle_forever(rdram);
}

// a0 = controller queue, a1 = retrace queue: v0 = 0 nothing shown or a failure, 1 left with
// START on a check screen, 2 START not held, 3 left from the note manager.
void func_800F69EC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t controllers = arg(ctx, 0), retrace = arg(ctx, 1);
    std::uint32_t code;
    {
        // The inner block ends the Startup, and its stack frame with it, before the result is set.
        Startup startup(rdram, ctx, controllers, retrace);
        code = startup.run();
    }
    set_result(ctx, code);
}

// a0 = controller queue, a1 = retrace queue: waits for a new press on controller 1.
void func_800F691C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t controllers = arg(ctx, 0), retrace = arg(ctx, 1);
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t slot = frame.at(0x18);
    // Waits while nothing is down or while a button down now was already down at the last accepted
    // press. If the samples already hold a new press, it returns without reading again.
    while (buttons(rdram) == 0 || (buttons(rdram) & quarn::load_u16(rdram, accepted_buttons)) != 0) {
        receive(rdram, ctx, retrace, slot);
        read_controllers(rdram, ctx, controllers, slot);
        // Once everything is let go the memory is wiped, so the same button can count again: START
        // held gives 0x1000 & 0x1000 and waits, but after a release the next START is accepted.
        if (buttons(rdram) == 0) quarn::store_u16(rdram, accepted_buttons, 0);
    }
    // Callers read the press from here, and it also keeps this press from being taken twice.
    quarn::store_u16(rdram, accepted_buttons, static_cast<std::uint16_t>(buttons(rdram)));
}

// Leaves the screens: video and flags back, the glyph table and the frame buffer released.
void func_800F64E4_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Still writes to the frame buffer, so it has to come before the buffer is released below.
    call_game(rdram, ctx, func_800F64A0);
    call_game(rdram, ctx, func_8008FB3C);
    call_game(rdram, ctx, func_800080A0, screen_mode(rdram));
    call_game(rdram, ctx, func_800085F0, 1);
    quarn::store_u8(rdram, message_display, 0);
    call_game(rdram, ctx, func_80002DA4, quarn::load_u32(rdram, glyph_table));
    call_game(rdram, ctx, func_80002DA4, quarn::load_u32(rdram, frame_buffer));
    quarn::store_u8(rdram, display_ready, quarn::load_u8(rdram, display_ready_kept));
}

// Clears the whole frame buffer of the screens.
void func_800F64A0_body(std::uint8_t* rdram, CpuContext* ctx) {
    // The address comes from the global, so the buffer must be allocated before this is called and
    // not yet released.
    quarn::fill_rdram(rdram, quarn::load_u32(rdram, frame_buffer), 0, frame_buffer_size);
    call_game(rdram, ctx, func_80003D90);
}
