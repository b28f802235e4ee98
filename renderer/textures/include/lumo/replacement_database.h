// The texture database "lumo.json" at the root of every replacement source: which image replaces
// which game texture (by its 64-bit TMEM hash), how the cache loads it (operation) and samples it
// (shift), directly or through wildcard filters and defaults; its JSON form in both directions;
// and the resolution of entries to files of a source.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace Lumo {

class FileSystem;

enum class ReplacementOperation : uint32_t { Preload = 0, Stream = 1, Stall = 2, Auto = 3 };
enum class ReplacementShift : uint32_t { None = 0, Half = 1, Auto = 2 };
enum class ReplacementAutoPath : uint32_t { Lumo = 0, Rice = 1 };

inline constexpr const char* ReplacementDatabaseName = "lumo.json";
inline constexpr const char* ReplacementLowMipCacheName = "lumo-low-mip-cache.bin";
inline constexpr const char* ReplacementPackExtension = ".lmz";
inline constexpr const char* ReplacementKnownExtensions[] = {".dds", ".png"};

struct ReplacementConfiguration {
    ReplacementAutoPath autoPath = ReplacementAutoPath::Lumo;
    ReplacementOperation defaultOperation = ReplacementOperation::Stream;
    ReplacementShift defaultShift = ReplacementShift::Half;
    uint32_t configurationVersion = 3;
    uint32_t hashVersion = 5;
};

struct ReplacementHashes {
    std::string lumo;
    std::string rice;
};

struct ReplacementTexture {
    std::string path;
    ReplacementHashes hashes;
    ReplacementOperation operation = ReplacementOperation::Auto;
    ReplacementShift shift = ReplacementShift::Auto;
};

struct ReplacementOperationFilter {
    std::string wildcard;
    ReplacementOperation operation = ReplacementOperation::Stream;
};

struct ReplacementShiftFilter {
    std::string wildcard;
    ReplacementShift shift = ReplacementShift::Half;
};

// What one source resolved for one hash.
struct ReplacementResolvedPath {
    uint32_t sourceIndex = 0;
    uint64_t hash = 0;
    std::string relativePath;
    ReplacementOperation operation = ReplacementOperation::Auto;
    ReplacementOperation entryOperation = ReplacementOperation::Auto;
    ReplacementShift shift = ReplacementShift::Auto;
    ReplacementShift entryShift = ReplacementShift::Auto;
};

using ReplacementResolvedPathMap = std::unordered_map<uint64_t, ReplacementResolvedPath>;
using ReplacementPathSet = std::unordered_set<std::string>;

// Why a path named relative to its pack cannot be a replacement path: "it is absolute" or "it
// leaves the pack" (its first part, once "a/.." pairs are dropped, is ".."); null when it stays
// inside. Packs are downloaded and their database may be saved and shipped again, so one named
// outside the pack is never followed, whoever wrote it.
const char* replacementPathRefusal(const std::string& relativePath);

struct ReplacementDatabase {
    ReplacementConfiguration configuration;
    std::vector<ReplacementTexture> textures;
    std::vector<ReplacementOperationFilter> operationFilters;
    std::vector<ReplacementShiftFilter> shiftFilters;
    std::vector<std::string> extraFiles;
    std::unordered_map<uint64_t, uint32_t> hashMap;

    void buildHashMap();
    ReplacementTexture getEntry(uint64_t hash) const;
    ReplacementOperation resolveOperation(const std::string& relativePath, ReplacementOperation operation) const;
    ReplacementShift resolveShift(const std::string& relativePath, ReplacementShift shift) const;
    // Takes out every entry whose path is absolute, leaves the pack or (for a folder) leads out
    // of it through a link, keeping the others; one line per entry taken out, saying which and why.
    std::vector<std::string> removePathsLeavingThePack(FileSystem& fileSystem);
    // Fills one source's resolved map and preload set from the files `fileSystem` lists.
    void resolvePaths(FileSystem& fileSystem, uint32_t sourceIndex, ReplacementResolvedPathMap& resolved,
                      ReplacementPathSet* preloadPaths) const;
    void reapplyOperations(ReplacementResolvedPathMap& resolved) const;
    void reapplyShifts(ReplacementResolvedPathMap& resolved) const;

    static std::string removeKnownExtension(const std::string& path);
    static std::string hashToString(uint64_t hash);
    // As strtoull with base 16: leading blanks and "0x" allowed, stops at the first other
    // character, 0 when there are no digits.
    static uint64_t stringToHash(const std::string& text);
};

// Bytewise and case-sensitive; "*" matches any run (slashes included), "?" exactly one byte.
bool wildcardMatch(const std::string& wildcard, const std::string& path);

// Every backslash of a path as a slash.
std::string toForwardSlashes(std::string path);

// The file format; conversion starts from a default database and throws the JSON library's type
// error on a value of the wrong type.
void to_json(nlohmann::json& j, const ReplacementDatabase& database);
void from_json(const nlohmann::json& j, ReplacementDatabase& database);

// The whole database as the program writes it (indent 4, sorted keys, one newline); false with
// "JSON writing error: %s\n" on standard error when the conversion throws.
bool writeReplacementDatabase(std::ostream& stream, const ReplacementDatabase& database);

} // namespace Lumo
