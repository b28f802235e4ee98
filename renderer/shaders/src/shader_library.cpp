#include "lumo/shader_library.h"

namespace Lumo {

namespace {

std::unique_ptr<ostrel::RenderSampler> makeSampler(ostrel::RenderDevice& device, ostrel::RenderFilter filter,
                                                   ostrel::RenderTextureAddressMode u,
                                                   ostrel::RenderTextureAddressMode v) {
    ostrel::RenderSamplerDesc desc;
    desc.minFilter = filter;
    desc.magFilter = filter;
    desc.mipmapMode =
        filter == ostrel::RenderFilter::LINEAR ? ostrel::RenderMipmapMode::LINEAR : ostrel::RenderMipmapMode::NEAREST;
    desc.addressU = u;
    desc.addressV = v;
    desc.addressW = ostrel::RenderTextureAddressMode::CLAMP;
    return device.createSampler(desc);
}

} // namespace

void SamplerSet::create(ostrel::RenderDevice& device, ostrel::RenderFilter filter) {
    using Mode = ostrel::RenderTextureAddressMode;
    constexpr Mode modes[3] = {Mode::WRAP, Mode::MIRROR, Mode::CLAMP};
    std::unique_ptr<ostrel::RenderSampler>* slots[9] = {&wrapWrap,   &wrapMirror,   &wrapClamp,
                                                        &mirrorWrap, &mirrorMirror, &mirrorClamp,
                                                        &clampWrap,  &clampMirror,  &clampClamp};
    for (int i = 0; i < 9; i++) {
        *slots[i] = makeSampler(device, filter, modes[i / 3], modes[i % 3]);
    }
}

std::array<const ostrel::RenderSampler*, 9> SamplerSet::all() const {
    return {wrapWrap.get(),    wrapMirror.get(), wrapClamp.get(),   mirrorWrap.get(), mirrorMirror.get(),
            mirrorClamp.get(), clampWrap.get(),  clampMirror.get(), clampClamp.get()};
}

void ShaderLibrary::setupSamplers(ostrel::RenderDevice& device) {
    linearSamplers.create(device, ostrel::RenderFilter::LINEAR);
    nearestSamplers.create(device, ostrel::RenderFilter::NEAREST);
}

} // namespace Lumo
