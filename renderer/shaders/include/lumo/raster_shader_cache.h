// The raster shader cache: every distinct description the renderer draws with is queued once
// and specialised on background compiler threads; until its shader exists (and for good, when
// its build failed) the draw uses the ubershader, which the cache owns.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lumo/raster_shader.h"
#include "lumo/render_params.h"
#include "lumo/shader_compiler.h"

namespace Lumo {

class RasterShaderCache {
public:
    // Builds one specialised shader; replaceable so that tests can stand in for the device's
    // work (an exception thrown here counts as a failed build).
    using Builder = std::function<std::unique_ptr<RasterShader>(const RenderParams&)>;

    class CompilationThread {
    public:
        explicit CompilationThread(RasterShaderCache& cache);
        ~CompilationThread(); // stops and joins
        CompilationThread(const CompilationThread&) = delete;
        CompilationThread& operator=(const CompilationThread&) = delete;

    private:
        void loop();
        RasterShaderCache& cache;
        std::atomic<bool> running{true};
        std::thread thread;
    };

    RasterShaderCache(uint32_t threadCount, uint32_t uberThreadCount);
    ~RasterShaderCache();
    RasterShaderCache(const RasterShaderCache&) = delete;
    RasterShaderCache& operator=(const RasterShaderCache&) = delete;

    // Stores the device, format and multisampling, replaces the ubershader and re-parses its
    // modules. Only while the compiler threads are idle and the queue is empty.
    void setup(ostrel::RenderDevice& device, ostrel::RenderShaderFormat format, const ShaderLibrary& library,
               const ostrel::RenderMultisampling& multisampling);
    // Queues the description once (until clearShaders).
    void submit(const RenderParams& desc);
    // The specialised shader of the description, or null (not built yet, or its build failed):
    // the draw then uses the ubershader.
    RasterShader* getGPUShader(const RenderParams& desc);
    RasterShaderUber* getUber() const { return uber.get(); }
    // Drops the queued descriptions and returns once no compiler thread is building.
    void discardQueue();
    void clearShaders();
    uint32_t specializedShaderCount();
    bool workloadQuery() const { return false; }

    // Replaces how a description is built (the default specialises the ubershader's modules).
    void setBuilder(Builder builder) { this->builder = std::move(builder); }

private:
    std::unique_ptr<RasterShader> build(const RenderParams& desc);

    ostrel::RenderDevice* device = nullptr;
    std::unique_ptr<RasterShaderUber> uber;
    SpirvModuleSlots spirvModules;
    std::mutex submitMutex;
    std::unordered_set<RenderParams, RenderParamsHash> submitted;
    std::mutex queueMutex;
    std::deque<RenderParams> compileQueue;
    int activeThreads = 0;
    std::condition_variable queueCondition;
    // Keyed by the whole description (hashed with XXH3), so two descriptions with one hash keep
    // their own shaders.
    std::unordered_map<RenderParams, std::shared_ptr<RasterShader>, RenderParamsHash> shaders;
    std::mutex shadersMutex;
    std::vector<std::unique_ptr<CompilationThread>> threads;
    uint32_t threadCount = 0;
    uint32_t uberThreadCount = 0;
    ostrel::RenderShaderFormat shaderFormat = ostrel::RenderShaderFormat::UNKNOWN;
    ostrel::RenderMultisampling multisampling;
    bool specializationEnabled = true;
    // Shared by the compiler threads; only the DXIL path would compile text, and it has no
    // compiler on this host.
    ShaderCompiler compiler;
    Builder builder;
};

} // namespace Lumo
