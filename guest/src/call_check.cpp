#include "quarn/call_check.h"
#include "quarn/rdram.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

namespace quarn::call_check {

namespace {

struct Frame {
    std::uint32_t low;
    std::uint32_t size;
    std::uint32_t owner; // the game function that opened it, or 0
    std::vector<bool> written;
};

// One entry a live call: the function, a number telling this call from earlier ones, and the
// callee of its latest call that has returned (0 before any).
struct Activation {
    std::uint32_t address;
    std::uint16_t number;
    std::uint32_t last_callee = 0;
};
thread_local std::vector<Activation> t_functions;
thread_local std::uint16_t t_last_activation = 0;
// Inside a test's stand-in for a game function: it reads whatever it likes.
constexpr std::uint32_t fake_marker = 0xFFFFFFFFu;
thread_local std::vector<Frame> t_frames;

std::mutex g_mutex;
std::set<std::string> g_seen;
std::vector<std::string> g_faults;

void default_handler(const std::string& message) { std::fprintf(stderr, "call check: %s\n", message.c_str()); }

Handler g_handler = default_handler;

void report(std::string message) {
    Handler handler;
    {
        std::lock_guard lock(g_mutex);
        if (!g_seen.insert(message).second) return;
        g_faults.push_back(message);
        handler = g_handler;
    }
    handler(message);
}

std::string name(std::uint32_t address) {
    if (address == 0) return "an unknown function";
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "func_%08X", static_cast<unsigned>(address));
    return buffer;
}

std::uint32_t innermost() { return t_functions.empty() ? 0 : t_functions.back().address; }
std::uint16_t innermost_number() { return t_functions.empty() ? 0 : t_functions.back().number; }
// Code outside every game function (a test, the runtime) and a test's stand-ins are not checked.
bool unchecked_reader() { return t_functions.empty() || t_functions.back().address == fake_marker; }

void update_frame_bounds() {
    detail::frames_low = ~0u;
    detail::frames_high = 0;
    for (const Frame& f : t_frames) {
        detail::frames_low = std::min(detail::frames_low, f.low);
        detail::frames_high = std::max(detail::frames_high, f.low + f.size);
    }
}

// Marks float register n as clobbered by the innermost call's call of `callee`. The mark of f0
// is its single word alone (f1, the other half of a double result, is left as it was): the
// callee it names is the innermost call's latest, as every call marks f0 anew.
void mark_float(CpuContext* ctx, int n, std::uint32_t callee) {
    ctx->fpr[n].words.lo = float_clobber_marker | innermost_number();
    if (n != 0) ctx->fpr[n].words.hi = callee;
}

// "a1", "f12": the letter, then the number appended (a literal put in front of a temporary string
// makes GCC 12's optimiser warn of an overlapping copy that cannot happen).
std::string register_name(char letter, int number) {
    std::string name(1, letter);
    name += std::to_string(number);
    return name;
}

enum class Argument { yes, no }; // whether the register read carries an argument (f0 does not)

// A read of a register that `callee`'s return, in the call numbered `made_in`, left clobbered.
void report_clobbered_read(const std::string& reg_name, std::uint16_t made_in, std::uint32_t callee,
                           Argument argument) {
    if (unchecked_reader()) return;
    const std::string reader = name(innermost());
    if (made_in == innermost_number()) {
        report(reader + " reads " + reg_name + " after its call of " + name(callee) +
               (argument == Argument::yes ? ", which may overwrite every argument register"
                                          : ", which returned no float there"));
        return;
    }
    if (argument == Argument::no) {
        report(reader + " reads " + reg_name + " before writing it: no call of its own returned a float there");
        return;
    }
    const std::size_t now = t_functions.size();
    const std::string caller = now >= 2 ? name(t_functions[now - 2].address) : std::string("the test");
    report(reader + " reads " + reg_name + ", which its caller " + caller +
           " did not set: the register still holds what the return of " + name(callee) + " left");
}

enum class FrameReader { owner, anyone };
void check_frame_load(std::uint32_t address, std::uint32_t size, FrameReader who);

} // namespace

namespace detail {

void stored_in_frame(std::uint32_t address, std::uint32_t size) {
    for (Frame& f : t_frames) {
        const std::uint32_t from = std::max(address, f.low), to = std::min(address + size, f.low + f.size);
        for (std::uint32_t a = from; a < to; ++a) f.written[a - f.low] = true;
    }
}

void loaded_from_frame(std::uint32_t address, std::uint32_t size) {
    check_frame_load(address, size, FrameReader::owner);
}
} // namespace detail

