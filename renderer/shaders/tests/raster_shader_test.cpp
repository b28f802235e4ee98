// The raster shaders' pure parts and the raster shader cache's queue and threads, on the
// recording device and with stand-in builds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "harness/fake_render_device.h"
#include "lumo/raster_shader.h"
#include "lumo/raster_shader_cache.h"
#include "lumo/shader_library.h"

namespace {

using namespace Lumo;

// Compares whole generated texts, so a changed space in the generator fails the test. Both texts
// share the pieces below and differ in the parameter values and in how the flat colour is passed.
TEST(RasterShaderText, GoldenTextsWithAndWithoutTheFlatColour) {
    const std::string header =
        "uint select_uint(bool cond, uint val1, uint val2) {\n    return select(cond, val1, val2);\n}\nint "
        "select_int(bool cond, int val1, int val2) {\n    return select(cond, val1, val2);\n}\n typedef uint "
        "RenderFlags;\n    struct RenderParams {\n        uint ccL;\n        uint ccH;\n        uint omL;\n        "
        "uint omH;\n        RenderFlags flags;\n    };\n\n";
    const std::string vertexHead =
        "void RasterVS(const RenderParams, in float4, in float2, in float4, out float4, out float2, out float4, out "
        "float4);[shader(\"vertex\")]void VSMain(   in float4 iPosition : POSITION,   in float2 iUV : TEXCOORD,   "
        "in float4 iColor : COLOR,   out float4 oPosition : SV_POSITION,   out float2 oUV : TEXCOORD,   out float4 "
        "oSmoothColor : COLOR0";
    const std::string vertexTail =
        "   RasterVS(getRenderParams(), iPosition, iUV, iColor, oPosition, oUV, oSmoothColor, oFlatColor);}";
    const std::string pixelHead =
        "bool RasterPS(const RenderParams, float4, float2, float4, float4, bool, out float4, out float4);[shader("
        "\"pixel\")]void PSMain(  in float4 vertexPosition : SV_POSITION, in float2 vertexUV : TEXCOORD, in float4 "
        "vertexSmoothColor : COLOR0";
    const std::string outputs = ", out float4 pixelColor : SV_TARGET0, out float4 pixelAlpha : SV_TARGET1) {";
    const std::string pixelTail =
        "   float4 resultColor;   float4 resultAlpha;   if (!RasterPS(getRenderParams(), vertexPosition, vertexUV, "
        "vertexSmoothColor, vertexFlatColor, false, resultColor, resultAlpha)) discard;   pixelColor = resultColor; "
        "  pixelAlpha = resultAlpha;}";

    // Bit 3 clear: the flat colour is an output and an input.
    const RenderParams flat{0xFFFFFFFFu, 7, 0x0C184240u, 0x00102C00u, 0x20000000u};
    // The initialiser lists ccL first, but the text assigns omL and omH before ccL and ccH. Values
    // are printed in decimal, 0x0C184240 as 202916416, and the flags carry no U suffix.
    const std::string flatParams = "RenderParams getRenderParams() {RenderParams rp;rp.omL = 202916416U;rp.omH = "
                                   "1059840U;rp.ccL = 4294967295U;rp.ccH = 7U;rp.flags = 536870912;; return rp; }";
    const RasterShader::ShaderText flatText = RasterShader::generateShaderText(flat);
    EXPECT_EQ(flatText.vertex, header + flatParams + vertexHead + ", out float4 oFlatColor : COLOR1) {" + vertexTail);
    EXPECT_EQ(flatText.pixel, header + flatParams + pixelHead + ", nointerpolation in float4 vertexFlatColor : COLOR1" +
                                  outputs + pixelTail);

    // Bit 3 set: the vertex keeps it local, the pixel takes the smooth colour.
    const RenderParams smooth{0, 0, 0, 0, 8};
    const std::string smoothParams = "RenderParams getRenderParams() {RenderParams rp;rp.omL = 0U;rp.omH = 0U;rp.ccL = "
                                     "0U;rp.ccH = 0U;rp.flags = 8;; return rp; }";
    const RasterShader::ShaderText smoothText = RasterShader::generateShaderText(smooth);
    // The shared tail still passes oFlatColor to RasterVS, so the text must declare it as a local
    // once it is no longer an output. The pixel text does the same with vertexFlatColor.
    EXPECT_EQ(smoothText.vertex, header + smoothParams + vertexHead + ") { float4 oFlatColor;" + vertexTail);
    EXPECT_EQ(smoothText.pixel,
              header + smoothParams + pixelHead + outputs + "float4 vertexFlatColor = vertexSmoothColor;" + pixelTail);
}

// Other-mode words for the table: cycle type in omH bits 20-21; blender inputs of cycle 1 at
// bits 30/26/22/18 and cycle 2 at 28/24/20/16 of omL.
constexpr uint32_t cycle(uint32_t type) { return type << 20; }
// Selectors are two bits wide and are not masked, so a value above 3 would spill into a
// neighbouring field. blender1(1, 3, 0, 3) gives 0x4C0C0000.
constexpr uint32_t blender1(uint32_t p, uint32_t a, uint32_t m, uint32_t b) {
    return (p << 30) | (a << 26) | (m << 22) | (b << 18);
}
// Lies two bits below the fields of cycle 1, so both can be combined with OR: blender2(1, 3, 0, 3)
// gives 0x13030000.
constexpr uint32_t blender2(uint32_t p, uint32_t a, uint32_t m, uint32_t b) {
    return (p << 28) | (a << 24) | (m << 20) | (b << 16);
}
constexpr uint32_t ZCompare = 1u << 4, ZUpdate = 1u << 5, AlphaAdd = 1u << 8, ForceBlend = 1u << 14;
// Sets both bits of the two-bit depth mode field, 0xC00.
constexpr uint32_t ZModeDecal = 3u << 10;

// Checks how mode words turn into pipeline state. Selector 1 of P or M stands for the framebuffer.
// Without force blend, P = 1 is enough to blend; with it, an input paired with a zero weight is
// left out. In the copy row alphaAdd still comes through, while blending, culling and depth stay
// off.
TEST(RasterShaderState, PipelineCreationFollowsTheCycleTypeAndTheBlender) {
    // The rows are positional: name, the two mode words and flags, then the seven expected results
    // in the order declared here.
    struct Case {
        const char* name;
        uint32_t omL, omH, flags;
        bool alphaBlend, culling, depthTest, depthWrite, alphaAdd, depthClipOff, hdr;
    } cases[] = {
        {"copy ignores everything", blender1(1, 0, 1, 0) | ZCompare | ZUpdate | AlphaAdd, cycle(2),
         RenderFlag::CullFront, false, false, false, false, true, false, false},
        {"fill never blends, keeps depth", blender1(1, 0, 0, 0) | ZCompare | ZUpdate, cycle(3), 0, false, false, true,
         true, false, false, false},
        {"1-cycle without force blend: P is the framebuffer", blender1(1, 3, 0, 3), cycle(0), 0, true, false, false,
         false, false, false, false},
        {"1-cycle with force blend: P with a zero weight does not count", blender1(1, 3, 0, 3) | ForceBlend, cycle(0),
         0, false, false, false, false, false, false, false},
        {"1-cycle with force blend: M is the framebuffer", blender1(0, 0, 1, 0) | ForceBlend, cycle(0), 0, true, false,
         false, false, false, false, false},
        {"2-cycle: cycle 1 uses the framebuffer", blender1(0, 0, 1, 0), cycle(1), 0, true, false, false, false, false,
         false, false},
        {"2-cycle without force blend: P of cycle 2", blender2(1, 3, 0, 3), cycle(1), 0, true, false, false, false,
         false, false, false},
        {"2-cycle with force blend: cycle 2 with zero weights", blender2(1, 3, 0, 3) | ForceBlend, cycle(1), 0, false,
         false, false, false, false, false, false},
        {"depth compare in decal mode tests nothing", ZCompare | ZUpdate | ZModeDecal, cycle(0), 0, false, false, false,
         true, false, false, false},
        {"flags: cull, clip off, HDR", ZCompare | AlphaAdd, cycle(0),
         RenderFlag::CullFront | RenderFlag::DepthClipOff | RenderFlag::HDR, false, true, true, false, true, true,
         true},
    };
    for (const Case& c : cases) {
        // A new object per row keeps state set by one row from reaching the next.
        RasterShader::PipelineCreation creation;
        RasterShader::fillPipelineCreation(RenderParams{0, 0, c.omL, c.omH, c.flags}, creation);
        EXPECT_EQ(creation.alphaBlend, c.alphaBlend) << c.name;
        EXPECT_EQ(creation.culling, c.culling) << c.name;
        EXPECT_EQ(creation.depthTest, c.depthTest) << c.name;
        EXPECT_EQ(creation.depthWrite, c.depthWrite) << c.name;
        EXPECT_EQ(creation.alphaAdd, c.alphaAdd) << c.name;
        EXPECT_EQ(creation.depthClipOff, c.depthClipOff) << c.name;
        EXPECT_EQ(creation.usesHDR, c.hdr) << c.name;
    }
}

// Two descriptions with opposite settings cover each flag both on and off. The fake device records
// what it is asked to create, and the test reads that record instead of the returned pipelines.
TEST(RasterShaderState, PipelineDescriptionCarriesTheState) {
    harness::FakeRenderDevice device;
    RasterShader::PipelineCreation creation;
    creation.device = &device;
    creation.alphaBlend = true;
    creation.alphaAdd = true;
    creation.culling = true;
    creation.depthTest = true;
    creation.usesHDR = true;
    RasterShader::createPipelineFromCreation(creation);
    // Flips the first set of flags off and the remaining two on, so the second pipeline writes
    // depth without testing it.
    creation.alphaBlend = creation.alphaAdd = creation.culling = creation.depthTest = creation.usesHDR = false;
    creation.depthWrite = true;
    creation.depthClipOff = true;
    RasterShader::createPipelineFromCreation(creation);
    // Stops here if a creation is missing, because the two references below index the list.
    ASSERT_EQ(device.graphicsPipelineCreations.size(), 2u);
    const auto& blended = device.graphicsPipelineCreations[0];
    EXPECT_EQ(blended.cullMode, ostrel::RenderCullMode::FRONT);
    EXPECT_TRUE(blended.depthEnabled);
    EXPECT_FALSE(blended.depthWriteEnabled);
    EXPECT_EQ(blended.depthFunction, ostrel::RenderComparisonFunction::LESS);
    // The flag is stored inverted: depthClipOff left false must give an enabled clip.
    EXPECT_TRUE(blended.depthClipEnabled);
    EXPECT_EQ(blended.renderTargetFormat[0], ostrel::RenderFormat::R16G16B16A16_UNORM);
    EXPECT_TRUE(blended.renderTargetBlend[0].blendEnabled);
    EXPECT_EQ(blended.renderTargetBlend[0].srcBlend, ostrel::RenderBlend::SRC_ALPHA);
    EXPECT_EQ(blended.renderTargetBlend[0].dstBlend, ostrel::RenderBlend::INV_SRC_ALPHA);
    // Only the destination alpha factor shows the additive mode; the colour factors above are
    // those of ordinary alpha blending.
    EXPECT_EQ(blended.renderTargetBlend[0].dstBlendAlpha, ostrel::RenderBlend::ONE) << "alpha adds";
    EXPECT_EQ(blended.inputSlotsCount, 3u);
    EXPECT_EQ(blended.inputElements[2].location, 2u);
    const auto& plain = device.graphicsPipelineCreations[1];
    EXPECT_FALSE(plain.renderTargetBlend[0].blendEnabled);
    EXPECT_EQ(plain.cullMode, ostrel::RenderCullMode::NONE);
    EXPECT_TRUE(plain.depthEnabled) << "writing depth needs the depth stage";
    // With the depth stage on just for writing, the comparison has to let each fragment pass.
    EXPECT_EQ(plain.depthFunction, ostrel::RenderComparisonFunction::ALWAYS);
    EXPECT_FALSE(plain.depthClipEnabled);
    EXPECT_EQ(plain.renderTargetFormat[0], ostrel::RenderFormat::R8G8B8A8_UNORM);
}

using FakeInterface = harness::FakeRenderInterface;

// The eight pipelines are numbered by three bits: depthTest is 1, depthWrite 2 and alphaAdd 4.
// Jobs are dealt to the lists in turn, so with 3 lists job 7 is entry 2 of list 1.
TEST(RasterShaderUber, JobsSpreadOverTheThreadsAndAllEightPipelinesExist) {
    harness::FakeRenderDevice device;
    FakeInterface renderInterface;
    ShaderLibrary library(false, false);
    library.setupCommonShaders(renderInterface, device);
    const ostrel::RenderMultisampling single;
    // Covers a single list, an uneven split into 3, 3 and 2 jobs, and more threads than pipelines.
    for (uint32_t threads : {1u, 3u, 12u}) {
        RasterShaderUber uber(device, ostrel::RenderShaderFormat::SPIRV, single, library, threads);
        // Read before the wait empties them; the creation threads only read the lists.
        const uint32_t lists = std::min(threads, 8u);
        ASSERT_EQ(uber.jobLists.size(), lists);
        for (uint32_t i = 0; i < 8; i++) {
            const auto& list = uber.jobLists[i % lists];
            const auto& job = list[i / lists];
            EXPECT_EQ(uint32_t(job.depthTest) + 2 * uint32_t(job.depthWrite) + 4 * uint32_t(job.alphaAdd), i)
                << threads << " threads";
            EXPECT_TRUE(job.alphaBlend);
            EXPECT_TRUE(job.depthClipOff);
        }
        // Must come before the pipeline checks, since creation runs on other threads until this
        // returns.
        uber.waitForPipelineCreation();
        EXPECT_TRUE(uber.pipelinesReady);
        for (uint32_t i = 0; i < 8; i++) {
            // The masked values convert to bool: i = 6 asks for no depth test, depth write and
            // alpha add.
            EXPECT_EQ(uber.getPipeline(i & 1, i & 2, i & 4), uber.pipelines[i].get());
            EXPECT_NE(uber.pipelines[i], nullptr) << i;
        }
        EXPECT_NE(uber.postBlendNoiseAddPipeline, nullptr);
        EXPECT_NE(uber.postBlendNoiseNegativePipeline, nullptr);
        EXPECT_EQ(uber.vertexShader, nullptr) << "the shaders go once the pipelines exist";
    }
}

// The main check is that the wait returns at all; a thread still waiting for the first pipeline
// would hang the test.
TEST(RasterShaderUber, ARefusedFirstPipelineDoesNotLeaveTheOtherThreadsWaiting) {
    harness::FakeRenderDevice device;
    FakeInterface renderInterface;
    ShaderLibrary library(false, false);
    library.setupCommonShaders(renderInterface, device);
    // Set after the library is ready, so that its own shaders are created and just the later
    // creations are refused.
    device.failCreations = true;
    RasterShaderUber uber(device, ostrel::RenderShaderFormat::SPIRV, ostrel::RenderMultisampling{}, library, 4);
    uber.waitForPipelineCreation();
    for (const auto& pipeline : uber.pipelines) EXPECT_EQ(pipeline, nullptr);
}

// A stand-in build that records the order it was asked in and can be held at a gate.
struct Builds {
    harness::FakeRenderDevice device;
    // Guards `order` and `open`, which the cache's threads and the test thread both use.
    std::mutex mutex;
    // Serves two kinds of waiters, builds held at the gate and tests waiting for starts, hence
    // notify_all throughout.
    std::condition_variable changed;
    std::vector<uint32_t> order; // ccL of each description as its build started
    // The gate starts open, so tests that never close it get builds that run straight through.
    bool open = true;
    std::atomic<int> stored{0};

