#pragma once
// A native library loaded into the process (a native mod): opened by path, its symbols found by
// name, closed when the owner goes.

#include <filesystem>
#include <string>

namespace platform {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Closes what was open before. False, with `error` set to the loader's text, on failure.
    bool open(const std::filesystem::path& path, std::string& error);
    void close();
    bool is_open() const { return handle_ != nullptr; }

    // The address of the named symbol; null when the library has none.
    void* symbol(const std::string& name) const;
    // The same, but only a symbol the library defines itself, never one of a library it uses:
    // the caller may write through it.
    void* own_symbol(const std::string& name) const;

private:
    void* handle_ = nullptr;
};

} // namespace platform
