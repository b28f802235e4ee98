/*
 * Assembles a ZIP archive in memory from the members added to it. For each member, bytes writes a
 * local header, the name and the packed data, and at the same time builds the central directory in
 * a second buffer, which goes after all members and before the end record. The sizes and offset a
 * member claims change only the header fields, while the data and the layout stay real. write
 * saves the same bytes to a file.
 */
#include "harness/zip_writer.h"

#include <fstream>
#include <stdexcept>
#include <zlib.h>
#include <zstd.h>

namespace harness {

namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

std::vector<uint8_t> compress(const std::vector<uint8_t>& data, ZipMethod method) {
    if (method == ZipMethod::Deflate) {
        z_stream stream{};
        // Negative window bits give a raw deflate stream without the zlib header and trailer,
        // which is the form ZIP members hold.
        deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        std::vector<uint8_t> out(deflateBound(&stream, uLong(data.size())) + 16);
        stream.next_in = const_cast<Bytef*>(data.data());
        stream.avail_in = uInt(data.size());
        stream.next_out = out.data();
        stream.avail_out = uInt(out.size());
        if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate failed");
        out.resize(stream.total_out);
        deflateEnd(&stream);
        return out;
    }
    if (method == ZipMethod::Zstd) {
        std::vector<uint8_t> out(ZSTD_compressBound(data.size()));
        const size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
        if (ZSTD_isError(n)) throw std::runtime_error("zstd failed");
        out.resize(n);
        return out;
    }
    // Members with other methods go in unpacked, though their method number is still written to
    // the headers.
    return data;
}

} // namespace

std::vector<uint8_t> to_bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

ZipMember& ZipWriter::add(const std::string& name, const std::vector<uint8_t>& data, ZipMethod method) {
    members.push_back(ZipMember{name, data, method});
    // The caller can still set the new member's mode, flags or claimed values through this
    // reference before bytes is called.
    return members.back();
}

ZipMember& ZipWriter::add(const std::string& name, const std::string& text, ZipMethod method) {
    return add(name, to_bytes(text), method);
}

std::vector<uint8_t> ZipWriter::bytes() const {
    std::vector<uint8_t> out, directory;
    for (const ZipMember& member : members) {
        const std::vector<uint8_t> packed = compress(member.data, member.method);
        // The checksum covers the unpacked data and stays true even when the claimed sizes do not.
        const uint32_t crc = uint32_t(crc32(0, member.data.data(), uInt(member.data.size())));
        const uint32_t offset = uint32_t(out.size());
        // UINT64_MAX means nothing is claimed, so 0 and 0xFFFFFFFF can both be claimed; of a
        // larger claim the low 32 bits are kept.
        auto claimed = [](uint64_t claim, uint64_t real) { return uint32_t(claim == UINT64_MAX ? real : claim); };
        const uint32_t compressedSize = claimed(member.claimedCompressedSize, packed.size());
        const uint32_t uncompressedSize = claimed(member.claimedUncompressedSize, member.data.size());
        // The altered value changes the first byte written from P to Q. The directory entry keeps
        // its proper signature, so the difference shows only to a reader that looks at the local
        // header.
        put32(out, member.breakLocalSignature ? 0x04034B51 : 0x04034B50);
        put16(out, 20);
        put16(out, member.utf8Name ? 0x0800 : 0); // flags
        put16(out, uint16_t(member.method));
        put16(out, 0);
        put16(out, 0x21); // time, date
        put32(out, crc);
        put32(out, compressedSize);
        put32(out, uncompressedSize);
        put16(out, uint32_t(member.name.size()));
        put16(out, 0);
        out.insert(out.end(), member.name.begin(), member.name.end());
        out.insert(out.end(), packed.begin(), packed.end());

        put32(directory, 0x02014B50);
        put16(directory, member.unixMode ? 0x0314 : 20); // made by Unix when a mode is given
        put16(directory, 20);
        put16(directory, member.utf8Name ? 0x0800 : 0);
        put16(directory, uint16_t(member.method));
        put16(directory, 0);
        put16(directory, 0x21);
        put32(directory, crc);
        put32(directory, compressedSize);
        put32(directory, uncompressedSize);
        put16(directory, uint32_t(member.name.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        // The Unix mode sits in the upper half of the external attributes: 0100644 is 0x81A4 and
        // gives 0x81A40000.
        put32(directory, member.unixMode << 16);
        put32(directory, claimed(member.claimedLocalHeaderOffset, offset));
        directory.insert(directory.end(), member.name.begin(), member.name.end());
    }
    // Taken before the directory is appended, when the size of out is exactly where the directory
    // will start.
    const uint32_t directoryOffset = uint32_t(out.size());
    out.insert(out.end(), directory.begin(), directory.end());
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    put16(out, uint32_t(members.size()));
    put16(out, uint32_t(members.size()));
    put32(out, uint32_t(directory.size()));
    put32(out, directoryOffset);
    put16(out, uint32_t(comment.size()));
    out.insert(out.end(), comment.begin(), comment.end());
    return out;
}

std::vector<uint8_t> forged_end_record_comment() {
    std::vector<uint8_t> comment = {'P', 'K', 5, 6};
    // With the four signature bytes this makes 22, the size of an end record without a comment, so
    // a search back from the end of the archive meets this one before the real record. Its comment
    // length reads as 0xFFFF, which reaches past the end of the archive.
    comment.insert(comment.end(), 18, 0xFF);
    return comment;
}

void ZipWriter::write(const std::filesystem::path& path) const {
    const std::vector<uint8_t> data = bytes();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

} // namespace harness