namespace {
void check_frame_load(std::uint32_t address, std::uint32_t size, FrameReader who) {
    if (unchecked_reader()) return;
    for (const Frame& f : t_frames) {
        // A routine that copies a caller's buffer may copy bytes nobody set; what counts is a
        // routine reading its own frame, or a stack argument.
        if (who == FrameReader::owner && f.owner != innermost()) continue;
        const std::uint32_t from = std::max(address, f.low), to = std::min(address + size, f.low + f.size);
        for (std::uint32_t a = from; a < to; ++a) {
            if (f.written[a - f.low]) continue;
            char where[96];
            std::snprintf(where, sizeof where, " reads %u byte%s at 0x%08X, offset 0x%X of the stack frame of ",
                          static_cast<unsigned>(size), size == 1 ? "" : "s", static_cast<unsigned>(address),
                          static_cast<unsigned>(a - f.low));
            report(name(innermost()) + where + name(f.owner) + ", which nothing wrote");
            return;
        }
    }
}
} // namespace

void stack_argument_loaded(std::uint32_t address) {
    if (address < detail::frames_high && address + 4 > detail::frames_low)
        check_frame_load(address, 4, FrameReader::anyone);
}

void set_handler(Handler handler) {
    std::lock_guard lock(g_mutex);
    g_handler = handler != nullptr ? handler : default_handler;
}

std::vector<std::string> faults() {
    std::lock_guard lock(g_mutex);
    return g_faults;
}

void clear_faults() {
    std::lock_guard lock(g_mutex);
    g_seen.clear();
    g_faults.clear();
}

void enter(std::uint32_t address) {
    if (++t_last_activation == 0) t_last_activation = 1; // 0 stands for the code outside every call
    t_functions.push_back({address, t_last_activation, 0});
}

void enter_fake() { enter(fake_marker); }
void exit_fake() { exit(fake_marker); }

void exit(std::uint32_t address) {
    // The innermost entry is this call's, unless a callee was left by a jump out of it.
    auto it = std::find_if(t_functions.rbegin(), t_functions.rend(),
                           [address](const Activation& a) { return a.address == address; });
    if (it != t_functions.rend()) t_functions.erase(std::next(it).base(), t_functions.end());
}

void enter(CpuContext* ctx, std::uint32_t address) {
    mark_float(ctx, 0, address);
    enter(address);
}

void leave(CpuContext* ctx, std::uint32_t address) {
    exit(address);
    if (!t_functions.empty()) t_functions.back().last_callee = address;
    clobber_arguments(ctx, address);
    // f0 still marked: the callee wrote no float (the mark may be its own callee's), so its caller
    // reading f0 reads what this call left.
    if (is_float_clobbered(ctx->fpr[0].u32l)) mark_float(ctx, 0, address);
}

void clobber_arguments(CpuContext* ctx, std::uint32_t callee) {
    const std::uint64_t upper = clobber_marker | innermost_number();
    for (int n = reg::a0; n <= reg::a3; ++n) ctx->gpr[n] = (upper << 32) | callee;
    mark_float(ctx, 12, callee);
    mark_float(ctx, 14, callee);
}

void clobbered_read(const CpuContext* ctx, int n) {
    const std::uint64_t value = ctx->gpr[n];
    report_clobbered_read(register_name('a', n - reg::a0), static_cast<std::uint16_t>(value >> 32),
                          static_cast<std::uint32_t>(value), Argument::yes);
}

void clobbered_float_read(const CpuContext* ctx, int n) {
    const std::uint32_t callee = n != 0                ? ctx->fpr[n].words.hi
                                 : t_functions.empty() ? 0
                                                       : t_functions.back().last_callee;
    report_clobbered_read(register_name('f', n), static_cast<std::uint16_t>(ctx->fpr[n].words.lo), callee,
                          n == 0 ? Argument::no : Argument::yes);
}

void frame_opened(std::uint32_t low, std::uint32_t size) {
    t_frames.push_back({low, size, innermost(), std::vector<bool>(size, false)});
    update_frame_bounds();
}

void frames_written_by_stand_in(const std::uint8_t* rdram, const CpuContext* ctx) {
    std::vector<std::uint32_t> given;
    for (int n = reg::a0; n <= reg::a3; ++n) given.push_back(static_cast<std::uint32_t>(ctx->gpr[n]));
    const auto sp = static_cast<std::uint32_t>(ctx->gpr[reg::sp]);
    for (const Frame& f : t_frames) {
        if (f.low != sp) continue;
        // Read past the accessors: this is the stand-in's look at its arguments, no load of the
        // game's.
        for (std::uint32_t a = sp + 0x10; a + 4 <= f.low + f.size; a += 4) {
            std::uint32_t word;
            std::memcpy(&word, rdram + rdram_offset(a), 4);
            given.push_back(word);
        }
    }
    for (Frame& f : t_frames) {
        for (const std::uint32_t p : given) {
            if (p < f.low || p - f.low >= f.size) continue;
            std::fill(f.written.begin() + (p - f.low), f.written.end(), true);
        }
    }
}

void frame_closed(std::uint32_t low) {
    auto it = std::find_if(t_frames.rbegin(), t_frames.rend(), [low](const Frame& f) { return f.low == low; });
    if (it != t_frames.rend()) t_frames.erase(std::next(it).base(), t_frames.end());
    update_frame_bounds();
}

} // namespace quarn::call_check
