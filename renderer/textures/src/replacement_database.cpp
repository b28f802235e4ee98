/*
 * Reads and writes a pack's JSON database and works out which file of the pack replaces each
 * texture hash. from_json fills the configuration, filters and textures, and buildHashMap then
 * indexes the textures by hash. resolvePaths matches the entries to files of a FileSystem and
 * records each match with its operation and shift, which the reapply methods can work out again
 * later. hashMap holds positions in textures, so it must be rebuilt whenever entries are removed
 * or moved.
 */
#include "lumo/replacement_database.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>

#include <nlohmann/json.hpp>

#include "lumo/file_system.h"
#include "quarn/json_integer.h"

namespace Lumo {

using json = nlohmann::json;

namespace {

// The position of a name is the numeric value of its enumerator, for reading and writing alike, so
// these tables must keep the order of the enums.
constexpr const char* OperationNames[] = {"preload", "stream", "stall", "auto"};
constexpr const char* ShiftNames[] = {"none", "half", "auto"};
constexpr const char* AutoPathNames[] = {"lumo", "rice"};

// A string of the table reads as its index; anything else (another string, another JSON type)
// reads as the first value.
template <typename E, size_t N>
E readEnum(const json& object, const char* key, const char* const (&names)[N], const char* absent) {
    const auto it = object.find(key);
    // A missing key and a bad value differ: a texture without "operation" reads as "auto", index
    // 3, while one with an unknown operation string reads as index 0, "preload".
    if (it == object.end()) {
        for (size_t i = 0; i < N; i++) {
            if (std::string(names[i]) == absent) return E(i);
        }
        return E(0);
    }
    if (it->is_string()) {
        const std::string& text = it->template get_ref<const std::string&>();
        for (size_t i = 0; i < N; i++) {
            if (text == names[i]) return E(i);
        }
    }
    return E(0);
}

// A value outside the table is written as the first name; the unsigned cast brings negative values
// under the same test.
template <typename E, size_t N>
const char* enumName(E value, const char* const (&names)[N]) {
    const auto index = uint32_t(value);
    return index < N ? names[index] : names[0];
}

// get_ref throws when the value has another JSON type, so from_json also calls these two purely as
// type checks.
const json::object_t& asObject(const json& value) { return value.get_ref<const json::object_t&>(); }
const json::array_t& asArray(const json& value) { return value.get_ref<const json::array_t&>(); }

std::string readString(const json& object, const char* key) {
    const auto it = object.find(key);
    // A missing key gives an empty string, but a value that is not a string throws.
    return it == object.end() ? std::string() : it->get<std::string>();
}

uint32_t readNumber(const json& object, const char* key, uint32_t absent) {
    const auto it = object.find(key);
    return it == object.end() ? absent : quarn::json_integer_or_throw<uint32_t>(*it, key);
}

// Changes ASCII letters only, independent of the locale, so the bytes of other UTF-8 characters
// stay as they are.
std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return text;
}

// Only the text is lowered; the suffix has to be given in lower case.
bool endsWithNoCase(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && lowerAscii(text.substr(text.size() - suffix.size())) == suffix;
}

} // namespace

