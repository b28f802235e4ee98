// Actions that edit text: join two strings into a third, replace one character of a string and
// show it in a text object, and set or restore the name of a save slot. Every copy is bounded by
// its destination: joined texts by the destination's capacity, slot names by their ten bytes.

#include "query_calls.h"

#include <string>

#include "quarniled/globals.h"

using namespace quarniled::script;
using namespace quarniled::script::calls;
using namespace quarniled::script::queries;
using quarn::load_u16;
using quarn::load_u8;
using quarn::store_u8;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t backup_names = 0x800C87A2u, name_size = 10, name_length = 9;
constexpr std::uint32_t format_below_100 = 0x800CBD88u, format_below_1000 = 0x800CBD94u, format_full = 0x800CBDA0u,
                        fallback_text = 0x800CBDACu;
constexpr std::uint32_t join_buffer = 256;
constexpr std::int32_t first_slot = 1, last_slot = 3;

// A string read from RDRAM, at most `limit` characters; `terminated` tells whether it ended before.
std::string read_string(const std::uint8_t* rdram, std::uint32_t s, std::uint32_t limit, bool* terminated = nullptr) {
    std::string r;
    while (r.size() < limit && committed(s + static_cast<std::uint32_t>(r.size()))) {
        const char ch = static_cast<char>(load_u8(rdram, s + static_cast<std::uint32_t>(r.size())));
        if (ch == '\0') {
            if (terminated) *terminated = true;
            return r;
        }
        r += ch;
    }
    if (terminated) *terminated = false;
    return r;
}

void write_bytes(std::uint8_t* rdram, std::uint32_t to, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) store_u8(rdram, to + static_cast<std::uint32_t>(i), text[i]);
}

// Where the text proper starts: after the last ':' of a path prefix of '/'-led segments, or 0.
// The string's length when a segment has no ':' (no text follows the prefix).
std::size_t text_start(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == '/') {
        const std::size_t colon = s.find(':', i);
        if (colon == std::string::npos) return s.size();
        i = colon + 1;
    }
    return i;
}

std::string string_operand(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t v, std::uint32_t& address) {
    address = call_game(rdram, ctx, func_800470A0, v);
    return address != 0 ? read_string(rdram, address, join_buffer) : std::string();
}

bool valid_slot(std::int32_t n) { return n >= first_slot && n <= last_slot; }
std::uint32_t current_name(std::int32_t n) { return save_slot_names + name_size * static_cast<std::uint32_t>(n); }
std::uint32_t backup_name(std::int32_t n) { return backup_names + name_size * static_cast<std::uint32_t>(n); }

void copy_name(std::uint8_t* rdram, std::uint32_t to, std::uint32_t from) {
    for (std::uint32_t i = 0; i < name_length; ++i) store_u8(rdram, to + i, load_u8(rdram, from + i));
    store_u8(rdram, to + name_length, 0);
}

// The slot name: at most three characters of `t` and the progress, through the console's
// formatted print into a buffer of the routine's own, then cut to nine characters.
void format_name(std::uint8_t* rdram, CpuContext* ctx, std::int32_t n, const std::string& t, std::int32_t p) {
    constexpr std::uint32_t frame_size = 0x160;
    StackFrame frame(rdram, ctx, frame_size);
    const std::uint32_t text = frame.at(0x20), buffer = frame.at(0x30);
    write_bytes(rdram, text, t.substr(0, 3));
    store_u8(rdram, text + static_cast<std::uint32_t>(std::min<std::size_t>(t.size(), 3)), 0);
    const std::uint32_t format = p < 100 ? format_below_100 : (p < 1000 ? format_below_1000 : format_full);
    // A format that could print past the buffer is not used: the name keeps only its terminator.
    bool terminated = false;
    read_string(rdram, format, 64, &terminated);
    store_u8(rdram, buffer, 0);
    if (terminated) {
        if (p < 1000) {
            const double tenths = static_cast<double>(static_cast<float>(p) / 10.0f);
            const std::uint64_t bits = std::bit_cast<std::uint64_t>(tenths);
            frame.set_stack_arg(4, static_cast<std::uint32_t>(bits >> 32));
            frame.set_stack_arg(5, static_cast<std::uint32_t>(bits));
        }
        call_game(rdram, ctx, func_8000C0C0, buffer, format, text);
    }
    const std::string printed = read_string(rdram, buffer, name_length);
    const std::uint32_t name = current_name(n);
    for (std::uint32_t i = 0; i < name_length; ++i)
        store_u8(rdram, name + i, i < printed.size() ? static_cast<std::uint8_t>(printed[i]) : 0);
}

} // namespace

