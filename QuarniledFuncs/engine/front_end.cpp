// The front end through which the whole game takes zeroed blocks from the engine module's two
// heaps: heap 0 lives for the game, heap 1 for a level. A selector byte names the heap in use.

#include "memory.h"
#include "quarniled/globals.h"

using namespace quarniled;
using namespace quarniled::engine;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t threshold = 48;
constexpr std::uint32_t code_bad_selector = 5, code_zero_size = 6, code_no_memory = 7, code_null_free = 70;
constexpr std::uint32_t level_heap = 1;

std::uint32_t module(const std::uint8_t* rdram) { return quarn::load_u8(rdram, engine_module); }

void report_fatal(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t code) {
    clear_report(rdram, ctx);
    report(rdram, ctx, threshold, module(rdram), code);
}

} // namespace

// a0 = size: v0 = a zeroed block of the selected heap. A size of 0, a bad selector and a failed
// allocation stop the game (codes 6, 5, 7).
void func_8002F578_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t size = arg(ctx, 0);
    if (size == 0) report_fatal(rdram, ctx, code_zero_size);
    const std::uint32_t heap = quarn::load_u8(rdram, engine_heap_selector);
    if (heap >= 2) report_fatal(rdram, ctx, code_bad_selector);
    select_heap(rdram, ctx, module(rdram), heap, 0);
    const std::uint32_t block = allocate(rdram, ctx, size, 0);
    if (block == 0) report_fatal(rdram, ctx, code_no_memory);
    call_game(rdram, ctx, func_80016220, block, 0, size);
    set_result(ctx, block);
}

// a0 = pointer: frees it in the selected heap; a null pointer is reported (code 70), the report
// dropped again, and nothing freed.
void func_8002F6A4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t pointer = arg(ctx, 0);
    if (pointer == 0) {
        report(rdram, ctx, threshold, module(rdram), code_null_free, 0, 0);
        clear_report(rdram, ctx);
        return;
    }
    select_heap(rdram, ctx, module(rdram), quarn::load_u8(rdram, engine_heap_selector), 0);
    free(rdram, ctx, pointer, 0);
}

void func_8002F554_body(std::uint8_t* rdram, CpuContext*) { quarn::store_u8(rdram, engine_heap_selector, 0); }
void func_8002F560_body(std::uint8_t* rdram, CpuContext*) { quarn::store_u8(rdram, engine_heap_selector, 1); }
void func_8002F570_body(std::uint8_t*, CpuContext*) {}
void func_8002F7F8_body(std::uint8_t* rdram, CpuContext* ctx) { func_800A5108(rdram, ctx); }

// Leaving a level: the engine module's level heap is reset and released, then every other
// module's level memory; the front end goes back to heap 0.
void func_8002F728_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t table = heap_table(rdram, module(rdram));
    call_game(rdram, ctx, func_800A404C, level_heap, module(rdram), table);
    call_game(rdram, ctx, func_800A413C, level_heap, module(rdram), table);
    call_game(rdram, ctx, func_8008ACD8, 1);
    call_game(rdram, ctx, func_8008ACD8, 3);
    func_80043560(rdram, ctx);
    func_80043594(rdram, ctx);
    func_8008803C(rdram, ctx);
    func_800892B4(rdram, ctx);
    call_game(rdram, ctx, func_8008AC54, 0);
    func_800435C8(rdram, ctx);
    func_8002F554(rdram, ctx);
}
