// The game's own note manager: the controller pak's notes listed full-screen in a 640 x 480
// frame buffer of its own, where the player deletes notes to make room for a save. It runs
// while the game is up: the buttons come from the input manager, every pak call takes the
// controller lock for that call alone, and each pass waits for a retrace tick, which the
// controller service forwards only while the tick byte is set.

#include "boot.h"
#include "note_list.h"

#include "kalvane/controller_pak.h"
#include "kalvane/message_queue.h"
#include "quarniled/globals.h"

using namespace quarniled;
using namespace quarniled::globals;
namespace notes = quarniled::boot::notes;

namespace {

constexpr std::uint32_t pak_record_size = 104;
constexpr std::uint32_t blink_colours = 0x800C947Cu;

constexpr std::uint32_t button_a = 0x8000, button_b = 0x4000, button_up = 0x0800, button_down = 0x0400;
constexpr std::uint32_t answer_true = 0x7FFE;

// Results of the manager.
constexpr std::uint32_t no_pak_access = 0, deletion_failed = 1, left = 3;

// The manager's frame.
constexpr std::uint32_t frame_size = 0xC0;
constexpr std::uint32_t pak_at = 0x18; // the copy of port 0's pak record, 104 bytes
constexpr std::uint32_t max_files_at = 0x80, used_files_at = 0x84, free_bytes_at = 0x88, slot_at = 0x8C,
                        text_at = 0x90; // 30 bytes

bool pressed(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t button) {
    return call_game(rdram, ctx, func_800A3878, 0, button) == answer_true;
}

class Manager {
public:
    Manager(std::uint8_t* rdram, CpuContext* ctx)
        : rdram_(rdram), ctx_(ctx), frame_(rdram, ctx, frame_size), base_(frame_.at(0)) {}
    std::uint32_t run();

private:
    std::uint32_t at(std::uint32_t offset) const { return base_ + offset; }
    std::uint32_t pak() const { return at(pak_at); }
    std::uint32_t leave(std::uint32_t code) {
        call_game(rdram_, ctx_, func_8009E8A8);
        return code;
    }
    void wait_tick() { call_game(rdram_, ctx_, func_800040F0, tick_queue, at(slot_at), kalvane::mesg_block); }
    notes::Keys keys();
    // Opens the screen; false when the note count or the free space cannot be read.
    bool open(std::uint32_t& free_pages);
    std::uint32_t remove(std::uint32_t note);

    std::uint8_t* rdram_;
    CpuContext* ctx_;
    StackFrame frame_;
    std::uint32_t base_; // the frame's lowest address: nested frames move sp, not the frame
};

notes::Keys Manager::keys() {
    std::uint8_t* rdram = rdram_;
    CpuContext* ctx = ctx_;
    const bool up_flag = call_game(rdram, ctx, func_800A360C, 0) == answer_true;
    const bool down_flag = call_game(rdram, ctx, func_800A36E8, 0) == answer_true;
    return {.a = pressed(rdram, ctx, button_a),
            .b = pressed(rdram, ctx, button_b),
            .up = pressed(rdram, ctx, button_up) || up_flag,
            .down = pressed(rdram, ctx, button_down) || down_flag};
}

bool Manager::open(std::uint32_t& free_pages) {
    std::uint8_t* rdram = rdram_;
    CpuContext* ctx = ctx_;
    quarn::store_u32(rdram, notes::glyph_table, call_game(rdram, ctx, func_80002EDC, notes::glyph_table_size));
    quarn::store_u32(rdram, notes::frame_buffer, call_game(rdram, ctx, func_80002EDC, notes::frame_buffer_size));
    call_game(rdram, ctx, func_800F7960, quarn::load_u32(rdram, notes::glyph_table));
    const std::uint32_t fb = quarn::load_u32(rdram, notes::frame_buffer);
    quarn::fill_rdram(rdram, fb, 0, notes::frame_buffer_size);

    call_game(rdram, ctx, func_8008FAF8);
    quarn::store_u8(rdram, ticks_on, 1);
    call_game(rdram, ctx, func_800080A0, quarn::load_u32(rdram, tv_type) == 1 ? 0x8001B130u : 0x8001B1D0u);
    call_game(rdram, ctx, func_800080F0, 2);
    call_game(rdram, ctx, func_800082B0, fb);
    call_game(rdram, ctx, func_800085F0, 0);

    std::uint32_t r;
    {
        boot::ControllerLock lock(rdram, ctx);
        r = call_game(rdram, ctx, kalvane::osPfsNumFiles_quarn, pak(), at(max_files_at), at(used_files_at));
    }
    if (r != 0) return false;
    for (std::uint32_t n = 0; n < notes::count; ++n) {
        boot::ControllerLock lock(rdram, ctx);
        quarn::store_u32(rdram, notes::states + 4 * n,
                         call_game(rdram, ctx, func_80009D40, pak(), n, notes::record(n)));
    }
    {
        boot::ControllerLock lock(rdram, ctx);
        r = call_game(rdram, ctx, func_8000A110, pak(), at(free_bytes_at));
    }
    if (r != 0) return false;
    free_pages = static_cast<std::uint32_t>(static_cast<std::int32_t>(quarn::load_u32(rdram, at(free_bytes_at))) >> 8);

    static constexpr notes::Screen layout{func_8009E7B0, 0x800CD0E4u, 0x18FF,      0x800CD0ECu,
                                          0x17C5,        49,          0x800CD0F4u, 0x800CD10Cu};
    notes::draw_screen(rdram, ctx, layout, at(text_at), free_pages & 0xFFFFu);
    return true;
}

// Deletes the note under the lock; v0 of the pak call, kept as the last deletion's result.
std::uint32_t Manager::remove(std::uint32_t note) {
    const std::uint32_t record = notes::record(note);
    std::uint32_t r;
    {
        boot::ControllerLock lock(rdram_, ctx_);
        StackFrame args(rdram_, ctx_, 0x18);
        args.set_stack_arg(4, record + notes::record_extension);
        r = call_game(rdram_, ctx_, func_80009470, pak(), quarn::load_u16(rdram_, record + notes::record_company),
                      quarn::load_u32(rdram_, record + notes::record_game), record + notes::record_name);
    }
    quarn::store_u16(rdram_, pak_result, static_cast<std::uint16_t>(r));
    return r;
}

std::uint32_t Manager::run() {
    std::uint8_t* rdram = rdram_;
    CpuContext* ctx = ctx_;
    if (call_game(rdram, ctx, func_8009F5FC, 0) == 0) return no_pak_access;
    call_game(rdram, ctx, func_80082E5C);
    call_game(rdram, ctx, func_8009F744, pak());
    std::uint32_t free_pages = 0;
    if (!open(free_pages)) return leave(no_pak_access);

    notes::Browser list(rdram, ctx, func_8009E4B0, blink_colours);
    list.draw_rows(notes::white);
    wait_tick();
    bool cleared = false; // the screen was cleared after a failed deletion
    for (;;) {
        if (cleared) return leave(deletion_failed);
        switch (list.choose(keys())) {
        case notes::Browser::Choice::leave: return leave(left);
        case notes::Browser::Choice::remove:
            if (remove(list.cursor()) != 0) {
                quarn::fill_rdram(rdram, quarn::load_u32(rdram, notes::frame_buffer), 0, notes::frame_buffer_size);
                cleared = true;
                break;
            }
            free_pages = (free_pages + list.removed()) & 0xFF;
            call_game(rdram, ctx, func_8009E7B0, free_pages);
            break;
        case notes::Browser::Choice::none: break;
        }
        if (!cleared) list.show(quarn::load_u32(rdram, at(used_files_at)) != 0);
        wait_tick();
        call_game(rdram, ctx, func_80082E5C);
    }
}

} // namespace

