/*
 * Checks how a microcode is recognised from the bytes of its text and data segments. Most tests
 * fill RDRAM with synthetic segments, build a small database of prefix sizes and XXH3 digests over
 * them, and ask GBIManager for the record of a build that the matching text and data rows have in
 * common. The later tests go through DisplayListInterpreter, which remembers the last addresses,
 * runs the start or reload hook and closes a pending draw call on a mid-list load. One test looks
 * at the built-in database instead.
 */
#include <gmock/gmock.h>

#include "harness/display_list_encoder.h"
#include "harness/fake_state_operations.h"
#include "harness/rdram_fixture.h"
#include "lumo/display_list_interpreter.h"
#include "lumo/gbi_manager.h"
#include "lumo/rsp.h"
#include "lumo/state.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstdio>
#include <string>

namespace {

namespace g = harness::gbi;
using Lumo::GBIDatabase;
using Lumo::GBIDatabaseEntry;
using Lumo::GBIDescription;
using Lumo::GBIManager;

constexpr uint32_t TextAddress = 0x100000;
constexpr uint32_t DataAddress = 0x110000;
// Compared with the whole of stderr, so any extra diagnostic line fails the tests that expect only
// this.
constexpr const char* NoMatch =
    "Unable to find a matching GBI in the current database. This game is not supported in HLE.\n";

// The fields are name, family, flags and point lighting. Database rows hold pointers to these
// objects, so they must outlive every manager built from them. The two F3DEX builds share a family
// and differ in flags and point lighting, which shows which of them was picked.
const GBIDescription fast3d{"test Fast3D", Lumo::GBIFamilyF3D, 0, 0};
const GBIDescription f3dex{"test F3DEX", Lumo::GBIFamilyF3DEX, Lumo::GBIFlagLX, 0};
const GBIDescription f3dexNoN{"test F3DEX.NoN", Lumo::GBIFamilyF3DEX, Lumo::GBIFlagNoN, 1};
const GBIDescription f3dex2{"test F3DEX2", Lumo::GBIFamilyF3DEX2, Lumo::GBIFlagH, 0};
const GBIDescription unsupported{"test unsupported", Lumo::GBIFamilyUnsupported, 0, 0};

class Microcode : public harness::RdramTest {
protected:
    Microcode() {
        // Synthetic segments: words that differ at every offset.
        for (uint32_t i = 0; i < 0x2000; i += 4) {
            // Both multipliers are odd, so multiplying modulo 2^32 maps different offsets to
            // different words. A prefix taken from a shifted address therefore holds other bytes.
            g::write_word(rdram, TextAddress + i, 0x9E3779B9u * (i + 1));
            g::write_word(rdram, DataAddress + i, 0x85EBCA6Bu * (i + 7));
        }
    }
    // Hashes the bytes as they lie in host memory, without converting them to console order. The
    // rows built from it describe RDRAM at the time of the call, so a segment must not change
    // between building its row and the lookup.
    uint64_t prefix(uint32_t address, uint32_t size) const { return XXH3_64bits(rdram + address, size); }
    GBIDatabaseEntry text(uint32_t size, std::vector<const GBIDescription*> descriptions) const {
        return {size, prefix(TextAddress, size), std::move(descriptions)};
    }
    GBIDatabaseEntry data(uint32_t size, std::vector<const GBIDescription*> descriptions) const {
        return {size, prefix(DataAddress, size), std::move(descriptions)};
    }
    // A row that matches nothing: the digest of some other bytes.
    static GBIDatabaseEntry decoy(uint32_t size, std::vector<const GBIDescription*> descriptions) {
        // The row still names real descriptions, so a search that compared sizes alone would pick
        // one of them and fail the test.
        return {size, 0x0123456789ABCDEFull, std::move(descriptions)};
    }
};

TEST_F(Microcode, TheBuildBothSegmentsShareIsChosen) {
    GBIDatabase database;
    // The real text row lies between two decoys and offers three builds. The data row offers only
    // F3DEX, so the intersection decides.
    database.text = {decoy(0x100, {&fast3d}), text(0x400, {&fast3d, &f3dex, &f3dex2}), decoy(0x800, {&fast3d})};
    database.data = {data(0x200, {&f3dex}), decoy(0x300, {&fast3d})};
    GBIManager manager(std::move(database));
    const Lumo::GBI* gbi = manager.getGBIForRDRAM(rdram, TextAddress, DataAddress);
    ASSERT_NE(gbi, nullptr);
    EXPECT_EQ(gbi->family, Lumo::GBIFamilyF3DEX);
    EXPECT_EQ(gbi->flags, Lumo::GBIFlagLX);
    EXPECT_NE(gbi->handlers[0x06], nullptr); // G_DL of the family table
    EXPECT_NE(gbi->handlers[0xE9], nullptr); // the RDP commands at 0xC0 + id
    EXPECT_EQ(gbi->constant(Lumo::G_CULL_BOTH), 0x3000);
}

TEST_F(Microcode, TheLastSharedDescriptionWinsAndItsFlagsOverwriteTheRecord) {
    GBIDatabase database;
    // Both builds are in both rows, but in opposite order. Following the data row's order would
    // end on f3dex, with GBIFlagLX.
    database.text = {text(0x400, {&f3dex, &f3dexNoN})};
    database.data = {data(0x200, {&f3dexNoN, &f3dex})};
    GBIManager manager(std::move(database));
    const Lumo::GBI* gbi = manager.getGBIForRDRAM(rdram, TextAddress, DataAddress);
    ASSERT_NE(gbi, nullptr);
    // Equality also shows that the flags are replaced and not combined: GBIFlagLX from f3dex is
    // gone.
    EXPECT_EQ(gbi->flags, Lumo::GBIFlagNoN); // last of the text entry's list
    EXPECT_EQ(gbi->pointLighting, 1);

    // The same family without the NoN build, in a manager of its own, has to come out with
    // GBIFlagLX alone.
    GBIDatabase other;
    other.text = {text(0x400, {&f3dex})};
    other.data = {data(0x200, {&f3dex})};
    GBIManager second(std::move(other));
    EXPECT_EQ(second.getGBIForRDRAM(rdram, TextAddress, DataAddress)->flags, Lumo::GBIFlagLX);
}

TEST_F(Microcode, TheExtraEntryIsSearchedAfterTheDataTable) {
    GBIDatabase database;
    database.text = {text(0x400, {&fast3d, &f3dex2})};
    database.data = {data(0x200, {&fast3d})};
    // The data row already shares fast3d with the text row. A search that stopped there would
    // return Fast3D, so the F3DEX2 result depends on this row being reached.
    database.extra = {data(0x3F0, {&f3dex2})};
    GBIManager manager(std::move(database));
    EXPECT_EQ(manager.getGBIForRDRAM(rdram, TextAddress, DataAddress)->family, Lumo::GBIFamilyF3DEX2);
}

TEST_F(Microcode, ProbesPrintTheIncrementalDigestOfEachPrefix) {
    GBIDatabase database;
    // Deliberately unsorted: the output is expected in ascending order, in which one running hash
    // can be extended from each prefix to the next. 0x333 is not a multiple of the word size.
    const std::vector<uint32_t> sizes = {0x333, 0x10, 0x1000, 0x100};
    for (uint32_t size : sizes) {
        // A row with GBIProbeHash asks for the digest to be printed and names no build, so the
        // lookup still returns null.
        database.text.push_back({size, Lumo::GBIProbeHash, {}});
    }
    GBIManager manager(std::move(database));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(manager.getGBIForRDRAM(rdram, TextAddress, DataAddress), nullptr);
    const std::string printed = testing::internal::GetCapturedStdout();
    // Captured only to keep the no-match message out of the test output.
    testing::internal::GetCapturedStderr();
    std::string expected;
    for (uint32_t size : {0x10u, 0x100u, 0x333u, 0x1000u}) {
        char line[64];
        std::snprintf(line, sizeof line, "HASH: 0x%016llXULL SIZE: 0x%X\n",
                      static_cast<unsigned long long>(prefix(TextAddress, size)), size);
        expected += line;
    }
    EXPECT_EQ(printed, expected);
}

TEST_F(Microcode, FailuresSayWhyAndReturnNull) {
    GBIDatabase database;
    database.text = {text(0x400, {&fast3d})};
    // Each segment is recognised, but the two rows have no description in common, which is
    // reported differently from an unknown text.
    database.data = {data(0x200, {&f3dex2})};
    GBIManager manager(std::move(database));
    testing::internal::CaptureStderr();
    EXPECT_EQ(manager.getGBIForRDRAM(rdram, TextAddress, DataAddress), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unable to find a GBI that is shared between the text and data segment. Is the GBI database "
              "configured incorrectly?\n");

    // Data without the name: only the first line.
    testing::internal::CaptureStderr();
    // Eight bytes further on, the same 0x400-byte prefix has another digest, so the text row no
    // longer matches.
    EXPECT_EQ(manager.getGBIForRDRAM(rdram, TextAddress + 8, DataAddress), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), NoMatch);
}

