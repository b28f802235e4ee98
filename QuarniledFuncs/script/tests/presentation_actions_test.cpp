/*
 * Exercises script actions that change what is seen and heard: video settings, screen placement,
 * visual records, sound levels and voices, fades, drawing flags, particles and labels, with a
 * state switch at the end. Fakes at the engine addresses add their names to a shared log, so the
 * tests can check the order of calls along with the arguments and memory results. A special
 * operand node writes to the same log, which shows whether operands are evaluated before the
 * engine is called. Tests clear the log when they begin a new sequence.
 */
#include "function_calls_test.h"

#include <gmock/gmock.h>

#include <string>

namespace {

using namespace script_test;
using harness::FakeFunction;
using ::testing::ElementsAre;

constexpr std::uint8_t counted_node = 29;
constexpr std::uint32_t data = 0x80301000u, scratch = 0x80308000u;

// The fixture owns both the log and the fakes that write to it. Fakes made by a test may also
// capture that test's locals by reference, so they are meant to run within the test body.
class PresentationActions : public FunctionCallTest {
protected:
    PresentationActions() {
        // Acts as an integer operand with a trace: it logs the evaluation, copies the node's word
        // to the result with type 6, and moves on by 8 bytes.
        tables.handler(counted_node, [this](std::uint8_t* r, CpuContext* c) {
            log.push_back("operand");
            const std::uint32_t n = quarn::gpr_u32(c, reg::a1), v = quarn::gpr_u32(c, reg::a2);
            quarn::store_u32(r, v, quarn::load_u32(r, n));
            quarn::store_u32(r, v + 12, 6);
            quarn::set_gpr_u32(c, reg::v0, n + 8);
        });
        quarn::store_u32(rdram, actor + 0x04, data);
    }
    // A recording fake that logs its name.
    FakeFunction& logged(std::uint32_t address, std::string name, FakeFunction::Behaviour then = {}) {
        fakes.push_back(std::make_unique<FakeFunction>(address, [this, name, then](std::uint8_t* r, CpuContext* c) {
            // The name goes in before the extra behaviour runs, so nested calls appear after their
            // caller.
            log.push_back(name);
            if (then) then(r, c);
        }));
        return *fakes.back();
    }
    // Floats passed in integer registers arrive as raw bits, so the low 32 bits are reinterpreted,
    // not converted.
    static float fa(const harness::RecordedCall& call, int n) {
        return std::bit_cast<float>(static_cast<std::uint32_t>(n == 0   ? call.a0
                                                               : n == 1 ? call.a1
                                                               : n == 2 ? call.a2
                                                                        : call.a3));
    }
    float f(std::uint32_t a) const { return quarn::load_f32(rdram, a); }
    std::uint32_t stack_word(const harness::RecordedCall& call, int n) const {
        // Arguments from the fifth on (n = 4) lie at sp + 0x10, above the 16 bytes the MIPS
        // calling convention reserves for the first four. The word is read after the call, so it
        // holds as long as nothing has reused that stack.
        return word(static_cast<std::uint32_t>(call.sp) + 0x10 + 4 * static_cast<std::uint32_t>(n - 4));
    }
    std::vector<std::string> log;
    std::vector<std::unique_ptr<FakeFunction>> fakes;
};

TEST_F(PresentationActions, VideoModeAndFilter) {
    logged(0x80040854u, "400");
    logged(0x80040884u, "300");
    FakeFunction& features = logged(0x800962BCu, "features");
    // Operand 1 selects the routine logged as 400 and operand 0 the one logged as 300.
    run(func_8005DEF0, {calling(1), integer(1), end()});
    run(func_8005DEF0, {calling(1), integer(0), end()});
    EXPECT_THAT(log, ElementsAre("400", "300"));
    // With 400 in this word the filter action neither calls the engine nor stores its byte; with
    // 300 it does both.
    quarn::store_u32(rdram, 0x8001A110u, 400);
    run(func_8005E0E0, {calling(1), integer(1), end()});
    EXPECT_EQ(features.call_count(), 0u);
    EXPECT_EQ(byte(0x800C8DBAu), 0u);
    quarn::store_u32(rdram, 0x8001A110u, 300);
    run(func_8005E0E0, {calling(1), integer(1), end()});
    EXPECT_EQ(features.call_count(), 1u);
    EXPECT_EQ(byte(0x800C8DBAu), 1u);
}

TEST_F(PresentationActions, ScreenPlacement) {
    const std::uint32_t transform = scratch, holder = scratch + 0x100, record = scratch + 0x200;
    quarn::store_u32(rdram, actor + 0x24, transform);
    FakeFunction& camera = logged(0x8009A004u, "camera");
    FakeFunction& translate = logged(0x80087D18u, "translate");
    FakeFunction& place = logged(0x80074F30u, "place");
    logged(0x800A9FCCu, "register");
    logged(0x800366D0u, "refresh");
    logged(0x800AA748u, "local");
    // The world view's block at 0x800E5E80 names its view record, whose first word is the camera
    // the screen position is mapped through.
    const std::uint32_t view_record = scratch + 0x300, world_camera = scratch + 0x400;
    quarn::store_u32(rdram, 0x800E5E80u + 0x68, view_record);
    quarn::store_u32(rdram, view_record, world_camera);
    // Integer operands count in thousandths: 160000, 120000 and 500 become 160, 120 and 0.5.
    EXPECT_EQ(run(func_8005EDC0, {calling(249), integer(160000), integer(120000), integer(500), end()}), node_at(4));
    ASSERT_EQ(camera.call_count(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(camera.calls()[0].a0), world_camera);
    EXPECT_EQ(fa(camera.calls()[0], 2), 160.0f);
    EXPECT_EQ(fa(camera.calls()[0], 3), 120.0f);
    EXPECT_EQ(std::bit_cast<float>(stack_word(camera.calls()[0], 4)), 0.5f);
    // The mapped point comes from the camera call, so translating has to follow it, and the local
    // transform is refreshed last.
    EXPECT_THAT(log, ElementsAre("register", "refresh", "camera", "translate", "local"));
    EXPECT_EQ(place.call_count(), 0u);

    // Once the actor has a holder whose first word is a record, the place routine must be called
    // with that record.
    quarn::store_u32(rdram, data + 0x08, holder);
    quarn::store_u32(rdram, holder, record);
    quarn::store_u32(rdram, 0x800E5E8Cu, 320);
    // Number 250 takes the point as it stands, so the camera count stays at 1 and y reaches the
    // translation as 2.
    run(func_8005EDC0, {calling(250), real(1.5f), real(2.0f), real(3.0f), end()});
    EXPECT_EQ(word(transform), 4u);
    EXPECT_EQ(f(transform + 0x34), 0.5f);
    EXPECT_EQ(f(transform + 0x54), 0.5f);
    EXPECT_EQ(f(static_cast<std::uint32_t>(translate.calls().back().a1) + 4), 2.0f);
    ASSERT_EQ(place.call_count(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(place.calls()[0].a0), record);
    EXPECT_EQ(camera.call_count(), 1u);

    // A world view without a camera maps nothing: the actor goes to the origin.
    quarn::store_u32(rdram, view_record, 0);
    for (std::uint32_t a = harness::test_stack_pointer - 0x400; a < harness::test_stack_pointer; a += 4)
        quarn::store_f32(rdram, a, 9.0f); // no stale zeros where the point is built
    // The camera is not called, so the zeros read below must have been written by the action, over
    // the 9.0 filled in above.
    run(func_8005EDC0, {calling(249), integer(160000), integer(120000), integer(500), end()});
    EXPECT_EQ(camera.call_count(), 1u);
    const std::uint32_t origin = static_cast<std::uint32_t>(translate.calls().back().a1);
    EXPECT_EQ(f(origin), 0.0f);
    EXPECT_EQ(f(origin + 4), 0.0f);
    EXPECT_EQ(f(origin + 8), 0.0f);

    // Number 253 is not handled by this action and stops the engine with code 39.
    const harness::EngineStop stop = harness::expect_stop([&] { run(func_8005EDC0, {calling(253), end()}); });
    EXPECT_EQ(stop.code, 39u);
}

TEST_F(PresentationActions, VisualRecordModesAndRawByte) {
    const std::uint32_t visual = scratch + 0x300;
    run(func_8005EBA4, {calling(240), end()}); // no visual record: nothing
    quarn::store_u32(rdram, data + 0x1C, visual);
    // Number 242 stores mode 2, two bytes and a level. The level operand 0x1FF is cut to its low
    // byte before it becomes the float 255.
    run(func_8005EBA4, {calling(242), integer(7), integer(8), integer(0x1FF), end()});
    EXPECT_EQ(byte(visual + 0x38), 2u);
    EXPECT_EQ(byte(visual + 0x39), 7u);
    EXPECT_EQ(byte(visual + 0x3A), 8u);
    EXPECT_EQ(f(visual + 0x3C), 255.0f);
    // Number 241 stores mode 1 and sets the level back to 0, so the 255 from the call before does
    // not linger.
    run(func_8005EBA4, {calling(241), integer(3), end()});
    EXPECT_EQ(byte(visual + 0x38), 1u);
    EXPECT_EQ(f(visual + 0x3C), 0.0f);
    // A number outside the three takes no operand, and +0x39 reads 255 afterwards.
    EXPECT_EQ(run(func_8005EBA4, {calling(1), end()}), first);
    EXPECT_EQ(byte(visual + 0x39), 255u);

    FakeFunction& poke = logged(0x80091060u, "poke");
    // Script integers are signed, so an RDRAM address is cast and arrives as a negative number; it
    // must still be accepted.
    run(func_8005EA50, {calling(239), integer(static_cast<std::int32_t>(scratch + 0x401)), integer(9), end()});
    ASSERT_EQ(poke.call_count(), 1u);
    EXPECT_EQ(poke.calls()[0].a1, 9u);
    // Outside RDRAM nothing is written.
    run(func_8005EA50, {calling(239), integer(0x10), integer(9), end()});
    run(func_8005EA50, {calling(239), integer(static_cast<std::int32_t>(0xC0000000u)), integer(9), end()});
    EXPECT_EQ(poke.call_count(), 1u);
}

TEST_F(PresentationActions, VisualReparenting) {
    const std::uint32_t h = scratch, base = scratch + 0x10, x = scratch + 0x100, xdata = scratch + 0x200,
                        visual = scratch + 0x300, draw = scratch + 0x400;
    // The script passes h, and the object is reached from it: h + 4 to base, base + 8 to x, x + 4
    // to its data. Without a visual record at +0x1C of that data nothing is called.
    quarn::store_u32(rdram, h + 4, base);
    quarn::store_u32(rdram, base + 8, x);
    quarn::store_u32(rdram, x + 4, xdata);
    logged(0x80036730u, "draw object", [&](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, draw); });
    logged(0x80033700u, "draw node", [](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, 0x80390000u); });
    logged(0x800A6B3Cu, "unlink");
    FakeFunction& link = logged(0x800A6BBCu, "link");
    FakeFunction& detached = logged(0x80033904u, "detached");
    logged(0x80033914u, "second");
    run(func_8005E8E4, {calling(238), integer(static_cast<std::int32_t>(h)), integer(0), integer(1), end()});
    EXPECT_TRUE(log.empty()); // no visual record
    quarn::store_u32(rdram, xdata + 0x1C, visual);
    run(func_8005E8E4, {calling(238), integer(static_cast<std::int32_t>(h)), integer(0), integer(1), end()});
    // With a second operand of 0 a draw object is obtained and linked, after the node has left its
    // old place. The engine then gets 0 for the detached state.
    EXPECT_THAT(log, ElementsAre("draw object", "draw node", "unlink", "link", "detached", "second"));
    EXPECT_EQ(static_cast<std::uint32_t>(link.calls()[0].a0), draw);
    EXPECT_EQ(detached.calls()[0].a1, 0u);
    EXPECT_EQ(word(x + 0x30), 0x20000u);
    log.clear();
    // With 1 the node is unlinked and stays so: neither the draw object nor the link call appears.
    // The third operand drives bit 0x20000 at x + 0x30, set by 1 above and cleared by 0 here.
    run(func_8005E8E4, {calling(238), integer(static_cast<std::int32_t>(h)), integer(1), integer(0), end()});
    EXPECT_THAT(log, ElementsAre("draw node", "unlink", "detached", "second"));
    EXPECT_EQ(detached.calls()[1].a1, 1u);
    EXPECT_EQ(word(x + 0x30), 0u);
}

TEST_F(PresentationActions, SoundLevelsByOwner) {
    FakeFunction& level = logged(0x800AE488u, "level");
    // The two globals hold different numbers, so the second argument shows which one was read: 258
    // and 260 use the 5, and 259 uses the 3.
    quarn::store_u32(rdram, 0x800F5C4Cu, 3);
    quarn::store_u32(rdram, 0x800EFE64u, 5);
    run(func_8005F7F4, {calling(258), integer(127), end()});
    run(func_8005F7F4, {calling(259), integer(64), end()});
    run(func_8005F7F4, {calling(260), integer(10), end()});
    ASSERT_EQ(level.call_count(), 3u);
    EXPECT_EQ(static_cast<std::uint32_t>(level.calls()[0].a0), actor);
    EXPECT_EQ(level.calls()[0].a1, 5u);
    EXPECT_EQ(level.calls()[0].a2, 127u);
    // Number 259 passes -1 in place of an actor.
    EXPECT_EQ(static_cast<std::uint32_t>(level.calls()[1].a0), 0xFFFFFFFFu);
    EXPECT_EQ(level.calls()[1].a1, 3u);
    EXPECT_EQ(level.calls()[2].a1, 5u);
    // The acting actor of 258 is a pending override when the entry takes one.
    quarn::store_u8(rdram, 0x800C7BC0u + 8 * 258 + 4, 1);
    quarn::store_u32(rdram, target_override, other_actor);
    run(func_8005F7F4, {calling(258), integer(1), end()});
    EXPECT_EQ(static_cast<std::uint32_t>(level.calls()[3].a0), other_actor);
    EXPECT_EQ(harness::expect_stop([&] { run(func_8005F7F4, {calling(261), integer(1), end()}); }).code, 39u);
}

TEST_F(PresentationActions, VoicesGroupsAndSettings) {
    logged(0x800AE394u, "pause");
    logged(0x800AE3CCu, "resume");
    FakeFunction& stop = logged(0x800ADC08u, "stop");
    FakeFunction& setting = logged(0x800AE404u, "setting");
    quarn::store_u32(rdram, 0x800F6488u, 6);
    // Four numbers give three log entries, so one of them reaches none of the logged routines.
    // None takes an operand, which is why the pointer stays on the first one.
    for (std::int32_t n : {261, 262, 263, 264}) EXPECT_EQ(run(func_8005F90C, {calling(n), end()}), first);
    EXPECT_THAT(log, ElementsAre("pause", "resume", "stop"));
    EXPECT_EQ(stop.calls()[0].a0, 6u);
    EXPECT_EQ(stop.calls()[0].a1, 127u);
    // The setting gets the low byte of its operand: 0x1234 arrives as 0x34.
    run(func_8005DF8C, {calling(1), integer(0x1234), end()});
    EXPECT_EQ(setting.calls()[0].a0, 0x34u);
    FakeFunction& group =
        logged(0x800AC0C0u, "group", [](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, 0x42); });
    FakeFunction& table = logged(0x80029FF4u, "table");
    quarn::store_u32(rdram, 0x800F5C4Cu, 2);
    // Number 229 asks for the group named by the global, 2, and passes the answer 0x42 on to the
    // table call with the operand.
    run(func_8005E068, {calling(229), integer(0), end()});
    EXPECT_EQ(group.calls()[0].a0, 2u);
    EXPECT_EQ(table.calls()[0].a0, 0x42u);
    EXPECT_EQ(table.calls()[0].a1, 0u);
    // Number 230 leaves the table call alone, so its count stays at 1, and 231 stops the engine
    // with code 40.
    run(func_8005E068, {calling(230), integer(0), end()});
    EXPECT_EQ(table.call_count(), 1u);
    EXPECT_EQ(harness::expect_stop([&] { run(func_8005E068, {calling(231), integer(0), end()}); }).code, 40u);
}

