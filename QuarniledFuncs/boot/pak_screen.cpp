// The game's controller-pak screen: the checks and message screens that decide whether the game
// saves on the pak in port 0 (a pak that is missing, changed, damaged or something else than a
// controller pak), and, at the title, the listing of the game's save files into the three save
// slots, with the note manager offered when there is no room for a new save. The outcome stays
// in game memory: the pak-in-use byte, the save slots and the last pak result.

#include "boot.h"

#include <algorithm>
#include <initializer_list>

#include "quarniled/globals.h"

using namespace quarniled;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t pak_identity = 0x800E7054u; // in port 0's pak record
constexpr std::uint32_t last_argument = 0x800C9513u;

constexpr std::uint32_t button_a = 0x8000, button_b = 0x4000, button_start = 0x1000;
constexpr std::uint32_t answer_true = 0x7FFE;
constexpr std::uint32_t page = 256;
constexpr std::uint32_t slot_count = 3, file_count = 16;

// Screen numbers, so that a screen that stays the same is not drawn again.
enum Screen : std::uint8_t {
    changed_pak = 1,
    insert_pak = 2,
    no_pak = 3,
    controller_failure = 5,
    not_a_pak = 6,
    damaged_pak = 8,
    no_save_no_room = 9,
    note_manager = 10,
    repair_pak = 11,
    new_pak = 12,
    go_on = 13,
    go_on_too = 14,
};

std::uint8_t byte(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_u8(rdram, a); }
void set_byte(std::uint8_t* rdram, std::uint32_t a, std::uint32_t v) {
    quarn::store_u8(rdram, a, static_cast<std::uint8_t>(v));
}

std::uint32_t frame_buffer(const std::uint8_t* rdram, std::uint32_t index) {
    return quarn::load_u32(rdram, frame_base) + 2 * index * quarn::load_u32(rdram, frame_pixels);
}
void clear_frame_buffer(std::uint8_t* rdram, std::uint32_t index) {
    quarn::fill_rdram(rdram, frame_buffer(rdram, index), 0, 2 * quarn::load_u32(rdram, frame_pixels));
}

// Updates the input actions until one of `buttons` (tested in their order) is newly pressed on
// controller 0; returns it, after the confirmation sound.
std::uint32_t wait_for(std::uint8_t* rdram, CpuContext* ctx, std::initializer_list<std::uint32_t> buttons) {
    for (;;) {
        call_game(rdram, ctx, func_80082E5C);
        for (const std::uint32_t b : buttons) {
            if (call_game(rdram, ctx, func_800A3878, 0, b) == answer_true) {
                boot::play_confirmation(rdram, ctx);
                return b;
            }
        }
    }
}

// The frame of func_800A1534: the bytes that the waiting routines set are in game memory.
constexpr std::uint32_t frame_size = 0x60;
constexpr std::uint32_t leave_at = 0x18, finished_at = 0x19, manager_at = 0x1A, repair_at = 0x1B, screen_at = 0x1C;
constexpr std::uint32_t free_at = 0x20, name_at = 0x24, extension_at = 0x30, size_at = 0x38;

class PakScreen {
public:
    PakScreen(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t argument)
        : rdram_(rdram), ctx_(ctx), frame_(rdram, ctx, frame_size), base_(frame_.at(0)), title_(argument == 0) {}
    void run();

private:
    std::uint32_t at(std::uint32_t offset) const { return base_ + offset; }
    std::uint8_t get(std::uint32_t offset) const { return byte(rdram_, at(offset)); }
    void set(std::uint32_t offset, std::uint32_t v) { set_byte(rdram_, at(offset), v); }
    bool identity_known() { return call_game(rdram_, ctx_, func_80000C74, pak_identity, accepted_pak_identity) == 1; }
    void keep_identity() { quarn::copy_within_rdram(rdram_, accepted_pak_identity, pak_identity, 32); }
    // Draws screen `number` unless it is already up; the waiting routine follows.
    void show(Screen number, std::initializer_list<boot::MessageLine> lines);
    void shown() {
        first_ = false;
        last_ = -1;
    }
    // Waits until controller 0 answers, with a message while it does not.
    void wait_for_controller();
    void check_pak();
    // One pass of the pak check; false once the check loop must end.
    void check_once();
    // Lists the save files into the slots and offers room; false when the outer loop must run
    // again.
    void list_saves();

    std::uint8_t* rdram_;
    CpuContext* ctx_;
    StackFrame frame_;
    std::uint32_t base_; // the frame's lowest address: nested frames move sp, not the frame
    bool title_;
    bool first_ = true;
    std::int32_t last_ = -1;
};

