// A command worker over the fake device whose command list records every call (see
// harness/recording_command_list.h), and counts the submissions the code under test asked for.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "harness/fake_render_device.h"
#include "harness/recording_command_list.h"
#include "lumo/command_worker.h"

namespace lumo_test {

using harness::RecordingCommandList;

class FakeCommandWorker final : public Lumo::CommandWorker {
public:
    explicit FakeCommandWorker(harness::FakeRenderDevice* device) : device(device) {}
    ostrel::RenderDevice* workerDevice() override { return device; }
    ostrel::RenderCommandList* workerCommandList() override { return &list; }
    void executeAndWait() override {
        list.calls.push_back("executeAndWait");
        submissions++;
    }

    harness::FakeRenderDevice* device;
    RecordingCommandList list;
    int submissions = 0;
};

} // namespace lumo_test