TEST_F(PresentationActions, EngineTableAndAttractSequence) {
    FakeFunction& bounds = logged(0x8002B520u, "bounds");
    run(func_8005DE78, {calling(1), real(4.0f), real(-1.0f), real(2.0f), end()});
    ASSERT_EQ(bounds.call_count(), 1u);
    // The first two floats travel in f12 and f14, but the third goes in the integer register a2 as
    // raw bits, so it is read through the helper.
    EXPECT_EQ(bounds.calls()[0].f12, 4.0f);
    EXPECT_EQ(bounds.calls()[0].f14, -1.0f);
    EXPECT_EQ(fa(bounds.calls()[0], 2), 2.0f);
    log.clear();
    logged(0x80003414u, "copy name");
    logged(0x8009FEFCu, "pak");
    logged(0x800408A0u, "attract");
    // Four counted nodes let the log prove that the operands are evaluated first, before any of
    // the three engine routines runs.
    EXPECT_EQ(run(func_8005F998, {calling(1),
                                  {1, 1, counted_node},
                                  {2, 1, counted_node},
                                  {3, 1, counted_node},
                                  {4, 1, counted_node},
                                  end()}),
              node_at(5));
    EXPECT_THAT(log, ElementsAre("operand", "operand", "operand", "operand", "copy name", "pak", "attract"));
    log.clear();
    logged(0x80085094u, "off");
    logged(0x80085120u, "on");
    // Number 256 switches off before it switches on, and the log fixes that order.
    run(func_8005F6BC, {calling(256), end()});
    EXPECT_THAT(log, ElementsAre("off", "on"));
    EXPECT_EQ(harness::expect_stop([&] { run(func_8005F6BC, {calling(255), end()}); }).code, 39u);
}

