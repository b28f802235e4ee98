/*
 * Serves the files of a folder on disk as a pack source, by listing them and by reading them under
 * names relative to the root. The listing walks the tree and yields regular files as UTF-8 names
 * with forward slashes. A lookup first passes through resolveInside, which checks the spelling of
 * the name and then where links lead, and gives an empty path for a refused name. Both link checks
 * compare against canonicalRoot, which the constructor sets once.
 */
#include <fstream>
#include <system_error>

#include "lumo/file_system.h"

namespace Lumo {

namespace fs = std::filesystem;

std::string pathToUtf8(const fs::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

// Goes through char8_t so that the bytes are read as UTF-8 on each platform, not in the native
// narrow encoding.
fs::path utf8ToPath(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

namespace {

class FileSystemDirectoryIterator final : public FileSystemIteratorImplementation {
public:
    // A default-constructed walk is the end position, which is what endIterator holds.
    FileSystemDirectoryIterator() = default;
    explicit FileSystemDirectoryIterator(const fs::path& root) : root(root), walk(root) { skipToFile(); }

    const std::string& current() override {
        if (!currentValid) {
            // Lexically relative to the root the walk started from, so a link never turns a
            // listed name into a path outside the source.
            currentPath = pathToUtf8(walk->path().lexically_relative(root));
            // The name is built on the first call after a step and kept until the next increment,
            // which also ends the use of the returned reference's old text.
            currentValid = true;
        }
        return currentPath;
    }

    void increment() override {
        currentValid = false;
        ++walk;
        skipToFile();
    }

    bool equals(const FileSystemIteratorImplementation& other) const override {
        // The cast is unchecked, so both iterators must come from a FileSystemDirectory.
        const auto& that = static_cast<const FileSystemDirectoryIterator&>(other);
        return walk == that.walk;
    }

private:
    // Leaves walk on a regular file or at the end; it returns without moving if walk already
    // stands on one, so increment has to step first.
    void skipToFile() {
        while (walk != fs::recursive_directory_iterator()) {
            std::error_code error;
            if (fs::is_regular_file(walk->path(), error)) {
                return;
            }
            ++walk;
        }
    }

    fs::path root;
    fs::recursive_directory_iterator walk;
    std::string currentPath;
    bool currentValid = false;
};

// "a/../b", "/etc/x", "C:x" and empty names never name a file of the source.
bool lexicallyInside(const std::string& relativePath) {
    if (relativePath.empty() || relativePath.front() == '/' || relativePath.front() == '\\') {
        return false;
    }
    const fs::path path = utf8ToPath(relativePath);
    if (path.has_root_path()) {
        return false;
    }
    for (const fs::path& part : path) {
        if (part == "..") {
            return false;
        }
    }
    return true;
}

// Compares whole components, so "/pack2/a" is not under "/pack", as a plain string prefix test
// would claim.
bool isUnder(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (p == path.end() || *p != *r) {
            return false;
        }
    }
    return true;
}

} // namespace

FileSystemDirectory::FileSystemDirectory(const fs::path& root)
    : root(root), endIterator(std::make_shared<FileSystemDirectoryIterator>()) {
    std::error_code error;
    canonicalRoot = fs::canonical(root, error);
    if (error) {
        // A root that cannot be resolved is kept as given, so canonicalRoot is still usable for
        // comparison.
        canonicalRoot = root;
    }
}

FileSystemIterator FileSystemDirectory::begin() {
    return FileSystemIterator(std::make_shared<FileSystemDirectoryIterator>(root));
}

FileSystemIterator FileSystemDirectory::end() { return FileSystemIterator(endIterator); }

fs::path FileSystemDirectory::resolveInside(const std::string& relativePath) const {
    if (!lexicallyInside(relativePath)) {
        return {};
    }
    fs::path joined = root / utf8ToPath(relativePath);
    std::error_code error;
    const fs::path canonical = fs::canonical(joined, error);
    // canonical fails for a file that does not exist. The joined path is then returned, so that a
    // missing file is not mistaken for a link leading outside.
    if (!error && !isUnder(canonical, canonicalRoot)) {
        return {}; // a link leading out of the source
    }
    return joined;
}

bool FileSystemDirectory::load(const std::string& relativePath, uint8_t* destination, size_t destinationSize) {
    const fs::path path = resolveInside(relativePath);
    if (path.empty()) {
        return false;
    }
    std::ifstream stream(path, std::ios::binary);
    if (!stream.is_open()) {
        return false;
    }
    stream.read(reinterpret_cast<char*>(destination), std::streamsize(destinationSize));
    // A short read would leave the tail of the buffer holding another file's bytes.
    return !stream.bad() && size_t(stream.gcount()) == destinationSize;
}

uint64_t FileSystemDirectory::getSize(const std::string& relativePath) {
    const fs::path path = resolveInside(relativePath);
    if (path.empty()) {
        return 0;
    }
    std::error_code error;
    const uintmax_t size = fs::file_size(path, error);
    return error ? 0 : uint64_t(size);
}

bool FileSystemDirectory::exists(const std::string& relativePath) {
    const fs::path path = resolveInside(relativePath);
    if (path.empty()) {
        return false;
    }
    std::error_code error;
    return fs::exists(path, error);
}

bool FileSystemDirectory::linksOutside(const std::string& relativePath) {
    // With the spelling accepted, an empty result can only come from the link check; a missing
    // file therefore gives false.
    return lexicallyInside(relativePath) && resolveInside(relativePath).empty();
}

std::string FileSystemDirectory::makeCanonical(const std::string& relativePath) {
    if (resolveInside(relativePath).empty()) {
        return {};
    }
    std::error_code error;
    const fs::path canonical = fs::canonical(root / utf8ToPath(relativePath), error);
    // Here a failed canonical is an answer of its own: a name without an existing file gives an
    // empty string. For one that exists, "a/./b.png" becomes "a/b.png", and a link becomes the
    // name of its target.
    if (error || !isUnder(canonical, canonicalRoot)) {
        return {};
    }
    return pathToUtf8(canonical.lexically_relative(canonicalRoot));
}

} // namespace Lumo
