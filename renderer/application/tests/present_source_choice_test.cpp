// The present thread's choice of the image a slot shows, over framebuffer records alone (no GPU):
// the VI's framebuffer, the alternate address, Skip Buffering's match against the VI history and
// its fall-back to the workload's displayed framebuffer, the presented marks, and RAM-only frames.
#include "lumo/render_target_present_sources.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "vi_test_modes.h"

namespace Lumo {
namespace {

// Neighbouring buffers are 0x25800 bytes apart, which is 320 x 240 x 2, so the images touch
// without overlapping. Unknown is never given a record.
constexpr uint32_t A = 0x100000, B = 0x125800, C = 0x14B000, Unknown = 0x300000;

// The standard mode, showing the framebuffer at `address` from its second line.
VIRegisters viShowing(uint32_t address) {
    VIRegisters vi = lumo_test::ntsc320x240();
    // One row of 320 pixels at two bytes each is 640 bytes. The choice has to take this line off
    // again to find the framebuffer's start, and reports it as originLines.
    vi.ORIGIN = address + 320 * 2;
    return vi;
}

// A worker without a device: what it is asked to record cannot be made.
struct NoDeviceWorker final : CommandWorker {
    ostrel::RenderDevice* workerDevice() override { return nullptr; }
    ostrel::RenderCommandList* workerCommandList() override { return nullptr; }
    void executeAndWait() override {}
};

// The table below fills this by position, so a new field has to be added to every row at the same
// place. Fields from found onwards are expectations, the ones before them are input.
struct ChoiceCase {
    const char* name;
    std::vector<uint32_t> records; // each 320 wide, 16-bit, 240 rows
    // Also the expected displayAddress, which stays the VI's framebuffer even when Skip Buffering
    // or the alternate address shows another one.
    uint32_t shown;                // the VI's framebuffer
    std::vector<uint32_t> workload;
    uint32_t designated;
    bool skipBuffering;
    // Snapshots pushed before the slot, and how each differs from the standard one.
    struct Snapshot {
        uint32_t address;
        uint32_t width = 320;
        uint32_t xScale = 0x200;
    };
    std::vector<Snapshot> history;
    // Signed so that a negative value can mean none; the addresses used here all fit into the
    // positive range.
    int32_t alternate;            // < 0: none
    bool rewritten;               // the slot writes RDRAM changes into the image it shows
    std::vector<uint32_t> marked; // marked before the slot
    // Expected.
    bool found;
    uint32_t address;
    bool latest;
    // Only the addresses listed are checked, and each must have a record, because the test
    // dereferences what find returns.
    std::map<uint32_t, bool> marks; // after the slot
    // 1 for the line viShowing adds, and 0 with an alternate address, even when that address has
    // no record and the VI's framebuffer is kept.
    uint32_t originLines;
};

// Columns: records, the VI's framebuffer, the workload's list, designated, Skip Buffering,
// history, alternate, rewritten, marked before; then found, shown, latest, marks after, origin
// lines.
// clang-format off
const ChoiceCase choiceCases[] = {
    {"the VI's framebuffer, drawn by the last workload, gets the mark; those before it lose theirs",
     {A, B}, A, {B, A}, 0, false, {}, -1, false, {B},
     true, A, true, {{A, true}, {B, false}}, 1},
    {"a framebuffer the last workload did not draw is not its image, whatever mark it kept",
     {A, B}, A, {B}, 0, false, {}, -1, false, {A, B},
     true, A, false, {{A, false}, {B, false}}, 1},
    {"Skip Buffering shows the newest buffer the VI showed lately",
     {A, B}, A, {B, A}, 0, true, {{A}, {B}}, -1, false, {A},
     true, B, true, {{A, true}, {B, true}}, 1},
    {"Skip Buffering ignores a buffer shown in another geometry",
     {A, B}, A, {B}, 0, true, {{A}, {B, 320, 0x400}}, -1, false, {},
     true, A, false, {{A, false}, {B, false}}, 1},
    {"Skip Buffering ignores a buffer shown at another width",
     {A, B}, A, {B}, 0, true, {{A}, {B, 640}}, -1, false, {},
     true, A, false, {{A, false}, {B, false}}, 1},
    {"without a match Skip Buffering shows the workload's displayed framebuffer",
     {A, B, C}, A, {C, B}, B, true, {{A}}, -1, false, {C},
     true, B, true, {{B, true}, {C, false}}, 1},
    {"a designated framebuffer without a record leaves the VI's",
     {A, B}, A, {B, A}, Unknown, true, {}, -1, false, {B},
     true, A, true, {{A, true}, {B, false}}, 1},
    {"console mode neither matches the history nor follows the designated address",
     {A, B, C}, A, {C, B, A}, B, false, {{B}, {C}}, -1, false, {},
     true, A, true, {{A, true}, {B, false}, {C, false}}, 1},
    {"the alternate address wins over Skip Buffering, with no origin lines",
     {A, B, C}, A, {C, B}, C, true, {{C}}, int32_t(B), false, {C},
     true, B, true, {{B, true}, {C, false}}, 0},
    {"an alternate address without a record keeps the VI's framebuffer",
     {A, B}, A, {A}, 0, false, {}, int32_t(Unknown), false, {},
     true, A, true, {{A, true}}, 0},
    {"an image the slot rewrites from RDRAM keeps its mark but is no longer the workload's",
     {A}, A, {A}, 0, false, {}, -1, true, {},
     true, A, false, {{A, true}}, 1},
    {"no record of the VI's framebuffer: a RAM-only frame, and no mark moves",
     {B}, A, {B}, B, true, {{B}}, -1, false, {B},
     false, A, false, {{B, true}}, 1},
};
// clang-format on

class PresentChoiceTable : public ::testing::TestWithParam<ChoiceCase> {};

// Builds the records, marks and history from the row, makes one choice and compares both the
// answer and the marks it left behind. No device is needed, since the choice works on records
// alone.
TEST_P(PresentChoiceTable, ChoosesAndMarks) {
    const ChoiceCase& c = GetParam();
    FramebufferManager records;
    for (uint32_t address : c.records) records.get(address, 2, 320, 240);
    // find is used without a null check, so marked may name only addresses that are also in
    // records.
    for (uint32_t address : c.marked) records.find(address)->presented = true;
    VIHistory history;
    for (const ChoiceCase::Snapshot& s : c.history) {
        VIRegisters vi = viShowing(s.address);
        vi.X_SCALE = s.xScale;
        history.pushVI(vi, s.width);
    }
    Present slot;
    slot.viRegisters = viShowing(c.shown);
    if (c.alternate >= 0) {
        slot.useAlternateAddress = true;
        slot.alternateAddress = c.alternate;
    }
    if (c.rewritten) {
        // Writes to the address the row expects to be shown. The image then holds bytes from RDRAM
        // as well, so it no longer counts as the workload's latest.
        FramebufferOperation op;
        op.type = FramebufferOperation::WriteChanges;
        op.address = c.address;
        slot.framebufferOperations.push_back(op);
    }

    const PresentChoice choice =
        choosePresentedFramebuffer(records, slot, c.workload, c.designated, c.skipBuffering, history);
    EXPECT_EQ(choice.found, c.found);
    EXPECT_EQ(choice.address, c.address);
    EXPECT_EQ(choice.width, 320u);
    EXPECT_EQ(choice.siz, 2u);
    EXPECT_EQ(choice.latest, c.latest);
    EXPECT_EQ(choice.originLines, c.originLines);
    EXPECT_EQ(choice.displayAddress, c.shown);
    for (const auto& [address, mark] : c.marks)
        EXPECT_EQ(records.find(address)->presented, mark) << std::hex << address;
}

INSTANTIATE_TEST_SUITE_P(Cases, PresentChoiceTable, ::testing::ValuesIn(choiceCases),
                         [](const ::testing::TestParamInfo<ChoiceCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must be unique. The sentence is therefore stripped
                             // of everything else, and two rows may not differ merely in
                             // punctuation or spaces.
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

// A record at the right address but 640 wide, or of pixel size 3, does not match the VI's 320 by
// size 2. Naming A as both the workload's and the designated framebuffer does not bring it back,
// and the choice still reports the VI's own shape.
TEST(PresentChoice, ARecordOfAnotherShapeIsNotTheDisplayedFramebuffer) {
    struct Case {
        uint32_t width, siz;
    } cases[] = {{640, 2}, {320, 3}};
    for (const Case& c : cases) {
        FramebufferManager records;
        records.get(A, uint8_t(c.siz), c.width, 240).presented = true;
        Present slot;
        slot.viRegisters = viShowing(A);
        const PresentChoice choice = choosePresentedFramebuffer(records, slot, {A}, A, true, VIHistory{});
        EXPECT_FALSE(choice.found) << c.width << " " << c.siz;
        EXPECT_EQ(choice.width, 320u);
        EXPECT_EQ(choice.siz, 2u);
        EXPECT_TRUE(records.find(A)->presented) << "a RAM-only frame moves no mark";
    }
}

// The sources keep the VI history themselves and hand the generated frames only to the image they
// were drawn for.
struct SourcesFixture : ::testing::Test {
    SharedResources shared;
    RenderTargetManager targets;
    // A reference into shared, so the tests and the sources work on the same records. It has to be
    // declared after shared.
    FramebufferManager& records = shared.framebufferManager;
    ShaderLibrary library{false, false};
    NoDeviceWorker worker;
    // Keeps references to shared and targets, so it comes last and is destroyed before them.
    RenderTargetPresentSources sources{shared, targets};

    void SetUp() override {
        // Makes the sources decide from the records, as the table test does, so that the fixture
        // runs without a device.
        sources.chooseByRecords(records, library);
        records.get(A, 2, 320, 240);
        records.get(B, 2, 320, 240);
    }
    void setMode(EnhancementConfiguration::PresentationMode mode) {
        std::lock_guard lock(shared.configurationMutex);
        shared.enhancementConfiguration.presentationMode = mode;
    }
    // Each call is a new slot, so what carries over from one call to the next is the state inside
    // sources and shared.
    PresentSource show(uint32_t address, bool repeat = false) {
        Present slot;
        slot.viRegisters = viShowing(address);
        slot.repeat = repeat;
        return sources.chooseSource(slot, worker);
    }
};

// The index counts entries. The repeat of B is left out, so the later ordinary B is still new and
// raises it to 2. Had the repeat been entered, that last one would be taken for the same snapshot
// again.
TEST_F(SourcesFixture, TheHistoryTakesEveryNewSnapshotButNoRepeat) {
    setMode(EnhancementConfiguration::PresentationMode::Console);
    show(A);
    EXPECT_EQ(sources.history().entryIndex, 1u);
    show(A);
    EXPECT_EQ(sources.history().entryIndex, 1u) << "the same snapshot again";
    show(B, true);
    EXPECT_EQ(sources.history().entryIndex, 1u) << "a repeat";
    show(B);
    EXPECT_EQ(sources.history().entryIndex, 2u);
    EXPECT_EQ(sources.history().current().registers.ORIGIN, B + 640);
    EXPECT_EQ(sources.history().current().framebufferWidth, 320u);
}

TEST_F(SourcesFixture, SkipBufferingShowsTheBufferTheWorkloadJustDrewOnceTheViShowedIt) {
    setMode(EnhancementConfiguration::PresentationMode::SkipBuffering);
    shared.workloadFramebufferAddresses = {B};
    show(A);
    EXPECT_EQ(sources.lastChoice().address, A) << "B was never shown: the VI's framebuffer";
    // Puts B into the history next to A. In the next call the VI still shows B, but the workload
    // has drawn A, and A now has an entry to match.
    show(B);
    shared.workloadFramebufferAddresses = {A};
    show(B);
    EXPECT_EQ(sources.lastChoice().address, A) << "A was shown lately: no wait for the VI";
    EXPECT_TRUE(sources.lastChoice().latest);
}

// Two conditions have to hold: the shown image is the latest workload's, and the generated targets
// carry its address. The second and third calls each break one of them.
TEST_F(SourcesFixture, GeneratedFramesGoOnlyWithTheWorkloadsImage) {
    setMode(EnhancementConfiguration::PresentationMode::Console);
    shared.generatedTargets.push_back(
        std::make_unique<RenderTarget>(A, RenderTargetKey::Color, ostrel::RenderMultisampling{}, false));
    shared.workloadFramebufferAddresses = {A};
    EXPECT_TRUE(show(A).generated);
    shared.workloadFramebufferAddresses = {B};
    EXPECT_FALSE(show(A).generated) << "A is an older workload's image";
    // A is the workload's image again here, so the target's address is the one thing that can make
    // the answer false.
    shared.generatedTargets[0]->address = B;
    shared.workloadFramebufferAddresses = {A};
    EXPECT_FALSE(show(A).generated) << "the generated frames were drawn for B";
}

TEST_F(SourcesFixture, ARamOnlyFrameWithoutBytesOrADeviceShowsNothing) {
    Present slot;
    // C has no record in this fixture, so the slot's RAM bytes are the only possible source of an
    // image.
    slot.viRegisters = viShowing(C);
    slot.ramFramebuffer.assign(320 * 240 * 2, 0x7F);
    const PresentSource source = sources.chooseSource(slot, worker);
    EXPECT_TRUE(source.visible);
    EXPECT_FALSE(source.generated);
    EXPECT_FALSE(sources.lastChoice().found);
    // The bytes fill a whole 320 by 240 frame, but without a device no target can be made from
    // them. The source stays visible all the same, so callers have to expect a null target.
    EXPECT_EQ(sources.target(slot, PresentFrame{}).target, nullptr);
    slot.ramFramebuffer.clear();
    sources.chooseSource(slot, worker);
    EXPECT_EQ(sources.target(slot, PresentFrame{}).target, nullptr);
}

} // namespace
} // namespace Lumo
