#include "graphics_test.h"

namespace {

using namespace graphics_test;

class Displays : public GraphicsTest {
protected:
    static constexpr std::uint32_t out = scratch;
};

TEST_F(Displays, FreeViewSlotSearch) {
    struct Case {
        const char* what;
        std::initializer_list<int> views;
        bool exists;
        std::uint16_t slot;
        std::uint32_t v0;
    } cases[] = {
        {"both empty", {-1, -1}, true, 0, 1},
        {"first taken", {0, -1}, true, 1, 1},
        {"only the second taken", {-1, 1}, true, 0, 1},
        {"both taken", {0, 1}, true, 255, 0},
        {"no display", {}, false, 255, 0},
    };
    for (const Case& c : cases) {
        quarn::store_u32(rdram, g::display_table + 4, 0);
        if (c.exists) set_display(1, display1, c.views);
        quarn::store_u16(rdram, out, 0x1234);
        EXPECT_EQ(call(func_8008DBDC, {.a0 = 1, .a1 = out}).v0, c.v0) << c.what;
        EXPECT_EQ(quarn::load_u16(rdram, out), c.slot) << c.what;
    }
}

TEST_F(Displays, DisplayZeroPresence) {
    EXPECT_EQ(call(func_8008DBB0, {.a0 = out}).v0, 1u);
    EXPECT_EQ(half(out), 0);
    set_display(0, display0, {});
    EXPECT_EQ(call(func_8008DBB0, {.a0 = out}).v0, 0u);
    EXPECT_EQ(half(out), -1);
}

TEST_F(Displays, ACopyHandedOutCarriesNoFrameBufferOrigin) {
    set_display(0, display0, {0, 1});
    set_view(1, 0, 0, 640, 480);
    quarn::store_u32(rdram, view_block(1) + 0x60, 0x80301234);
    quarn::store_u32(rdram, view_block(1) + 0x64, 800);
    EXPECT_EQ(call(func_8008E3E8, {.a1 = 1, .a2 = out}).v0, 1u);
    EXPECT_EQ(word(out + 0x60), 0u);
    EXPECT_EQ(word(out + 0x64), 0xFFFFFFFFu);
    EXPECT_EQ(word(out + 0x28), 640u);
    EXPECT_EQ(word(out + 0x68), view_record);
    EXPECT_EQ(word(view_block(1) + 0x60), 0u); // the block itself loses them too

    // A mode without a block writes nothing.
    harness::RdramSnapshot before(rdram);
    EXPECT_EQ(call(func_8008E3E8, {.a1 = 5, .a2 = out}).v0, 0u);
    EXPECT_TRUE(before.diff().empty());
}

// The created view's mode goes to the halfword at a2: its caller names the view by it from then
// on, so a second view of a display must not answer with the first one's mode.
TEST_F(Displays, CreatingAViewTakesTheFreeSlotAppliesItAndHandsOutItsMode) {
    struct Case {
        const char* what;
        std::uint32_t requested;
        std::uint32_t display;
        std::initializer_list<int> views;
        std::uint32_t slot_word;
        std::int16_t created;
    } cases[] = {
        {"display 0, first slot taken", 0, display0, {0, -1}, display0 + 0x78, 1},
        {"display 0, both free", 1, display0, {-1, -1}, display0 + 0x74, 0},
        {"display 1, both free", 3, display1, {-1, -1}, display1 + 0x74, 2},
        {"display 1, only the second taken", 2, display1, {-1, 1}, display1 + 0x74, 2},
    };
    const std::uint32_t mode_half = out + 0x100;
    for (const Case& c : cases) {
        set_display(c.display == display0 ? 0 : 1, c.display, c.views);
        for (std::uint32_t i = 0; i < g::viewport_size; i += 4) quarn::store_u32(rdram, out + i, 0x11000000u + i);
        harness::FakeFunction allocate(0x8008AD94u);
        allocate.returns(0x80460000u);
        harness::FakeFunction apply(0x8008D960u);
        quarn::store_u16(rdram, mode_half, 0x7777);
        EXPECT_EQ(call(func_8008E218, {.a0 = c.requested, .a1 = out, .a2 = mode_half}).v0, 1u) << c.what;
        EXPECT_EQ(allocate.calls().at(0).a0, 128u);
        EXPECT_EQ(word(c.slot_word), 0x80460000u) << c.what;
        EXPECT_EQ(word(0x80460000u + 0x6C), 0x1100006Cu);
        ASSERT_EQ(apply.call_count(), 1u);
        EXPECT_EQ(static_cast<std::uint32_t>(apply.calls()[0].a0), 0x80460000u);
        EXPECT_EQ(half(mode_half), c.created) << c.what;
    }

    // Both slots taken: nothing is allocated and the halfword keeps its value.
    set_display(0, display0, {0, 1});
    harness::FakeFunction allocate(0x8008AD94u);
    quarn::store_u16(rdram, mode_half, 0x7777);
    EXPECT_EQ(call(func_8008E218, {.a0 = 1, .a1 = out, .a2 = mode_half}).v0, 0u);
    EXPECT_EQ(allocate.call_count(), 0u);
    EXPECT_EQ(half(mode_half), 0x7777);
}

TEST_F(Displays, ReplacingAViewCopiesTheAppliedBlockBack) {
    set_display(0, display0, {0});
    const std::uint32_t source = out;
    for (std::uint32_t i = 0; i < g::viewport_size; i += 4) quarn::store_u32(rdram, source + i, i);
    harness::FakeFunction apply(0x8008D960u, [](std::uint8_t* r, CpuContext* cx) {
        quarn::store_u32(r, g::arg(cx, 0) + 0x40, 0xAB); // a derived field
    });
    EXPECT_EQ(call(func_8008E6B0, {.a1 = 0, .a2 = source}).v0, 1u);
    EXPECT_EQ(word(view_block(0) + 0x10), 0x10u);
    EXPECT_EQ(word(source + 0x40), 0xABu);
}

// The parameter words' places: +0x30, +0x34 size; +0x48..+0x54 the part drawn (left, right,
// top, bottom); +0x58, +0x5C the offset.
constexpr std::uint32_t parameter_words_at[8] = {0x30, 0x34, 0x48, 0x4C, 0x50, 0x54, 0x58, 0x5C};

// The applied block's derived fields: the view's size (width, height) and rectangle (left, top,
// right, bottom) in the 640 x 480 frame and its edges in screen pixels (top, bottom, left, right).
void expect_derived(const std::uint8_t* rdram, std::uint32_t b, const std::int32_t (&frame)[2],
                    const std::int32_t (&rect)[4], const std::uint32_t (&edges)[4]) {
    const auto word = [rdram](std::uint32_t a) { return quarn::load_u32(rdram, a); };
    EXPECT_EQ(static_cast<std::int32_t>(word(b + 0x0C)), frame[0]);
    EXPECT_EQ(static_cast<std::int32_t>(word(b + 0x08)), frame[1]);
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(static_cast<std::int32_t>(word(b + 0x20 + 4 * i)), rect[i]) << i;
        EXPECT_EQ(word(b + 0x10 + 4 * i), edges[i]) << i;
    }
}

