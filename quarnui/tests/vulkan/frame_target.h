// Frames of the UI render interface recorded on a device and read back, for the UI's device tests.
#pragma once

#include "quarnui/render_interface.h"

#include "render_scene.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace quarnui_testing {

using namespace ostrel;
using quarndoc::Colourb;
using quarnui::RmlRenderInterface_Lumo;
using quarnui::RmlRenderInterface_Lumo_impl;

// A target of the device's colour format, a direct queue and list, and the read-back of a frame
// recorded as the draw hook records it: the target cleared and selected, then the UI's start, its
// draws and its end.
class FrameTarget {
public:
    FrameTarget(RenderDevice& device, uint32_t width, uint32_t height) : device_(device), width(width), height(height) {
        format = device.getCapabilities().preferredSwapChainFormat;
        texture = vktest::makeTexture2D(device, width, height, format, RenderTextureFlag::RENDER_TARGET);
        const RenderTexture* attachments[1] = {texture.get()};
        RenderFramebufferDesc desc;
        desc.colorAttachments = attachments;
        desc.colorAttachmentsCount = 1;
        framebuffer = device.createFramebuffer(desc);
        queue = device.createCommandQueue(RenderCommandListType::DIRECT);
        list = queue->createCommandList();
        readback =
            vktest::makeBuffer(device, uint64_t(width) * height * 4, RenderHeapType::READBACK, RenderBufferFlag::NONE);
    }

    // Clears the target to `clear` (straight RGBA 0..1), runs the UI frame and reads it back.
    void Frame(RmlRenderInterface_Lumo& ui, const std::function<void(RmlRenderInterface_Lumo_impl&)>& draws,
               const std::array<float, 4>& clear = {0, 0, 0, 0}, uint32_t frame_height = UINT32_MAX) {
        Record(
            [&](RenderCommandList* list, RenderFramebuffer* framebuffer) {
                ui.start(list, width, frame_height == UINT32_MAX ? height : frame_height);
                if (ui.get_impl() != nullptr) draws(*ui.get_impl());
                ui.end(list, framebuffer);
            },
            clear);
    }

    // Clears the target, lets `ui` record into the list with the target selected (as the renderer
    // application calls its draw hook), and reads the frame back.
    void Record(const std::function<void(RenderCommandList*, RenderFramebuffer*)>& ui,
                const std::array<float, 4>& clear = {0, 0, 0, 0}) {
        list->begin();
        const RenderTextureBarrier toWrite{texture.get(), RenderTextureLayout::COLOR_WRITE};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
        list->setFramebuffer(framebuffer.get());
        list->clearColor(0, clear.data(), nullptr, 0);
        ui(list.get(), framebuffer.get());
        vktest::recordReadback(*list, texture.get(), readback.get(), format, width, height);
        list->end();
        vktest::submitAndWait(device_, *queue, *list);
        const auto* mapped = static_cast<const uint8_t*>(readback->map());
        ASSERT_NE(mapped, nullptr);
        pixels.assign(mapped, mapped + size_t(width) * height * 4);
        readback->unmap();
    }

    // RGBA whatever the target's channel order, as stored: colour blended by alpha (over a cleared
    // target, colour times alpha).
    Colourb At(int x, int y) const {
        const uint8_t* p = &pixels[(size_t(y) * width + size_t(x)) * 4];
        if (format == RenderFormat::B8G8R8A8_UNORM) return {p[2], p[1], p[0], p[3]};
        return {p[0], p[1], p[2], p[3]};
    }

    RenderDevice& device_;
    uint32_t width, height;
    RenderFormat format;
    std::unique_ptr<RenderTexture> texture;
    std::unique_ptr<RenderFramebuffer> framebuffer;
    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderCommandList> list;
    std::unique_ptr<RenderBuffer> readback;
    std::vector<uint8_t> pixels;
};

} // namespace quarnui_testing