TEST_F(PresentationActions, FadeLevelsClamp) {
    quarn::store_u32(rdram, target_override, 0);
    FakeFunction& children = logged(0x80038974u, "children");
    // Integers are held to 0..255, so -3 gives 0 and 300 gives 255, while the real 12.5 keeps its
    // fraction.
    const std::tuple<Node, float> cases[] = {
        {integer(-3), 0.0f}, {integer(300), 255.0f}, {integer(128), 128.0f}, {real(12.5f), 12.5f}};
    for (const auto& [v, expected] : cases) {
        // The children take the level from the target's word +0x38, stored before their call.
        children.set_behaviour([&, expected = expected](std::uint8_t* r, CpuContext*) {
            log.push_back("children");
            EXPECT_EQ(quarn::load_f32(r, actor + 0x38), expected);
        });
        run(func_8005FE80, {calling(8), v, end()});
        EXPECT_EQ(f(actor + 0x38), expected);
        ASSERT_FALSE(children.calls().empty());
        EXPECT_EQ(children.calls().back().a0, quarn::sign_extend(actor));
    }
    // One call per case: the level goes to the children even when it had to be clamped.
    EXPECT_EQ(children.call_count(), 4u);
}

TEST_F(PresentationActions, PartsShowHideAndFade) {
    const std::uint32_t state = scratch, list = scratch + 0x100, part = scratch + 0x200;
    quarn::store_u32(rdram, data + 0x00, state);
    run(func_8005FE80, {calling(10), integer(2), integer(0), end()}); // no part list: nothing
    quarn::store_u32(rdram, state + 0x90, list);
    run(func_8005FE80, {calling(10), integer(2), integer(0), end()}); // entry 2 holds no part
    // Neither a missing list nor an empty entry may fall back to hiding the actor itself.
    EXPECT_EQ(word(actor + 0x2C), 0u);
    // Entry 2 of the list has its part pointer at +40.
    quarn::store_u32(rdram, list + 40, part);
    quarn::store_u32(rdram, part + 0x30, 0x10000);
    // Number 10 with 0 hides the part: flag 0x08 goes on at +0x2C, and the bit 0x10000 at +0x30 is
    // dropped. The actor's own flags stay as they were.
    run(func_8005FE80, {calling(10), integer(2), integer(0), end()});
    EXPECT_EQ(word(part + 0x2C), 0x08u);
    EXPECT_EQ(word(part + 0x30), 0u);
    EXPECT_EQ(word(actor + 0x2C), 0u);
    // Number 11 with 1 takes flag 0x08 off again, so the part shows.
    run(func_8005FE80, {calling(11), integer(2), integer(1), end()});
    EXPECT_EQ(word(part + 0x2C), 0u);
    // Number 12 sets the fade level, clamped from 400 to 255, and turns 0x10000 at +0x30 back on.
    run(func_8005FE80, {calling(12), integer(2), integer(400), end()});
    EXPECT_EQ(f(part + 0x38), 255.0f);
    EXPECT_EQ(word(part + 0x30), 0x10000u);
    // The whole actor: its flags and the behaviour state's copy.
    run(func_8005FE80, {calling(7), integer(0), end()});
    EXPECT_EQ(word(actor + 0x2C), 0x08u);
    EXPECT_EQ(word(state + 0xD4), 0x08u);
}

