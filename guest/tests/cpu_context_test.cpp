/*
 * Checks where CpuContext keeps odd-numbered float registers: they are reached through
 * odd_float_base, a pointer into the context's own fpr array, which has to follow both the FR bit
 * and any copy of the context.
 */
#include "quarn/cpu_context.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(CpuContext, NewContextIsZeroInFr0Mode) {
    CpuContext ctx;
    EXPECT_EQ(ctx.gpr[reg::sp], 0u);
    EXPECT_EQ(ctx.fr_mode, 0);
    EXPECT_EQ(ctx.odd_float_base, &ctx.fpr[0].words.hi);
}

// A copy must read and write its own odd registers in either FR mode, even after the original
// is gone.
TEST(CpuContext, CopiesPointAtTheirOwnOddRegisters) {
    for (const std::uint32_t status : {0u, quarn::status_fr_bit}) {
        auto original = std::make_unique<CpuContext>();
        quarn::cop0_status_write(original.get(), status);
        quarn::set_fpr_f32(original.get(), 3, 2.5f);

        CpuContext copied(*original);
        // Starts in FR 0, so in the FR 1 pass the assignment has to change both the mode and the
        // pointer.
        CpuContext assigned;
        assigned = *original;
        original.reset();

        for (CpuContext* ctx : {&copied, &assigned}) {
            EXPECT_EQ(ctx->fr_mode, status ? 1 : 0);
            const auto* base = reinterpret_cast<const std::uint8_t*>(&ctx->fpr[0]);
            const auto* odd = reinterpret_cast<const std::uint8_t*>(ctx->odd_float_base);
            // The valid base is 4 bytes into fpr in FR 0 and 8 bytes in FR 1.
            EXPECT_GE(odd, base);
            EXPECT_LT(odd, base + sizeof ctx->fpr);
            EXPECT_EQ(quarn::fpr_f32(ctx, 3), 2.5f);
            quarn::set_fpr_f32(ctx, 3, 7.0f);
            EXPECT_EQ(quarn::fpr_f32(ctx, 3), 7.0f);
        }
    }
}

TEST(CpuContext, Fr1OddRegisterIsTheLowWordOfItsOwnSlot) {
    CpuContext ctx;
    quarn::cop0_status_write(&ctx, quarn::status_fr_bit);
    quarn::set_fpr_f32(&ctx, 5, 1.0f);
    EXPECT_EQ(ctx.fpr[5].u32l, 0x3F800000u);
    quarn::cop0_status_write(&ctx, 0);
    quarn::set_fpr_f32(&ctx, 5, 1.0f);
    // With FR clear, odd register 5 is the high word of the even slot below it, 4.
    EXPECT_EQ(ctx.fpr[4].words.hi, 0x3F800000u);
}

} // namespace