// 265, operands a, b, d: d = a followed by b, or the fallback text when that does not fit.
void func_8005E578_body(std::uint8_t* rdram, CpuContext* ctx) {
    LocalCall c(rdram, ctx);
    std::uint32_t a_at = 0, b_at = 0, d = 0;
    const std::string a = string_operand(rdram, ctx, c.operand(0), a_at);
    const std::string b = string_operand(rdram, ctx, c.operand(1), b_at);
    const std::string old = string_operand(rdram, ctx, c.operand(2), d);
    if (c.n != 265 || d == 0) return c.finish();
    const std::uint32_t cap = load_u8(rdram, d + static_cast<std::uint32_t>(old.size()) + 1);
    std::string joined = a + b;
    if (joined.size() >= join_buffer || joined.size() >= cap) {
        const std::uint16_t two = load_u16(rdram, fallback_text);
        joined = std::string{static_cast<char>(two >> 8), static_cast<char>(two & 0xFF)};
        joined.resize(std::char_traits<char>::length(joined.c_str()));
        if (load_u8(rdram, fallback_text + 2) != 0) joined += static_cast<char>(load_u8(rdram, fallback_text + 2));
        // Even the fallback is cut to what the destination holds.
        if (cap == 0) return c.finish();
        if (joined.size() >= cap) joined.resize(cap - 1);
    }
    write_bytes(rdram, d, joined);
    store_u8(rdram, d + static_cast<std::uint32_t>(joined.size()), 0);
    store_u8(rdram, d + static_cast<std::uint32_t>(joined.size()) + 1, static_cast<std::uint8_t>(cap));
    c.finish();
}

// 264, operands h, s, n, c: character n of s's text becomes c, and text slot n of h's text object
// shows it.
void func_8005E6A4_body(std::uint8_t* rdram, CpuContext* ctx) {
    LocalCall c(rdram, ctx);
    const std::uint32_t h = c.word_operand(0);
    std::uint32_t s = 0;
    const std::string text = string_operand(rdram, ctx, c.operand(1), s);
    const std::uint32_t n = c.word_operand(2) & 0xFF, ch = c.word_operand(3) & 0xFF;
    if (c.n != 264 || s == 0) return c.finish();
    const std::size_t len = text.size(), off = text_start(text);
    // An empty text (or one with nothing after its prefix) has no character to replace.
    if (len > off) {
        const std::size_t pos = off + n;
        store_u8(rdram, s + static_cast<std::uint32_t>(pos >= len ? len - 1 : pos), static_cast<std::uint8_t>(ch));
    }
    const std::uint32_t node = c.object_node(h);
    if (node != 0) call_game(rdram, ctx, func_8002CF98, node, n, ch);
    c.finish();
}

// 266, operands n, s, p: the backup of slot name n takes the current one, which becomes the first
// three characters of s's text and the progress p (tenths of a percent, 0 to 1000).
void func_8005E198_body(std::uint8_t* rdram, CpuContext* ctx) {
    LocalCall c(rdram, ctx);
    const auto n = static_cast<std::int32_t>(c.word_operand(0));
    std::uint32_t s = 0;
    const std::string text = string_operand(rdram, ctx, c.operand(1), s);
    std::int32_t p = static_cast<std::int32_t>(c.word_operand(2));
    p = p < 0 ? 0 : (p > 1000 ? 1000 : p);
    // Only the slots the two tables hold are changed.
    if (!valid_slot(n)) return c.finish();
    if (s == 0) {
        store_u8(rdram, current_name(n) + name_length, 0);
        return c.finish();
    }
    if (c.n != 266) return c.finish();
    const std::size_t start = text_start(text);
    // The name is cut after three characters; a shorter text is taken as it is.
    if (text.size() >= start + 3) store_u8(rdram, s + static_cast<std::uint32_t>(start) + 3, 0);
    copy_name(rdram, backup_name(n), current_name(n));
    format_name(rdram, ctx, n, text.substr(start, 3), p);
    store_u8(rdram, current_name(n) + name_length, 0);
    c.finish();
}

// 267, operand n: slot name n takes its backup back.
void func_8005E3BC_body(std::uint8_t* rdram, CpuContext* ctx) {
    LocalCall c(rdram, ctx);
    const auto n = static_cast<std::int32_t>(c.word_operand(0));
    if (c.n == 267 && valid_slot(n)) copy_name(rdram, current_name(n), backup_name(n));
    c.finish();
}