TEST_F(Microcode, NameDetectionPrintsTheNameAndTheSizesItImplies) {
    GBIManager manager(GBIDatabase{});
    const std::string name = "RSP SW Version: F3DEX2.fifo 2.08";
    std::vector<uint8_t> bytes(name.begin(), name.end());
    // The newline ends the name in the segment.
    bytes.push_back(10);
    g::write_console_bytes(rdram, DataAddress + 0x100, bytes);
    // The expected text size is 0x1000 from this word, plus 0x38F from the half word after it,
    // plus 1: 0x1390. The half word at 0x380 is the data size, 0x420.
    g::write_word(rdram, DataAddress + 0x410, 0x1000);
    g::write_console_bytes(rdram, DataAddress + 0x414, {0x03, 0x8F});
    g::write_console_bytes(rdram, DataAddress + 0x380, {0x04, 0x20});
    testing::internal::CaptureStderr();
    EXPECT_EQ(manager.getGBIForRDRAM(rdram, TextAddress, DataAddress), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(NoMatch) +
                                                          "Detected name in data: RSP SW Version: F3DEX2.fifo 2.08\n"
                                                          "Detected text size is 0x1390\n"
                                                          "Estimated data size is 0x420\n");
}

TEST_F(Microcode, AnUnsupportedBuildYieldsTheRecordOfRDPCommandsOnly) {
    GBIDatabase database;
    database.text = {text(0x400, {&unsupported})};
    database.data = {data(0x200, {&unsupported})};
    GBIManager manager(std::move(database));
    const Lumo::GBI* gbi = manager.getGBIForRDRAM(rdram, TextAddress, DataAddress);
    // A record comes back even for an unsupported build, so a non-null result does not mean that
    // the microcode's own commands have handlers.
    ASSERT_NE(gbi, nullptr);
    EXPECT_EQ(gbi->family, 0u);
    EXPECT_EQ(gbi->handlers[0x06], nullptr);
    EXPECT_NE(gbi->handlers[0xE9], nullptr);
    EXPECT_TRUE(gbi->constants.empty());
    EXPECT_EQ(manager.getRDPGBI()->family, Lumo::GBIFamilyRDP);
    // The same command as 0xE9 above: 0xE9 - 0xC0 = 0x29.
    EXPECT_NE(manager.getRDPGBI()->handlers[0x29], nullptr); // raw numbering
}