// The parameter words become the view's size and rectangle in the 640 x 480 frame, and those the
// view's edges in screen pixels, clamped to the screen; nothing else of the block changes.
TEST_F(Displays, ApplyingABlockDerivesItsRectangleAndEdgesFromItsParameters) {
    struct Case {
        const char* what;
        std::uint32_t screen[2];
        std::int32_t words[8];          // at parameter_words_at
        std::int32_t frame[2], rect[4]; // width, height; left, top, right, bottom
        std::uint32_t edges[4];         // top, bottom, left, right
    };
    const Case cases[] = {
        {"the world view as created",
         {300, 224},
         {100, 100, 0, 100, 0, 100, 0, 0},
         {640, 480},
         {0, 0, 640, 480},
         {0, 224, 0, 300}},
        {"the same on the larger screen",
         {400, 300},
         {100, 100, 0, 100, 0, 100, 0, 0},
         {640, 480},
         {0, 0, 640, 480},
         {0, 300, 0, 400}},
        {"half the size, centred",
         {300, 224},
         {50, 50, 0, 100, 0, 100, 0, 0},
         {320, 240},
         {160, 120, 480, 360},
         {56, 168, 75, 225}},
        {"the right half drawn, moved down",
         {300, 224},
         {100, 100, 50, 100, 0, 100, 0, 48},
         {640, 480},
         {320, 48, 640, 528},
         {22, 224, 150, 300}},
        {"moved off the left edge",
         {300, 224},
         {100, 100, 0, 100, 0, 100, -64, 0},
         {640, 480},
         {-64, 0, 576, 480},
         {0, 224, 0, 270}},
        {"no size: no pixels",
         {300, 224},
         {0, 0, 0, 0, 0, 0, 0, 0},
         {0, 0},
         {320, 240, 320, 240},
         {112, 112, 150, 150}},
    };
    set_display(0, display0, {0});
    const std::uint32_t b = view_block(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_screen(c.screen[0], c.screen[1]);
        set_view(0, 7, 7, 7, 7, 0x77, 0x88);
        for (std::uint32_t i = 0; i < 8; ++i)
            quarn::store_u32(rdram, b + parameter_words_at[i], static_cast<std::uint32_t>(c.words[i]));
        harness::RdramSnapshot before(rdram);
        call(func_8008D960, {.a0 = b, .a1 = display0});
        expect_derived(rdram, b, c.frame, c.rect, c.edges);
        EXPECT_TRUE(
            before.diff_outside({{b + 0x08, 0x08}, {b + 0x10, 0x20}, {harness::test_stack_pointer - 0x100, 0x200}})
                .empty());
    }
}

