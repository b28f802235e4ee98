// A file in the mods folder, opened as the mod system opens it: a ".nqm" package, a container
// without a manifest, or a package an interrupted installation set aside. Whatever the bytes, the
// scan either lists the file as refused or opens a mod whose entries are sound (no control
// character, no repeated name, nothing that leaves the folder), whose members read within their
// declared sizes and whose thumbnail stays within its bound.
//
// Input: one selector byte (the file's name, from the table below), then the file's bytes.

#include "mod_files.h"
#include "quarn/config_path.h"
#include "quarn/mods.h"
#include "quarn/safe_file.h"

#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

namespace {

namespace fs = std::filesystem;

const fs::path& folder() {
    static const fs::path path = [] {
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        fs::path p = base / ("quarn-package-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(p / "mods");
        fs::create_directories(p / "mod_config");
        quarn::set_config_path(p);
        // The scan's lines go to standard output; what it opened is checked instead.
        if (!std::freopen("/dev/null", "w", stdout)) std::abort();
        return p;
    }();
    return path;
}

// The names a dropped or installed file may have: a package, a container that needs no manifest
// (its id made from its name), one set aside by an installation, one left half-written.
constexpr const char* file_names[] = {"mod.nqm", "\303\274ber pack.lmz", "set aside.nqm.old", "left.nqm.new",
                                      "\377\376.lmz"};

bool sound_entry_name(const std::string& name) {
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    }
    if (name.empty() || name.front() == '/' || name.front() == '\\' || (name.size() >= 2 && name[1] == ':'))
        return false;
    std::string folded = name;
    for (char& c : folded) {
        if (c == '\\') c = '/';
    }
    return ("/" + folded + "/").find("/../") == std::string::npos;
}

void check_zip(const fs::path& file) {
    quarn::mods::ModOpenError error{};
    std::string detail;
    const std::unique_ptr<quarn::mods::ModZip> zip = quarn::mods::open_mod_zip_whole(file, error, detail);
    if (!zip) {
        if (detail.find('\n') != std::string::npos) fuzz::fail("a refusal spans lines");
        return;
    }
    std::set<std::string> seen;
    for (std::size_t i = 0; i < zip->entries().size(); ++i) {
        const quarn::mods::ModZip::Entry& entry = zip->entries()[i];
        if (!sound_entry_name(entry.name)) fuzz::fail("an entry with an unsound name was opened");
        std::string folded = entry.name;
        for (char& c : folded) {
            if (c == '\\') c = '/';
        }
        if (!seen.insert(folded).second) fuzz::fail("an archive with a repeated name was opened");
        if (entry.size > (std::uint64_t{1} << 24)) continue; // the callers refuse these before reading
        std::uint64_t copied = 0;
        std::string why;
        const bool ok = zip->copy_entry(
            i, [&copied](const std::uint8_t*, std::size_t n) { return (copied += n), true; }, why);
        if (ok && copied != entry.size) fuzz::fail("a copy gave another size than declared");
        if (copied > entry.size) fuzz::fail("a copy ran past the declared size");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const fs::path mods = folder() / "mods";
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(mods, ignored))
        fs::remove_all(entry.path(), ignored);
    const fs::path file = mods / file_names[data[0] % std::size(file_names)];
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    {
        const fuzz::QuietStandardError quiet;
        check_zip(file);
    }

    quarn::mods::ModContext context;
    context.register_game("skelmoor");
    const auto texture = context.register_mod_content_type({"lumo.json", true, {}, {}, {}});
    context.register_mod_container_type("lmz", {texture}, false);
    context.set_mods_json_path(folder() / "mods.json");
    context.set_mod_config_folder(folder() / "mod_config");
    {
        const fuzz::QuietStandardError quiet;
        context.scan_mods(mods);
    }
    for (const quarn::mods::ModOpenErrorDetails& refused : context.get_open_errors()) {
        if (refused.detail.find('\n') != std::string::npos) fuzz::fail("a refusal spans lines");
    }
    for (const quarn::mods::ModDetails& details : context.get_all_mod_details("skelmoor")) {
        if (!quarn::mods::is_valid_mod_id(details.mod_id)) fuzz::fail("a mod opened with an invalid id");
        std::vector<std::uint8_t> thumbnail;
        {
            const fuzz::QuietStandardError quiet;
            thumbnail = context.get_mod_thumbnail(details.mod_id);
        }
        if (thumbnail.size() > quarn::mods::ModContext::max_thumbnail_size) fuzz::fail("a thumbnail past its bound");
    }
    fs::remove(folder() / "mods.json", ignored);
    fs::remove(quarn::backup_path_of(folder() / "mods.json"), ignored);
    return 0;
}
