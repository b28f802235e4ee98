/*
 * Reads what a mod passed in a call and writes back the result. Plain values come from registers
 * or stack words through arg_u32; when a value is a guest address, the readers here put it through
 * check_guest_range and then copy the data into host memory. A failed check ends in mod_fatal,
 * which does not return, so callers need no error path.
 */
#include "guest_args.h"

#include "quarnui/ui_state.h"

#include "kalvane/error_handling.h"
#include "quarn/rdram.h"

#include <bit>
#include <cinttypes>
#include <cstdio>

namespace quarnui::api {

namespace {
constexpr const char* kSource = "quarnui\\src\\api\\guest_args";

[[noreturn]] void range_fatal(const char* what, uint32_t address, uint64_t length) {
    char text[160];
    std::snprintf(text, sizeof text, "Fatal error in mod - %s at 0x%08X (%" PRIu64 " bytes) is outside RDRAM", what,
                  address, length);
    mod_fatal(kSource, __LINE__, "check_guest_range", text);
}
} // namespace

void mod_fatal(const char* source, int line, const char* function, const std::string& message) {
    message_box(message);
    kalvane::error_exit(source, line, function, 1);
}

void check_guest_range(uint32_t address, uint64_t length, const char* what) {
    // The length is compared with the room left after the offset, because offset + length could
    // wrap for a huge length. An offset equal to the committed size passes only with length 0.
    const uint64_t offset = uint64_t(address) - quarn::rdram_base_address;
    // Addresses below the base wrap to huge offsets and fail here too.
    if (address < quarn::rdram_base_address || offset > quarn::rdram_committed_size ||
        length > quarn::rdram_committed_size - offset)
        range_fatal(what, address, length);
}

uint32_t arg_u32(uint8_t* rdram, CpuContext* ctx, int n) {
    if (n < 4) return quarn::gpr_u32(ctx, reg::a0 + n);
    // For n = 6 this gives sp + 16 + 4 * 2 = sp + 24.
    const uint32_t address = quarn::gpr_u32(ctx, reg::sp) + 16 + 4 * uint32_t(n - 4);
    check_guest_range(address, 4, "a stack argument");
    return quarn::load_u32(rdram, address);
}

float arg_f32(uint8_t* rdram, CpuContext* ctx, int n) { return std::bit_cast<float>(arg_u32(rdram, ctx, n)); }

std::string read_guest_string(const uint8_t* rdram, uint32_t address) {
    check_guest_range(address, 1, "a string");
    const uint64_t room = quarn::rdram_committed_size - (uint64_t(address) - quarn::rdram_base_address);
    // The terminator must lie within this limit, so the longest text is kMaxGuestString - 1 bytes,
    // or less near the end of RDRAM.
    const uint64_t limit = room < kMaxGuestString ? room : kMaxGuestString;
    std::string text;
    for (uint64_t i = 0; i < limit; ++i) {
        const char c = char(quarn::load_u8(rdram, address + i));
        if (c == '\0') return text;
        text.push_back(c);
    }
    char message[128];
    std::snprintf(message, sizeof message, "Fatal error in mod - the string at 0x%08X has no end", address);
    mod_fatal(kSource, __LINE__, "read_guest_string", message);
}

std::vector<uint32_t> read_guest_words(const uint8_t* rdram, uint32_t address, uint32_t count) {
    // Widened before multiplying: a count of 0x40000000 would become 0 bytes in 32 bits and pass.
    // The check also comes before the allocation.
    check_guest_range(address, uint64_t(count) * 4, "a string array");
    std::vector<uint32_t> words(count);
    for (uint32_t i = 0; i < count; ++i) words[i] = quarn::load_u32(rdram, address + 4ull * i);
    return words;
}

void read_guest_bytes(const uint8_t* rdram, uint32_t address, uint64_t length, std::vector<char>& out) {
    // With length 0 any address is accepted and out is left empty.
    if (length != 0) check_guest_range(address, length, "the image bytes");
    out.resize(length);
    for (uint64_t i = 0; i < length; ++i) out[i] = char(quarn::load_u8(rdram, address + i));
}

void set_result_u32(CpuContext* ctx, uint32_t value) { quarn::set_gpr_u32(ctx, reg::v0, value); }

void set_result_f32(CpuContext* ctx, float value) { *quarn::fpr_word(ctx, 0) = std::bit_cast<uint32_t>(value); }

} // namespace quarnui::api