TEST(MicrocodeDatabase, TheBuiltInTablesAreSortedAndNameKnownBuilds) {
    EXPECT_EQ(Lumo::gbiDescriptions().size(), 111u);
    const Lumo::GBIDatabase& database = Lumo::builtInGBIDatabase();
    for (const auto* table : {&database.text, &database.data, &database.extra}) {
        for (size_t i = 1; i < table->size(); ++i) {
            // Equal neighbours are allowed, since different builds can have prefixes of the same
            // size.
            EXPECT_LE((*table)[i - 1].size, (*table)[i].size);
        }
        for (const GBIDatabaseEntry& entry : *table) {
            for (const GBIDescription* description : entry.descriptions) {
                EXPECT_NE(description, nullptr);
            }
        }
    }
    const GBIDescription* poslight = Lumo::findGBIDescription("F3DEX2.fifo 2.08 (POSLIGHT)");
    ASSERT_NE(poslight, nullptr);
    EXPECT_EQ(poslight->family, Lumo::GBIFamilyF3DEX2);
    EXPECT_EQ(poslight->pointLighting, 1);
    const GBIDescription* zex = Lumo::findGBIDescription("F3DZEX2.NoN.fifo 2.08J");
    ASSERT_NE(zex, nullptr);
    EXPECT_EQ(zex->flags, Lumo::GBIFlagNoN);
}

// Selection through the interpreter: cached by address, hooks every time.
int startHooks = 0;
int reloadHooks = 0;
// The hooks receive nothing but the State, so their counters live at namespace scope and the test
// zeroes them before use.
void countStart(Lumo::State*) { ++startHooks; }
void countReload(Lumo::State*) { ++reloadHooks; }

