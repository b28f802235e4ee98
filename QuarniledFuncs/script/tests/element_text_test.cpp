// Element geometry, the nearest point of a segment, and message texts with their directives and
// number inserts.

#include "function_calls_test.h"

#include "harness/fakes.h"

#include <cstring>
#include <string>

namespace {

using namespace script_test;
using harness::FakeFunction;
using quarn::load_f32;
using quarn::store_f32;
using quarn::store_u32;
using quarn::store_u8;

// Index of the vector constant's handler in the handler table, whose entries are 4 bytes each.
constexpr std::uint8_t vector_node = 12;

struct V {
    float x, y, z;
};

class ElementText : public FunctionCallTest {
protected:
    // Separate memory areas for operand vectors, the element, its kind record, its points and the
    // message texts.
    static constexpr std::uint32_t vectors = 0x80343000u, element = 0x80344000u, kind = 0x80344100u,
                                   points = 0x80344200u, texts = 0x80345000u;

    ElementText() {
        // Here the game's own handler reads the vector constants; the fixture supplies nothing but
        // the table entry.
        store_u32(rdram, handler_table + 4 * vector_node, 0x80044D70u);
        // An element leads to its points at +0x00 and to its kind record at +0x0C, whose first
        // word is the kind number. Points are 12 bytes each, so point 2 begins at +24.
        store_u32(rdram, element, points);
        store_u32(rdram, element + 0x0C, kind);
        put(points, {1, 2, 3});
        put(points + 12, {-1, 4, 0});
        put(points + 24, {3, 8, 2});
    }
    void put(std::uint32_t at, V v) {
        store_f32(rdram, at, v.x);
        store_f32(rdram, at + 4, v.y);
        store_f32(rdram, at + 8, v.z);
    }
    // Slots are 16 bytes apart, so the vectors of one script must use different slots to keep from
    // overwriting each other.
    Node vec(std::uint32_t slot, V v, std::uint8_t depth = 1) {
        put(vectors + 16 * slot, v);
        return {vectors + 16 * slot, depth, vector_node};
    }
    V result() const { return {load_f32(rdram, value), load_f32(rdram, value + 4), load_f32(rdram, value + 8)}; }
    void expect(V v) {
        const V r = result();
        EXPECT_FLOAT_EQ(r.x, v.x);
        EXPECT_FLOAT_EQ(r.y, v.y);
        EXPECT_FLOAT_EQ(r.z, v.z);
    }
    std::uint32_t text(std::uint32_t slot, const std::string& s) {
        // A slot has room for 255 characters and the terminator. A longer text runs on into the
        // following slots: one of 500 characters takes slots 0 and 1.
        const std::uint32_t at = texts + 0x100 * slot;
        for (std::size_t i = 0; i <= s.size(); ++i)
            store_u8(rdram, at + static_cast<std::uint32_t>(i), i < s.size() ? s[i] : 0);
        return at;
    }
    // Reads up to the terminator; the limit ends the loop if there is none.
    std::string read(std::uint32_t at, std::size_t limit = 1024) const {
        std::string s;
        for (std::uint8_t b;
             s.size() < limit && (b = static_cast<std::uint8_t>(byte(at + static_cast<std::uint32_t>(s.size())))) != 0;)
            s.push_back(static_cast<char>(b));
        return s;
    }

