#pragma once
// A small zip writer for tests of the pack readers: members stored, deflated (zlib) or compressed
// with Zstandard under zip method 93, in the order added (duplicates kept), plus knobs to damage
// what a reader must check.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace harness {

enum class ZipMethod : uint16_t { Stored = 0, Deflate = 8, Zstd = 93, Unsupported = 12 };

struct ZipMember {
    std::string name;
    std::vector<uint8_t> data;
    ZipMethod method = ZipMethod::Stored;
    // Damage: a size the central directory claims instead of the real one, a local header offset
    // pointing elsewhere, a broken local signature.
    uint64_t claimedUncompressedSize = UINT64_MAX;
    uint64_t claimedCompressedSize = UINT64_MAX;
    uint64_t claimedLocalHeaderOffset = UINT64_MAX;
    bool breakLocalSignature = false;
    // Non-zero: the entry is made on Unix with this file mode (S_IFLNK | 0777 for a symbolic link).
    uint32_t unixMode = 0;
    // The name is marked UTF-8 (flag bit 11); unmarked names are CP437.
    bool utf8Name = false;
};

class ZipWriter {
public:
    ZipMember& add(const std::string& name, const std::vector<uint8_t>& data, ZipMethod method = ZipMethod::Stored);
    ZipMember& add(const std::string& name, const std::string& text, ZipMethod method = ZipMethod::Stored);
    std::vector<uint8_t> bytes() const;
    void write(const std::filesystem::path& path) const;

    std::vector<ZipMember> members;
    // The archive comment after the end record (at most 65535 bytes); it may hold what looks like
    // another end record.
    std::vector<uint8_t> comment;
};

// A comment holding a forged end record: its signature and 18 bytes of 0xFF, so that a reader
// taking the last signature it finds is sent down the zip64 path.
std::vector<uint8_t> forged_end_record_comment();

std::vector<uint8_t> to_bytes(const std::string& text);

} // namespace harness