TEST_F(PresentationActions, FlagBitsAndDrawingCodes) {
    const std::uint32_t record = scratch;
    // Mode 0 clears the bit, 1 sets it and 2 flips it: bit 3 of 0xF cleared leaves 0x7. Mode 5
    // changes nothing, and bits 32 and -1 lie outside the word and are ignored.
    const std::tuple<std::int32_t, std::int32_t, std::uint32_t, std::uint32_t> cases[] = {
        {3, 2, 0x0, 0x8}, {3, 2, 0x8, 0x0},  {3, 1, 0x0, 0x8}, {3, 0, 0xF, 0x7},
        {3, 5, 0x1, 0x1}, {32, 1, 0x0, 0x0}, {-1, 1, 0x0, 0x0}};
    for (auto [bit, mode, before, after] : cases) {
        quarn::store_u32(rdram, record + 0x2C, before);
        run(func_800604A8,
            {calling(1), integer(static_cast<std::int32_t>(record)), integer(bit), integer(mode), end()});
        EXPECT_EQ(word(record + 0x2C), after) << bit << " " << mode;
    }
    run(func_800604A8, {calling(1), integer(static_cast<std::int32_t>(record + 2)), integer(1), integer(1), end()});
    EXPECT_EQ(word(record + 0x2C), 0u); // a misaligned record is left alone

    // These locals stand for the engine's stored bytes; the read and write fakes share one of
    // them, so successive codes build on each other.
    std::uint8_t byte_58 = 0, byte_7e = 0x03;
    logged(0x80098560u, "store",
           [&](std::uint8_t*, CpuContext* c) { byte_58 = static_cast<std::uint8_t>(c->gpr[reg::a0]); });
    logged(0x80098584u, "read", [&](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, byte_7e); });
    logged(0x80098578u, "write",
           [&](std::uint8_t*, CpuContext* c) { byte_7e = static_cast<std::uint8_t>(c->gpr[reg::a0]); });
    run(func_800603F0, {calling(1), integer(10), end()});
    EXPECT_EQ(byte_58, 10u);
    // Code 64 turns bit 0 off, 3 to 2, and leaves the other bit. Code 67 then leaves the byte at
    // 2, and 65 turns bit 0 on again, back to 3.
    run(func_800603F0, {calling(1), integer(64), end()});
    EXPECT_EQ(byte_7e, 0x02u);
    run(func_800603F0, {calling(1), integer(67), end()});
    EXPECT_EQ(byte_7e, 0x02u);
    run(func_800603F0, {calling(1), integer(65), end()});
    EXPECT_EQ(byte_7e, 0x03u);
}

