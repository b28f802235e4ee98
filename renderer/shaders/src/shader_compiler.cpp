/*
 * Wraps a shader compiler library that may be absent. ShaderCompiler sets up the library's
 * compiler and utilities once and remembers which succeeded; compile and link then turn text into
 * a blob and blobs into a linked blob. A missing part or a failed library call gives false, while
 * an error in the shader itself is thrown by checkCompilerResult.
 */
#include "lumo/shader_compiler.h"

#include <cstdio>
#include <stdexcept>

namespace Lumo {

std::unique_ptr<CompilerLibrary> createPlatformCompilerLibrary() {
    // The DirectX Shader Compiler is loaded only by the Direct3D 12 build, which has no host here.
    return nullptr;
}

// For SPIR-V the profile adds to three common switches: vs_6_3 also flips y, lib_6_3 adds the ray
// tracing target and extension, ps_6_3 adds nothing. An unlisted format gives an empty list, which
// compile takes as a refusal.
std::vector<std::wstring> compileArguments(const std::wstring& profile, ostrel::RenderShaderFormat format) {
    std::vector<std::wstring> arguments;
    switch (format) {
    case ostrel::RenderShaderFormat::DXIL: arguments = {L"-Qstrip_debug", L"-Qstrip_reflect"}; break;
    case ostrel::RenderShaderFormat::SPIRV:
        arguments = {L"-Qstrip_debug", L"-spirv", L"-fvk-use-dx-layout"};
        if (profile.size() >= 2 && profile.find(L"vs") != std::wstring::npos) {
            arguments.push_back(L"-fvk-invert-y");
        } else if (profile.size() >= 3 && profile.find(L"lib") != std::wstring::npos) {
            arguments.push_back(L"-fspv-target-env=vulkan1.1spirv1.4");
            arguments.push_back(L"-fspv-extension=SPV_KHR_ray_tracing");
        }
        break;
    default: break;
    }
    return arguments;
}

// Status codes are signed, with failure below zero. The error text is used just when it could
// itself be fetched.
void checkCompilerResult(const CompilerOperationResult& result) {
    if (result.status >= 0) return;
    if (result.errorBufferStatus < 0) throw std::runtime_error("Failed to get shader compiler error");
    throw std::runtime_error("Shader compilation error: " + result.errors);
}

// Stops at the first failure, so utilsReady implies compilerReady. A null library sets neither.
ShaderCompiler::ShaderCompiler(std::unique_ptr<CompilerLibrary> library) : library(std::move(library)) {
    if (this->library == nullptr) return;
    if (const int32_t code = this->library->createCompiler(); code < 0) {
        // The cast to 32 bits first keeps a wide long from sign-extending: -2147467259 prints as
        // 0x80004005.
        std::fprintf(stderr, "DxcCreateInstance(DxcCompiler) failed with error code 0x%lX.\n",
                     static_cast<unsigned long>(static_cast<uint32_t>(code)));
        return;
    }
    compilerReady = true;
    if (const int32_t code = this->library->createUtils(); code < 0) {
        std::fprintf(stderr, "DxcCreateInstance(DxcUtils) failed with error code 0x%lX.\n",
                     static_cast<unsigned long>(static_cast<uint32_t>(code)));
        return;
    }
    utilsReady = true;
}

// out is written on success alone. Compile errors leave through an exception, so false means that
// compilation did not start.
bool ShaderCompiler::compile(const std::string& text, const std::wstring& entry, const std::wstring& profile,
                             ostrel::RenderShaderFormat format, CompilerBlob& out) {
    // Without a compiler or its utilities nothing can be compiled (never a call on a null object).
    if (!compilerReady || !utilsReady) {
        std::fprintf(stderr, "Shader compiler unavailable; nothing was compiled.\n");
        return false;
    }
    CompilerBlob source;
    if (const int32_t code = library->createBlob(text, source); code < 0) {
        std::fprintf(stderr, "CreateBlobFromPinned failed with error code 0x%lX.\n",
                     static_cast<unsigned long>(static_cast<uint32_t>(code)));
        return false;
    }
    const std::vector<std::wstring> arguments = compileArguments(profile, format);
    if (arguments.empty()) return false;
    const CompilerOperationResult result = library->compile(source, entry, profile, arguments);
    checkCompilerResult(result);
    out = result.result;
    return true;
}

// Needs the library but checks neither ready flag, as it creates its own linker on each call.
// names[i] labels blobs[i], hence the equal sizes, and the link step then picks the registered
// libraries by name.
bool ShaderCompiler::link(const std::wstring& entry, const std::wstring& profile,
                          const std::vector<CompilerBlob>& blobs, const std::vector<std::wstring>& names,
                          CompilerBlob& out) {
    if (library == nullptr || blobs.size() != names.size()) {
        std::fprintf(stderr, "Shader linker unavailable; nothing was linked.\n");
        return false;
    }
    if (const int32_t code = library->createLinker(); code < 0) {
        std::fprintf(stderr, "DxcCreateInstance(DxcLinker) failed with error code 0x%lX.\n",
                     static_cast<unsigned long>(static_cast<uint32_t>(code)));
        return false;
    }
    for (size_t i = 0; i < blobs.size(); i++) {
        if (const int32_t code = library->registerLibrary(names[i], blobs[i]); code < 0) {
            std::fprintf(stderr, "RegisterLibrary failed with error code 0x%lX.\n",
                         static_cast<unsigned long>(static_cast<uint32_t>(code)));
            return false;
        }
    }
    const CompilerOperationResult result = library->link(entry, profile, names);
    checkCompilerResult(result);
    out = result.result;
    return true;
}

} // namespace Lumo
