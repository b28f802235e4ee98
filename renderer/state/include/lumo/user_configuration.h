// The renderer's user-facing settings, their defaults, the clamps of `validate`, and the JSON form
// stored under "configuration" in "lumo.json". The record is copied bytewise between threads.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace Lumo {

struct UserConfiguration {
    enum class GraphicsAPI : int32_t { D3D12 = 0, Vulkan = 1, Metal = 2, Automatic = 3 };
    enum class Resolution : int32_t { Original = 0, WindowIntegerScale = 1, Manual = 2 };
    enum class Antialiasing : int32_t { None = 0, MSAA2X = 1, MSAA4X = 2, MSAA8X = 3 };
    enum class Filtering : int32_t { Nearest = 0, Linear = 1, AntiAliasedPixelScaling = 2 };
    enum class AspectRatio : int32_t { Original = 0, Expand = 1, Manual = 2 };
    enum class Upscale2D : int32_t { Original = 0, ScaledOnly = 1, All = 2 };
    enum class RefreshRate : int32_t { Original = 0, Display = 1, Manual = 2 };
    enum class InternalColorFormat : int32_t { Standard = 0, High = 1, Automatic = 2 };
    enum class HardwareResolve : int32_t { Disabled = 0, Enabled = 1, Automatic = 2 };

    // 16/9 rounded to single precision, and 0.1 likewise: the values stored files carry.
    static constexpr double DefaultAspectTarget = static_cast<double>(16.0f / 9.0f);
    static constexpr double MinimumAspectTarget = static_cast<double>(0.1f);

    GraphicsAPI graphicsAPI = GraphicsAPI::Automatic;
    Resolution resolution = Resolution::WindowIntegerScale;
    int32_t displayBuffering = 0; // 0 double, 1 triple
    Antialiasing antialiasing = Antialiasing::None;
    double resolutionMultiplier = 2.0;
    int32_t downsampleMultiplier = 1;
    Filtering filtering = Filtering::AntiAliasedPixelScaling;
    AspectRatio aspectRatio = AspectRatio::Original;
    double aspectTarget = DefaultAspectTarget;
    AspectRatio extAspectRatio = AspectRatio::Original;
    double extAspectTarget = DefaultAspectTarget;
    Upscale2D upscale2D = Upscale2D::ScaledOnly;
    bool threePointFiltering = true;
    RefreshRate refreshRate = RefreshRate::Original;
    int32_t refreshRateTarget = 60;
    InternalColorFormat internalColorFormat = InternalColorFormat::Automatic;
    HardwareResolve hardwareResolve = HardwareResolve::Automatic;
    bool idleWorkActive = true;
    bool developerMode = false;

    // Clamps every field into its range; Metal, which this renderer has no back end for, becomes
    // Automatic.
    void validate();
    uint32_t msaaSampleCount() const { return sampleCountFromAntialiasing(antialiasing); }

    static bool isGraphicsAPISupported(GraphicsAPI api) { return api != GraphicsAPI::Metal; }
    // 2, 4 or 8; 1 for None and anything outside the list.
    static uint32_t sampleCountFromAntialiasing(Antialiasing antialiasing);
    // Automatic becomes Vulkan on this host; on Windows, D3D12 unless the program runs under Wine.
    static GraphicsAPI resolveGraphicsAPI(GraphicsAPI api);

    friend bool operator==(const UserConfiguration&, const UserConfiguration&) = default;
};

static_assert(sizeof(UserConfiguration) == 96);

// Reads the whole stream. Text of any shape is handled: on a parse or type error, "JSON parsing
// error: <reason>" goes to standard error, the record gets its defaults and the result is false.
// Otherwise each missing key keeps its default and the result is whether the stream is usable.
// The caller validates the record afterwards, whatever the result.
bool readConfiguration(std::istream& stream, UserConfiguration& configuration);
// One object {"configuration": {...}} with a 4-space indent and a final newline; false when the
// stream failed.
bool writeConfiguration(const UserConfiguration& configuration, std::ostream& stream);

} // namespace Lumo
