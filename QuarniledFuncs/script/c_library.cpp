// Routines of the console's C library that the scripts' math and the contact search call: the
// double-precision sine and the sort with a comparison routine named by its game address.

#include "game_functions.h"
#include "quarniled/calls.h"

#include "quarn/cpu_context.h"
#include "quarn/overlays.h"
#include "quarn/rdram.h"

#include <cmath>
#include <cstdint>
#include <vector>

// sin: f12 = angle in radians (double), f0 = its sine (double).
void func_80016830_body(std::uint8_t*, CpuContext* ctx) { ctx->fpr[0].d = std::sin(ctx->fpr[12].d); }

// qsort: a0 = base, a1 = element count, a2 = element size in bytes, a3 = game address of the
// comparison routine, called through the function lookup with the addresses of two elements and
// returning a signed word (below 0: the first goes before the second). The elements end in
// ascending order; equal elements keep their order (a merge sort, so a comparison routine that is
// not consistent can give a strange order but never makes the sort read or write outside the
// array). The comparisons see the elements in their places on entry; they are moved once, at the
// end.
void func_80016470_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t base = quarniled::arg(ctx, 0), count = quarniled::arg(ctx, 1), size = quarniled::arg(ctx, 2),
                        compare = quarniled::arg(ctx, 3);
    if (count < 2 || size == 0) return;
    const GameFunction routine = get_function(compare);
    auto before_or_same = [&](std::uint32_t a, std::uint32_t b) {
        const auto r =
            static_cast<std::int32_t>(quarniled::call_game(rdram, ctx, routine, base + a * size, base + b * size));
        return r <= 0;
    };

    std::vector<std::uint32_t> order(count), merged(count);
    for (std::uint32_t i = 0; i < count; ++i) order[i] = i;
    for (std::uint32_t width = 1; width < count; width *= 2) {
        for (std::uint32_t lo = 0; lo < count; lo += 2 * width) {
            const std::uint32_t mid = lo + width < count ? lo + width : count;
            const std::uint32_t hi = lo + 2 * width < count ? lo + 2 * width : count;
            std::uint32_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) merged[k++] = before_or_same(order[i], order[j]) ? order[i++] : order[j++];
            while (i < mid) merged[k++] = order[i++];
            while (j < hi) merged[k++] = order[j++];
        }
        order.swap(merged);
    }

    std::vector<std::uint8_t> copy(static_cast<std::size_t>(count) * size);
    quarn::copy_from_rdram(copy.data(), rdram, base, copy.size());
    for (std::uint32_t i = 0; i < count; ++i)
        quarn::copy_to_rdram(rdram, base + i * size, copy.data() + static_cast<std::size_t>(order[i]) * size, size);
}
