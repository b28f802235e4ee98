// The State's per-workload frame record. It reads the RSP whole, so it is defined here beside the
// State's lifecycle rather than with the rest of the framebuffer tracking (lumo_state).
#include <algorithm>
#include <cstring>

#include "lumo/rsp.h"
#include "lumo/state.h"

namespace Lumo {

void State::fillFrameRecord(Workload& target, bool paused) {
    ++frameCounter;
    WorkloadFrameRecord& record = target.frameRecord;
    record.frame = frameCounter;
    record.displayListCounter = displayListCounter;

    // Eight lights as loaded, the two look-at directions, the fog factors, the light count.
    std::memset(record.lighting, 0, sizeof(record.lighting));
    for (uint32_t i = 0; i < RSP::MaxLights; i++) std::memcpy(record.lighting[i], rsp->lights[i].data(), 16);
    std::memcpy(record.lighting[8], &rsp->lookAtX, sizeof(rsp->lookAtX));
    std::memcpy(record.lighting[9], &rsp->lookAtY, sizeof(rsp->lookAtY));
    std::memcpy(record.lighting[10], &rsp->fogMul, sizeof(float));
    std::memcpy(record.lighting[10] + 4, &rsp->fogOffset, sizeof(float));
    std::memcpy(record.lighting[11], &rsp->lightCount, sizeof(rsp->lightCount));

    const VIRegisters& vi = viHistory.current().registers;
    const VISize size = framebufferManager.findDisplaySize(vi);
    record.gameFrameRate = viHistory.estimateRefreshRate();
    record.outputWidth = size.width;
    record.outputHeight = size.height;
    record.viAspectScale = vi.aspectRatioScale();

    if (paused) return;
    record.displayedFramebufferFound = false;
    record.displayedPairIndex = 0;
    const uint32_t pairCount = std::min<uint32_t>(target.fbPairCount, static_cast<uint32_t>(target.fbPairs.size()));
    for (VIFramebufferEntry& entry : recentVIFramebuffers) {
        if (entry.width == 0) continue;
        for (uint32_t p = 0; p < pairCount; p++) {
            const FramebufferPair& pair = target.fbPairs[p];
            if (pair.drawArea.isNull() || pair.drawArea.isEmpty() || pair.colorAddress != entry.address ||
                pair.colorWidth != entry.width || pair.colorSiz != entry.siz) {
                continue;
            }
            entry.lastFrame = frameCounter;
            if (!record.displayedFramebufferFound || p < record.displayedPairIndex) {
                record.displayedFramebufferFound = true;
                record.displayedPairIndex = p;
            }
            break;
        }
    }
}

} // namespace Lumo