void PakScreen::show(Screen number, std::initializer_list<boot::MessageLine> lines) {
    if (get(screen_at) != number) {
        boot::message_screen(rdram_, ctx_, first_ ? 0 : 1, lines);
        set(screen_at, number);
    }
    shown();
}

void PakScreen::wait_for_controller() {
    if (call_game(rdram_, ctx_, func_8009F5FC, 0) != 0) return;
    boot::message_screen(rdram_, ctx_, first_ ? 0 : 1, {{100, 18}});
    first_ = false;
    while (call_game(rdram_, ctx_, func_8009F5FC, 0) == 0) {
    }
}

void PakScreen::check_once() {
    std::uint8_t* rdram = rdram_;
    CpuContext* ctx = ctx_;
    wait_for_controller();
    if (title_) set_byte(rdram, pak_in_use, 0);
    std::uint32_t r = call_game(rdram, ctx, func_8009F794) & 0xFFFFu;
    const bool marked = byte(rdram, pak_probe_byte) != 0;
    if (r == 0 && marked) r = 2;
    last_ = static_cast<std::int32_t>(r);
    const std::uint32_t previous = quarn::load_u16(rdram, pak_result);
    const auto result = [&](std::uint32_t v) { quarn::store_u16(rdram, pak_result, static_cast<std::uint16_t>(v)); };
    const auto start_or_a = [&] {
        if (wait_for(rdram, ctx, {button_start, button_a}) == button_start) set(leave_at, 1);
    };
    switch (r) {
    case 0:
        result(0);
        if (!title_) {
            if (identity_known()) {
                set(leave_at, 0);
                return;
            }
            show(changed_pak, {{30, 4}, {78, 5}, {126, 3}});
            start_or_a();
            return;
        }
        if (previous != 2 && identity_known()) {
            set_byte(rdram, pak_probe_byte, 0);
            keep_identity();
            set_byte(rdram, pak_in_use, 1);
            return;
        }
        set(screen_at, new_pak);
        call_game(rdram, ctx, func_800A1480, first_ ? 0 : 1);
        shown();
        set_byte(rdram, pak_probe_byte, 0);
        keep_identity();
        set(repair_at, 0);
        set(manager_at, 0);
        return;
    case 1:
        result(1);
        if (title_ && get(manager_at) == 0 && get(repair_at) < 2) {
            show(insert_pak, {{30, 0}, {46, 1}, {78, 2}, {126, 3}});
            start_or_a();
            set_byte(rdram, pak_probe_byte, 0);
        } else {
            show(no_pak, {{30, 6}, {78, 7}, {126, 3}});
            start_or_a();
            set(repair_at, 0);
        }
        return;
    case 2:
        result(2);
        set_byte(rdram, pak_probe_byte, 0);
        set(leave_at, 0);
        return;
    case 4:
        result(4);
        show(controller_failure, {{30, 8}, {94, 7}, {142, 3}});
        start_or_a();
        set_byte(rdram, pak_probe_byte, 0);
        set(repair_at, 0);
        return;
    case 10:
        if (marked) {
            set(screen_at, new_pak);
            call_game(rdram, ctx, func_800A1480, first_ ? 0 : 1);
            shown();
            set_byte(rdram, pak_probe_byte, 0);
            return;
        }
        result(10);
        if (get(repair_at) <= 1) {
            set(repair_at, 1);
            show(damaged_pak, {{20, 10}, {36, 11}, {68, 12}, {84, 24}, {116, 13}, {148, 3}});
            call_game(rdram, ctx, func_800A1268, at(leave_at), at(repair_at));
        } else if (get(repair_at) == 2) {
            show(repair_pak, {{25, 21}});
            call_game(rdram, ctx, func_800A1384, at(leave_at), at(repair_at));
        } else {
            const bool repaired = (call_game(rdram, ctx, func_8009F83C) & 0xFFFFu) == 0;
            if (repaired && title_) keep_identity();
            boot::message_screen(rdram, ctx, first_ ? 0 : 1, {{62, repaired ? 19u : 26u}, {110, 20}});
            shown();
            wait_for(rdram, ctx, {button_a});
            set(repair_at, 0);
        }
        return;
    case 11:
        result(11);
        show(not_a_pak, {{30, 9}, {78, 2}, {126, 3}});
        start_or_a();
        set_byte(rdram, pak_probe_byte, 0);
        set(repair_at, 0);
        return;
    default: return; // tried again without a screen
    }
}

void PakScreen::check_pak() {
    while (last_ != 0 && get(leave_at) == 0) check_once();
}

