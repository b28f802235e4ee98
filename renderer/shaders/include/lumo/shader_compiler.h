// Run-time compilation of shader text to library blobs and linking of library blobs into final
// shaders, over the platform's shader compiler (the DirectX Shader Compiler where the Direct3D 12
// back end is built). This host has no such compiler: the compiler library is an interface, and
// without an implementation every compile and link fails cleanly. Vulkan shaders are never
// compiled at run time; they are specialised.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ostrel/render_interface.h"

namespace Lumo {

// A compiled or linked blob.
using CompilerBlob = std::shared_ptr<const std::vector<uint8_t>>;

// What the compiler answers for one compile or link.
struct CompilerOperationResult {
    int32_t status = 0; // negative: failed
    CompilerBlob result;
    // The compiler's messages; `errorBufferStatus` negative when they could not be read.
    int32_t errorBufferStatus = 0;
    std::string errors;
};

// The platform's shader compiler, as this program uses it. Result codes are negative on failure.
class CompilerLibrary {
public:
    virtual ~CompilerLibrary() = default;
    virtual int32_t createCompiler() = 0;
    virtual int32_t createUtils() = 0;
    // A blob over the text's bytes (code page 0).
    virtual int32_t createBlob(const std::string& text, CompilerBlob& blob) = 0;
    virtual CompilerOperationResult compile(const CompilerBlob& source, const std::wstring& entry,
                                            const std::wstring& profile,
                                            const std::vector<std::wstring>& arguments) = 0;
    // One linker per link: created, libraries registered, linked.
    virtual int32_t createLinker() = 0;
    virtual int32_t registerLibrary(const std::wstring& name, const CompilerBlob& blob) = 0;
    virtual CompilerOperationResult link(const std::wstring& entry, const std::wstring& profile,
                                         const std::vector<std::wstring>& names) = 0;
};

// The compiler library of this platform; null where none exists (here: always).
std::unique_ptr<CompilerLibrary> createPlatformCompilerLibrary();

// The compiler's arguments for a target profile and shader format, in order; empty for a format
// that cannot be compiled.
std::vector<std::wstring> compileArguments(const std::wstring& profile, ostrel::RenderShaderFormat format);

// Returns when the operation succeeded; otherwise raises std::runtime_error with
// "Shader compilation error: " and the compiler's text ("Failed to get shader compiler error"
// when that text cannot be read).
void checkCompilerResult(const CompilerOperationResult& result);

class ShaderCompiler {
public:
    // Creates the compiler, then the utilities; a failure is printed and leaves the rest unmade.
    explicit ShaderCompiler(std::unique_ptr<CompilerLibrary> library = createPlatformCompilerLibrary());

    // Compiles `text`; false (printed, `out` untouched) when nothing could be compiled, a
    // std::runtime_error when the compiler reports errors.
    bool compile(const std::string& text, const std::wstring& entry, const std::wstring& profile,
                 ostrel::RenderShaderFormat format, CompilerBlob& out);
    // Links `blobs` registered under `names`; failures as for compile.
    bool link(const std::wstring& entry, const std::wstring& profile, const std::vector<CompilerBlob>& blobs,
              const std::vector<std::wstring>& names, CompilerBlob& out);

    bool hasCompiler() const { return compilerReady; }
    bool hasUtils() const { return utilsReady; }

private:
    std::unique_ptr<CompilerLibrary> library;
    bool compilerReady = false;
    bool utilsReady = false;
};

} // namespace Lumo
