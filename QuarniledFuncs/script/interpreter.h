#pragma once
// What the script interpreter shares: the layouts of nodes, values and runners, the interpreter's
// globals, and the calls into its memory module and error report.

#include "../utilities/engine.h"

#include "quarniled/calls.h"

#include <cstdint>

namespace quarniled::script {

using engine::arg;
using engine::result;
using engine::set_arg;
using engine::set_result;
using engine::StackFrame;
using quarniled::call_game;

// ScriptNode: 8 bytes.
namespace node {
inline constexpr std::uint32_t size = 8;
inline constexpr std::uint32_t parameter = 0x00, skip_count = 0x04, depth = 0x06, type = 0x07;
inline constexpr std::uint8_t end_type = 8, vector_type = 15, string_type = 20;
} // namespace node

// ScriptValue: 16 bytes, the type code last.
namespace value {
inline constexpr std::uint32_t size = 16;
inline constexpr std::uint32_t word = 0x00, type = 0x0C;
inline constexpr std::uint32_t statement = 20;
} // namespace value

// Statement flags.
inline constexpr std::uint32_t flag_stop = 0x01, flag_break = 0x02, flag_release = 0x04, flag_restart = 0x08,
                               flag_next = 0x10, nothing_pending = 0x20;

// BehaviourRunner, BehaviourRecord and ScriptWorkBlock fields.
namespace runner {
inline constexpr std::uint32_t size = 24;
inline constexpr std::uint32_t descriptor_word = 0x00, current_node = 0x04, behaviour = 0x08, previous = 0x0C,
                               work_block = 0x10, initial = 0x14;
} // namespace runner
namespace behaviour {
inline constexpr std::uint32_t entries = 0x00, main_script = 0x04, entry_count = 0x08;
} // namespace behaviour
namespace work {
inline constexpr std::uint32_t size = 80;
inline constexpr std::uint32_t saved_pass_once = 0x4E, saved_pending = 0x4F;
} // namespace work

// Interpreter globals.
inline constexpr std::uint32_t module_byte = 0x800C7230u;
inline constexpr std::uint32_t in_main_sequence = 0x800C7231u;
inline constexpr std::uint32_t call_depth = 0x800C7232u;
inline constexpr std::uint32_t call_node = 0x800C7234u;
inline constexpr std::uint32_t handler_table = 0x800C7238u;
inline constexpr std::uint32_t action_status = 0x800C72DCu;
inline constexpr std::uint32_t target_override = 0x800C8770u;
inline constexpr std::uint32_t current_level = 0x800E1364u;
inline constexpr std::uint32_t pending_flags = 0x800E5D18u;
inline constexpr std::uint32_t current_runner = 0x800E73B4u;
inline constexpr std::uint32_t pass_once = 0x800EA40Cu;
inline constexpr std::uint32_t latent_flag = 0x800F46E4u;

enum ScriptError : std::uint32_t {
    allocation_failed = 12,
    latent_without_block = 24,
};

// A fatal report of the interpreter and text modules: key 0, the trailing words -1, 255, 255 and
// `extra`. Codes below the threshold do not come back.
[[noreturn]] inline void report_fatal(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t threshold,
                                      std::uint32_t module, std::uint32_t code, std::uint32_t extra) {
    {
        StackFrame frame(rdram, ctx, 0x20);
        set_arg(ctx, 0, threshold);
        set_arg(ctx, 1, module);
        set_arg(ctx, 2, 0);
        set_arg(ctx, 3, code & 0xFFFF);
        frame.set_stack_arg(4, 0xFFFFFFFFu);
        frame.set_stack_arg(5, 0xFF);
        frame.set_stack_arg(6, 0xFF);
        frame.set_stack_arg(7, extra);
        func_80082C8C(rdram, ctx);
    }
    report_came_back(module, code & 0xFFFF);
}

inline void script_error(std::uint8_t* rdram, CpuContext* ctx, ScriptError code, std::uint32_t extra = 0) {
    call_game(rdram, ctx, func_80045920, code, extra);
}

// A block from the interpreter's memory module, followed by the check that turns a recorded
// allocation failure into script error 12. 0 when the allocation-stop byte refused it.
inline std::uint32_t allocate(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t size) {
    const std::uint32_t block = call_game(rdram, ctx, func_800435E4, size);
    call_game(rdram, ctx, func_80045964);
    return block;
}

inline std::uint8_t node_type(const std::uint8_t* rdram, std::uint32_t n) {
    return quarn::load_u8(rdram, n + node::type);
}
inline std::uint8_t node_depth(const std::uint8_t* rdram, std::uint32_t n) {
    return quarn::load_u8(rdram, n + node::depth);
}

// Writes a statement result: the flags (low byte) and type 20.
inline void store_statement(std::uint8_t* rdram, std::uint32_t v, std::uint32_t flags) {
    quarn::store_u32(rdram, v + value::word, flags & 0xFF);
    quarn::store_u32(rdram, v + value::type, value::statement);
}

} // namespace quarniled::script
