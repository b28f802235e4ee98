// The engine errors of every record kind: each stops the game through the reporter with the data
// services' module, threshold 48 and key 0, after the clear of key 0, and nothing is written after.

#include "records_test.h"

#include <functional>

namespace {

using namespace records_test;

class RecordErrors : public RecordsTest {};

// Each row breaks one precondition. Code 13 means the record word is already set on creation, 14
// that the actor pointer is null, 15 that the needed record is absent, and 16 that the base record
// has no scene node.
TEST_F(RecordErrors, EveryRecordStopsWithItsCode) {
    // These stay replaced for the whole table; their calls are not checked.
    harness::FakeFunction trace(0x8002F570u);
    harness::FakeFunction restore(0x800887D0u);
    harness::FakeFunction pooled(0x8003FB74u);
    // Just a nonzero address to stand in a record word, so that a record seems to exist.
    constexpr std::uint32_t existing = 0x802F0000u;
    struct Case {
        const char* what;
        GameFunction function;
        std::uint32_t a0, a1;
        std::uint32_t record_word; // word of the ActorData set before the call (0 = none)
        std::uint32_t code;
    } cases[] = {
        {"base created twice", func_80036BD8, actor_data, 0, 0x04, 13},
        {"base on null", func_80036BD8, 0, 0, 0, 14},
        {"base release without record", func_80036CE4, actor_data, 0, 0, 15},
        {"base reset without record", func_80036DE4, actor_data, 1, 0, 15},
        {"base post-reset on null", func_800370C0, 0, 1, 0, 14},
        {"state created twice", func_80031C98, actor_data, 0, 0x14, 13},
        {"state on null", func_80031C98, 0, 0, 0, 14},
        {"state reset without record", func_80031E80, actor_data, 0, 0, 15},
        {"state destroyed without record", func_80031DA8, actor_data, 0, 0, 15},
        {"state check on null", func_80031F84, 0, 0, 0, 14},
        {"dynamics created twice", func_800327B8, actor_data, 0, 0x08, 13},
        {"dynamics on null", func_800327B8, 0, 0, 0, 14},
        {"dynamics destroyed without holder", func_80032B70, actor_data, 0, 0, 15},
        {"dynamics release mode without holder", func_80032C90, actor_data, 1, 0, 15},
        {"motion reset on null", func_80030FA0, 0, 1, 0, 14},
        {"motion reset without record", func_80030FA0, actor_data, 1, 0, 15},
        {"motion check without record", func_800310EC, actor_data, 0, 0, 15},
        {"motion reset without scene node", func_80030FA0, actor_data, 1, 0x10, 16},
        {"list cursor created twice", func_80034998, actor_data, 0, 0x18, 13},
        {"list cursor on null", func_80034998, 0, 0, 0, 14},
        {"list cursor destroyed without cursor", func_80034A7C, actor_data, 0, 0, 15},
        {"list cursor reset without cursor", func_80034B58, actor_data, 1, 0, 15},
        {"list cursor check on null", func_80034C00, 0, 0, 0, 14},
        {"word pair created twice", func_80034558, actor_data, 0, 0x28, 13},
        {"word pair destroyed without pair", func_80034630, actor_data, 0, 0, 15},
        {"word pair reset on null", func_80034708, 0, 1, 0, 14},
        {"word pair check without pair", func_800347E4, actor_data, 0, 0, 15},
        {"sound record created twice", func_80035168, actor_data, 0, 0x24, 13},
        {"sound record on null", func_80035168, 0, 0, 0, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears offsets 0x04 to 0x2B, which covers every record word used in the table, the
        // highest being 0x28. Without it a record set for one row would still be there in the next
        // and change its code.
        quarn::fill_rdram(rdram, actor_data + 4, 0, 40);
        if (c.record_word != 0) quarn::store_u32(rdram, actor_data + c.record_word, existing);
        // The motion record at 0x10 is already set for this row. Adding a base record leaves the
        // node as the one thing missing, so the stop is 16 and not 15.
        if (c.code == 16) quarn::store_u32(rdram, actor_data + 4, existing + 0x100); // base record, no node
        // Taken after the setup, so the comparison shows just what the call wrote.
        harness::RdramSnapshot before(rdram);
        const harness::EngineStop stop = harness::expect_stop([&] { call(c.function, {.a0 = c.a0, .a1 = c.a1}); });
        EXPECT_EQ(stop.code, c.code);
        EXPECT_EQ(stop.threshold, 48u);
        EXPECT_EQ(stop.module, module);
        EXPECT_EQ(stop.key, 0u);
        EXPECT_TRUE(stop.cleared_key_first);
        // The stack is left out because the call may use it before it stops; a change anywhere
        // else fails the row.
        EXPECT_EQ(before.diff_outside({stack_area}), std::vector<harness::RdramSnapshot::Change>{});
    }
}

TEST_F(RecordErrors, AReportThatComesBackStillEndsTheProgram) {
    // A fatal hook that returns: the record code must not go on with the missing record.
    harness::FakeFunction lenient(0x80082C8Cu);
    // The same call as the row for a state reset without a record, so the code is again 15. Here
    // the replaced hook returns, and the program must still end with a fatal error that names the
    // code and the module.
    const harness::FatalError e = harness::expect_fatal([&] { call(func_80031E80, {.a0 = actor_data, .a1 = 0}); });
    EXPECT_NE(e.message.find("fatal error 15 of module 5"), std::string::npos) << e.message;
}

} // namespace
