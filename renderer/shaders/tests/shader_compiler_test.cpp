// The run-time shader compiler's argument rules and its error paths, against a stand-in compiler.
#include <gtest/gtest.h>

#include <stdexcept>

#include "lumo/shader_compiler.h"

namespace {

using namespace Lumo;
using Format = ostrel::RenderShaderFormat;

// Compares whole argument lists, so order counts too. The odd profiles pin down the matching:
// "libvs" gets the y inversion but no ray tracing arguments, and the one-letter "v" gets neither.
// An unknown format yields an empty list, without even the strip flag.
TEST(ShaderCompiler, ArgumentsFollowTheFormatAndTheProfile) {
    const struct Case {
        const wchar_t* profile;
        Format format;
        std::vector<std::wstring> arguments;
    } cases[] = {
        {L"lib_6_3", Format::DXIL, {L"-Qstrip_debug", L"-Qstrip_reflect"}},
        {L"vs_6_3", Format::SPIRV, {L"-Qstrip_debug", L"-spirv", L"-fvk-use-dx-layout", L"-fvk-invert-y"}},
        {L"lib_6_3",
         Format::SPIRV,
         {L"-Qstrip_debug", L"-spirv", L"-fvk-use-dx-layout", L"-fspv-target-env=vulkan1.1spirv1.4",
          L"-fspv-extension=SPV_KHR_ray_tracing"}},
        {L"libvs", Format::SPIRV, {L"-Qstrip_debug", L"-spirv", L"-fvk-use-dx-layout", L"-fvk-invert-y"}},
        {L"ps_6_3", Format::SPIRV, {L"-Qstrip_debug", L"-spirv", L"-fvk-use-dx-layout"}},
        {L"v", Format::SPIRV, {L"-Qstrip_debug", L"-spirv", L"-fvk-use-dx-layout"}},
        {L"vs_6_3", Format::UNKNOWN, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compileArguments(c.profile, c.format), c.arguments);
    }
}

// A stand-in compiler: each answer can be set to fail.
class FakeLibrary final : public CompilerLibrary {
public:
    // Zero stands for success, so a new fake succeeds at each step until a test sets one of these.
    int32_t compilerCode = 0, utilsCode = 0, blobCode = 0, linkerCode = 0, registerCode = 0;
    CompilerOperationResult answer;
    std::vector<std::wstring> lastArguments, registered;
    // Points at a counter in the test, which stays readable after the fake has been moved into the
    // compiler.
    int32_t* calls;

