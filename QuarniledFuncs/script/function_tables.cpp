// Readers of the interpreter's dispatch tables in the game's data. Each takes an index and returns
// one word of one entry; none checks the index, so an index past a table reads the next one.

#include "interpreter.h"

using namespace quarniled::script;
using quarn::load_u16;
using quarn::load_u32;
using quarn::load_u8;

namespace {

constexpr std::uint32_t latent_table = 0x800C7300u;        // 16 bytes: start, poll, signature
constexpr std::uint32_t condition_table = 0x800C7340u;     // 8 bytes: function, consume byte
constexpr std::uint32_t value_table = 0x800C7590u;         // 8 bytes
constexpr std::uint32_t first_word_table = 0x800C7B00u;    // 4 bytes
constexpr std::uint32_t second_word_table = 0x800C7B50u;   // 4 bytes
constexpr std::uint32_t action_table = 0x800C7BC0u;        // 8 bytes
constexpr std::uint32_t variable_type_table = 0x800C8610u; // 12 bytes: three functions
constexpr std::uint32_t type_halfwords = 0x800C8730u;
constexpr std::uint32_t type_words = 0x800C8738u;

void read_word(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t table, std::uint32_t entry_size,
               std::uint32_t field) {
    set_result(ctx, load_u32(rdram, table + entry_size * arg(ctx, 0) + field));
}
void read_consume(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t table) {
    set_result(ctx, load_u8(rdram, table + 8 * arg(ctx, 0) + 4));
}

} // namespace

void func_8004C8D4_body(std::uint8_t* rdram, CpuContext* ctx) { read_word(rdram, ctx, latent_table, 16, 0); }
void func_8004C8E8_body(std::uint8_t* rdram, CpuContext* ctx) { read_word(rdram, ctx, latent_table, 16, 4); }
// v0 = the address of the operand signature of latent entry a0.
void func_8004C8C0_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, latent_table + 8 + 16 * arg(ctx, 0)); }

void func_8004C914_body(std::uint8_t* rdram, CpuContext* ctx) { read_word(rdram, ctx, condition_table, 8, 0); }
void func_8004C900_body(std::uint8_t* rdram, CpuContext* ctx) { read_consume(rdram, ctx, condition_table); }
void func_8004C944_body(std::uint8_t* rdram, CpuContext* ctx) { read_word(rdram, ctx, value_table, 8, 0); }
void func_8004C930_body(std::uint8_t* rdram, CpuContext* ctx) { read_consume(rdram, ctx, value_table); }
void func_8004C960_body(std::uint8_t* rdram, CpuContext* ctx) { read_word(rdram, ctx, first_word_table, 4, 0); }
void func_8004C980_body(std::uint8_t* rdram, CpuContext* ctx) { read_word(rdram, ctx, second_word_table, 4, 0); }
void func_8004C9B4_body(std::uint8_t* rdram, CpuContext* ctx) { read_word(rdram, ctx, action_table, 8, 0); }
void func_8004C9A0_body(std::uint8_t* rdram, CpuContext* ctx) { read_consume(rdram, ctx, action_table); }

void func_8004CA08_body(std::uint8_t* rdram, CpuContext* ctx) { read_word(rdram, ctx, variable_type_table, 12, 0); }
void func_8004C9D0_body(std::uint8_t* rdram, CpuContext* ctx) { read_word(rdram, ctx, variable_type_table, 12, 4); }
void func_8004C9EC_body(std::uint8_t* rdram, CpuContext* ctx) { read_word(rdram, ctx, variable_type_table, 12, 8); }
// The type halfword and type word readers count the low byte of their index only.
void func_8004CA2C_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, load_u16(rdram, type_halfwords + 2 * (arg(ctx, 0) & 0xFF)));
}
void func_8004CA4C_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, load_u32(rdram, type_words + 4 * (arg(ctx, 0) & 0xFF)));
}
// The default variable type, and the type whose word seeds new descriptors.
void func_8004CA24_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 0); }
void func_8004CA44_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 2); }
