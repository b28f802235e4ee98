// The task entry, the chunked walk of the command list, the table-driven dispatch and the exits.

#include "microcode_fixture.h"

#include "quarn/rdram.h"

#include <sstream>

namespace microcode_test {
namespace {

using DispatchTest = MicrocodeTest;

// A list of `n` commands: no-ops (opcode 0 -> 0x118), except that command `marked` sets a segment.
CommandList noops_with_segment(int n, int marked, std::uint32_t s, std::uint32_t base) {
    CommandList list;
    for (int i = 0; i < n; ++i) {
        if (i == marked) {
            list.segment(s, base);
        } else {
            list.add(0x00000000, 0xDEADBEEF);
        }
    }
    return list;
}

TEST_F(DispatchTest, ListsAreFetchedInChunksOf320Bytes) {
    struct Case {
        int commands;
        bool second_chunk;
    };
    for (const Case c : {Case{40, false}, Case{41, true}}) {
        SCOPED_TRACE(c.commands);
        CommandList list = noops_with_segment(c.commands, c.commands - 1, 3, 0x123456);
        plant(list);
        // Bytes just past the list that must never run.
        quarn::store_u32(rdram, list_address + list.bytes(), op_segment << 24);
        quarn::store_u32(rdram, list_address + list.bytes() + 4, 4u << 24 | 0x777777);
        ASSERT_EQ(run_task(), 1);
        EXPECT_EQ(dmem_u16(0x32C) << 16 | dmem_u16(0x32E), 0x123456u);
        EXPECT_EQ(dmem_u16(0x330) << 16 | dmem_u16(0x332), 0u);
        if (c.second_chunk) {
            // The second chunk is the 8 bytes at list + 320, in front of the stale first chunk.
            EXPECT_EQ(dmem_u8(0x380), op_segment);
            EXPECT_EQ(dmem_u16(0x38C), 0xDEAD);
        }
    }
}

TEST_F(DispatchTest, SegmentZeroIsClearedAndTheOthersKeepTheData) {
    quarn::store_u32(rdram, data_address + 0x320, 0x00555555);
    quarn::store_u32(rdram, data_address + 0x324, 0x00200000);
    struct Case {
        std::uint32_t w1;
        std::uint32_t loop_word;
    };
    for (const Case c : {Case{0x00000100, 0x00000100}, Case{0x01000010, 0x00200010}}) {
        plant(CommandList{}.cmd(op_set_loop, 0, 0, c.w1));
        ASSERT_EQ(run_task(), 1);
        EXPECT_EQ(dmem_u16(0x370) << 16 | dmem_u16(0x372), c.loop_word);
    }
}

TEST_F(DispatchTest, OneSegmentCommandEndsTheTask) {
    plant(CommandList{}.segment(2, 0xABCDEF));
    EXPECT_EQ(run_task(), 1);
    EXPECT_EQ(dmem_u16(0x328) << 16 | dmem_u16(0x32A), 0xABCDEFu);
    EXPECT_EQ(captured_stderr, "");
}

TEST_F(DispatchTest, OnlyTheLowSevenBitsOfTheOpcodeIndexTheTable) {
    // Opcodes 16 and 0x90 read their handler from 0x030 (the first constant group), 0x87 from
    // entry 7.
    data.g[0] = 0x2D0; // the segment handler
    for (std::uint32_t opcode : {0x10u, 0x90u, 0x87u}) {
        SCOPED_TRACE(opcode);
        plant(CommandList{}.add(opcode << 24, 5u << 24 | 0x001234));
        ASSERT_EQ(run_task(), 1);
        EXPECT_EQ(dmem_u16(0x334) << 16 | dmem_u16(0x336), 0x1234u);
    }
}

TEST_F(DispatchTest, TableValuesAreTakenModulo4096) {
    data.table[0] = 0x1118; // a no-op
    data.table[6] = 0xF2D0; // segment, through a negative table value
    plant(CommandList{}.add(0, 0).add(6u << 24, 1u << 24 | 0x42));
    EXPECT_EQ(run_task(), 1);
    EXPECT_EQ(dmem_u16(0x324) << 16 | dmem_u16(0x326), 0x42u);
}

TEST_F(DispatchTest, UnhandledTargetsPrintTheRegisterDumpAndExitWith3) {
    // Neither a handler nor safe to enter: an arbitrary value, a continuation point inside a
    // handler, the task start.
    for (std::uint16_t target : {std::uint16_t{0x0123}, std::uint16_t{0x0130}, std::uint16_t{0x00C0}}) {
        SCOPED_TRACE(target);
        data.table[0] = target;
        plant(CommandList{}.segment(1, 0x10).add(0x00AB0000, 0x00CD0000).segment(2, 0x20));
        ASSERT_EQ(run_task(), 3);
        char head[160];
        std::snprintf(head, sizeof head,
                      "Unhandled jump target 0x%04X in microcode aspMain_run, coming from "
                      "[QuarniledFuncs/aspMain_rsp:118]\n",
                      target);
        ASSERT_EQ(captured_stderr.rfind(head, 0), 0u) << captured_stderr;

        std::istringstream dump(captured_stderr.substr(std::strlen(head)));
        std::vector<std::string> lines;
        for (std::string line; std::getline(dump, line);) lines.push_back(line);
        ASSERT_EQ(lines.size(), 5u) << captured_stderr; // four dump lines, then the runner's
        EXPECT_EQ(lines[0].rfind("Register dump: r0  = 00000000 r1  = ", 0), 0u) << lines[0];
        for (int l = 1; l < 4; ++l) EXPECT_EQ(lines[l].rfind("               r", 0), 0u) << lines[l];
        EXPECT_NE(lines[3].find("r24 = 00AB0000 r25 = 00CD0000"), std::string::npos) << lines[3];
        EXPECT_EQ(lines[4], "RSP ucode 2 exited unexpectedly. exit_reason: 3");
        // The walk stopped at the bad command.
        EXPECT_EQ(dmem_u16(0x328) << 16 | dmem_u16(0x32A), 0u);
    }
}

TEST_F(DispatchTest, AnEmptyListRunsTheStaleCommandBufferOnce) {
    // A data size of 0 fetches nothing; the command buffer holds what the runner loaded from the
    // microcode data, and that one command runs before the walk ends.
    plant_list({}, 0);
    quarn::store_u32(rdram, data_address + 0x380, op_segment << 24);
    quarn::store_u32(rdram, data_address + 0x384, 5u << 24 | 0x5050);
    quarn::store_u32(rdram, data_address + 0x388, op_segment << 24);
    quarn::store_u32(rdram, data_address + 0x38C, 6u << 24 | 0x6060);
    EXPECT_EQ(run_task(), 1);
    EXPECT_EQ(dmem_u16(0x334) << 16 | dmem_u16(0x336), 0x5050u);
    EXPECT_EQ(dmem_u16(0x338) << 16 | dmem_u16(0x33A), 0u);
}

TEST_F(DispatchTest, LookupHandsOutTheMicrocodeForAudioTasksOnly) {
    kalvane::OSTask task{};
    task.type = kalvane::task_type_audio;
    EXPECT_EQ(audio_microcode_for_task(task), &aspMain_run);
    task.type = 7;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(audio_microcode_for_task(task), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Unknown task: 7\n");
}

} // namespace
} // namespace microcode_test
