// The read-only file systems of replacement sources: a plain folder or a zip pack (".lmz"), both
// reached through one interface so that the texture database, the replacement images and the
// low-mip cache are read the same way from either.
//
// Relative paths are UTF-8 with "/" as separator. Sources are downloaded by users, so nothing in
// them is trusted: folder paths that leave the root (absolute paths, "..", links pointing outside)
// are treated as absent, and zip members are bounds-checked against the mapped file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/mapped_file.h"

namespace Lumo {

// Paths as UTF-8 byte strings with "/" separators, and back.
std::string pathToUtf8(const std::filesystem::path& path);
std::filesystem::path utf8ToPath(const std::string& text);

class FileSystemIteratorImplementation {
public:
    virtual ~FileSystemIteratorImplementation() = default;
    virtual const std::string& current() = 0;
    virtual void increment() = 0;
    virtual bool equals(const FileSystemIteratorImplementation& other) const = 0;
};

// Copies share the position.
class FileSystemIterator {
public:
    FileSystemIterator() = default;
    explicit FileSystemIterator(std::shared_ptr<FileSystemIteratorImplementation> implementation)
        : implementation(std::move(implementation)) {}
    const std::string& current() const { return implementation->current(); }
    void increment() { implementation->increment(); }
    bool equals(const FileSystemIterator& other) const { return implementation->equals(*other.implementation); }

private:
    std::shared_ptr<FileSystemIteratorImplementation> implementation;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual FileSystemIterator begin() = 0;
    virtual FileSystemIterator end() = 0;
    // Reads the whole file into the caller's buffer; false when the file is absent, larger than the
    // buffer, shorter than its stated size or unreadable.
    virtual bool load(const std::string& relativePath, uint8_t* destination, size_t destinationSize) = 0;
    // Bytes of the file's contents, 0 when absent.
    virtual uint64_t getSize(const std::string& relativePath) = 0;
    virtual bool exists(const std::string& relativePath) = 0;
    // The form of the path under which this file system knows the file; empty when it cannot be
    // resolved.
    virtual std::string makeCanonical(const std::string& relativePath) = 0;
    // True when the path stays inside by its text but a link on it leads out of the root.
    virtual bool linksOutside(const std::string& /*relativePath*/) { return false; }
};

class FileSystemDirectory final : public FileSystem {
public:
    // Walks and status queries of the folder that fail raise std::filesystem::filesystem_error.
    explicit FileSystemDirectory(const std::filesystem::path& root);
    FileSystemIterator begin() override;
    FileSystemIterator end() override;
    bool load(const std::string& relativePath, uint8_t* destination, size_t destinationSize) override;
    uint64_t getSize(const std::string& relativePath) override;
    bool exists(const std::string& relativePath) override;
    std::string makeCanonical(const std::string& relativePath) override;
    bool linksOutside(const std::string& relativePath) override;

    // root joined with the relative path when the path stays inside the root (no absolute path, no
    // ".." segment, links resolving inside); empty otherwise.
    std::filesystem::path resolveInside(const std::string& relativePath) const;

private:
    std::filesystem::path root;
    std::filesystem::path canonicalRoot;
    std::shared_ptr<FileSystemIteratorImplementation> endIterator;
};

enum class ZipCompression : uint32_t { Stored = 0, Deflate = 1, Zstd = 2 };

struct FileSystemZipEntry {
    uint64_t index = 0;             // in the central directory, for libzip
    uint64_t localHeaderOffset = 0; // UINT64_MAX when not known (zip64 directories)
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint32_t crc32 = 0; // kept, never checked
    ZipCompression compression = ZipCompression::Stored;
};

class FileSystemZip final : public FileSystem {
public:
    ~FileSystemZip() override;
    // Null when the pack cannot be mapped or is not a zip archive whose directory reads. Members
    // below `baseFolder` (when not empty) appear at the root and the others are hidden.
    static std::unique_ptr<FileSystemZip> create(const std::filesystem::path& packFile, const std::string& baseFolder);

    FileSystemIterator begin() override;
    FileSystemIterator end() override;
    bool load(const std::string& relativePath, uint8_t* destination, size_t destinationSize) override;
    uint64_t getSize(const std::string& relativePath) override;
    bool exists(const std::string& relativePath) override;
    std::string makeCanonical(const std::string& relativePath) override { return relativePath; }

    struct Implementation;

private:
    FileSystemZip() = default;
    std::unique_ptr<Implementation> impl;
};

} // namespace Lumo