    explicit FakeLibrary(int32_t* calls) : calls(calls) {}
    int32_t createCompiler() override { return compilerCode; }
    int32_t createUtils() override { return utilsCode; }
    int32_t createBlob(const std::string& text, CompilerBlob& blob) override {
        // The blob is filled even when blobCode reports failure, so a caller has to look at the
        // code and not at the pointer.
        blob = std::make_shared<std::vector<uint8_t>>(text.begin(), text.end());
        return blobCode;
    }
    CompilerOperationResult compile(const CompilerBlob&, const std::wstring&, const std::wstring&,
                                    const std::vector<std::wstring>& arguments) override {
        ++*calls;
        lastArguments = arguments;
        return answer;
    }
    int32_t createLinker() override { return linkerCode; }
    int32_t registerLibrary(const std::wstring& name, const CompilerBlob&) override {
        // Recorded before the code is returned, so a refused library is listed too.
        registered.push_back(name);
        return registerCode;
    }
    CompilerOperationResult link(const std::wstring&, const std::wstring&, const std::vector<std::wstring>&) override {
        ++*calls;
        // Shares its answer with compile, so one setting serves both calls.
        return answer;
    }
};

TEST(ShaderCompiler, ACompileErrorRaisesTheCompilersMessage) {
    int32_t calls = 0;
    auto library = std::make_unique<FakeLibrary>(&calls);
    library->answer.status = -1;
    library->answer.errors = "error: undeclared identifier 'rp2'";
    ShaderCompiler compiler(std::move(library));
    CompilerBlob out;
    try {
        compiler.compile("broken", L"PSMain", L"lib_6_3", Format::DXIL, out);
        FAIL() << "no error raised";
    } catch (const std::runtime_error& error) {
        // The compiler's text follows the prefix unchanged, which is why "error:" appears after
        // "Shader compilation error:".
        EXPECT_EQ(std::string(error.what()), "Shader compilation error: error: undeclared identifier 'rp2'");
    }
    EXPECT_EQ(out, nullptr);
}

TEST(ShaderCompiler, UnreadableErrorsAndSuccessfulResults) {
    int32_t calls = 0;
    auto library = std::make_unique<FakeLibrary>(&calls);
    // Taken before the move: the unique_ptr changes hands but the object stays where it is, so the
    // test can still alter the answers.
    FakeLibrary& fake = *library;
    ShaderCompiler compiler(std::move(library));
    fake.answer.status = -5;
    // With the error buffer itself unreadable, a fixed message has to replace the compiler's text.
    fake.answer.errorBufferStatus = -1;
    CompilerBlob out;
    EXPECT_THROW(
        {
            try {
                compiler.compile("x", L"VSMain", L"lib_6_3", Format::DXIL, out);
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "Failed to get shader compiler error");
                // Rethrown so that EXPECT_THROW sees the exception; the inner catch is there only
                // to check the message.
                throw;
            }
        },
        std::runtime_error);
    // Clears both failing codes, which would otherwise make the next compile throw again.
    fake.answer = {};
    fake.answer.result = std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3});
    EXPECT_TRUE(compiler.compile("x", L"VSMain", L"lib_6_3", Format::DXIL, out));
    // Compares pointers: the compiler hands on the very blob it was given, not a copy of its
    // bytes.
    EXPECT_EQ(out, fake.answer.result);
    // The braced list holds its own references to the blob, so out can be input and output of the
    // same call.
    EXPECT_TRUE(compiler.link(L"VSMain", L"vs_6_3", {out, out}, {L"RasterVSEntry", L"RasterVSLibrary"}, out));
    EXPECT_EQ(fake.registered, (std::vector<std::wstring>{L"RasterVSEntry", L"RasterVSLibrary"}));
}

// Walks through each object a compile or a link depends on and makes one fail at a time. These
// failures return false, unlike a compile error, which throws.
TEST(ShaderCompiler, MissingObjectsFailCleanly) {
    // No compiler on this host at all.
    ShaderCompiler none;
    CompilerBlob out;
    EXPECT_FALSE(none.hasCompiler());
    EXPECT_FALSE(none.compile("x", L"PSMain", L"lib_6_3", Format::DXIL, out));
    EXPECT_FALSE(none.link(L"PSMain", L"ps_6_3", {}, {}, out));

    // Creations, blobs, linkers and registrations that fail: printed, no result, no call.
    struct Case {
        const char* name;
        // A member pointer lets one loop set a different code in each row; linking then picks the
        // call that reaches that step.
        int32_t FakeLibrary::*code;
        bool linking;
    } cases[] = {{"compiler", &FakeLibrary::compilerCode, false},
                 {"utils", &FakeLibrary::utilsCode, false},
                 {"blob", &FakeLibrary::blobCode, false},
                 {"linker", &FakeLibrary::linkerCode, true},
                 {"registration", &FakeLibrary::registerCode, true}};
    for (const Case& c : cases) {
        int32_t calls = 0;
        auto library = std::make_unique<FakeLibrary>(&calls);
        (*library).*c.code = int32_t(0x80004005u);
        ShaderCompiler compiler(std::move(library));
        CompilerBlob result;
        // An empty but non-null blob, so the link rows fail through their code and not through a
        // missing input.
        const CompilerBlob blob = std::make_shared<std::vector<uint8_t>>();
        const bool done = c.linking ? compiler.link(L"PSMain", L"ps_6_3", {blob}, {L"RasterPSEntry"}, result)
                                    : compiler.compile("x", L"PSMain", L"lib_6_3", Format::DXIL, result);
        EXPECT_FALSE(done) << c.name;
        EXPECT_EQ(result, nullptr) << c.name;
        // The counter covers compile and link alike, so zero shows that the failure stopped the
        // work before either.
        EXPECT_EQ(calls, 0) << c.name;
    }
}

} // namespace
