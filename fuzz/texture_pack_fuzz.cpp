// Texture pack files, of any shape: DDS headers and layouts, low-mip caches, "lumo.json" databases
// and zip packs. No read may leave the bytes given, no layout may point past the file, and a
// database that reads writes out and reads back as the same record.
//
// Input: one selector byte (0 DDS, 1 low-mip cache, 2 lumo.json, 3 zip pack), then the file.

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "lumo/file_system.h"
#include "lumo/replacement_database.h"
#include "lumo/replacement_formats.h"

namespace {

using namespace Lumo;

void fuzzDDS(const uint8_t* data, size_t size) {
    DDSLayout layout;
    std::string reason;
    if (!planDDSUpload(data, size, 16384, layout, reason)) return;
    uint64_t end = 0;
    for (const DDSMip& mip : layout.mips) {
        if (mip.sourceOffset + uint64_t(mip.sourceRows) * mip.rowBytes > size) fuzz::fail("a mip reads past the file");
        if (mip.bufferOffset % 512 != 0 || mip.bufferOffset < end) fuzz::fail("mips overlap or are unaligned");
        if (mip.rowBytes > mip.pitch) fuzz::fail("a row does not fit its pitch");
        end = mip.bufferOffset + uint64_t(mip.rows) * mip.pitch;
    }
    if (end != layout.bufferSize) fuzz::fail("the buffer does not end with the last mip");
}

void fuzzLowMip(const uint8_t* data, size_t size) {
    std::vector<LowMipEntry> entries;
    if (!parseLowMipCache(data, size, 16384, entries)) {
        if (!entries.empty()) fuzz::fail("a rejected file left entries");
        return;
    }
    for (const LowMipEntry& entry : entries) {
        for (const LowMipLevel& level : entry.mips) {
            if (level.offset + level.size > size) fuzz::fail("a mip runs past the file");
        }
    }
}

void fuzzDatabase(const uint8_t* data, size_t size) {
    ReplacementDatabase database;
    try {
        database = nlohmann::json::parse(data, data + size, nullptr, true, false).get<ReplacementDatabase>();
    } catch (const nlohmann::json::exception&) {
        return;
    }
    std::ostringstream written;
    {
        // Invalid UTF-8 is refused with a line on standard error; that is the answer, not a find.
        const fuzz::QuietStandardError quiet;
        if (!writeReplacementDatabase(written, database)) return;
    }
    const ReplacementDatabase again = nlohmann::json::parse(written.str()).get<ReplacementDatabase>();
    const std::string rewritten = nlohmann::json(again).dump(4) + "\n";
    if (rewritten != written.str()) fuzz::fail("a written database did not read back the same");
}

void fuzzZip(const uint8_t* data, size_t size) {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("fuzz-pack-" + std::to_string(::getpid()) + ".lmz");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    std::unique_ptr<FileSystemZip> pack;
    {
        const fuzz::QuietStandardError quiet;
        pack = FileSystemZip::create(path, "");
    }
    if (!pack) return;
    std::vector<uint8_t> buffer;
    for (FileSystemIterator it = pack->begin(), end = pack->end(); !it.equals(end); it.increment()) {
        const uint64_t memberSize = pack->getSize(it.current());
        if (memberSize > (16u << 20)) continue; // the callers refuse these before allocating
        buffer.assign(size_t(memberSize), 0);
        pack->load(it.current(), buffer.data(), buffer.size());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // Exactly sized copies, so a read past the end is a sanitizer report.
    const std::vector<uint8_t> file(data + 1, data + size);
    switch (data[0] % 4) {
    case 0: fuzzDDS(file.data(), file.size()); break;
    case 1: fuzzLowMip(file.data(), file.size()); break;
    case 2: fuzzDatabase(file.data(), file.size()); break;
    default: fuzzZip(file.data(), file.size()); break;
    }
    return 0;
}