void PakScreen::list_saves() {
    std::uint8_t* rdram = rdram_;
    CpuContext* ctx = ctx_;
    std::uint32_t found = 0, empty = 0;
    for (std::uint32_t n = 0; n < file_count; ++n) {
        StackFrame args(rdram, ctx, 0x18);
        args.set_stack_arg(4, at(size_at));
        if (call_game(rdram, ctx, func_800A0ADC, 0, n, at(name_at), at(extension_at)) != 0) {
            set(finished_at, 0);
            call_game(rdram, ctx, func_8003DF20, found);
            return;
        }
        const auto size = static_cast<std::int32_t>(quarn::load_u32(rdram, at(size_at)));
        if (size > 0) {
            set(finished_at, 1);
            if (found < slot_count) {
                call_game(rdram, ctx, func_8003DE7C, at(name_at), n, found);
                ++found;
            }
        } else if (size == -1) {
            ++empty;
        }
    }
    call_game(rdram, ctx, func_8003DF20, found);
    const std::uint32_t creatable = std::min(slot_count - found, empty);

    const std::uint32_t room = call_game(rdram, ctx, func_800A09A8, 0, at(free_at)) & 0xFFFFu;
    if (room != 0 && room != 8) {
        set(finished_at, 0);
        return;
    }
    const bool directory_full = room == 8;
    auto free = static_cast<std::int32_t>(quarn::load_u32(rdram, at(free_at)));

    // The screens that offer the note manager, unless the player chose to go on without room.
    const auto offer_room = [&](std::initializer_list<boot::MessageLine> lines) {
        if (get(screen_at) == go_on) {
            set(finished_at, 1);
            return;
        }
        // The choice on this screen decides whether the loop ends: B opens the note manager on
        // the next pass, START goes on with the slots found.
        set(finished_at, 0);
        boot::message_screen(rdram, ctx, first_ ? 0 : 1, lines);
        shown();
        call_game(rdram, ctx, func_800A109C, at(screen_at), at(manager_at));
    };

    if (found < slot_count || directory_full || free < static_cast<std::int32_t>(page)) {
        if (creatable >= 1 && free >= static_cast<std::int32_t>(page)) {
            set(finished_at, 1);
            for (std::uint32_t s = 0; s < creatable && free >= static_cast<std::int32_t>(page); ++s) {
                free -= static_cast<std::int32_t>(page);
                call_game(rdram, ctx, func_8003DF2C);
            }
            quarn::store_u32(rdram, at(free_at), static_cast<std::uint32_t>(free));
        } else if (found == 0) {
            if (get(finished_at) != 0) return;
            show(no_save_no_room, {{20, 14}, {44, 16}, {72, 28}, {88, 29}, {116, 17}, {156, 3}});
            call_game(rdram, ctx, func_800A0F54, at(leave_at), at(finished_at), at(screen_at), at(manager_at));
        } else {
            offer_room({{20, 14}, {36, 15}, {104, 16}, {132, 17}, {162, 30}, {178, 31}});
        }
    } else {
        offer_room({{20, 27}, {104, 16}, {132, 17}, {162, 30}, {178, 31}});
    }
}

void PakScreen::run() {
    std::uint8_t* rdram = rdram_;
    CpuContext* ctx = ctx_;
    for (const std::uint32_t offset : {leave_at, finished_at, manager_at, repair_at, screen_at}) set(offset, 0);
    quarn::store_u32(rdram, at(free_at), 0);
    quarn::store_u16(rdram, pak_result, 1);
    set_byte(rdram, last_argument, title_ ? 0 : 1);

    if (title_ && call_game(rdram, ctx, func_8009F5FC, 0) == 0) {
        // No controller at the title: input is switched off and the game goes on without it.
        set_byte(rdram, controllers_running, 0);
        call_game(rdram, ctx, func_800A0E50);
        call_game(rdram, ctx, func_80000DC0, frame_buffer(rdram, quarn::load_u16(rdram, build_index)), 150, 180, 4);
        return;
    }
    wait_for_controller();

    while (get(finished_at) == 0) {
        // Every pass checks the pak first: it may have been changed or taken out meanwhile.
        last_ = -1;
        check_pak();
        if (get(screen_at) == go_on || get(screen_at) == go_on_too) call_game(rdram, ctx, func_800A0E50);
        if (!title_ || byte(rdram, pak_in_use) == 0) {
            set(finished_at, 1);
            break;
        }
        call_game(rdram, ctx, func_8003DF44);
        if (get(manager_at) != 0) {
            if (call_game(rdram, ctx, func_8009E984) != 1) set(manager_at, 0);
            set(screen_at, 0);
            first_ = true;
            continue;
        }
        list_saves();
    }

    if (get(leave_at) != 0) {
        call_game(rdram, ctx, func_8003DF44);
        set_byte(rdram, pak_in_use, 0);
        call_game(rdram, ctx, func_800974B8, 1);
    }
    if (title_ && get(screen_at) != go_on && get(screen_at) != go_on_too) call_game(rdram, ctx, func_800A0E50);
    if (get(screen_at) != 0) call_game(rdram, ctx, func_80090B88);
    call_game(rdram, ctx, func_80082E5C);
}

} // namespace