// The note manager of port 0's pak. v0 = 0 when the controller does not answer or the pak's
// note count or free space cannot be read, 1 after a failed deletion, 3 when left from the
// exit row.
void func_8009E984_body(std::uint8_t* rdram, CpuContext* ctx) {
    std::uint32_t code;
    {
        Manager manager(rdram, ctx);
        code = manager.run();
    }
    set_result(ctx, code);
}

// a0 = row kind (0 the size column, 1 and 2 the prompt's choices), a1 = row (0-15 a note, 16
// the exit row), a2 = colour, a3 = the kind's colour, sp+16 = shadow colour (low halfword).
void func_8009E4B0_body(std::uint8_t* rdram, CpuContext* ctx) {
    static constexpr notes::RowTexts texts{0x800C9460u, 0x800C946Cu, 0x800C9474u, 0x800CD0DCu};
    notes::draw_row(rdram, ctx, texts, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), arg(ctx, 3),
                    stack_arg(rdram, ctx, 4) & 0xFFFFu);
}

// a0 = free pages (halfword): the counter redrawn.
void func_8009E7B0_body(std::uint8_t* rdram, CpuContext* ctx) {
    notes::draw_page_count(rdram, ctx, arg(ctx, 0) & 0xFFFFu);
}

// Leaves the manager: the game's frame buffers cleared, its video mode back, the screen's
// memory released and the retrace ticks no longer forwarded.
void func_8009E8A8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t base = quarn::load_u32(rdram, frame_base);
    const std::uint32_t bytes = 2 * quarn::load_u32(rdram, frame_pixels);
    quarn::fill_rdram(rdram, base, 0, bytes);
    quarn::fill_rdram(rdram, base + bytes, 0, bytes);
    call_game(rdram, ctx, func_800082B0, base + bytes * quarn::load_u16(rdram, build_index));
    call_game(rdram, ctx, func_800085F0, 1);
    call_game(rdram, ctx, quarn::load_u32(rdram, tv_type) == 1 ? func_800962EC : func_800965BC);
    call_game(rdram, ctx, func_80002DA4, quarn::load_u32(rdram, notes::glyph_table));
    call_game(rdram, ctx, func_80002DA4, quarn::load_u32(rdram, notes::frame_buffer));
    quarn::store_u8(rdram, ticks_on, 0);
}

// a0 = destination: the 104-byte pak record of port 0, copied under the controller lock.
void func_8009F744_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t destination = arg(ctx, 0);
    boot::ControllerLock lock(rdram, ctx);
    quarn::copy_within_rdram(rdram, destination, pak_records, pak_record_size);
}