TEST_F(PresentationActions, ParticleCommandArguments) {
    FakeFunction& particles = logged(0x800BFD88u, "particles");
    const std::uint32_t object = scratch + 0x40, graphics = scratch + 0x80;
    // The script names the object, but the engine has to get the object's first word, the graphics
    // pointer, in a3.
    quarn::store_u32(rdram, object, graphics);
    EXPECT_EQ(run(func_80060838, {calling(325), integer(12), integer(1), integer(2),
                                  integer(static_cast<std::int32_t>(object)), integer(3), end()}),
              node_at(6));
    ASSERT_EQ(particles.call_count(), 1u);
    const harness::RecordedCall& call = particles.calls()[0];
    EXPECT_EQ(call.a0, 12u);
    EXPECT_EQ(static_cast<std::uint32_t>(call.a3), graphics);
    // The last operand becomes a float and is the fifth argument, so it is on the stack. The
    // second argument is a pointer, and the word it points to holds the 1.
    EXPECT_EQ(std::bit_cast<float>(stack_word(call, 4)), 3.0f);
    EXPECT_EQ(word(static_cast<std::uint32_t>(call.a1)), 1u);
    // Number 324 takes no operands, while 325 takes five.
    EXPECT_EQ(run(func_80060838, {calling(324), end()}), first);
}

