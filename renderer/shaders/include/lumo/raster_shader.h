// The raster pipelines of the game's draws. The ubershader reads each draw's description at run
// time and serves every draw at once; a specialised raster shader bakes one description in (its
// SPIR-V modules specialised with the description as constants) and replaces the ubershader for
// that description once the raster shader cache has built it. Both share the ubershader's
// pipeline layout and the raster vertex input.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lumo/render_params.h"
#include "lumo/spirv_specializer.h"
#include "ostrel/render_interface.h"

namespace Lumo {

struct ShaderLibrary;

// The ubershader's SPIR-V modules by slot: 0 vertex without the flat-colour output, 1 with it;
// 2 and 3 pixel without the flat-colour input (single-sampled, multisampled); 8 and 9 with it.
// Slots 4 to 7 stay empty.
using SpirvModuleSlots = std::array<SpirvModule, 10>;

// Parses the embedded modules into their slots, the builds for the unbounded texture array when
// the device has descriptor indexing. False when one is refused (its reason on standard error).
bool parseUberShaderModules(SpirvModuleSlots& modules, const ostrel::RenderDeviceCapabilities& capabilities);

// Three per-vertex slots (strides 16, 8, 16): POSITION (4 floats), TEXCOORD (2), COLOR (4).
extern const ostrel::RenderInputSlot rasterInputSlots[3];
extern const ostrel::RenderInputElement rasterInputElements[3];

// The raster layout: RasterParams (32 bytes, vertex and pixel), the common set, the texture sets
// of the device and the framebuffer set.
std::unique_ptr<ostrel::RenderPipelineLayout> createRasterPipelineLayout(ostrel::RenderDevice& device,
                                                                         const ShaderLibrary& library);

class RasterShader {
public:
    struct PipelineCreation {
        ostrel::RenderDevice* device = nullptr;
        const ostrel::RenderPipelineLayout* pipelineLayout = nullptr;
        const ostrel::RenderShader* vertexShader = nullptr;
        const ostrel::RenderShader* pixelShader = nullptr;
        bool alphaBlend = false;
        bool culling = false;
        bool depthClipOff = false;
        bool depthTest = false;
        bool depthWrite = false;
        bool alphaAdd = false;
        bool usesHDR = false;
        std::vector<ostrel::RenderSpecConstant> specConstants;
        ostrel::RenderMultisampling multisampling;
        bool specialized = false;
        uint32_t variant = 0;
    };

    struct ShaderText {
        std::string vertex;
        std::string pixel;
    };

    // Builds the shaders of `desc` and its pipeline. On SPIR-V the modules of `modules` are
    // specialised; a specialisation that fails creates nothing and leaves the shader failed
    // (never a pipeline from a half-rewritten module). Without a compiler for the shader format
    // (DXIL here) the shader is failed as well.
    RasterShader(ostrel::RenderDevice& device, const RenderParams& desc, const ostrel::RenderPipelineLayout& layout,
                 ostrel::RenderShaderFormat format, const ostrel::RenderMultisampling& multisampling,
                 const SpirvModuleSlots& modules);
    // A shader that failed before it could be built (the reason was printed); the draw keeps the
    // ubershader. The device may be null (a cache that was never set up).
    RasterShader(ostrel::RenderDevice* device, const RenderParams& desc);

    // The wrapper texts of a description for the run-time compiler (also shown by the inspector).
    static ShaderText generateShaderText(const RenderParams& desc);
    // The pipeline state of a description: blending, culling, depth and the colour format.
    static void fillPipelineCreation(const RenderParams& desc, PipelineCreation& creation);
    static std::unique_ptr<ostrel::RenderPipeline> createPipelineFromCreation(const PipelineCreation& creation);

    const RenderParams desc;
    ostrel::RenderDevice* const device;
    std::unique_ptr<ostrel::RenderPipeline> pipeline;
    // Set when nothing usable was built (failed specialisation, no compiler, refused pipeline).
    bool failed = false;

private:
    void createPipeline(const ostrel::RenderPipelineLayout& layout, const ostrel::RenderShader& vertexShader,
                        const ostrel::RenderShader& pixelShader, const ostrel::RenderMultisampling& multisampling);
};

class RasterShaderUber {
public:
    // Creates the layout and the shaders, starts min(threadCount, 8) creation threads for the
    // eight pipelines (the first thread makes pipeline 0 before the others start) and builds the
    // three noise pipelines meanwhile.
    RasterShaderUber(ostrel::RenderDevice& device, ostrel::RenderShaderFormat format,
                     const ostrel::RenderMultisampling& multisampling, const ShaderLibrary& library,
                     uint32_t threadCount);
    ~RasterShaderUber();
    RasterShaderUber(const RasterShaderUber&) = delete;
    RasterShaderUber& operator=(const RasterShaderUber&) = delete;

    // Joins the creation threads once; afterwards every pipeline the device made is present.
    void waitForPipelineCreation();
    ostrel::RenderPipeline* getPipeline(bool depthTest, bool depthWrite, bool alphaAdd) const;

    std::array<std::unique_ptr<ostrel::RenderPipeline>, 8> pipelines; // depthTest + 2 depthWrite + 4 alphaAdd
    std::unique_ptr<ostrel::RenderPipeline> postBlendNoiseAddPipeline;
    std::unique_ptr<ostrel::RenderPipeline> postBlendNoiseSubPipeline;
    std::unique_ptr<ostrel::RenderPipeline> postBlendNoiseNegativePipeline;
    std::mutex pipelineMutex;
    std::condition_variable pipelineCondition;
    bool pipelinesReady = false;
    std::unique_ptr<ostrel::RenderPipelineLayout> pipelineLayout;
    std::vector<std::vector<RasterShader::PipelineCreation>> jobLists;
    std::vector<std::thread> creationThreads;
    std::unique_ptr<ostrel::RenderShader> vertexShader;
    std::unique_ptr<ostrel::RenderShader> pixelShader;

private:
    void pipelineCreationThread(uint32_t listIndex);
    bool firstPipelineDone = false; // guarded by pipelineMutex: pipeline 0 was attempted
};

} // namespace Lumo