    // The element table of the actor's banks: element k - 1 is `element` for every bank.
    FakeFunction lookup{0x8002DDECu, [this](std::uint8_t*, CpuContext* c) {
                            banks.push_back(quarn::gpr_u32(c, reg::a0));
                            indexes.push_back(quarn::gpr_u32(c, reg::a1));
                            quarn::set_gpr_u32(c, reg::v0, element);
                        }};
    // Reports the two corner points of a box as point numbers 1 and 2. The first goes through the
    // pointer in a3, the second through the fifth argument, which O32 passes at sp + 0x10.
    FakeFunction box{0x8008A894u, [](std::uint8_t* r, CpuContext* c) {
                         quarn::store_u32(r, quarn::gpr_u32(c, reg::a3), 1);
                         quarn::store_u32(r, quarn::load_u32(r, quarn::gpr_u32(c, reg::sp) + 0x10), 2);
                     }};
    // Copies point number a2 to the address in a1. The literal is the address of points, which
    // makes the corner numbers 1 and 2 refer to the vectors planted in the constructor.
    FakeFunction point{0x8008BA14u, [](std::uint8_t* r, CpuContext* c) {
                           const std::uint32_t from = 0x80344200u + 12 * quarn::gpr_u32(c, reg::a2);
                           for (std::uint32_t i = 0; i < 12; i += 4)
                               quarn::store_u32(r, quarn::gpr_u32(c, reg::a1) + i, quarn::load_u32(r, from + i));
                       }};
    FakeFunction radius{0x8008A6BCu};
    std::vector<std::uint32_t> banks, indexes;
};

TEST_F(ElementText, ElementPointsCentresAndSizes) {
    store_u32(rdram, kind, 8); // a box from point 1 to point 2
    // The centre is the mean of (-1, 4, 0) and (3, 8, 2), which is (1, 6, 1). Condition on the
    // number: script elements count from 1, so operand 2 asks for index 1.
    run(func_8004CE7C, {calling(103), integer(2), end()});
    expect({1, 6, 1});
    EXPECT_EQ(banks.back(), 0u);
    EXPECT_EQ(indexes.back(), 1u);
    // The size is the difference of the corners: 3 - -1 = 4, 8 - 4 = 4 and 2 - 0 = 2. The action
    // number also selects the bank, 0 for 103, 1 for 104 and 2 for 102.
    run(func_8004D05C, {calling(104), integer(1), end()});
    expect({4, 4, 2});
    EXPECT_EQ(banks.back(), 1u);
    run(func_8004D59C, {calling(102), integer(1), end()});
    expect({-1, 4, 0});
    EXPECT_EQ(banks.back(), 2u);

    store_u32(rdram, kind, 7); // a sphere around point 0
    // A sphere gives its radius in all three components, and its centre is point 0.
    radius.returns_float(2.5f);
    run(func_8004D05C, {calling(105), integer(1), end()});
    expect({2.5f, 2.5f, 2.5f});
    run(func_8004CE7C, {calling(103), integer(0), end()});
    expect({1, 2, 3});
    EXPECT_EQ(indexes.back(), 0xFFFFu); // element 0 asks for 65535

    // A kind without a centre gives the zero vector for 103.
    store_u32(rdram, kind, 3);
    run(func_8004CE7C, {calling(103), integer(1), end()});
    expect({0, 0, 0});
    // Action 101 writes no vector for this kind. The integer operand was evaluated into the same
    // slot, so the type is 6 and the second word keeps its 9.
    put(value, {9, 9, 9});
    run(func_8004D59C, {calling(101), integer(1), end()});
    EXPECT_EQ(result_type(), 6u); // another kind leaves the evaluated operand
    EXPECT_EQ(load_f32(rdram, value + 4), 9.0f);
}

TEST_F(ElementText, NearestPointOfASegment) {
    struct Case {
        V p, s, e, expected;
    };
    // The result is the way from p to the nearest point and not the point itself. For p = (1, 1,
    // 0) on the segment from 0 to 4 the nearest point is (1, 0, 0), which gives (0, -1, 0). Beyond
    // an end that end counts: p = (6, 1, 0) gives (4, 0, 0) - p = (-2, -1, 0). With s = e there is
    // no direction to project on, so s is taken.
    const Case cases[] = {
        {{1, 1, 0}, {0, 0, 0}, {0, 0, 0}, {-1, -1, 0}}, // S = E
        {{1, 1, 0}, {0, 0, 0}, {4, 0, 0}, {0, -1, 0}},  // inside
        {{-2, 1, 0}, {0, 0, 0}, {4, 0, 0}, {2, -1, 0}}, // before S
        {{6, 1, 0}, {0, 0, 0}, {4, 0, 0}, {-2, -1, 0}}, // past E
    };
    for (const Case& k : cases) {
        EXPECT_EQ(run(func_8004D240, {calling(106), vec(0, k.p), vec(1, k.s), vec(2, k.e), end()}), node_at(4));
        expect(k.expected);
        EXPECT_EQ(result_type(), 21u);
    }
}

TEST_F(ElementText, UnservedNumbersStop) {
    // Each function checks the action number for itself, so all four have to stop with code 39 on
    // a number that is not theirs.
    for (GameFunction f : {func_8004CE7C, func_8004D05C, func_8004D59C, func_8004D240}) {
        const harness::EngineStop stop = harness::expect_stop([&] { run(f, {calling(1), integer(1), end()}); });
        EXPECT_EQ(stop.code, 39u);
    }
}

// ---- message texts ----

class MessageText : public ElementText {
protected:
    static constexpr std::uint32_t owner_record = 0x80346000u, owner_base = 0x80346100u, owner_node = 0x80346200u;
    MessageText() {
        store_u32(rdram, handler_table + 4 * 9, 0x80044E04u); // text constants
        // The owner's node is reached through its base record: +0x20 and then +0x08. This is the
        // node expected by the slot lookup.
        store_u32(rdram, owner_record + 0x20, owner_base);
        store_u32(rdram, owner_base + 0x08, owner_node);
        // Gives the four integer variables distinct values: 7, 107, 207 and 307.
        for (std::uint32_t i = 0; i < 4; ++i) store_u32(rdram, 0x800E3E04u + 4 * i, 100 * i + 7);
        store_f32(rdram, 0x800E1118u + 4 * 2, 1.5f);
        // The format for float inserts, built in a spare text slot and then copied to its fixed
        // address.
        text(9, "%.2f");
        for (std::uint32_t i = 0; i < 12; ++i) store_u8(rdram, 0x800CB428u + i, byte(texts + 0x900 + i));
        text(8, "default");
        // The default text and its terminator take exactly 8 bytes, so they end where the format
        // string at 0x800CB428 begins and do not damage it.
        for (std::uint32_t i = 0; i < 8; ++i) store_u8(rdram, 0x800CB420u + i, byte(texts + 0x800 + i));
    }
    // Shows text `t`: v0 = the next node; the expanded text is what the layout saw.
    std::uint32_t show(std::uint32_t t) {
        // The operands are the owner, an integer, the position and the text. The text node carries
        // the address itself, so a bad handle can be passed the same way.
        return run(func_8004D714, {calling(0),
                                   integer(static_cast<std::int32_t>(owner_record)),
                                   integer(0),
                                   vec(0, {1, 2, 3}),
                                   {t, 1, 9},
                                   end()});
    }
    // The number of expanded characters is left in the halfword at +12 of the value slot, where
    // other results have their type.
    std::uint32_t characters() const { return quarn::load_u16(rdram, value + 12); }

