#pragma once
// Opening the files of a mod: a loose folder or a zip (a ".nqm" package or a container such as a
// texture pack). Zips come from downloads, so the whole central directory is checked when opening.

#include "quarn/mods.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quarn::mods {

// A handle over the folder; names that are not one plain component are absent.
std::unique_ptr<ModFileHandle> open_mod_folder(const std::filesystem::path& folder);

// A handle over the zip file, or nullptr with `error` and `detail` set: "not a valid zip file"
// when libzip cannot read it, damaged when an entry has a repeated name (after '/' and '\' are
// treated alike), a NUL or control character, an absolute name, a drive letter, a ".." component
// or is a symbolic link.
std::unique_ptr<ModFileHandle> open_mod_zip(const std::filesystem::path& file, ModOpenError& error,
                                            std::string& detail);

// Receives a member's bytes in pieces; false stops the copy.
using ByteSink = std::function<bool(const std::uint8_t* data, std::size_t size)>;

// A zip that open_mod_zip accepts, seen whole: what the installer needs of a zip holding packages.
class ModZip : public ModFileHandle {
public:
    struct Entry {
        std::string name;       // as checked: UTF-8, names without the UTF-8 flag read as CP437
        std::uint64_t size = 0; // declared
    };
    virtual const std::vector<Entry>& entries() const = 0;
    // Hands the entry's bytes to `sink`. False, with `why` set, when the entry cannot be read,
    // fails its checksum, holds fewer bytes than declared or runs past its declared size; what
    // was handed over before then must be discarded.
    virtual bool copy_entry(std::size_t index, const ByteSink& sink, std::string& why) = 0;
};

// As open_mod_zip, seen whole.
std::unique_ptr<ModZip> open_mod_zip_whole(const std::filesystem::path& file, ModOpenError& error, std::string& detail);

} // namespace quarn::mods
