#include "vulkan_test_support.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vulkan_memory.h"

namespace ostrel::vktest {

#if defined(__SANITIZE_ADDRESS__)
namespace {
// The loader unloads the driver and the validation layer with the last instance, before the leak
// check at exit runs; what they keep for the process's life would then show under unnamed frames
// that no suppression can match. Held open here, their frames keep their names.
[[maybe_unused]] const bool driversHeldOpen = [] {
    for (const char* name : {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so"}) {
        dlopen(name, RTLD_NOW | RTLD_NODELETE);
    }
    return true;
}();
} // namespace
#endif

std::unique_ptr<VulkanInterface> VulkanDeviceSuite::renderInterface;
std::unique_ptr<VulkanDevice> VulkanDeviceSuite::renderDevice;

std::unique_ptr<VulkanInterface> makeValidatedInterface() {
    VulkanInterfaceOptions options;
    options.validation = true;
    auto created = CreateVulkanInterface(options);
    if (!created) {
        ADD_FAILURE() << "no Vulkan instance: is libvulkan1 installed (scripts/setup)?";
        return nullptr;
    }
    auto* vulkan = static_cast<VulkanInterface*>(created.release());
    EXPECT_TRUE(vulkan->validationEnabled) << "the validation layers (vulkan-validationlayers) are missing";
    return std::unique_ptr<VulkanInterface>(vulkan);
}

std::unique_ptr<VulkanDevice> makeDevice(VulkanInterface& renderInterface) {
    auto created = renderInterface.createDevice("");
    if (!created) {
        ADD_FAILURE() << "no Vulkan device: is lavapipe (mesa-vulkan-drivers) installed?";
        return nullptr;
    }
    return std::unique_ptr<VulkanDevice>(static_cast<VulkanDevice*>(created.release()));
}

std::unique_ptr<VulkanInterface> makePlainInterface() {
    auto created = CreateVulkanInterface(VulkanInterfaceOptions{});
    if (!created) {
        ADD_FAILURE() << "no Vulkan instance";
        return nullptr;
    }
    return std::unique_ptr<VulkanInterface>(static_cast<VulkanInterface*>(created.release()));
}

void VulkanDeviceSuite::SetUpTestSuite() {
    renderInterface = makeValidatedInterface();
    if (renderInterface) {
        renderDevice = makeDevice(*renderInterface);
    }
}

void VulkanDeviceSuite::TearDownTestSuite() {
    if (renderDevice) {
        const vkmem::Statistics stats = vkmem::getStatistics(renderDevice->allocator);
        EXPECT_EQ(stats.allocationCount, 0u) << "resources outlived their tests";
    }
    renderDevice.reset();
    if (renderInterface) {
        EXPECT_EQ(renderInterface->validationErrorCount.load(), 0u) << "validation errors at device teardown";
    }
    renderInterface.reset();
}

void VulkanDeviceSuite::SetUp() {
    if (!renderDevice) {
        GTEST_FAIL() << "no Vulkan device for this suite";
    }
    errorsAtStart = validationErrors();
}

void VulkanDeviceSuite::TearDown() {
    EXPECT_EQ(validationErrors(), errorsAtStart) << "the validation layers reported errors";
}

// ---- private X server ----

PrivateXServer::PrivateXServer(const char* screen) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    const pid_t parent = getpid();
    pid = fork();
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return;
    }
    if (pid == 0) {
        // The server dies with the test process however that ends (killed, crashed), which may
        // have been before the request.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(126);
        // The write end must survive exec; Xvfb writes the display number it chose to it.
        const int writeFd = dup(fds[1]);
        const std::string fdText = std::to_string(writeFd);
        const int devNull = open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            dup2(devNull, STDIN_FILENO);
            dup2(devNull, STDOUT_FILENO);
            dup2(devNull, STDERR_FILENO);
        }
        // -noreset: a server resets when its last client leaves, and a connection made during the
        // reset fails, so a test opening the display just as the one before closed it saw no X11.
        execlp("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0", screen,
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    // Bounded wait for the display number.
    std::string text;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, 10000);
        if (ready <= 0) {
            error = "Xvfb did not report a display within 10 s";
            break;
        }
        char buffer[32];
        const ssize_t n = read(fds[0], buffer, sizeof(buffer));
        if (n <= 0) {
            if (text.empty()) {
                error = "Xvfb exited without a display (is the xvfb package installed?)";
            }
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
        if (text.find('\n') != std::string::npos) {
            break;
        }
    }
    close(fds[0]);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    if (!text.empty()) {
        display = ":" + text;
    }
}

PrivateXServer::~PrivateXServer() {
    if (pid > 0) {
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }
}

} // namespace ostrel::vktest
