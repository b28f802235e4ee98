// The workload's upload list, output buffers and light estimate.
#include <cmath>

#include "lumo/workload.h"

namespace Lumo {

namespace {

using Format = ostrel::RenderFormat;
using Flag = ostrel::RenderBufferFlag;

// Counts elements, not bytes. Upload ranges are in elements throughout, and the stride given at
// submission turns them into bytes.
template <typename T>
uint64_t count(const std::vector<T>& array) {
    return array.size();
}

} // namespace

// The list must follow the order of UploadSlot, because the position in it is the slot number. A
// row left out shifts the later ones and leaves the last end at 0 without a compile error.
// modifyPos counts double because it is uploaded as 4-byte words, two per element: 3 elements give
// an end of 6, or 24 bytes. Begins are left alone, so what was marked clean stays out of the next
// upload.
void Workload::setUploadRangeEnds() {
    const DrawData& d = drawData;
    const uint64_t ends[UploadSlotCount] = {
        count(d.posFloats),
        count(d.velFloats),
        count(d.tcFloats),
        count(d.tcVelFloats),
        count(d.normColBytes),
        count(d.viewProjIndices),
        count(d.worldIndices),
        count(d.fogIndices),
        count(d.lightIndices),
        count(d.lightCounts),
        count(d.lookAtIndices),
        count(d.faceIndices),
        2 * count(d.modifyPos),
        count(d.rdpParams),
        count(d.materialParams),
        count(d.renderParams),
        count(d.viewProjTransforms),
        count(d.worldTransforms),
        count(d.rdpTiles),
        count(d.gpuTiles),
        count(d.drawTiles),
        count(d.viewports),
        count(d.fogs),
        count(d.lights),
        count(d.lookAts),
        count(d.loadOperations),
        count(d.rawPosFloats),
        count(d.rawTcFloats),
        count(d.rawColFloats),
    };
    for (uint32_t slot = 0; slot < UploadSlotCount; slot++) uploadRanges[slot].end = ends[slot];
}

// Turns the slot table into BufferUpload records and hands them over in one call. Call
// setUploadRangeEnds first, since the ranges are read here. The records hold raw pointers into the
// DrawData vectors, so those must not grow or be cleared until the uploader has finished copying.
void Workload::submitUploads(ostrel::RenderDevice* device, BufferUploaderInterface& uploader) {
    // A null device is allowed here and counts as having no ray tracing.
    const bool rayTracing = device != nullptr && device->getCapabilities().raytracing;
    const DrawData& d = drawData;
    struct Entry {
        const void* data;
        UploadSlot slot;
        uint64_t stride;
        ostrel::RenderBufferFlags flags;
        std::initializer_list<Format> formats;
        uint32_t destination;
    };
    const uint32_t formatted = Flag::FORMATTED;
    const uint32_t readable = Flag::FORMATTED | Flag::STORAGE;
    // Slot and destination are separate numbers: the slot picks the dirty range, the last column
    // picks the buffer. The stride must agree with the unit used for the slot's end. normColBytes
    // gets two formats so that shaders can read the same bytes as unsigned or signed. The
    // transform arrays go through submitTransformUploads instead.
    const Entry entries[MainUploadCount] = {
        {d.posFloats.data(), PosFloatsSlot, 4, formatted, {Format::R32_FLOAT}, 0},
        {d.velFloats.data(), VelFloatsSlot, 4, formatted, {Format::R32_FLOAT}, 1},
        {d.tcFloats.data(), TcFloatsSlot, 4, formatted, {Format::R32_FLOAT}, 2},
        {d.tcVelFloats.data(), TcVelFloatsSlot, 4, formatted, {Format::R32_FLOAT}, 3},
        {d.normColBytes.data(), NormColBytesSlot, 1, readable, {Format::R8_UINT, Format::R8_SINT}, 4},
        {d.viewProjIndices.data(), ViewProjIndicesSlot, 2, readable, {Format::R16_UINT}, 5},
        {d.worldIndices.data(), WorldIndicesSlot, 2, readable, {Format::R16_UINT}, 6},
        {d.fogIndices.data(), FogIndicesSlot, 2, readable, {Format::R16_UINT}, 7},
        {d.lightIndices.data(), LightIndicesSlot, 2, readable, {Format::R16_UINT}, 8},
        {d.lightCounts.data(), LightCountsSlot, 1, readable, {Format::R8_UINT}, 9},
        {d.lookAtIndices.data(), LookAtIndicesSlot, 2, readable, {Format::R16_UINT}, 10},
        {d.faceIndices.data(),
         FaceIndicesSlot,
         4,
         Flag::INDEX | Flag::STORAGE | (rayTracing ? uint32_t(Flag::ACCELERATION_STRUCTURE_INPUT) : 0u),
         {},
         11},
        {d.modifyPos.data(), ModifyPosSlot, 4, formatted, {Format::R32_UINT}, 12},
        {d.rdpParams.data(), RDPParamsSlot, sizeof(RDPParams), Flag::STORAGE, {}, 13},
        {d.renderParams.data(), RenderParamsSlot, sizeof(RenderParams), Flag::STORAGE, {}, 16},
        {d.rdpTiles.data(), RDPTilesSlot, sizeof(RDPTile), Flag::STORAGE, {}, 17},
        {d.viewports.data(), ViewportsSlot, sizeof(RSPViewport), Flag::STORAGE, {}, 19},
        {d.fogs.data(), FogsSlot, sizeof(RSPFog), Flag::STORAGE, {}, 20},
        {d.lights.data(), LightsSlot, sizeof(RSPLight), Flag::STORAGE, {}, 21},
        {d.lookAts.data(), LookAtsSlot, sizeof(RSPLookAt), Flag::STORAGE, {}, 22},
        {d.rawPosFloats.data(), RawPosFloatsSlot, 4, Flag::VERTEX, {}, 27},
        {d.rawTcFloats.data(), RawTcFloatsSlot, 4, Flag::VERTEX, {}, 28},
        {d.rawColFloats.data(), RawColFloatsSlot, 4, Flag::VERTEX, {}, 29},
    };
    mainUploads.resize(MainUploadCount);
    for (uint32_t i = 0; i < MainUploadCount; i++) {
        const Entry& entry = entries[i];
        BufferUpload& upload = mainUploads[i];
        upload.data = entry.data;
        upload.begin = uploadRanges[entry.slot].begin;
        upload.end = uploadRanges[entry.slot].end;
        upload.stride = entry.stride;
        upload.flags = entry.flags;
        // The formats are copied because the table's initializer lists end with this function,
        // while mainUploads lives on in the workload.
        upload.formats.assign(entry.formats.begin(), entry.formats.end());
        upload.destination = &uploadDestinations[entry.destination];
    }
    uploader.submit(device, mainUploads);
}

// Sends the two matrix arrays as a list of their own, so they can be submitted at another time
// than the main uploads. setUploadRangeEnds must have run after the last matrix was added.
void Workload::submitTransformUploads(ostrel::RenderDevice* device, BufferUploaderInterface& uploader) {
    transformUploads.resize(2);
    const auto fill = [this](BufferUpload& upload, const std::vector<float4x4>& transforms, UploadSlot slot,
                             uint32_t destination) {
        upload.data = transforms.data();
        upload.begin = uploadRanges[slot].begin;
        upload.end = uploadRanges[slot].end;
        upload.stride = sizeof(float4x4);
        upload.flags = Flag::STORAGE;
        // The records are reused between calls; these buffers carry no FORMATTED flag and need no
        // formats.
        upload.formats.clear();
        upload.destination = &uploadDestinations[destination];
    };
    fill(transformUploads[0], drawData.viewProjTransforms, ViewProjTransformsSlot, 24);
    fill(transformUploads[1], drawData.worldTransforms, WorldTransformsSlot, 23);
    uploader.submit(device, transformUploads);
}

// The sizes are in bytes and follow the order of the output buffer enum. An index past the end
// gives 0.
uint64_t Workload::outputElementSize(uint32_t index) {
    constexpr uint64_t sizes[OutputBufferCount] = {16, 8, 16, 16, 16, 16, 4};
    return index < OutputBufferCount ? sizes[index] : 0;
}

uint64_t Workload::outputBufferSize(uint64_t bytes) {
    // Adds half as much again, then rounds up to a multiple of 256: 1000 bytes become 1500, then
    // 1536. The headroom lets a workload grow a little without a new buffer.
    const uint64_t size = ((bytes * 3) / 2 + 255) & ~uint64_t(255);
    return size < MinimumOutputBufferSize ? MinimumOutputBufferSize : size;
}

// Creates the output buffers that are missing or too small and keeps the others with their
// contents and markers. worldIndices and indexCount must be final for the frame, as they set the
// sizes.
void Workload::ensureOutputBuffers(ostrel::RenderDevice* device) {
    if (device == nullptr) {
        return;
    }
    const bool rayTracing = device->getCapabilities().raytracing;
    const uint32_t screen = Flag::VERTEX | Flag::STORAGE | Flag::UNORDERED_ACCESS;
    const uint32_t world = Flag::STORAGE | Flag::UNORDERED_ACCESS;
    const uint32_t flags[OutputBufferCount] = {
        screen,
        screen,
        screen,
        world | (rayTracing ? uint32_t(Flag::ACCELERATION_STRUCTURE_INPUT) : 0u),
        world,
        world,
        Flag::INDEX | Flag::STORAGE | Flag::UNORDERED_ACCESS,
    };
    const uint64_t vertexCount = drawData.worldIndices.size();
    for (uint32_t i = 0; i < OutputBufferCount; i++) {
        OutputBuffer& output = outputBuffers[i];
        // The index buffer is sized by indexCount, all the others by the vertex count, which is
        // the number of world indices.
        const uint64_t bytes = (i == Index ? indexCount : vertexCount) * outputElementSize(i);
        // The null check matters for an empty workload too: 0 bytes would fit any size, but a
        // missing buffer is still created at the minimum size.
        if (output.buffer != nullptr && output.size >= bytes) {
            continue;
        }
        const uint64_t size = outputBufferSize(bytes);
        output.buffer = device->createBuffer({size, ostrel::RenderHeapType::DEFAULT, flags[i]});
        // If creation fails the size becomes 0 and the buffer stays null, so the next call tries
        // again.
        output.size = output.buffer != nullptr ? size : 0;
        // A new buffer holds no earlier results, so its marker goes back to the value that reset
        // uses.
        output.marker = 0;
    }
}

void LightEstimate::clear() {
    directionalSums.clear();
    secondarySums.clear();
    ambientSum = {};
    ambientCount = 0;
}

// Gathers lights by direction, adding up colour times weight and the weight itself.
// buildSceneLight divides the two to get a weighted average colour. Point lights are left out only
// while pointLighting is on.
void LightEstimate::addDirectionalLight(const RSPLightSource& light, bool pointLighting) {
    if (pointLighting && light.pointLight != 0) {
        return;
    }
    const float3 direction{light.x / 127.0f, light.y / 127.0f, light.z / 127.0f};
    const float3 color{light.r / 255.0f, light.g / 255.0f, light.b / 255.0f};
    // The weight is the squared length of the colour, so bright lights dominate. White weighs 3
    // and a grey of 51 weighs 0.12; together their average is 3.024 / 3.12, about 0.97.
    const float weight = color.x * color.x + color.y * color.y + color.z * color.z;
    const float3 weighted{color.x * weight, color.y * weight, color.z * weight};
    for (DirectionalSum& sum : directionalSums) {
        // Exact comparison works because equal input components go through the same division and
        // give equal floats.
        if (sum.direction == direction) {
            sum.colorSum = {sum.colorSum.x + weighted.x, sum.colorSum.y + weighted.y, sum.colorSum.z + weighted.z};
            sum.weight += weight;
            return;
        }
    }
    directionalSums.push_back({direction, weighted, weight});
}

void LightEstimate::addAmbientLight(const RSPLightSource& light) {
    ambientSum.x += light.r / 255.0f;
    ambientSum.y += light.g / 255.0f;
    ambientSum.z += light.b / 255.0f;
    ambientCount++;
}

SceneLight LightEstimate::buildSceneLight(float intensity, float distance) const {
    const DirectionalSum* heaviest = nullptr;
    for (const DirectionalSum& sum : directionalSums) {
        // Requiring a weight above 0 skips black lights and keeps the division below valid. On a
        // tie the direction added first wins.
        if (sum.weight > 0.0f && (heaviest == nullptr || sum.weight > heaviest->weight)) {
            heaviest = &sum;
        }
    }
    // Used when no light with any colour was gathered.
    float3 direction{0.5f, 1.0f, 0.0f};
    float3 color{0.8f, 0.7f, 0.6f};
    if (heaviest != nullptr) {
        direction = heaviest->direction;
        color = {heaviest->colorSum.x / heaviest->weight, heaviest->colorSum.y / heaviest->weight,
                 heaviest->colorSum.z / heaviest->weight};
    }
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    SceneLight light;
    // A zero direction cannot be normalised, so position then keeps the value SceneLight starts
    // with. Otherwise it lies at the given distance: direction (0.5, 1, 0) and distance 100 give
    // about (44.7, 89.4, 0).
    if (length > 0.0f) {
        light.position = {direction.x / length * distance, direction.y / length * distance,
                          direction.z / length * distance};
    }
    // Stored as gathered, without normalising; only position uses the unit vector.
    light.direction = direction;
    light.diffuseColor = {color.x * intensity, color.y * intensity, color.z * intensity};
    light.attenuationRadius = 99999997952.0f;
    light.pointRadius = distance * 0.01f;
    light.factors[0] = 1.0f;
    light.factors[1] = 1.0f;
    // Taken from the diffuse colour after scaling, so intensity affects the specular colour as
    // well.
    light.specularColor = {light.diffuseColor.x * 0.5f, light.diffuseColor.y * 0.5f, light.diffuseColor.z * 0.5f};
    light.values[0] = 0.0f;
    light.values[1] = 1.0f;
    light.words[0] = 0;
    light.words[1] = 1;
    return light;
}

} // namespace Lumo