    FakeFunction slot_of{0x8002D178u};
    std::string laid_out;
    // The text is copied during the call, since the buffer it lies in may be reused afterwards.
    FakeFunction layout{0x8002C178u,
                        [this](std::uint8_t*, CpuContext* c) { laid_out = read(quarn::gpr_u32(c, reg::a0)); }};
    FakeFunction build{0x8002C9F8u};
    FakeFunction register_root{0x800A9FCCu};
    FakeFunction unregister_root{0x800AA014u};
    FakeFunction rebuild{0x800AA748u};
    FakeFunction children{0x800393CCu};
    // Writes a0 in decimal with a terminator at the address in a1, which is where the expansion
    // goes on.
    FakeFunction print_integer{0x80015F00u, [this](std::uint8_t* r, CpuContext* c) {
                                   const std::string s =
                                       std::to_string(static_cast<std::int32_t>(quarn::gpr_u32(c, reg::a0)));
                                   const std::uint32_t at = quarn::gpr_u32(c, reg::a1);
                                   for (std::size_t i = 0; i <= s.size(); ++i)
                                       quarn::store_u8(r, at + static_cast<std::uint32_t>(i), i < s.size() ? s[i] : 0);
                               }};
};

TEST_F(MessageText, InsertsExpandByteForByte) {
    slot_of.returns(30); // no slot: nothing is shown, the expansion still counts
    // A starting value other than the expected 15 shows that the count was really written.
    store_u32(rdram, value + 12, 8);
    // A colon ends an insert and is dropped, while a space ends it and stays: "/%I1:" becomes 107
    // and "/%i3 c" becomes "307 c". "/%F2:" prints float 2, which is 1.5, as 1.50.
    show(text(0, "a/%I1:b/%i3 c/%F2:!"));
    EXPECT_EQ(characters(), std::string("a107b307 c1.50!").size());

    slot_of.returns(4);
    // Slot records are 20 bytes each: the text node is the first word, and the tick at which the
    // text was shown goes to +4.
    store_u32(rdram, 0x800EF7C0u + 20 * 4, 0x80347000u); // the slot's text node
    store_u32(rdram, 0x80347000u + 0x20, 0x80347100u);
    store_u32(rdram, 0x800E5DB4u, 1234);
    EXPECT_EQ(show(text(0, "a/%I1:b/%i3 c/%F2:!")), node_at(5));
    EXPECT_EQ(laid_out, "a107b307 c1.50!");
    EXPECT_EQ(word(0x800EF7C0u + 20 * 4 + 4), 1234u);
    EXPECT_EQ(unregister_root.call_count(), 1u);
    // The transform's translation starts at +4, so this is its y, the 2 of the position (1, 2, 3).
    EXPECT_EQ(load_f32(rdram, 0x80347100u + 4 + 4), 2.0f); // placed at the position
    EXPECT_EQ(static_cast<std::uint32_t>(slot_of.calls().back().a0), owner_node);
}

TEST_F(MessageText, ExpansionStopsAtTheBufferBound) {
    slot_of.returns(30);
    std::string many;
    for (int i = 0; i < 100; ++i) many += "/%I3:";
    show(text(0, many));
    // The full expansion would be 300 characters, while a text of 250 fits and keeps its length.
    EXPECT_EQ(characters(), 255u); // 100 inserts of "307" cut to the buffer's room
    show(text(0, std::string(250, 'y')));
    EXPECT_EQ(characters(), 250u);
}

TEST_F(MessageText, DefaultTextForAnUnusableHandle) {
    slot_of.returns(0);
    store_u32(rdram, 0x800EF7C0u, 0x80347000u);
    store_u32(rdram, 0x80347000u + 0x20, 0x80347100u);
    // Covers a null handle, a small number that is no memory address and a fill pattern; none of
    // them may be read as text.
    for (const std::uint32_t handle : {0u, 0x00001000u, 0xCCCCCCCCu}) {
        show(handle);
        EXPECT_EQ(laid_out, "default");
    }
}

TEST_F(MessageText, DirectivesLoadNumberListsAndReturnTheSibling) {
    FakeFunction z_list{0x8002D3ACu};
    FakeFunction w_list{0x8002D2C8u};
    struct Case {
        const char* text;
        std::uint32_t type;
        std::size_t z, w;
    };
    // The result type is the code of a letter: 90 is Z, 122 is z and 87 is W, while w gives 122 as
    // well. The z and w columns are running totals over the loop, because the fakes are not reset
    // between cases. The unknown directive Q calls neither loader and gives 87.
    const Case cases[] = {
        {"/-Z1,2", 90, 1, 0}, {"/-z1", 122, 2, 0}, {"/-W5", 87, 2, 1}, {"/-w5", 122, 2, 2}, {"/-Q", 87, 2, 2}};
    // Nodes 2 to 4 have depth 2 and so count as children of the first operand. Its sibling is node
    // 5, the integer 7, and that is where the script must go on.
    for (const Case& k : cases) {
        // The first operand has a sibling after the others at its own depth.
        const std::uint32_t next = run(func_8004D714, {calling(0),
                                                       integer(static_cast<std::int32_t>(owner_record)),
                                                       integer(0, 2),
                                                       vec(0, {1, 2, 3}, 2),
                                                       {text(0, k.text), 2, 9},
                                                       integer(7),
                                                       end()});
        EXPECT_EQ(result_type(), k.type) << k.text;
        EXPECT_EQ(z_list.call_count(), k.z);
        EXPECT_EQ(w_list.call_count(), k.w);
        EXPECT_EQ(next, node_at(5)) << k.text;
    }
    EXPECT_EQ(static_cast<std::uint32_t>(z_list.calls()[0].a0), texts + 3); // the list after "/-Z"
    // A directive is carried out and not displayed, so no text reaches the layout in any of the
    // cases.
    EXPECT_EQ(layout.call_count(), 0u);
}

} // namespace
