// Reading the arguments of a mod's call: registers a0-a3, the guest stack words from sp + 16,
// and guest strings, colours and arrays, each address checked against the committed RDRAM.
#pragma once

#include "quarn/cpu_context.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quarnui {
class Element;
struct ContextId;
} // namespace quarnui

namespace quarnui::api {

inline constexpr uint32_t kNoneId = 0xFFFFFFFFu;
inline constexpr uint32_t kRootId = 0xFFFFFFFEu;
// The longest guest string a mod may pass.
inline constexpr uint64_t kMaxGuestString = 1u << 20;

// The message in the error box, then the runtime's error exit with status 1, reporting the
// source file, line and function.
[[noreturn]] void mod_fatal(const char* source, int line, const char* function, const std::string& message);

// Argument n (0-based): registers a0-a3 for 0-3, then the stack words at sp + 16, sp + 20, ...
uint32_t arg_u32(uint8_t* rdram, CpuContext* ctx, int n);
float arg_f32(uint8_t* rdram, CpuContext* ctx, int n);

// Stops the program unless [address, address + length) lies in the committed RDRAM.
void check_guest_range(uint32_t address, uint64_t length, const char* what);
// A NUL-terminated string at a guest address, read with the byte order rule.
std::string read_guest_string(const uint8_t* rdram, uint32_t address);
// The guest addresses of a string array's `count` entries.
std::vector<uint32_t> read_guest_words(const uint8_t* rdram, uint32_t address, uint32_t count);
// `length` bytes in the guest's byte order into `out`.
void read_guest_bytes(const uint8_t* rdram, uint32_t address, uint64_t length, std::vector<char>& out);

// The parent of a create export: none, the root of `context`, or an element of the open
// context; a style resource or a text element (a label) is refused.
Element* resolve_parent(ContextId context, uint32_t parent);

void set_result_u32(CpuContext* ctx, uint32_t value);
void set_result_f32(CpuContext* ctx, float value);

} // namespace quarnui::api
