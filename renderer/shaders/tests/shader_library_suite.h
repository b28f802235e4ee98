// A lavapipe suite whose tests share one shader library with its common shaders, set up once for
// the suite.
#pragma once

#include <memory>

#include "lumo/shader_library.h"
#include "vulkan_test_support.h"

namespace lumo_test {

class ShaderLibrarySuite : public ostrel::vktest::VulkanDeviceSuite {
protected:
    static void SetUpTestSuite() {
        VulkanDeviceSuite::SetUpTestSuite();
        library = std::make_unique<Lumo::ShaderLibrary>(false, false);
        library->setupCommonShaders(*vulkanInterface(), *device());
    }
    static void TearDownTestSuite() {
        library.reset();
        VulkanDeviceSuite::TearDownTestSuite();
    }

    inline static std::unique_ptr<Lumo::ShaderLibrary> library;
};

} // namespace lumo_test
