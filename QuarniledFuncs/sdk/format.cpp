// sprintf of the console's C library: the conversions of the standard library, with the
// arguments read by the calling convention of a variadic call (a2 and a3, then the caller's
// stack from sp+16; doubles and 64-bit values in an even-numbered pair of argument slots).

#include "game_functions.h"

#include "quarn/cpu_context.h"
#include "quarniled/calls.h"
#include "quarn/rdram.h"

#include <bit>
#include <cstdio>
#include <string>

namespace {

// Hands out the values of a variadic call in order. One slot cursor runs over registers and stack
// alike, so the conversions must ask for their values in the order the format names them.
class VariadicArguments {
public:
    VariadicArguments(const std::uint8_t* rdram, const CpuContext* ctx, int first)
        : rdram_(rdram), ctx_(ctx), next_(first) {}

    std::uint32_t word() { return slot(next_++); }
    // Rounds the cursor up to an even slot first: after one word from slot 2 it stands at 3, so
    // the value comes from slots 4 and 5 and slot 3 is never read. The lower slot holds the high
    // half.
    std::uint64_t doubleword() {
        next_ += next_ & 1;
        const std::uint64_t high = slot(next_++);
        return (high << 32) | slot(next_++);
    }

private:
    std::uint32_t slot(int n) const {
        if (n < 4) return quarniled::arg(ctx_, n);
        return quarniled::stack_arg(rdram_, ctx_, n);
    }
    const std::uint8_t* rdram_;
    const CpuContext* ctx_;
    int next_;
};

// `spec` must name a conversion that matches `T`, because the value goes through a host variadic
// call that cannot check it.
template <typename T>
void append(std::string& out, const std::string& spec, T value) {
    // The first pass only measures. Zero (an empty text) and a negative result (an error) both add
    // nothing.
    const int n = std::snprintf(nullptr, 0, spec.c_str(), value);
    if (n <= 0) return;
    // One byte more than the text, for the terminator snprintf writes; the resize below cuts it
    // off again.
    std::string piece(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(piece.data(), piece.size(), spec.c_str(), value);
    piece.resize(static_cast<std::size_t>(n));
    out += piece;
}

bool is_flag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

} // namespace

// sprintf: a0 = buffer, a1 = format, a2, a3 and the caller's stack = the values; v0 = the
// length of the terminated text.
void func_8000C0C0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t buffer = quarn::gpr_u32(ctx, reg::a0);
    const std::string format = quarn::read_string(rdram, quarn::gpr_u32(ctx, reg::a1), 0x10000);
    // Slots 0 and 1 hold the buffer and the format, so the values start at slot 2.
    VariadicArguments args(rdram, ctx, 2);
    // Collected on the host and stored only at the end, so a buffer that overlaps an argument text
    // does not spoil it while it is read.
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        std::string spec = "%";
        std::size_t j = i + 1;
        while (j < format.size() && is_flag(format[j])) spec += format[j++];
        for (int part = 0; part < 2; ++part) { // width, then precision
            if (part == 1) {
                if (j >= format.size() || format[j] != '.') break;
                spec += format[j++];
            }
            if (j < format.size() && format[j] == '*') {
                // A `*` is replaced by its number: width 4 turns "%*d" into "%4d". A negative
                // width becomes the '-' flag followed by its size.
                spec += std::to_string(static_cast<std::int32_t>(args.word()));
                ++j;
            }
            while (j < format.size() && is_digit(format[j])) spec += format[j++];
        }
        // Length letters are counted but not copied; the cases below add the host's own. Only two
        // longs select a 64-bit value, so "%ld" still takes one word.
        int longs = 0;
        while (j < format.size() && (format[j] == 'l' || format[j] == 'h' || format[j] == 'L')) {
            if (format[j] == 'l' || format[j] == 'L') ++longs;
            ++j;
        }
        // A format that ends inside a conversion drops the unfinished piece and keeps the text
        // before it.
        if (j >= format.size()) break;
        const char conversion = format[j];
        // Leaves `i` on the conversion letter; the loop's increment then steps past it.
        i = j;
        switch (conversion) {
        case 'd':
        case 'i':
            if (longs >= 2) {
                append(out, spec + "lld", static_cast<long long>(args.doubleword()));
            } else {
                append(out, spec + "d", static_cast<std::int32_t>(args.word()));
            }
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            if (longs >= 2) {
                append(out, spec + "ll" + conversion, static_cast<unsigned long long>(args.doubleword()));
            } else {
                append(out, spec + conversion, args.word());
            }
            break;
        case 'c': append(out, spec + "c", static_cast<int>(args.word() & 0xFF)); break;
        case 'p': append(out, spec + "x", args.word()); break;
        case 's': {
            const std::uint32_t text = args.word();
            // The temporary string lives until the whole call ends, so its pointer stays valid
            // inside `append`.
            append(out, spec + "s", text == 0 ? "(null)" : quarn::read_string(rdram, text, 0x10000).c_str());
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G': append(out, spec + conversion, std::bit_cast<double>(args.doubleword())); break;
        case '%': out += '%'; break;
        case 'n': args.word(); break; // nothing is stored through a game pointer
        // An unknown letter is echoed with its flags, width and precision, and takes no value of
        // its own.
        default: out += spec + conversion; break;
        }
    }
    quarn::write_string(rdram, buffer, out);
    quarn::set_gpr_u32(ctx, reg::v0, static_cast<std::uint32_t>(out.size()));
}