    // The returned function captures this object, so a Builds must outlive the cache that uses it.
    // The tests declare it first, and the cache is then destroyed before it.
    RasterShaderCache::Builder builder() {
        return [this](const RenderParams& desc) -> std::unique_ptr<RasterShader> {
            std::unique_lock lock(mutex);
            // Recorded before the gate, so a build counts as started while it is still held.
            order.push_back(desc.ccL);
            changed.notify_all();
            // Waiting releases the mutex, so several threads can be held here together. Once open,
            // they finish one at a time because the lock is kept until return.
            changed.wait(lock, [this] { return open; });
            // A ccL of 666 selects the failing build; the exception unlocks the mutex as it
            // leaves.
            if (desc.ccL == 666) throw std::runtime_error("Shader compilation error: bad combiner");
            auto shader = std::make_unique<RasterShader>(&device, desc);
            shader->failed = false; // a usable stand-in
            return shader;
        };
    }
    // Counts starts since the object was created, not finished builds. There is no timeout, so
    // asking for more starts than the cache can make blocks for good.
    void waitForStarts(size_t count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return order.size() >= count; });
    }
    void setOpen(bool value) {
        std::lock_guard lock(mutex);
        open = value;
        changed.notify_all();
    }
};

// Gives up silently after ten seconds. A timeout therefore shows in the checks after the call, not
// here.
void waitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// With one build thread, the order of builds is the order of the queue and can be compared
// exactly.
TEST(RasterShaderCache, SubmitsEachDescriptionOnceInOrderUntilCleared) {
    Builds builds;
    RasterShaderCache cache(1, 1);
    cache.setBuilder(builds.builder());
    // Holding the first build keeps the descriptions pending while they are submitted twice more:
    // twelve submits must lead to four builds.
    builds.setOpen(false);
    for (uint32_t round = 0; round < 3; round++) {
        for (uint32_t i = 1; i <= 4; i++) cache.submit(RenderParams{i, 0, 0, 0, 0});
    }
    EXPECT_EQ(cache.getGPUShader(RenderParams{1, 0, 0, 0, 0}), nullptr) << "not built yet";
    builds.setOpen(true);
    waitUntil([&] { return cache.specializedShaderCount() == 4; });
    // Reading without the lock is fine at this point, as the four builds have been stored and
    // nothing else is queued.
    EXPECT_EQ(builds.order, (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_NE(cache.getGPUShader(RenderParams{3, 0, 0, 0, 0}), nullptr);
    // Drops the record of what was submitted along with the shaders, so description 2 can be built
    // a second time.
    cache.clearShaders();
    EXPECT_EQ(cache.specializedShaderCount(), 0u);
    cache.submit(RenderParams{2, 0, 0, 0, 0});
    waitUntil([&] { return cache.specializedShaderCount() == 1; });
    EXPECT_EQ(builds.order.back(), 2u) << "queued again after clearShaders";
}

// Checks that discardQueue drops waiting descriptions but lets the running build finish and be
// stored before it returns.
TEST(RasterShaderCache, DiscardQueueReturnsOnlyAfterTheBuildInFlightIsStored) {
    Builds builds;
    RasterShaderCache cache(1, 1);
    cache.setBuilder(builds.builder());
    cache.discardQueue(); // every thread waiting: returns at once
    builds.setOpen(false);
    for (uint32_t i = 1; i <= 5; i++) cache.submit(RenderParams{i, 0, 0, 0, 0});
    // Makes sure build 1 is in flight; otherwise discardQueue could drop all five and the null
    // check below would fail.
    builds.waitForStarts(1);
    // The test thread blocks inside discardQueue, so another thread has to open the gate.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        builds.setOpen(true);
    });
    cache.discardQueue();
    EXPECT_NE(cache.getGPUShader(RenderParams{1, 0, 0, 0, 0}), nullptr) << "stored before discardQueue returned";
    opener.join();
    // Descriptions 2 to 5 were still queued and must not have been built.
    EXPECT_EQ(cache.specializedShaderCount(), 1u) << "the rest was dropped";
}

