/*
 * Runs the vector routines on short node lists and checks the returned node address together with
 * the value cell. vec stores components in RDRAM and returns a node pointing at them, which the
 * handler installed by the constructor serves. In a plain list the expected return is the index of
 * the end node, which shows that the operands were consumed.
 */
#include "function_calls_test.h"

#include "harness/fakes.h"

namespace {

using namespace script_test;
using harness::FakeFunction;
using quarn::load_f32;
using quarn::store_f32;
using quarn::store_u32;

constexpr std::uint8_t vector_node = 12;

class VectorFunctions : public FunctionCallTest {
protected:
    static constexpr std::uint32_t vectors = 0x80343000u;

    VectorFunctions() { store_u32(rdram, handler_table + 4 * vector_node, 0x80044D70u); }

    // Slots are 16 bytes apart, so operands of one call need different slots; reusing a slot
    // replaces the earlier vector.
    Node vec(std::uint32_t slot, float x, float y, float z) {
        const std::uint32_t at = vectors + 16 * slot;
        store_f32(rdram, at, x);
        store_f32(rdram, at + 4, y);
        store_f32(rdram, at + 8, z);
        return {at, 1, vector_node};
    }
    // Components are compared with a tolerance because they come from float arithmetic; the type
    // must be exactly 21.
    void expect_vector(float x, float y, float z) {
        EXPECT_NEAR(load_f32(rdram, value), x, 1e-5f);
        EXPECT_NEAR(load_f32(rdram, value + 4), y, 1e-5f);
        EXPECT_NEAR(load_f32(rdram, value + 8), z, 1e-5f);
        EXPECT_EQ(result_type(), 21u);
    }
};

TEST_F(VectorFunctions, NormaliseCrossDotAndReflection) {
    // The length of (3, 0, 4) is 5, hence 0.6 and 0.8.
    EXPECT_EQ(run(func_8004FC44, {calling(93), vec(0, 3.0f, 0.0f, 4.0f), end()}), node_at(2));
    expect_vector(0.6f, 0.0f, 0.8f);
    // A vector this short comes back unchanged instead of being divided by its length.
    run(func_8004FC44, {calling(93), vec(0, 1e-10f, 0.0f, 0.0f), end()});
    EXPECT_EQ(load_f32(rdram, value), 1e-10f);
    EXPECT_EQ(run(func_8004FC44, {calling(92), vec(0, 1, 0, 0), vec(1, 0, 1, 0), end()}), node_at(3));
    expect_vector(0.0f, 0.0f, 1.0f);
    const harness::EngineStop stop = harness::expect_stop([&] {
        run(func_8004FC44, {calling(94), vec(0, 1, 0, 0), end()});
    });
    EXPECT_EQ(stop.code, 39u);

    // 1*4 + 2*(-5) + 3*6 = 12, and the result type is 8 rather than the vector type 21.
    EXPECT_EQ(run(func_8004FFE0, {calling(0), vec(0, 1, 2, 3), vec(1, 4, -5, 6), end()}), node_at(3));
    EXPECT_EQ(result_float(), 12.0f);
    EXPECT_EQ(result_type(), 8u);

    // Mirroring (1, -1, 0) at the normal (0, 1, 0) gives (1, 1, 0), and the factor 2 makes it (2,
    // 2, 0).
    EXPECT_EQ(run(func_8005169C, {calling(0), vec(0, 1, -1, 0), vec(1, 0, 1, 0), integer(2), end()}), node_at(4));
    expect_vector(2.0f, 2.0f, 0.0f);
}

TEST_F(VectorFunctions, SignedAngleAndCosine) {
    // k picks the component of a x b that signs the angle: 0 takes z, 1 takes x and 2 takes y,
    // while 5 leaves it unsigned. For y then x the product is (0, 0, -1), so k = 0 gives -90.
    const struct {
        float a[3], b[3];
        std::int32_t k;
        float degrees;
    } cases[] = {
        {{1, 0, 0}, {0, 1, 0}, 0, 90.0f}, {{0, 1, 0}, {1, 0, 0}, 0, -90.0f}, {{1, 0, 0}, {0, 1, 0}, 5, 90.0f},
        {{0, 1, 0}, {1, 0, 0}, 5, 90.0f}, {{0, 1, 0}, {0, 0, 1}, 1, 90.0f},  {{0, 0, 1}, {0, 1, 0}, 1, -90.0f},
        {{0, 0, 2}, {3, 0, 0}, 2, 90.0f}, {{3, 0, 0}, {0, 0, 2}, 2, -90.0f},
    };
    for (const auto& c : cases) {
        const Node a = vec(0, c.a[0], c.a[1], c.a[2]), b = vec(1, c.b[0], c.b[1], c.b[2]);
        EXPECT_EQ(run(func_800517F4, {calling(113), a, b, integer(c.k), end()}), node_at(4));
        EXPECT_NEAR(result_float(), c.degrees, 1e-4f) << c.k;
        EXPECT_EQ(result_type(), 8u);
    }
    // A zero direction: 0 degrees and the selector skipped unevaluated.
    tables.handler(9, [](std::uint8_t*, CpuContext*) { FAIL() << "the selector was evaluated"; });
    // The two nodes of type 9 would fail the test if evaluated. The return is index 5, the first
    // node after them whose second field is 0.
    EXPECT_EQ(run(func_800517F4,
                  {calling(113), vec(0, 1e-6f, 0, 0), vec(1, 0, 1, 0), {0, 1, 9}, {0, 2, 9}, integer(0, 0), end()}),
              node_at(5));
    EXPECT_EQ(result_float(), 0.0f);

    // The raw dot product of these vectors is 1/3, so a result of 1 needs both lengths divided
    // out.
    const float third = 1.0f / 3.0f;
    EXPECT_EQ(run(func_800517F4, {calling(114), vec(0, third, third, third), vec(1, third, third, third), end()}),
              node_at(3));
    EXPECT_FLOAT_EQ(result_float(), 1.0f);
    run(func_800517F4, {calling(114), vec(0, third, third, third), vec(1, -third, -third, -third), end()});
    EXPECT_FLOAT_EQ(result_float(), -1.0f);
    // EXPECT_FLOAT_EQ tolerates a slight overshoot; this check does not let the cosine fall below
    // -1.
    EXPECT_GE(result_float(), -1.0f);
    // A zero vector yields 1, as if the directions agreed.
    run(func_800517F4, {calling(114), vec(0, 0, 0, 0), vec(1, 1, 0, 0), end()});
    EXPECT_EQ(result_float(), 1.0f);
    store_u32(rdram, value + 12, 77);
    EXPECT_EQ(run(func_800517F4, {calling(115), vec(0, 1, 0, 0), vec(1, 1, 0, 0), end()}), node_at(3));
}

TEST_F(VectorFunctions, LaunchVelocity) {
    constexpr std::uint32_t data = 0x80345000u, holder = 0x80345100u, record = 0x80345200u;
    // Stands in for the record lookup by returning the word at a0, and counts its calls.
    FakeFunction record_of(0x80032F44u, [](std::uint8_t* r, CpuContext* c) {
        quarn::set_gpr_u32(c, reg::v0, quarn::load_u32(r, quarn::gpr_u32(c, reg::a0)));
    });
    store_u32(rdram, actor + 4, data);
    store_u32(rdram, data + 8, holder);
    store_u32(rdram, holder, record);
    store_f32(rdram, record + 0x10, 10.0f);
    const auto launch = [&](float h) {
        return run(func_80051F90, {calling(0), vec(0, 0, 0, 0), vec(1, 10, 0, 0), real(h), end()});
    };
    // With height 5 and 10 at record + 0x10 as the downward pull, the upward speed is sqrt(2*10*5)
    // = 10. Rise and fall take 1 each, so covering 10 along x needs speed 5.
    EXPECT_EQ(launch(5.0f), node_at(4));
    expect_vector(5.0f, 0.0f, 10.0f);
    EXPECT_EQ(record_of.call_count(), 1u);
    launch(-1.0f);
    expect_vector(0.0f, 0.0f, 0.0f);
    // The count is still 1: a negative height is turned down before the lookup.
    EXPECT_EQ(record_of.call_count(), 1u);
    store_f32(rdram, record + 0x10, 0.0f);
    launch(5.0f);
    expect_vector(0.0f, 0.0f, 0.0f);
    // The cleared links stay cleared, so the order matters: with data + 8 cleared first, the chain
    // would end before holder was reached. The pull is set back to 10 so that a zero result comes
    // from the missing link.
    for (const std::uint32_t missing : {holder, data + 8}) {
        store_f32(rdram, record + 0x10, 10.0f);
        store_u32(rdram, missing, 0);
        launch(5.0f);
        expect_vector(0.0f, 0.0f, 0.0f);
    }
}

} // namespace
