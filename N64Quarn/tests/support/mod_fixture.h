#pragma once
// A mod built from hand-assembled words: sections with their functions and relocations, read
// through the real symbol-file reader, with image_bytes filled as the mod system fills it.

#include "N64Quarn/context.h"
#include "N64Quarn/decoder.h"
#include "support/mod_builder.h"

#include <gtest/gtest.h>

namespace N64Quarn::test {

struct TestMod {
    ModBuilder builder;
    std::vector<std::uint8_t> binary;

    // A section at `vram` holding `words` at file offset `file_offset`, sized `size` bytes (at
    // least the words). Returns its index.
    std::size_t section(std::uint32_t vram, std::uint32_t file_offset, const std::vector<std::uint32_t>& words,
                        std::uint32_t size = 0) {
        put_words(binary, file_offset, words);
        const std::uint32_t bytes = std::max<std::uint32_t>(size, static_cast<std::uint32_t>(4 * words.size()));
        if (binary.size() < file_offset + bytes) binary.resize(file_offset + bytes);
        builder.sections.push_back(ModBuilder::Section{0, file_offset, vram, bytes, 0, {}, {}});
        return builder.sections.size() - 1;
    }
    void function(std::size_t section, std::uint32_t offset, std::uint32_t size, const std::string& export_name = {}) {
        builder.sections[section].functions.push_back({offset, size});
        if (!export_name.empty()) {
            std::uint32_t index = 0;
            for (std::size_t s = 0; s < section; ++s) index += static_cast<std::uint32_t>(builder.sections[s].functions.size());
            index += static_cast<std::uint32_t>(builder.sections[section].functions.size() - 1);
            builder.exports.push_back({index, builder.name(export_name)});
        }
    }
    void reloc(std::size_t section, std::uint32_t offset, std::uint32_t type, std::uint32_t field, std::uint32_t target) {
        builder.sections[section].relocs.push_back({offset, type, field, target});
    }

    Context build(const std::unordered_map<std::uint32_t, std::uint16_t>& base_sections = {}) const {
        Context ctx;
        const std::vector<std::uint8_t> syms = builder.build();
        ::testing::internal::CaptureStdout();
        const ModSymbolsError e =
            parse_mod_symbols(syms.data(), syms.size(), binary.data(), binary.size(), base_sections, ctx);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(e, ModSymbolsError::ok) << out;
        ctx.image_bytes = binary;
        return ctx;
    }
};

// The translator decodes with the alias forms off; every test binary starts that way.
class DecoderEnvironment : public ::testing::Environment {
public:
    void SetUp() override { init_decoder(); }
};

} // namespace N64Quarn::test
