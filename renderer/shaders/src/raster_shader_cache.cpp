/*
 * Compiles specialised raster shaders on background threads while draws keep using the ubershader.
 * submit puts new parameters on compileQueue once, a worker takes them off, builds the shader and
 * stores it in shaders, and getGPUShader finds it there on a later call. Three mutexes guard the
 * set of submitted keys, the queue with its worker count, and the finished shaders, and they are
 * taken one at a time. setup comes first, as it supplies what a build needs.
 */
#include "lumo/raster_shader_cache.h"

#include <cstdio>
#include <exception>

#include "platform/threads.h"
#include "xxhash.h"

namespace Lumo {

// Hashes the raw bytes, so any padding in RenderParams would have to be equal too.
uint64_t hashRenderParams(const RenderParams& params) { return XXH3_64bits(&params, sizeof(RenderParams)); }

RasterShaderCache::CompilationThread::CompilationThread(RasterShaderCache& cache) : cache(cache) {
    thread = platform::start_thread("Lumo Shader", [this] { loop(); });
}

RasterShaderCache::CompilationThread::~CompilationThread() {
    {
        // Under the queue's lock, so that a thread about to wait cannot miss the wake-up.
        std::lock_guard lock(cache.queueMutex);
        running = false;
    }
    cache.queueCondition.notify_all();
    thread.join();
}

void RasterShaderCache::CompilationThread::loop() {
    platform::set_current_thread_nice(19); // idle
    while (running) {
        RenderParams desc;
        {
            std::unique_lock lock(cache.queueMutex);
            // activeThreads counts workers outside the wait. It starts at threadCount, so each
            // worker takes itself off before it first sleeps.
            cache.activeThreads--;
            // Stopping also ends the wait, with the queue possibly empty; the check below then
            // leads back to the loop condition.
            cache.queueCondition.wait(lock, [this] { return !running || !cache.compileQueue.empty(); });
            cache.activeThreads++;
            if (cache.compileQueue.empty()) continue;
            desc = cache.compileQueue.front();
            cache.compileQueue.pop_front();
        }
        std::shared_ptr<RasterShader> shader;
        try {
            shader = cache.build(desc);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "Raster shader build failed: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "Raster shader build failed.\n");
        }
        if (shader == nullptr) {
            // Stored as failed: the draw keeps the ubershader and nothing is retried.
            shader = std::make_shared<RasterShader>(cache.device, desc);
        }
        std::lock_guard lock(cache.shadersMutex);
        cache.shaders[desc] = std::move(shader);
    }
}

RasterShaderCache::RasterShaderCache(uint32_t threadCount, uint32_t uberThreadCount)
    : activeThreads(int(threadCount)), threadCount(threadCount), uberThreadCount(uberThreadCount) {
    for (uint32_t i = 0; i < threadCount; i++) threads.push_back(std::make_unique<CompilationThread>(*this));
}

RasterShaderCache::~RasterShaderCache() {
    // In list order: a stopped thread finishes what it builds; the others keep draining meanwhile.
    for (auto& thread : threads) thread.reset();
    threads.clear();
}

void RasterShaderCache::setup(ostrel::RenderDevice& device, ostrel::RenderShaderFormat format,
                              const ShaderLibrary& library, const ostrel::RenderMultisampling& multisampling) {
    this->device = &device;
    shaderFormat = format;
    this->multisampling = multisampling;
    // The old pipelines go before the new ones are built; their destructor joins its own threads.
    uber.reset();
    uber = std::make_unique<RasterShaderUber>(device, format, multisampling, library, uberThreadCount);
    specializationEnabled = device.getCapabilities().specializedShaderCompilation;
    spirvModules = SpirvModuleSlots{};
    if (format == ostrel::RenderShaderFormat::SPIRV) {
        parseUberShaderModules(spirvModules, device.getCapabilities());
    }
}

std::unique_ptr<RasterShader> RasterShaderCache::build(const RenderParams& desc) {
    // A builder that is set replaces the built-in route entirely.
    if (builder) return builder(desc);
    if (device == nullptr || uber == nullptr || uber->pipelineLayout == nullptr) return nullptr;
    return std::make_unique<RasterShader>(*device, desc, *uber->pipelineLayout, shaderFormat, multisampling,
                                          spirvModules);
}

void RasterShaderCache::submit(const RenderParams& desc) {
    if (!specializationEnabled) return;
    {
        std::lock_guard lock(submitMutex);
        // A key goes in once, so repeated draws with the same parameters queue one build.
        if (!submitted.insert(desc).second) return;
    }
    {
        std::lock_guard lock(queueMutex);
        compileQueue.push_back(desc);
    }
    queueCondition.notify_all();
}

// Null means not finished or failed. The cache keeps ownership, so a returned pointer must not be
// used after clearShaders.
RasterShader* RasterShaderCache::getGPUShader(const RenderParams& desc) {
    std::lock_guard lock(shadersMutex);
    const auto found = shaders.find(desc);
    if (found == shaders.end() || found->second->failed) return nullptr;
    return found->second.get();
}

void RasterShaderCache::discardQueue() {
    std::deque<RenderParams> dropped;
    {
        std::lock_guard lock(queueMutex);
        dropped.swap(compileQueue);
    }
    // Spins until the workers are all back at the wait. A worker counts as active until its result
    // is stored, so no earlier build can add a shader after this returns.
    for (;;) {
        std::lock_guard lock(queueMutex);
        if (activeThreads <= 0) break;
    }
}

// Emptying submitted lets the same parameters be built again; until then, keys dropped by
// discardQueue stay out as well.
void RasterShaderCache::clearShaders() {
    {
        std::lock_guard lock(shadersMutex);
        shaders.clear();
    }
    std::lock_guard lock(submitMutex);
    submitted.clear();
}

// Counts failed entries too.
uint32_t RasterShaderCache::specializedShaderCount() {
    std::lock_guard lock(shadersMutex);
    return uint32_t(shaders.size());
}

} // namespace Lumo