// a0 = 0 at the title, 1 from the load and save paths: runs the pak checks and screens, and at
// the title fills the save slots. The outcome is left in the pak-in-use byte, the slots and the
// last pak result halfword.
void func_800A1534_body(std::uint8_t* rdram, CpuContext* ctx) {
    PakScreen screen(rdram, ctx, arg(ctx, 0));
    screen.run();
}

// Prepares the message display; the first time, the screen's graphics are set up too.
void func_800A0E50_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (byte(rdram, display_ready) == 0) {
        call_game(rdram, ctx, func_800085F0, 1);
        call_game(rdram, ctx, func_80094D1C);
        call_game(rdram, ctx, func_80025C50, quarn::load_u32(rdram, frame_width) & 0xFFFFu,
                  quarn::load_u32(rdram, frame_height) & 0xFFFFu);
        call_game(rdram, ctx, func_800410D0);
        set_byte(rdram, display_ready, 1);
    }
    quarn::store_u16(rdram, build_index, 1);
    if (quarn::load_u32(rdram, memory_size) <= 0x400000u) {
        clear_frame_buffer(rdram, 0);
        call_game(rdram, ctx, func_800082B0, frame_buffer(rdram, 0));
        call_game(rdram, ctx, func_80025F20, frame_buffer(rdram, 1), frame_buffer(rdram, 0), 0x8001, 0);
        set_byte(rdram, title_shown, 1);
    } else {
        clear_frame_buffer(rdram, 1);
    }
}

// a0 = first-screen flag: the new-pak message; waits for A.
void func_800A1480_body(std::uint8_t* rdram, CpuContext* ctx) {
    boot::message_screen(rdram, ctx, arg(ctx, 0), {{46, 4}, {94, 20}});
    wait_for(rdram, ctx, {button_a});
}

// a0 = leave byte: START leaves (1), A goes on.
void func_800A1190_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t leave = arg(ctx, 0);
    if (wait_for(rdram, ctx, {button_start, button_a}) == button_start) set_byte(rdram, leave, 1);
}

// a0 = leave byte, a1 = repair-step byte: A goes on to step 2, START leaves, B stays.
void func_800A1268_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t leave = arg(ctx, 0), step = arg(ctx, 1);
    const std::uint32_t b = wait_for(rdram, ctx, {button_a, button_start, button_b});
    if (b == button_a) set_byte(rdram, step, 2);
    set_byte(rdram, leave, b == button_start ? 1 : 0);
}

// a0 = leave byte, a1 = repair-step byte: A goes on to step 3 (the repair), START leaves.
void func_800A1384_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t leave = arg(ctx, 0), step = arg(ctx, 1);
    const std::uint32_t b = wait_for(rdram, ctx, {button_a, button_start});
    if (b == button_a) set_byte(rdram, step, 3);
    set_byte(rdram, leave, b == button_start ? 1 : 0);
}

// a0 = leave byte, a1 = finished byte, a2 = screen byte, a3 = manager byte: B asks for the note
// manager, START leaves, A checks again.
void func_800A0F54_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t leave = arg(ctx, 0), finished = arg(ctx, 1), screen = arg(ctx, 2), manager = arg(ctx, 3);
    const std::uint32_t b = wait_for(rdram, ctx, {button_b, button_start, button_a});
    set_byte(rdram, leave, b == button_start ? 1 : 0);
    set_byte(rdram, finished, b == button_start ? 1 : 0);
    if (b == button_b) {
        set_byte(rdram, manager, 1);
        set_byte(rdram, screen, note_manager);
    }
}

// a0 = screen byte, a1 = manager byte: B asks for the note manager, START goes on without room.
void func_800A109C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t screen = arg(ctx, 0), manager = arg(ctx, 1);
    if (wait_for(rdram, ctx, {button_b, button_start}) == button_b) {
        set_byte(rdram, manager, 1);
    } else {
        set_byte(rdram, screen, go_on);
    }
}
