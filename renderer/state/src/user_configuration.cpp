/*
 * Loads, checks and saves the user settings as JSON, and picks a graphics API for the platform.
 * readConfiguration fills a fresh object through readField and hands it over only once every field
 * has been read; a caught exception gives the caller defaults instead. writeConfiguration emits
 * the same keys under "configuration". Neither brings values into range: validate does that as a
 * separate call. resolveGraphicsAPI belongs after validate, since validate can itself put
 * Automatic in place of another API.
 */
#include "lumo/user_configuration.h"

#include "quarn/json_integer.h"

#include <algorithm>
#include <cstdio>
#include <istream>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#ifdef _WIN32
#include <windows.h>
#endif

namespace Lumo {

using Config = UserConfiguration;

// The pair order in these tables matters. When a JSON value matches no name, the library falls
// back to the first pair, so a misspelt graphicsAPI reads as D3D12 and a misspelt filtering as
// Nearest, without an exception. The same fallback applies when writing a value that has no pair.
// The tables sit in namespace Lumo because the library finds the generated functions through the
// enum's own namespace.
NLOHMANN_JSON_SERIALIZE_ENUM(Config::GraphicsAPI, {{Config::GraphicsAPI::D3D12, "D3D12"},
                                                   {Config::GraphicsAPI::Vulkan, "Vulkan"},
                                                   {Config::GraphicsAPI::Metal, "Metal"},
                                                   {Config::GraphicsAPI::Automatic, "Automatic"}})
NLOHMANN_JSON_SERIALIZE_ENUM(Config::Resolution, {{Config::Resolution::Original, "Original"},
                                                  {Config::Resolution::WindowIntegerScale, "WindowIntegerScale"},
                                                  {Config::Resolution::Manual, "Manual"}})
NLOHMANN_JSON_SERIALIZE_ENUM(Config::Antialiasing, {{Config::Antialiasing::None, "None"},
                                                    {Config::Antialiasing::MSAA2X, "MSAA2X"},
                                                    {Config::Antialiasing::MSAA4X, "MSAA4X"},
                                                    {Config::Antialiasing::MSAA8X, "MSAA8X"}})
NLOHMANN_JSON_SERIALIZE_ENUM(Config::Filtering,
                             {{Config::Filtering::Nearest, "Nearest"},
                              {Config::Filtering::Linear, "Linear"},
                              {Config::Filtering::AntiAliasedPixelScaling, "AntiAliasedPixelScaling"}})
NLOHMANN_JSON_SERIALIZE_ENUM(Config::AspectRatio, {{Config::AspectRatio::Original, "Original"},
                                                   {Config::AspectRatio::Expand, "Expand"},
                                                   {Config::AspectRatio::Manual, "Manual"}})
NLOHMANN_JSON_SERIALIZE_ENUM(Config::Upscale2D, {{Config::Upscale2D::Original, "Original"},
                                                 {Config::Upscale2D::ScaledOnly, "ScaledOnly"},
                                                 {Config::Upscale2D::All, "All"}})
NLOHMANN_JSON_SERIALIZE_ENUM(Config::RefreshRate, {{Config::RefreshRate::Original, "Original"},
                                                   {Config::RefreshRate::Display, "Display"},
                                                   {Config::RefreshRate::Manual, "Manual"}})
NLOHMANN_JSON_SERIALIZE_ENUM(Config::InternalColorFormat, {{Config::InternalColorFormat::Standard, "Standard"},
                                                           {Config::InternalColorFormat::High, "High"},
                                                           {Config::InternalColorFormat::Automatic, "Automatic"}})
NLOHMANN_JSON_SERIALIZE_ENUM(Config::HardwareResolve, {{Config::HardwareResolve::Disabled, "Disabled"},
                                                       {Config::HardwareResolve::Enabled, "Enabled"},
                                                       {Config::HardwareResolve::Automatic, "Automatic"}})

namespace {

// Works only for an enum whose values run without gaps from 0 to last, so a new enumerator placed
// after last must also be passed by the callers in validate. With last equal to 2, a stored 7
// becomes 2 and -1 becomes 0.
template <typename Enum>
Enum clampEnum(Enum value, Enum last) {
    return static_cast<Enum>(std::clamp(static_cast<int32_t>(value), 0, static_cast<int32_t>(last)));
}

// A JSON number as a 32-bit integer, held to that range and fractions cut (validate clamps the
// fields further).
int32_t readInt(const nlohmann::json& value, const char* key) {
    // An empty result means the value could not be taken as a number. The exception ends up in
    // readConfiguration, which prints its text; the key is added so that the message names the
    // setting at fault.
    if (const std::optional<int32_t> number = quarn::json_integer_clamped<int32_t>(value)) return *number;
    throw std::runtime_error(std::string("[json.exception.type_error.302] type must be number, but is ") +
                             value.type_name() + " (\"" + key + "\")");
}

// A missing key leaves the field as it was, which is how older or partial documents keep their
// defaults. A present value of the wrong type, such as a string for a double, throws and so
// discards the whole document, not just this field.
template <typename T>
void readField(const nlohmann::json& object, const char* key, T& field) {
    const auto found = object.find(key);
    if (found == object.end()) {
        return;
    }
    // Integers go through readInt because a plain get casts without a range check: 3000000000
    // would wrap to a negative number instead of stopping at the largest int32_t.
    if constexpr (std::is_same_v<T, int32_t>) {
        field = readInt(*found, key);
    } else {
        field = found->template get<T>();
    }
}

} // namespace

// Brings each numeric and enum setting into its allowed range in place and rejects nothing: a
// refreshRateTarget of 5000 becomes 1000, and a downsampleMultiplier of 0 becomes 1, which keeps
// it usable as a divisor. Running it twice gives the same result as running it once.
void UserConfiguration::validate() {
    graphicsAPI = clampEnum(graphicsAPI, GraphicsAPI::Automatic);
    resolution = clampEnum(resolution, Resolution::Manual);
    displayBuffering = displayBuffering > 0 ? 1 : 0;
    antialiasing = clampEnum(antialiasing, Antialiasing::MSAA8X);
    aspectRatio = clampEnum(aspectRatio, AspectRatio::Manual);
    extAspectRatio = clampEnum(extAspectRatio, AspectRatio::Manual);
    upscale2D = clampEnum(upscale2D, Upscale2D::All);
    resolutionMultiplier = std::clamp(resolutionMultiplier, 0.0, 32.0);
    downsampleMultiplier = std::clamp(downsampleMultiplier, 1, 32);
    filtering = clampEnum(filtering, Filtering::AntiAliasedPixelScaling);
    aspectTarget = std::clamp(aspectTarget, MinimumAspectTarget, 100.0);
    extAspectTarget = std::clamp(extAspectTarget, MinimumAspectTarget, 100.0);
    refreshRate = clampEnum(refreshRate, RefreshRate::Manual);
    refreshRateTarget = std::clamp(refreshRateTarget, 10, 1000);
    internalColorFormat = clampEnum(internalColorFormat, InternalColorFormat::Automatic);
    hardwareResolve = clampEnum(hardwareResolve, HardwareResolve::Automatic);
    // Metal is never kept as a choice here. Automatic takes its place, and resolveGraphicsAPI
    // later maps that to Vulkan or D3D12; without this step it would return Metal unchanged.
    if (graphicsAPI == GraphicsAPI::Metal) {
        graphicsAPI = GraphicsAPI::Automatic;
    }
}

// None and any value outside the enum give 1, so the result can be used as a sample count without
// a further check.
uint32_t UserConfiguration::sampleCountFromAntialiasing(Antialiasing antialiasing) {
    switch (antialiasing) {
    case Antialiasing::MSAA2X: return 2;
    case Antialiasing::MSAA4X: return 4;
    case Antialiasing::MSAA8X: return 8;
    default: return 1;
    }
}

#ifdef _WIN32
namespace {
// Wine's ntdll exports wine_get_version and the Windows one does not, so the presence of the
// export is the test. The answer cannot change while the process runs, so the static keeps the
// first result. GetModuleHandleA takes no reference on the module, hence nothing is released.
bool runningUnderWine() {
    static const bool wine = [] {
        const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}
} // namespace
#endif

// An explicit choice is returned as it stands, with no check that the platform supports it. Only
// Automatic is decided here: D3D12 on Windows, Vulkan under Wine and elsewhere.
UserConfiguration::GraphicsAPI UserConfiguration::resolveGraphicsAPI(GraphicsAPI api) {
    if (api != GraphicsAPI::Automatic) {
        return api;
    }
#ifdef _WIN32
    return runningUnderWine() ? GraphicsAPI::Vulkan : GraphicsAPI::D3D12;
#else
    return GraphicsAPI::Vulkan;
#endif
}

// Returns false after malformed JSON, an empty stream, a root that is not an object or a field of
// the wrong type, and the configuration then holds defaults, not its earlier values. An object
// without a "configuration" section is no error: it gives defaults and the normal result.
bool readConfiguration(std::istream& stream, UserConfiguration& configuration) {
    try {
        const nlohmann::json document = nlohmann::json::parse(stream);
        if (!document.is_object()) {
            throw std::runtime_error(std::string("[json.exception.type_error.306] cannot use value() with ") +
                                     document.type_name());
        }
        // Fields are read into a local object so that an exception halfway through cannot leave
        // the caller with a mix of old and new settings.
        UserConfiguration read;
        const auto section = document.find("configuration");
        if (section != document.end()) {
            const nlohmann::json& c = *section;
            if (!c.is_object()) {
                throw std::runtime_error(std::string("[json.exception.type_error.302] type must be object, but is ") +
                                         c.type_name());
            }
            readField(c, "graphicsAPI", read.graphicsAPI);
            readField(c, "resolution", read.resolution);
            readField(c, "displayBuffering", read.displayBuffering);
            readField(c, "antialiasing", read.antialiasing);
            readField(c, "resolutionMultiplier", read.resolutionMultiplier);
            readField(c, "downsampleMultiplier", read.downsampleMultiplier);
            readField(c, "filtering", read.filtering);
            readField(c, "aspectRatio", read.aspectRatio);
            readField(c, "aspectTarget", read.aspectTarget);
            readField(c, "extAspectRatio", read.extAspectRatio);
            readField(c, "extAspectTarget", read.extAspectTarget);
            readField(c, "upscale2D", read.upscale2D);
            readField(c, "threePointFiltering", read.threePointFiltering);
            readField(c, "refreshRate", read.refreshRate);
            readField(c, "refreshRateTarget", read.refreshRateTarget);
            readField(c, "internalColorFormat", read.internalColorFormat);
            readField(c, "hardwareResolve", read.hardwareResolve);
            readField(c, "idleWorkActive", read.idleWorkActive);
            readField(c, "developerMode", read.developerMode);
        }
        configuration = read;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "JSON parsing error: %s\n", e.what());
        configuration = UserConfiguration();
        return false;
    }
    // Parsing reads up to the end of the input and leaves the end-of-file flag set, so good()
    // would report failure here even after a successful read.
    return !stream.bad();
}

// The keys must match those in readConfiguration, because a key that differs is silently skipped
// on reading. ordered_json keeps the order of insertion, where the plain json type would sort the
// keys by name.
bool writeConfiguration(const UserConfiguration& c, std::ostream& stream) {
    nlohmann::ordered_json object;
    object["graphicsAPI"] = c.graphicsAPI;
    object["resolution"] = c.resolution;
    object["displayBuffering"] = c.displayBuffering;
    object["antialiasing"] = c.antialiasing;
    object["resolutionMultiplier"] = c.resolutionMultiplier;
    object["downsampleMultiplier"] = c.downsampleMultiplier;
    object["filtering"] = c.filtering;
    object["aspectRatio"] = c.aspectRatio;
    object["aspectTarget"] = c.aspectTarget;
    object["extAspectRatio"] = c.extAspectRatio;
    object["extAspectTarget"] = c.extAspectTarget;
    object["upscale2D"] = c.upscale2D;
    object["threePointFiltering"] = c.threePointFiltering;
    object["refreshRate"] = c.refreshRate;
    object["refreshRateTarget"] = c.refreshRateTarget;
    object["internalColorFormat"] = c.internalColorFormat;
    object["hardwareResolve"] = c.hardwareResolve;
    object["idleWorkActive"] = c.idleWorkActive;
    object["developerMode"] = c.developerMode;
    nlohmann::ordered_json document;
    document["configuration"] = std::move(object);
    stream << document.dump(4) << '\n';
    // Flushing first lets a failure to write out buffered data show in the returned state.
    stream.flush();
    return stream.good();
}

} // namespace Lumo
