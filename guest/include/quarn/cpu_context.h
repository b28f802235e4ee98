#pragma once
// The register file of one game thread as translated code sees it, and the signature every
// translated function shares: (rdram base, calling thread's context).

#include <cstddef>
#include <cstdint>
#include <cstring>

// One floating-point register slot: a single-precision value is the low word, a double the
// whole slot.
union FloatRegister {
    double d;
    float fl;
    std::uint32_t u32l;
    std::uint64_t u64;
    struct {
        std::uint32_t lo;
        std::uint32_t hi;
    } words;
};
static_assert(sizeof(FloatRegister) == 8);

struct CpuContext {
    std::uint64_t gpr[32]; // MIPS numbering; 32-bit values held sign-extended; gpr[0] stays 0
    FloatRegister fpr[32];
    std::uint64_t hi;
    std::uint64_t lo;
    // Odd single-precision register n lives at odd_float_base + 8 * (n - 1) bytes: the high word
    // of slot n - 1 in FR = 0 mode, the low word of slot n in FR = 1 mode.
    std::uint32_t* odd_float_base;
    std::uint32_t cop0_status;
    std::uint8_t fr_mode;

    // A new context is all zeroes in FR = 0 mode.
    CpuContext() noexcept : gpr{}, fpr{}, hi(0), lo(0), odd_float_base(nullptr), cop0_status(0), fr_mode(0) {
        odd_float_base = odd_float_position();
    }
    // odd_float_base points into the context itself, so a copy points it at its own registers
    // (by the FR mode it copies) rather than at the original's, which may be gone.
    CpuContext(const CpuContext& other) noexcept { copy_from(other); }
    CpuContext& operator=(const CpuContext& other) noexcept {
        if (this != &other) copy_from(other);
        return *this;
    }

    // Where odd_float_base belongs for the current FR mode.
    std::uint32_t* odd_float_position() noexcept {
        return reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(&fpr[0]) + 4 + 4 * (fr_mode ? 1 : 0));
    }

private:
    void copy_from(const CpuContext& other) noexcept {
        std::memcpy(gpr, other.gpr, sizeof gpr);
        std::memcpy(fpr, other.fpr, sizeof fpr);
        hi = other.hi;
        lo = other.lo;
        cop0_status = other.cop0_status;
        fr_mode = other.fr_mode;
        odd_float_base = odd_float_position();
    }
};
// Native mods and the mod translator address registers by these offsets.
static_assert(sizeof(CpuContext) == 544);
static_assert(offsetof(CpuContext, fpr) == 256);
static_assert(offsetof(CpuContext, hi) == 512);
static_assert(offsetof(CpuContext, odd_float_base) == 528);
static_assert(offsetof(CpuContext, cop0_status) == 536);
static_assert(offsetof(CpuContext, fr_mode) == 540);

using GameFunction = void (*)(std::uint8_t* rdram, CpuContext* ctx);

// MIPS register numbers of the calling convention.
namespace reg {
inline constexpr int zero = 0, at = 1, v0 = 2, v1 = 3, a0 = 4, a1 = 5, a2 = 6, a3 = 7;
inline constexpr int t0 = 8, t1 = 9, t2 = 10, t3 = 11, t4 = 12, t5 = 13, t6 = 14, t7 = 15;
inline constexpr int s0 = 16, s1 = 17, s2 = 18, s3 = 19, s4 = 20, s5 = 21, s6 = 22, s7 = 23;
inline constexpr int t8 = 24, t9 = 25, k0 = 26, k1 = 27, gp = 28, sp = 29, fp = 30, ra = 31;
} // namespace reg

namespace quarn {

inline constexpr std::uint32_t status_fr_bit = 0x04000000;

// Zeroes the context and points odd_float_base at the FR = 0 position.
inline void reset_context(CpuContext& ctx) { ctx = CpuContext{}; }

// Sign-extends a 32-bit value as registers hold it.
inline constexpr std::uint64_t sign_extend(std::uint32_t value) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(value)));
}

namespace call_check {
// The upper half of an argument register a call left clobbered (quarn/call_check.h): this marker
// over the number of the call that made the clobbering call. No 32-bit write makes it.
inline constexpr std::uint64_t clobber_marker = 0xC10B0000ull;
inline bool is_clobbered(std::uint64_t value) { return (value >> 48) == (clobber_marker >> 16); }
// Reports a read of argument register n that a call left clobbered.
void clobbered_read(const CpuContext* ctx, int n);
// A float register a call left clobbered (f12, f14, and f0 where no float came back) holds, as a
// single, a signalling NaN of this payload over the number of the call that made the clobbering
// call (no float arithmetic makes one); the register's other word holds the callee's address.
inline constexpr std::uint32_t float_clobber_marker = 0x7FAB0000u;
inline bool is_float_clobbered(std::uint32_t word) { return (word >> 16) == (float_clobber_marker >> 16); }
// Reports a read of float register n (0, 12 or 14) that a call left clobbered.
void clobbered_float_read(const CpuContext* ctx, int n);
} // namespace call_check

inline std::uint32_t gpr_u32(const CpuContext* ctx, int n) {
#if QUARN_CALL_CHECKS
    if (n >= reg::a0 && n <= reg::a3 && call_check::is_clobbered(ctx->gpr[n])) call_check::clobbered_read(ctx, n);
#endif
    return static_cast<std::uint32_t>(ctx->gpr[n]);
}
inline std::int32_t gpr_s32(const CpuContext* ctx, int n) { return static_cast<std::int32_t>(gpr_u32(ctx, n)); }
inline void set_gpr_u32(CpuContext* ctx, int n, std::uint32_t value) {
    if (n != 0) ctx->gpr[n] = sign_extend(value);
}
inline void set_gpr_s32(CpuContext* ctx, int n, std::int32_t value) {
    set_gpr_u32(ctx, n, static_cast<std::uint32_t>(value));
}

// Single-precision register n, honouring the FR mode for odd registers.
inline std::uint32_t* fpr_word(CpuContext* ctx, int n) {
    if (n & 1) {
        return reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(ctx->odd_float_base) + 8 * (n - 1));
    }
    return &ctx->fpr[n].u32l;
}
inline float fpr_f32(CpuContext* ctx, int n) {
#if QUARN_CALL_CHECKS
    if ((n == 0 || n == 12 || n == 14) && call_check::is_float_clobbered(ctx->fpr[n].u32l))
        call_check::clobbered_float_read(ctx, n);
#endif
    float f;
    std::memcpy(&f, fpr_word(ctx, n), 4);
    return f;
}
inline void set_fpr_f32(CpuContext* ctx, int n, float value) { std::memcpy(fpr_word(ctx, n), &value, 4); }

// The two coprocessor-0 status accessors, also handed to native mod code under these names.
void cop0_status_write(CpuContext* ctx, std::uint32_t value);
std::uint64_t cop0_status_read(CpuContext* ctx);

} // namespace quarn