// 328 reaches the effects code's label setter, which takes the value as a float after the entry
// and the field.
TEST_F(PresentationActions, LabelFieldTakesTheFloatValue) {
    constexpr std::uint32_t labels = 0x800E5598u, label_size = 28, size_field = 0x0C;
    // Labels are 28 bytes, so entry 3 starts 84 bytes in, at 0x800E55EC, and its size field is at
    // 0x800E55F8.
    const std::uint32_t entry = labels + 3 * label_size;
    const harness::RdramSnapshot writes(rdram);
    EXPECT_EQ(run(func_800609BC, {calling(328), integer(3), integer(4), real(17.5f), end()}), node_at(4));
    EXPECT_EQ(quarn::load_f32(rdram, entry + size_field), 17.5f);
    // Changes are allowed in the four bytes of the field, the script nodes, the result slot and
    // the stack. A write anywhere else gives a non-empty description and fails the test.
    EXPECT_EQ(
        harness::describe(writes.diff_outside(
            {{entry + size_field, 4}, {caller, 0x100}, {value, 16}, {harness::test_stack_pointer - 0x1000, 0x1000}})),
        "");
}

TEST_F(PresentationActions, StateSwitchOperands) {
    FakeFunction& change = logged(0x80039480u, "switch");
    change.returns(0);
    FakeFunction& status = logged(0x800450BCu, "status");
    // The call number is a character code. With '-' there are two operands, and the second is cut
    // to its low byte, 0x107 to 7.
    EXPECT_EQ(run(func_8005FCBC, {calling('-'), integer(5), integer(0x107), end()}), node_at(3));
    EXPECT_EQ(change.calls()[0].a2, 0u);
    EXPECT_EQ(change.calls()[0].a3, 7u);
    EXPECT_EQ(status.calls()[0].a0, 2u);
    // With '+' one operand is read, so the script goes on at node 2, and the engine gets 1 as the
    // direction and 0 as the last argument.
    EXPECT_EQ(run(func_8005FCBC, {calling('+'), integer(5), end()}), node_at(2));
    EXPECT_EQ(change.calls()[1].a2, 1u);
    EXPECT_EQ(change.calls()[1].a3, 0u);
}

} // namespace