TEST(RasterShaderCache, TeardownWithQueuedDescriptionsFinishesTheBuildsInFlight) {
    Builds builds;
    // Declared outside the inner scope so that it can be joined after the cache is gone.
    // Destroying a joinable thread would end the program.
    std::thread opener;
    {
        RasterShaderCache cache(3, 1);
        cache.setBuilder(builds.builder());
        builds.setOpen(false);
        for (uint32_t i = 1; i <= 40; i++) cache.submit(RenderParams{i, 0, 0, 0, 0});
        // All three threads are now held in a build, with 37 descriptions left in the queue when
        // the destructor starts.
        builds.waitForStarts(3);
        opener = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            builds.setOpen(true);
        });
        // The destructor joins the threads, which finish their builds once the gate opens.
    }
    opener.join();
    // The exact number depends on timing. Three builds had started for certain, and no description
    // may be built twice.
    EXPECT_GE(builds.order.size(), 3u);
    EXPECT_LE(builds.order.size(), 40u);
}

// A failed build still takes up an entry. It counts in specializedShaderCount, getGPUShader
// returns null for it, and the entry keeps later submits from building it again.
TEST(RasterShaderCache, AFailedBuildIsStoredAsFailedAndNeverRetried) {
    Builds builds;
    RasterShaderCache cache(2, 1);
    cache.setBuilder(builds.builder());
    const RenderParams bad{666, 0, 0, 0, 0};
    cache.submit(bad);
    waitUntil([&] { return cache.specializedShaderCount() == 1; });
    EXPECT_EQ(cache.getGPUShader(bad), nullptr) << "the draw keeps the ubershader";
    for (int i = 0; i < 5; i++) cache.submit(bad);
    // Gives the test something to wait for after the repeated submits: the count reaches 2 when
    // this one is stored.
    cache.submit(RenderParams{1, 0, 0, 0, 0});
    waitUntil([&] { return cache.specializedShaderCount() == 2; });
    EXPECT_EQ(std::count(builds.order.begin(), builds.order.end(), 666u), 1);
    EXPECT_NE(cache.getGPUShader(RenderParams{1, 0, 0, 0, 0}), nullptr);
}