std::string toForwardSlashes(std::string path) {
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

// Matches byte by byte and by case, going back to the latest star on a mismatch. For "a*c" and
// "abcc", the star first stands for nothing, grows to "b" so that the first "c" matches, then to
// "bc" because a byte is left over, and the last "c" ends the match.
bool wildcardMatch(const std::string& w, const std::string& s) {
    const size_t m = w.size(), n = s.size();
    auto onlyStarsFrom = [&](size_t j) {
        for (; j < m; j++) {
            if (w[j] != '*') return false;
        }
        return true;
    };
    if (n == 0) {
        return onlyStarsFrom(0);
    }
    size_t i = 0, j = 0, mark = 0;
    size_t star = std::string::npos;
    while (i < n) {
        if (j < m && (w[j] == '?' || w[j] == s[i])) {
            i++;
            j++;
        } else if (j < m && w[j] == '*') {
            // Remembers where the star is and where its run begins; the run starts out empty.
            star = j;
            mark = i;
            j++;
        } else if (star == std::string::npos) {
            return false;
        } else {
            // Lets the latest star take one more byte and retries the pattern after it. Earlier
            // stars need no retry, as a longer run there gains nothing that this one cannot cover.
            mark++;
            i = mark;
            j = star + 1;
        }
    }
    // The text is used up, so what is left of the pattern must be able to match nothing.
    return onlyStarsFrom(j);
}

// Returns the reason as a string literal, or null if the path is accepted. It judges the spelling
// alone; links are looked at by removePathsLeavingThePack.
const char* replacementPathRefusal(const std::string& relativePath) {
    const std::string path = toForwardSlashes(relativePath);
    if (!path.empty() && (path.front() == '/' || std::filesystem::path(path).has_root_path())) {
        return "it is absolute";
    }
    // Normalising first means that only the net effect counts: "a/../b" becomes "b" and passes,
    // "a/../../b" becomes "../b" and is refused.
    const std::filesystem::path normal = std::filesystem::path(path).lexically_normal();
    if (!normal.empty() && *normal.begin() == "..") {
        return "it leaves the pack";
    }
    return nullptr;
}

// Erases the textures whose path is refused and returns one message for each, for the caller to
// report.
std::vector<std::string> ReplacementDatabase::removePathsLeavingThePack(FileSystem& fileSystem) {
    std::vector<std::string> refusals;
    auto refusal = [&](const std::string& path) -> const char* {
        if (const char* reason = replacementPathRefusal(path)) return reason;
        const std::string base = removeKnownExtension(toForwardSlashes(path));
        // Tries the same candidate names as resolvePaths, so a link behind any of the known
        // extensions is found, not just behind the one written in the entry.
        for (const char* extension : ReplacementKnownExtensions) {
            if (fileSystem.linksOutside(base + extension)) return "it leads out of the pack through a link";
        }
        return nullptr;
    };
    const size_t before = textures.size();
    std::erase_if(textures, [&](const ReplacementTexture& texture) {
        if (texture.path.empty()) return false; // found by its hash among the pack's own files
        const char* reason = refusal(texture.path);
        if (reason != nullptr) {
            refusals.push_back("the path \"" + texture.path + "\" of texture " + texture.hashes.lumo +
                               " is refused: " + reason);
        }
        return reason != nullptr;
    });
    // Erasing moves the later textures down, which leaves the positions in hashMap pointing at the
    // wrong entries.
    if (textures.size() != before) buildHashMap();
    return refusals;
}

void ReplacementDatabase::buildHashMap() {
    hashMap.clear();
    for (uint32_t i = 0; i < textures.size(); i++) {
        if (!textures[i].hashes.lumo.empty()) {
            // Of several textures with the same hash, the last one is found by getEntry. Entries
            // without a lumo hash are not indexed.
            hashMap[stringToHash(textures[i].hashes.lumo)] = i;
        }
    }
}

// Returns a copy; an unknown hash gives a default-constructed entry rather than an error.
ReplacementTexture ReplacementDatabase::getEntry(uint64_t hash) const {
    const auto it = hashMap.find(hash);
    return it == hashMap.end() ? ReplacementTexture() : textures[it->second];
}

ReplacementOperation ReplacementDatabase::resolveOperation(const std::string& relativePath,
                                                           ReplacementOperation operation) const {
    if (operation != ReplacementOperation::Auto) {
        return operation;
    }
    ReplacementOperation result = configuration.defaultOperation;
    for (const ReplacementOperationFilter& filter : operationFilters) {
        if (wildcardMatch(filter.wildcard, relativePath)) result = filter.operation;
    }
    return result;
}

// Follows the same order as resolveOperation: the entry's own shift, then the last matching
// filter, then the default.
ReplacementShift ReplacementDatabase::resolveShift(const std::string& relativePath, ReplacementShift shift) const {
    if (shift != ReplacementShift::Auto) {
        return shift;
    }
    ReplacementShift result = configuration.defaultShift;
    for (const ReplacementShiftFilter& filter : shiftFilters) {
        if (wildcardMatch(filter.wildcard, relativePath)) result = filter.shift;
    }
    return result;
}

// Adds to `resolved` without replacing what is there, so when several sources share one map, the
// source resolved first keeps a hash. preloadPaths may be null.
void ReplacementDatabase::resolvePaths(FileSystem& fileSystem, uint32_t sourceIndex,
                                       ReplacementResolvedPathMap& resolved, ReplacementPathSet* preloadPaths) const {
    auto addResolvedPath = [&](uint64_t hash, const std::string& relativePath, ReplacementOperation operation,
                               ReplacementShift shift) {
        if (resolved.count(hash) != 0) {
            return; // the first entry that resolves a hash keeps it
        }
        // Keeps the entry's own operation and shift next to the resolved ones, because the reapply
        // methods start again from them.
        ReplacementResolvedPath path{sourceIndex,  hash,
                                     relativePath, resolveOperation(relativePath, operation),
                                     operation,    resolveShift(relativePath, shift),
                                     shift};
        if (path.operation == ReplacementOperation::Preload && preloadPaths != nullptr) {
            preloadPaths->insert(relativePath);
        }
        resolved.emplace(hash, std::move(path));
    };

    // Maps the lower-case key taken from a file name to that file's path. It serves the entries
    // without a path, and the source is listed only if there is at least one.
    std::unordered_map<std::string, std::string> autoPaths;
    bool needAutoPaths = false;
    for (const ReplacementTexture& texture : textures) {
        needAutoPaths = needAutoPaths || texture.path.empty();
    }
    if (needAutoPaths) {
        for (FileSystemIterator it = fileSystem.begin(), end = fileSystem.end(); !it.equals(end); it.increment()) {
            const std::string& relative = it.current();
            // The file name and its extension as the path library reads them: from the last dot of
            // the last component, a leading dot not starting one.
            const size_t slash = relative.find_last_of("/\\");
            const std::string fileName = relative.substr(slash == std::string::npos ? 0 : slash + 1);
            const size_t lastDot = fileName.rfind('.');
            if (lastDot == std::string::npos || lastDot == 0 || fileName == "..") {
                continue;
            }
            const std::string extension = lowerAscii(fileName.substr(lastDot));
            if (extension != ".dds" && extension != ".png") {
                continue;
            }
            std::string key;
            // The key lies between the first '#' and the last '_': "GAME#1A2B3C4D#0#2_all.png"
            // gives "1A2B3C4D#0#2", which is lowered below. Names without both signs in this order
            // are skipped.
            if (configuration.autoPath == ReplacementAutoPath::Rice) {
                const size_t hashSign = fileName.find('#');
                const size_t underscore = fileName.rfind('_');
                if (hashSign == std::string::npos || underscore == std::string::npos || hashSign >= underscore) {
                    continue;
                }
                key = fileName.substr(hashSign + 1, underscore - hashSign - 1);
            } else {
                // The key ends at the first dot, not the last, so "0123abcd.mip.dds" gives
                // "0123abcd".
                const size_t dot = fileName.find('.');
                if (dot == std::string::npos) {
                    continue;
                }
                key = fileName.substr(0, dot);
            }
            // If several files give the same key, the one listed last is kept.
            autoPaths[lowerAscii(key)] = toForwardSlashes(relative);
        }
    }

    for (const ReplacementTexture& texture : textures) {
        if (!texture.path.empty()) {
            const uint64_t hash = stringToHash(texture.hashes.lumo);
            const std::string base = removeKnownExtension(toForwardSlashes(texture.path));
            // The extension written in the entry does not decide the file: the known ones are
            // tried in the order of their table and the first existing file is taken.
            for (const char* extension : ReplacementKnownExtensions) {
                const std::string canonical = fileSystem.makeCanonical(base + extension);
                if (!canonical.empty() && fileSystem.exists(canonical)) {
                    // Stores the canonical name, so the filters are matched against the name of
                    // the file actually used, not the entry's spelling.
                    addResolvedPath(hash, toForwardSlashes(canonical), texture.operation, texture.shift);
                    break;
                }
            }
        } else {
            const std::string& key =
                configuration.autoPath == ReplacementAutoPath::Rice ? texture.hashes.rice : texture.hashes.lumo;
            // The keys were lowered but the entry's hash is looked up as written, so it must be in
            // lower case to be found. An entry without a matching file adds nothing to `resolved`.
            const auto it = autoPaths.find(key);
            if (it != autoPaths.end()) {
                addResolvedPath(stringToHash(texture.hashes.lumo), it->second, texture.operation, texture.shift);
            }
        }
    }
}

// For use after the default or the filters change. It starts from entryOperation, since the
// resolved operation no longer shows that the entry said Auto.
void ReplacementDatabase::reapplyOperations(ReplacementResolvedPathMap& resolved) const {
    for (auto& [hash, path] : resolved) {
        path.operation = resolveOperation(path.relativePath, path.entryOperation);
    }
}

// The counterpart for shifts, starting from entryShift for the same reason.
void ReplacementDatabase::reapplyShifts(ReplacementResolvedPathMap& resolved) const {
    for (auto& [hash, path] : resolved) {
        path.shift = resolveShift(path.relativePath, path.entryShift);
    }
}

std::string ReplacementDatabase::removeKnownExtension(const std::string& path) {
    for (const char* extension : ReplacementKnownExtensions) {
        if (endsWithNoCase(path, extension)) {
            // Relies on each known extension being four characters long, dot included. One
            // extension at most is removed.
            return path.substr(0, path.size() - 4);
        }
    }
    return path;
}

std::string ReplacementDatabase::hashToString(uint64_t hash) {
    // Sixteen digits and the terminating zero. Leading zeros are kept, so 0x1f becomes
    // "000000000000001f".
    char text[17];
    std::snprintf(text, sizeof(text), "%016" PRIx64, hash);
    return text;
}

uint64_t ReplacementDatabase::stringToHash(const std::string& text) {
    // Never throws: reading stops at the first character that is not a hex digit, text without
    // digits gives 0, and a value too large for 64 bits gives the maximum.
    return uint64_t(std::strtoull(text.c_str(), nullptr, 16));
}

void to_json(json& j, const ReplacementDatabase& database) {
    const ReplacementConfiguration& c = database.configuration;
    j = json::object();
    // The version is written as a constant, in step with from_json, which brings what it reads up
    // to 3.
    j["configuration"] = {{"autoPath", enumName(c.autoPath, AutoPathNames)},
                          {"configurationVersion", 3},
                          {"defaultOperation", enumName(c.defaultOperation, OperationNames)},
                          {"defaultShift", enumName(c.defaultShift, ShiftNames)},
                          {"hashVersion", c.hashVersion}};
    j["extraFiles"] = database.extraFiles;
    // Made an array explicitly, so that an empty list is written as [] and not as null, which
    // from_json would reject.
    json operations = json::array();
    for (const ReplacementOperationFilter& filter : database.operationFilters) {
        operations.push_back(
            {{"operation", enumName(filter.operation, OperationNames)}, {"wildcard", filter.wildcard}});
    }
    j["operationFilters"] = std::move(operations);
    json shifts = json::array();
    for (const ReplacementShiftFilter& filter : database.shiftFilters) {
        shifts.push_back({{"shift", enumName(filter.shift, ShiftNames)}, {"wildcard", filter.wildcard}});
    }
    j["shiftFilters"] = std::move(shifts);
    json textures = json::array();
    for (const ReplacementTexture& texture : database.textures) {
        json entry = {{"hashes", {{"lumo", texture.hashes.lumo}, {"rice", texture.hashes.rice}}},
                      {"path", texture.path}};
        // Auto is expressed by leaving the key out, and from_json reads a missing key as "auto"
        // again. The same holds for the shift.
        if (texture.operation != ReplacementOperation::Auto) {
            entry["operation"] = enumName(texture.operation, OperationNames);
        }
        if (texture.shift != ReplacementShift::Auto) {
            entry["shift"] = enumName(texture.shift, ShiftNames);
        }
        textures.push_back(std::move(entry));
    }
    j["textures"] = std::move(textures);
}

// Missing keys take defaults, while a value of the wrong type throws, except for enum values,
// which fall back as readEnum describes. The database is reset first, so nothing of its former
// contents remains, and after an exception it may be partly filled.
void from_json(const json& j, ReplacementDatabase& database) {
    database = ReplacementDatabase();
    asObject(j);
    if (const auto it = j.find("configuration"); it != j.end()) {
        const json& c = *it;
        asObject(c);
        ReplacementConfiguration& configuration = database.configuration;
        configuration.autoPath = readEnum<ReplacementAutoPath>(c, "autoPath", AutoPathNames, "lumo");
        // Has to be read before defaultShift, whose default depends on it: a file without a
        // version counts as 1 and gets "none", one of version 3 gets "half".
        configuration.configurationVersion = readNumber(c, "configurationVersion", 1);
        configuration.defaultOperation =
            readEnum<ReplacementOperation>(c, "defaultOperation", OperationNames, "stream");
        configuration.defaultShift = readEnum<ReplacementShift>(
            c, "defaultShift", ShiftNames, configuration.configurationVersion >= 3 ? "half" : "none");
        configuration.hashVersion = readNumber(c, "hashVersion", 1);
    }
    if (const auto it = j.find("extraFiles"); it != j.end()) {
        for (const json& file : asArray(*it)) {
            database.extraFiles.push_back(file.get<std::string>());
        }
    }
    if (const auto it = j.find("operationFilters"); it != j.end()) {
        for (const json& filter : asArray(*it)) {
            asObject(filter);
            database.operationFilters.push_back(
                {toForwardSlashes(readString(filter, "wildcard")),
                 readEnum<ReplacementOperation>(filter, "operation", OperationNames, "stream")});
        }
    }
    if (const auto it = j.find("shiftFilters"); it != j.end()) {
        for (const json& filter : asArray(*it)) {
            asObject(filter);
            database.shiftFilters.push_back({toForwardSlashes(readString(filter, "wildcard")),
                                             readEnum<ReplacementShift>(filter, "shift", ShiftNames, "half")});
        }
    }
    if (const auto it = j.find("textures"); it != j.end()) {
        for (const json& texture : asArray(*it)) {
            asObject(texture);
            ReplacementTexture entry;
            entry.path = readString(texture, "path");
            if (const auto hashes = texture.find("hashes"); hashes != texture.end()) {
                asObject(*hashes);
                entry.hashes.rice = readString(*hashes, "rice");
                // The older key is read first and serves as a fallback; "lumo" replaces it
                // whenever that key is present.
                entry.hashes.lumo = readString(*hashes, "lumov1");
                if (hashes->contains("lumo")) {
                    entry.hashes.lumo = readString(*hashes, "lumo");
                }
            }
            entry.operation = readEnum<ReplacementOperation>(texture, "operation", OperationNames, "auto");
            entry.shift = readEnum<ReplacementShift>(texture, "shift", ShiftNames, "auto");
            database.textures.push_back(std::move(entry));
        }
    }
    // Set only after the defaults of the file's own version have been applied. A version 1 file
    // without defaultShift thus becomes version 3 with an explicit "none", and keeps its meaning
    // when it is written and read again.
    database.configuration.configurationVersion = 3;
    database.buildHashMap();
}

bool writeReplacementDatabase(std::ostream& stream, const ReplacementDatabase& database) {
    try {
        const json j = database;
        // dump builds the whole text before anything is written, so if it throws, for instance on
        // a string that is not valid UTF-8, the stream has received nothing.
        stream << j.dump(4) << '\n';
        // Flushed before the state is checked, so that an error in writing out buffered data still
        // shows in the result.
        stream.flush();
        return !stream.bad();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "JSON writing error: %s\n", error.what());
        return false;
    }
}

} // namespace Lumo
