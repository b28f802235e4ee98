// The C library's double arc cosine: its range, and a NaN for the domain error outside [-1, 1].

#include "game_functions.h"
#include "harness/rdram_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class ArcCosine : public harness::RdramTest {};

TEST_F(ArcCosine, ValuesAndDomain) {
    struct Case {
        double x, want;
    };
    const double pi = 3.141592653589793;
    for (const Case& c :
         {Case{1.0, 0.0}, Case{-1.0, pi}, Case{0.0, pi / 2}, Case{0.5, std::acos(0.5)}, Case{-0.25, std::acos(-0.25)}})
        EXPECT_EQ(call(func_80015958, {.d12 = c.x}).d0, c.want) << c.x;
    for (double x : {1.0000001, -2.0, std::nan("")}) EXPECT_TRUE(std::isnan(call(func_80015958, {.d12 = x}).d0)) << x;
}

} // namespace
