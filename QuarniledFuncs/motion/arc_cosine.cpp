// The console C library's double-precision arc cosine, which the motion and script code reach
// through its slot.

#include "game_functions.h"

#include "quarn/cpu_context.h"

#include <cmath>
#include <limits>

// acos: f12 = x (double), f0 = its arc cosine in radians, 0 to pi (double). An x outside [-1, 1]
// is a domain error: the result is a quiet NaN, as the library gives it (the Parts that call it
// name no error word, so nothing else records it; every caller clamps its argument first).
void func_80015958_body(std::uint8_t*, CpuContext* ctx) {
    const double x = ctx->fpr[12].d;
    ctx->fpr[0].d = (x < -1.0 || x > 1.0) ? std::numeric_limits<double>::quiet_NaN() : std::acos(x);
}
