#pragma once
// The audio microcode, run natively: it executes one audio task's command list over the signal
// processor's data memory (kalvane's kalvane::rsp::dmem, loaded by the task runner) and writes the
// resulting samples to RDRAM.

#include "kalvane/rsp.h"
#include "kalvane/rsp_task.h"

#include <cstdint>

enum class AudioExitReason : std::int32_t {
    TaskDone = 1,            // the command list was consumed
    UnhandledJumpTarget = 3, // a command's table entry named no handler
};

// Runs the task whose record and microcode data the runner has put into DMEM. `rdram` is the
// guest-memory base; the microcode address is not used. Returns an AudioExitReason.
int aspMain_run(std::uint8_t* rdram, std::uint32_t ucode_address);

// The port's microcode lookup: aspMain_run for audio tasks (type 2); for any other type prints
// "Unknown task: %u\n" and returns null.
kalvane::rsp::UcodeFunction audio_microcode_for_task(const kalvane::OSTask& task);