TEST_F(Microcode, TheSameAddressesRunOnlyTheHook) {
    GBIDatabase database;
    // The probe row makes each lookup print a HASH line, so stdout shows whether the database was
    // searched or the cached result used.
    database.text = {{0x40, Lumo::GBIProbeHash, {}}, text(0x400, {&f3dexNoN})};
    database.data = {data(0x200, {&f3dexNoN})};
    Lumo::DisplayListInterpreter interpreter(std::move(database));
    uint32_t mi = 0;
    harness::StateOperationLog log;
    Lumo::State state(rdram, &mi, nullptr);
    state.ext.interpreter = &interpreter;
    interpreter.setState(&state);

    testing::internal::CaptureStdout();
    // The segment bit and the low bits must be dropped before the address is remembered:
    // 0x80100003 becomes 0x100000. Otherwise the plain address used below would count as a
    // different microcode.
    interpreter.loadUCodeGBI(0x80000000u | TextAddress | 3, DataAddress, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout().substr(0, 6), "HASH: "); // looked up
    ASSERT_NE(interpreter.currentGBI, nullptr);
    EXPECT_EQ(interpreter.lastTextAddress, TextAddress);
    EXPECT_EQ(state.rsp->noNearClipping, 1);
    EXPECT_EQ(state.rsp->cullBothMask, 0x3000u);
    startHooks = reloadHooks = 0;
    // Replaced only after the first load, whose real start hook set the RSP fields checked above.
    interpreter.currentGBI->startHook = &countStart;
    interpreter.currentGBI->reloadHook = &countReload;

    // A draw call under construction shows which load flushes: only the mid-list one.
    Lumo::Workload workload;
    workload.reset();
    workload.addFramebufferPair(0x100000, 0, 2, 320, 0);
    state.workload = &workload;
    state.drawCall.triangleCount = 1;
    testing::internal::CaptureStdout();
    // The last argument is true for a load at the start of a list and false for one in the middle
    // of it.
    interpreter.loadUCodeGBI(TextAddress, DataAddress, true);
    EXPECT_EQ(workload.fbPairs[0].drawCallCount, 0);
    interpreter.loadUCodeGBI(TextAddress, DataAddress, false);
    EXPECT_EQ(workload.fbPairs[0].drawCallCount, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ""); // not looked up again
    EXPECT_EQ(startHooks, 1);
    EXPECT_EQ(reloadHooks, 1);
    // The workload is declared after the state and so destroyed before it; the loads below run
    // without one.
    state.workload = nullptr;

    // An unknown microcode: null, reported once, not looked up again at the same addresses.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    interpreter.loadUCodeGBI(TextAddress + 8, DataAddress, true);
    // The failed result is remembered like a found one, so the message appears once for two loads.
    // The earlier record must not stay current either.
    interpreter.loadUCodeGBI(TextAddress + 8, DataAddress, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), NoMatch);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(interpreter.currentGBI, nullptr);
}

TEST_F(Microcode, ALoadUCodeCommandSelectsMidListWithTheHalfWordAsData) {
    GBIDatabase database;
    // Two text rows of equal size, told apart only by their digests. The data row lists both
    // builds, so the text address alone decides between them.
    database.text = {text(0x400, {&f3dex}), {0x400, prefix(TextAddress + 0x800, 0x400), {&f3dex2}}};
    database.data = {data(0x200, {&f3dex, &f3dex2})};
    Lumo::DisplayListInterpreter interpreter(std::move(database));
    uint32_t mi = 0;
    harness::StateOperationLog log;
    Lumo::State state(rdram, &mi, nullptr);
    state.ext.interpreter = &interpreter;
    interpreter.setState(&state);
    interpreter.loadUCodeGBI(TextAddress, DataAddress, true);
    ASSERT_EQ(interpreter.currentGBI->family, Lumo::GBIFamilyF3DEX);
    Lumo::Workload workload;
    workload.reset();
    workload.addFramebufferPair(0x100000, 0, 2, 320, 0);
    state.workload = &workload;
    state.drawCall.triangleCount = 1;

    // The half word command supplies the data address and has to come before the load that uses
    // it. The end command is in the encoding of the newly loaded microcode, since the interpreter
    // reads it with the new table.
    g::ListWriter(rdram, 0x1000)
        .add({g::f3d::rdphalf1(DataAddress), g::f3d::loadUCode(TextAddress + 0x800), g::f3dex2::enddl()});
    interpreter.processDisplayLists(0x1000, rdram + 0x1000);
    ASSERT_NE(interpreter.currentGBI, nullptr);
    EXPECT_EQ(interpreter.currentGBI->family, Lumo::GBIFamilyF3DEX2); // the G_ENDDL after it is F3DEX2's
    // F3DEX2 uses 4 as its projection matrix bit where F3DEX uses 1, so the RSP has taken over the
    // new family's constants too.
    EXPECT_EQ(state.rsp->projectionFlag, 4u);
    EXPECT_EQ(state.ramSyncPending, 0) << "framebuffers were synchronised before the list";
    EXPECT_EQ(workload.fbPairs[0].drawCallCount, 1) << "the mid-list load closed the draw call";
    state.workload = nullptr;
}

} // namespace