// A block that gives its size in its first word alone (the picture object's: 100, the next words
// 0) is a view of that many percent of the frame each way, centred and all of it drawn: the apply
// writes those parameter words, then derives the rest from them as for any block. Size words of
// their own win over the first word.
TEST_F(Displays, ABlockSizedByItsFirstWordGetsTheParameterWordsOfThatSize) {
    struct Case {
        const char* what;
        std::uint32_t screen[2];
        std::int32_t first, size[2];    // +0x00; +0x30, +0x34 as handed in
        std::int32_t words[8];          // at parameter_words_at, after the apply
        std::int32_t frame[2], rect[4]; // width, height; left, top, right, bottom
        std::uint32_t edges[4];         // top, bottom, left, right
    };
    const Case cases[] = {
        {"the picture object's view",
         {300, 224},
         100,
         {0, 0},
         {100, 100, 0, 100, 0, 100, 0, 0},
         {640, 480},
         {0, 0, 640, 480},
         {0, 224, 0, 300}},
        {"the same on the larger screen",
         {400, 300},
         100,
         {0, 0},
         {100, 100, 0, 100, 0, 100, 0, 0},
         {640, 480},
         {0, 0, 640, 480},
         {0, 300, 0, 400}},
        {"half the frame",
         {300, 224},
         50,
         {0, 0},
         {50, 50, 0, 100, 0, 100, 0, 0},
         {320, 240},
         {160, 120, 480, 360},
         {56, 168, 75, 225}},
        {"size words of its own: the first word is not read",
         {300, 224},
         100,
         {50, 0},
         {50, 0, 0, 0, 0, 0, 0, 0},
         {320, 0},
         {160, 240, 160, 240},
         {112, 112, 75, 75}},
    };
    set_display(0, display0, {0});
    const std::uint32_t b = view_block(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_screen(c.screen[0], c.screen[1]);
        for (std::uint32_t i = 0; i < g::viewport_size; i += 4) quarn::store_u32(rdram, b + i, 0);
        quarn::store_u32(rdram, b + 0x00, static_cast<std::uint32_t>(c.first));
        quarn::store_u32(rdram, b + 0x30, static_cast<std::uint32_t>(c.size[0]));
        quarn::store_u32(rdram, b + 0x34, static_cast<std::uint32_t>(c.size[1]));
        harness::RdramSnapshot before(rdram);
        call(func_8008D960, {.a0 = b, .a1 = display0});
        for (std::uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(static_cast<std::int32_t>(word(b + parameter_words_at[i])), c.words[i])
                << std::hex << parameter_words_at[i];
        expect_derived(rdram, b, c.frame, c.rect, c.edges);
        EXPECT_EQ(static_cast<std::int32_t>(word(b + 0x00)), c.first) << "the first word stays";
        EXPECT_TRUE(before
                        .diff_outside({{b + 0x08, 0x08},
                                       {b + 0x10, 0x20},
                                       {b + 0x30, 0x08},
                                       {b + 0x48, 0x18},
                                       {harness::test_stack_pointer - 0x100, 0x200}})
                        .empty());
    }
}

TEST_F(Displays, ViewRecordAndBackgroundSetters) {
    set_display(0, display0, {0});
    EXPECT_EQ(call(func_8008E794, {.a1 = 0, .a2 = 0x80449000u}).v0, 1u);
    EXPECT_EQ(word(view_block(0) + 0x68), 0x80449000u);
    EXPECT_EQ(call(func_8008E7DC, {.a0 = 0, .a1 = 0x102030FFu}).v0, 1u);
    EXPECT_EQ(word(display0 + 0x7C), 0x102030FFu);
    harness::RdramSnapshot before(rdram);
    call(func_8008E794, {.a1 = 7, .a2 = 1});
    call(func_8008E7DC, {.a0 = 3, .a1 = 1});
    EXPECT_TRUE(before.diff().empty());
}

class Clears : public GraphicsTest {
protected:
    Clears() {
        set_framebuffers();
        set_buffers();
        set_screen(400, 300);
        set_display(0, display0, {0, 1});
        set_view(0, 0, 0, 640, 480);
        set_view(1, 320, 240, 640, 480);
        quarn::store_u32(rdram, g::secondary_backward, secondary_list + 0x10000);
        quarn::store_u32(rdram, display0 + 0x7C, 0x000000FFu); // red, in the game's 0x00BBGGRR
    }
};

TEST_F(Clears, DepthThenColourOverExactlyTheView) {
    struct Case {
        const char* what;
        std::uint32_t mode, flags;
        std::vector<std::string> listing;
    } cases[] = {
        {"whole screen, both",
         0,
         3,
         {"G_SETSCISSOR 0,0 400,300", "G_RDPPIPESYNC", "G_SETOTHERMODE_H shift 20 len 2 = 0x00300000",
          "G_SETCIMG fmt 0 siz 2 width 400 0x00380000", "G_SETFILLCOLOR 0xFFFCFFFC", "G_FILLRECT 0,0 399,299",
          "G_RDPPIPESYNC", "G_SETCIMG fmt 0 siz 2 width 400 0x00300000", "G_SETFILLCOLOR 0xF801F801",
          "G_FILLRECT 0,0 399,299", "G_RDPPIPESYNC"}},
        {"lower right quarter, depth only: the colour image goes back to the frame buffer",
         1,
         2,
         {"G_SETSCISSOR 200,150 400,300", "G_RDPPIPESYNC", "G_SETOTHERMODE_H shift 20 len 2 = 0x00300000",
          "G_SETCIMG fmt 0 siz 2 width 400 0x00380000", "G_SETFILLCOLOR 0xFFFCFFFC", "G_FILLRECT 200,150 399,299",
          "G_RDPPIPESYNC", "G_SETCIMG fmt 0 siz 2 width 400 0x00300000"}},
    };
    for (const Case& c : cases) {
        reset_pointers();
        call(func_8008DC44, {.a1 = c.mode, .a2 = c.flags});
        EXPECT_EQ(main_texts(), c.listing) << c.what;
    }
}

// The background colour is packed red | green << 8 | blue << 16 by the one routine that sets a
// colour other than black (the fog light's), and the colour fill shows it as that colour.
TEST_F(Clears, TheColourFillShowsTheBackgroundColourAsTheGamePacksIt) {
    struct Case {
        const char* what;
        std::uint32_t colour;
        const char* fill;
    } cases[] = {
        {"red", 0x000000FFu, "G_SETFILLCOLOR 0xF801F801"},
        {"green", 0x0000FF00u, "G_SETFILLCOLOR 0x07C107C1"},
        {"blue", 0x00FF0000u, "G_SETFILLCOLOR 0x003F003F"},
        {"yellow of a fog light (1, 1, 0.25)", 0x003FFFFFu, "G_SETFILLCOLOR 0xFFCFFFCF"},
        {"black", 0, "G_SETFILLCOLOR 0x00010001"},
    };
    for (const Case& c : cases) {
        reset_pointers();
        quarn::store_u32(rdram, display0 + 0x7C, c.colour);
        call(func_8008DC44, {.a1 = 0, .a2 = 1});
        const std::vector<std::string> listing = main_texts();
        ASSERT_GE(listing.size(), 6u) << c.what;
        EXPECT_EQ(listing[4], c.fill) << c.what;
    }
}

TEST_F(Clears, SkippedWhenTheListsHaveNoRoom) {
    quarn::store_u32(rdram, g::main_pointer, main_list + 8 * main_cap + 8);
    harness::FakeFunction rectangle(0x800900A4u);
    harness::RdramSnapshot before(rdram);
    call(func_8008DC44, {.a1 = 0, .a2 = 3});
    EXPECT_EQ(rectangle.call_count(), 0u);
    EXPECT_TRUE(before.diff().empty());
}

} // namespace