// Covers a device that cannot specialise shaders: the ubershader must exist, while submit has no
// effect.
TEST(RasterShaderCache, WithoutSpecialisationNothingIsQueued) {
    harness::FakeRenderDevice device;
    // Has to be set before setup receives the device.
    device.capabilities.specializedShaderCompilation = false;
    FakeInterface renderInterface;
    ShaderLibrary library(false, false);
    library.setupCommonShaders(renderInterface, device);
    Builds builds;
    RasterShaderCache cache(1, 2);
    cache.setup(device, ostrel::RenderShaderFormat::SPIRV, library, ostrel::RenderMultisampling{});
    cache.setBuilder(builds.builder());
    ASSERT_NE(cache.getUber(), nullptr);
    cache.getUber()->waitForPipelineCreation();
    cache.submit(RenderParams{1, 0, 0, 0, 0});
    // That nothing happens cannot be waited for, so a short pause gives a wrongly queued build
    // time to start.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(cache.specializedShaderCount(), 0u);
    EXPECT_TRUE(builds.order.empty());
    EXPECT_FALSE(cache.workloadQuery());
}

TEST(RasterShaderCache, DescriptionsWithOneHashKeepTheirOwnEntries) {
    // The map compares whole descriptions: even when two share a bucket, each finds its own.
    Builds builds;
    RasterShaderCache cache(1, 1);
    cache.setBuilder(builds.builder());
    // The same five values in reverse order: a hash that merely summed the fields would give 15
    // for both.
    const RenderParams a{1, 2, 3, 4, 5}, b{5, 4, 3, 2, 1};
    cache.submit(a);
    cache.submit(b);
    // Both entries must be stored before the lookups below, which dereference the result directly.
    waitUntil([&] { return cache.specializedShaderCount() == 2; });
    EXPECT_EQ(cache.getGPUShader(a)->desc, a);
    EXPECT_EQ(cache.getGPUShader(b)->desc, b);
    // Equal descriptions must hash alike, or a lookup with a fresh copy would miss its entry.
    // Whether a and b collide is not checked.
    EXPECT_EQ(hashRenderParams(a), hashRenderParams(RenderParams{1, 2, 3, 4, 5}));
}

