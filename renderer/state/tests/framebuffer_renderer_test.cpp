// Tests of the framebuffer renderer's own object against the recording device.
#include <gtest/gtest.h>

#include "fake_command_worker.h"
#include "lumo/framebuffer_renderer.h"

namespace {

TEST(FramebufferRenderer, StartsWithFrameParametersOfAFreshRenderer) {
    harness::FakeRenderDevice device;
    lumo_test::FakeCommandWorker worker(&device);
    Lumo::FramebufferRenderer renderer(&worker, nullptr);
    EXPECT_EQ(renderer.frameParams.frameCount, 0u);
    EXPECT_EQ(renderer.frameParams.ditherNoiseStrength, 1.0f);
    renderer.advanceFrame();
    EXPECT_EQ(renderer.frameParams.frameCount, 1u);
}

} // namespace
