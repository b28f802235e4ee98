// Zip packs through libzip over the mapped file. Debian's libzip lists the central directory and
// inflates stored and deflate members but knows no Zstandard (method 93): those members are read
// raw and decompressed here, with one decompression context per thread. libzip reads through one
// shared source, so its calls are serialised; the Zstandard step runs outside that lock.
#include <mutex>
#include <vector>
#include <zip.h>
#include <zstd.h>

#include "lumo/file_system.h"

namespace Lumo {

namespace {

constexpr uint16_t ZipMethodZstd = 93;

class FileSystemZipIterator;

} // namespace

// The archive reads straight from mappedFile, so the mapping has to outlive it. The members are
// filled in by create and then only looked up, which keeps the iterators over them valid.
struct FileSystemZip::Implementation {
    using Members = std::unordered_map<std::string, FileSystemZipEntry>;
    Members members;
    std::shared_ptr<FileSystemIteratorImplementation> endIterator;
    std::filesystem::path packPath;
    platform::MappedFile mappedFile;
    std::string basePrefix;
    zip_t* archive = nullptr;
    // Guards the archive from the opening of a member to its closing; lookups in members need no
    // lock.
    std::mutex archiveMutex;
    bool opened = false;
};

namespace {

class FileSystemZipIterator final : public FileSystemIteratorImplementation {
public:
    explicit FileSystemZipIterator(FileSystemZip::Implementation::Members::const_iterator node) : node(node) {}
    const std::string& current() override { return node->first; }
    void increment() override { ++node; }
    bool equals(const FileSystemIteratorImplementation& other) const override {
        return node == static_cast<const FileSystemZipIterator&>(other).node;
    }

private:
    FileSystemZip::Implementation::Members::const_iterator node;
};

// Tests each component between slashes: "a/../b" is refused while "a..b" passes. Expects
// backslashes to have been turned into slashes already.
bool unsafeMemberName(const std::string& name) {
    if (name.empty() || name.front() == '/') {
        return true;
    }
    size_t start = 0;
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        if (name.compare(start, slash - start, "..") == 0 && slash - start == 2) {
            return true;
        }
        start = slash + 1;
    }
    return false;
}

// Assembled byte by byte, so neither the alignment of p nor the byte order of the host matters.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// The local header offset of every central-directory record, by index, so that a load can check
// the local header itself (libzip does not check its signature). Empty when the directory is not
// the plain (non-zip64) form, in which case libzip's own checks stand alone.
std::vector<uint64_t> localHeaderOffsets(const uint8_t* data, uint64_t size) {
    if (size < 22) return {};
    // The end record takes 22 bytes and may be followed by a comment of up to 65535, so it starts
    // at most 65557 bytes before the end. In a file of 100000 bytes the search runs from 99978
    // down to 34443.
    const uint64_t lowest = size > 65557 ? size - 65557 : 0;
    for (uint64_t pos = size - 22;; pos--) {
        if (le32(data + pos) == 0x06054B50) {
            const uint32_t count = le16(data + pos + 10);
            uint64_t at = le32(data + pos + 16);
            std::vector<uint64_t> offsets;
            for (uint32_t i = 0; i < count; i++) {
                // The fixed 46 bytes are checked before any field is read; one bad record drops
                // the whole list, since the offsets are matched to entries by position.
                if (at + 46 > size || le32(data + at) != 0x02014B50) return {};
                const uint32_t offset = le32(data + at + 42);
                // This value marks an offset kept in a zip64 field, which is not read here.
                if (offset == 0xFFFFFFFFu) return {};
                offsets.push_back(offset);
                // The name, extra field and comment follow the fixed part: with a 9-byte name and
                // neither of the others, the next record is 55 bytes on.
                at += 46ull + le16(data + at + 28) + le16(data + at + 30) + le16(data + at + 32);
            }
            return offsets;
        }
        // Tested before the decrement, because pos is unsigned and would wrap around when lowest
        // is 0.
        if (pos == lowest) return {};
    }
}

ZSTD_DCtx* threadDecompressionContext() {
    // The context is created on a thread's first Zstandard load, reused for its later ones and
    // freed when the thread ends.
    struct Holder {
        ZSTD_DCtx* context = ZSTD_createDCtx();
        ~Holder() { ZSTD_freeDCtx(context); }
    };
    thread_local Holder holder;
    return holder.context;
}

// Reads exactly `size` bytes of an open member.
bool readAll(zip_file_t* file, uint8_t* destination, uint64_t size) {
    uint64_t done = 0;
    while (done < size) {
        // zip_fread may deliver less than asked, hence the loop; a return of 0 before `size` bytes
        // means that the member ended early and counts as failure.
        const zip_int64_t n = zip_fread(file, destination + done, size - done);
        if (n <= 0) {
            return false;
        }
        done += uint64_t(n);
    }
    return true;
}

} // namespace