// Tries two builds that cannot work, then a good one with the same description and layout. The
// good one shows that the modules or the format caused the refusals.
TEST(RasterShader, NothingIsCreatedWhenTheModulesCannotBeSpecialised) {
    harness::FakeRenderDevice device;
    FakeInterface renderInterface;
    ShaderLibrary library(false, false);
    library.setupCommonShaders(renderInterface, device);
    const auto layout = createRasterPipelineLayout(device, library);
    ASSERT_NE(layout, nullptr);
    // Taken after the library and layout exist, because the comparisons below must leave out what
    // their setup created.
    const size_t shadersBefore = device.shaderCreations.size();
    const size_t pipelinesBefore = device.graphicsPipelineCreations.size();
    const RenderParams desc{1, 2, 3, 4, 0};
    // Empty module slots (never parsed), and a format without a compiler here.
    const SpirvModuleSlots empty;
    // The format is supported here; the empty slots alone make this one fail.
    const RasterShader unparsed(device, desc, *layout, ostrel::RenderShaderFormat::SPIRV, {}, empty);
    SpirvModuleSlots modules;
    ASSERT_TRUE(parseUberShaderModules(modules, device.getCapabilities()));
    // The modules are parsed this time, so the format is what makes it fail.
    const RasterShader dxil(device, desc, *layout, ostrel::RenderShaderFormat::DXIL, {}, modules);
    for (const RasterShader* shader : {&unparsed, &dxil}) {
        EXPECT_TRUE(shader->failed);
        EXPECT_EQ(shader->pipeline, nullptr);
    }
    EXPECT_EQ(device.shaderCreations.size(), shadersBefore) << "the driver is never handed a module";
    EXPECT_EQ(device.graphicsPipelineCreations.size(), pipelinesBefore);

    const RasterShader built(device, desc, *layout, ostrel::RenderShaderFormat::SPIRV, {}, modules);
    EXPECT_FALSE(built.failed);
    EXPECT_NE(built.pipeline, nullptr);
    // Exactly two new shaders, vertex first and pixel second; stopping on a mismatch keeps the two
    // index reads below in range.
    ASSERT_EQ(device.shaderCreations.size(), shadersBefore + 2);
    EXPECT_EQ(device.shaderCreations[shadersBefore].entryPointName, "VSMain");
    EXPECT_EQ(device.shaderCreations[shadersBefore + 1].entryPointName, "PSMain");
}

// The builder throws and setup was never called, so the cache must make the failed entry without a
// shader from the builder and without a device from setup.
TEST(RasterShaderCache, AFailedBuildWithoutSetupStillStoresAFailedEntry) {
    RasterShaderCache cache(1, 1);
    cache.setBuilder([](const RenderParams&) -> std::unique_ptr<RasterShader> {
        throw std::runtime_error("Shader compilation error: no device");
    });
    cache.submit(RenderParams{9, 0, 0, 0, 0});
    // The count rising to 1 shows that the exception was caught on the build thread; uncaught, it
    // would end the program.
    waitUntil([&] { return cache.specializedShaderCount() == 1; });
    EXPECT_EQ(cache.getGPUShader(RenderParams{9, 0, 0, 0, 0}), nullptr);
}

} // namespace