FileSystemZip::~FileSystemZip() {
    if (impl && impl->archive != nullptr) {
        // Closes the archive without writing. This runs before impl and its mapping are destroyed,
        // as the archive still refers to the mapped bytes.
        zip_discard(impl->archive);
    }
}

// Returns null when the file cannot be mapped, libzip cannot open it or an entry cannot be listed.
// Otherwise the members are indexed by their names below baseFolder, and members that cannot be
// served are left out.
std::unique_ptr<FileSystemZip> FileSystemZip::create(const std::filesystem::path& packFile,
                                                     const std::string& baseFolder) {
    std::unique_ptr<FileSystemZip> zipFs(new FileSystemZip());
    zipFs->impl = std::make_unique<Implementation>();
    Implementation& impl = *zipFs->impl;
    impl.packPath = packFile;
    if (!impl.mappedFile.open(packFile)) {
        return nullptr;
    }

    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer, which belongs to mappedFile.
    zip_source_t* source = zip_source_buffer_create(impl.mappedFile.data(), impl.mappedFile.size(), 0, &error);
    if (source != nullptr) {
        impl.archive = zip_open_from_source(source, ZIP_RDONLY, &error);
        if (impl.archive == nullptr) {
            // An opened archive takes over the source; after a failed open it still belongs to the
            // caller.
            zip_source_free(source);
        }
    }
    zip_error_fini(&error);
    impl.opened = impl.archive != nullptr;
    // The slash is part of the prefix, so a base folder "pack" does not also take in
    // "pack2/a.png".
    impl.basePrefix = baseFolder.empty() ? std::string() : baseFolder + "/";

    const std::vector<uint64_t> offsets = localHeaderOffsets(impl.mappedFile.data(), impl.mappedFile.size());
    if (impl.opened) {
        const zip_int64_t count = zip_get_num_entries(impl.archive, 0);
        for (zip_int64_t i = 0; i < count; i++) {
            zip_stat_t stat;
            zip_stat_init(&stat);
            if (zip_stat_index(impl.archive, zip_uint64_t(i), 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0) {
                impl.opened = false;
                break;
            }
            // Copied because the name is changed below, while stat.name points into libzip's own
            // storage.
            std::string name = stat.name;
            for (char& c : name) {
                if (c == '\\') c = '/';
            }
            if (!name.empty() && name.back() == '/') {
                continue; // a folder
            }
            if (!impl.basePrefix.empty()) {
                if (name.compare(0, impl.basePrefix.size(), impl.basePrefix) != 0) {
                    continue;
                }
                // With the base folder "pack", "pack/ui/a.png" is stored as "ui/a.png". The name
                // check follows, so it judges the name that callers will use.
                name.erase(0, impl.basePrefix.size());
            }
            if (unsafeMemberName(name)) {
                continue;
            }
            FileSystemZipEntry entry;
            if (stat.comp_method == ZIP_CM_STORE) {
                entry.compression = ZipCompression::Stored;
            } else if (stat.comp_method == ZIP_CM_DEFLATE) {
                entry.compression = ZipCompression::Deflate;
            } else if (stat.comp_method == ZipMethodZstd) {
                entry.compression = ZipCompression::Zstd;
            } else {
                // A member with another compression method is not indexed, so exists reports it as
                // absent.
                continue;
            }
            entry.index = zip_uint64_t(i);
            // The offsets are matched by index, which holds only if both readings of the directory
            // found the same number of entries. UINT64_MAX marks an unknown offset and makes load
            // skip its header check.
            entry.localHeaderOffset = size_t(count) == offsets.size() ? offsets[size_t(i)] : UINT64_MAX;
            entry.compressedSize = stat.comp_size;
            entry.uncompressedSize = stat.size;
            entry.crc32 = stat.crc;
            impl.members[name] = entry; // the later duplicate wins
        }
    }
    // Taken after the last insertion, since a rehash of the map would invalidate an earlier end
    // iterator.
    impl.endIterator = std::make_shared<FileSystemZipIterator>(impl.members.cend());
    if (!impl.opened) {
        return nullptr;
    }
    return zipFs;
}

// The members come in the order of the hash map, not in that of the pack.
FileSystemIterator FileSystemZip::begin() {
    return FileSystemIterator(std::make_shared<FileSystemZipIterator>(impl->members.cbegin()));
}

FileSystemIterator FileSystemZip::end() { return FileSystemIterator(impl->endIterator); }

bool FileSystemZip::load(const std::string& relativePath, uint8_t* destination, size_t destinationSize) {
    const auto it = impl->members.find(relativePath);
    if (it == impl->members.end()) {
        return false;
    }
    const FileSystemZipEntry& entry = it->second;
    // The destination may be larger than the member; only the first uncompressedSize bytes are
    // then filled.
    if (destinationSize < entry.uncompressedSize) {
        return false;
    }
    // Sizes a directory claims can be anything up to 2^64: the data must fit in the pack.
    const uint64_t fileSize = impl->mappedFile.size();
    if (entry.compressedSize > fileSize) {
        return false;
    }
    if (entry.localHeaderOffset != UINT64_MAX) {
        const uint64_t offset = entry.localHeaderOffset;
        const uint8_t* data = impl->mappedFile.data();
        // The order matters: the subtraction cannot wrap once offset is known to lie within the
        // file, and the signature is read only after the 30 fixed bytes are known to be there.
        if (offset > fileSize || fileSize - offset < 30 || le32(data + offset) != 0x04034B50) {
            return false;
        }
        // The lengths come from the local header, whose extra field may differ from the one in the
        // directory. For an offset of 1000, a 12-byte name and 4 extra bytes, the data starts at
        // 1046.
        const uint64_t dataStart = offset + 30 + le16(data + offset + 26) + le16(data + offset + 28);
        if (dataStart > fileSize || entry.compressedSize > fileSize - dataStart) {
            return false;
        }
    }
    if (entry.compression != ZipCompression::Zstd) {
        // Held until the member is closed, as each read moves the source that all members share.
        std::lock_guard lock(impl->archiveMutex);
        zip_file_t* file = zip_fopen_index(impl->archive, entry.index, 0);
        if (file == nullptr) {
            return false;
        }
        const bool ok = readAll(file, destination, entry.uncompressedSize);
        zip_fclose(file);
        return ok;
    }

    // One buffer per thread, so its contents stay untouched after the lock is released, and its
    // capacity is reused by later loads.
    thread_local std::vector<uint8_t> compressed;
    {
        std::lock_guard lock(impl->archiveMutex);
        zip_file_t* file = zip_fopen_index(impl->archive, entry.index, ZIP_FL_COMPRESSED);
        if (file == nullptr) {
            return false;
        }
        // The size was checked against the pack's size above, so a false claim in the directory
        // cannot ask for more memory than that.
        compressed.resize(size_t(entry.compressedSize));
        const bool ok = readAll(file, compressed.data(), entry.compressedSize);
        zip_fclose(file);
        if (!ok) {
            return false;
        }
    }
    const size_t result = ZSTD_decompressDCtx(threadDecompressionContext(), destination, size_t(entry.uncompressedSize),
                                              compressed.data(), compressed.size());
    // A frame that decompresses without error but to fewer bytes than the directory states is a
    // failure too.
    return !ZSTD_isError(result) && result == entry.uncompressedSize;
}

uint64_t FileSystemZip::getSize(const std::string& relativePath) {
    const auto it = impl->members.find(relativePath);
    // 0 stands for an unknown name as well as for an empty member; exists tells them apart.
    return it == impl->members.end() ? 0 : it->second.uncompressedSize;
}

bool FileSystemZip::exists(const std::string& relativePath) { return impl->members.count(relativePath) != 0; }

} // namespace Lumo
