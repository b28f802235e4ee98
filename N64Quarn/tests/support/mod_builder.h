/*
 * Collects a mod's tables in plain vectors and serializes them into a symbol image, while
 * put_words fills the matching binary image. Names go into one string block and are referred to by
 * offset and length, so name() has to run before the record that uses its result is stored.
 * build() writes a header of counts, the strings, the sections and then the remaining tables in
 * the order of their counts. The symbol image is little-endian and the binary is big-endian.
 */
#pragma once
// Builds mod_syms.bin and mod_binary.bin images for tests and benchmarks, field by field, so a
// test can make a valid file and then break exactly one thing in it.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace N64Quarn::test {

// A byte range within the string block; the length is explicit because no terminator is stored.
struct NameRef {
    std::uint32_t start = 0;
    std::uint32_t size = 0;
};

struct ModBuilder {
    struct Function {
        std::uint32_t offset, size;
    };
    struct Reloc {
        std::uint32_t offset, type, field, target;
    };
    struct Section {
        std::uint32_t flags = 0, file_offset = 0, vram = 0, size = 0, zero_fill = 0;
        std::vector<Function> functions;
        std::vector<Reloc> relocs;
    };
    // Also serves as the record type of dependency_events, which has the same three words.
    struct Import {
        NameRef name;
        std::uint32_t dependency;
    };
    struct Export {
        std::uint32_t function;
        NameRef name;
    };
    struct Callback {
        std::uint32_t dependency_event, function;
    };
    struct Record4 {
        std::uint32_t a, b, c, d;
    };

    // Appends without looking for duplicates, so the same text added twice gets two ranges. Adding
    // "dep" and then "a" to an empty builder returns {0, 3} and {3, 1}.
    NameRef name(const std::string& text) {
        NameRef ref{static_cast<std::uint32_t>(strings.size()), static_cast<std::uint32_t>(text.size())};
        strings.insert(strings.end(), text.begin(), text.end());
        return ref;
    }

    std::vector<std::uint8_t> build() const {
        std::vector<std::uint8_t> out;
        // Lowest byte first: 0x80000000 is written as 00 00 00 80.
        auto u32 = [&](std::uint32_t v) {
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        };
        // Padding a copy leaves strings untouched, so names added after a build still get
        // contiguous offsets and build() can be called again. Five bytes of names are written as
        // eight.
        std::vector<std::uint8_t> string_data = strings;
        while (string_data.size() % 4 != 0) string_data.push_back(0);
        const char magic[] = "N64QSYMS";
        // The literal has a ninth byte, its terminator, which must stay out of the image.
        out.insert(out.end(), magic, magic + 8);
        u32(version);
        u32(static_cast<std::uint32_t>(sections.size()));
        u32(static_cast<std::uint32_t>(dependencies.size()));
        u32(static_cast<std::uint32_t>(imports.size()));
        u32(static_cast<std::uint32_t>(dependency_events.size()));
        u32(static_cast<std::uint32_t>(replacements.size()));
        u32(static_cast<std::uint32_t>(exports.size()));
        u32(static_cast<std::uint32_t>(callbacks.size()));
        u32(static_cast<std::uint32_t>(events.size()));
        u32(static_cast<std::uint32_t>(hooks.size()));
        // The override changes just the stated size; the padded strings that follow are written in
        // full, which gives a file whose header disagrees with its contents.
        u32(string_size_override ? *string_size_override : static_cast<std::uint32_t>(string_data.size()));
        out.insert(out.end(), string_data.begin(), string_data.end());
        // Functions and relocations follow directly after their own section's seven words, so a
        // reader has to use the two counts to find where the next section starts.
        for (const Section& s : sections) {
            u32(s.flags);
            u32(s.file_offset);
            u32(s.vram);
            u32(s.size);
            u32(s.zero_fill);
            u32(static_cast<std::uint32_t>(s.functions.size()));
            u32(static_cast<std::uint32_t>(s.relocs.size()));
            for (const Function& f : s.functions) {
                u32(f.offset);
                u32(f.size);
            }
            for (const Reloc& r : s.relocs) {
                u32(r.offset);
                u32(r.type);
                u32(r.field);
                u32(r.target);
            }
        }
        for (const NameRef& d : dependencies) {
            // Each dependency takes three words, the first of which is zero here.
            u32(0);
            u32(d.start);
            u32(d.size);
        }
        for (const Import& m : imports) {
            u32(m.name.start);
            u32(m.name.size);
            u32(m.dependency);
        }
        for (const Import& e : dependency_events) {
            u32(e.name.start);
            u32(e.name.size);
            u32(e.dependency);
        }
        for (const Record4& r : replacements) {
            u32(r.a);
            u32(r.b);
            u32(r.c);
            u32(r.d);
        }
        for (const Export& e : exports) {
            u32(e.function);
            u32(e.name.start);
            u32(e.name.size);
        }
        for (const Callback& c : callbacks) {
            u32(c.dependency_event);
            u32(c.function);
        }
        for (const NameRef& e : events) {
            u32(e.start);
            u32(e.size);
        }
        for (const Record4& r : hooks) {
            u32(r.a);
            u32(r.b);
            u32(r.c);
            u32(r.d);
        }
        return out;
    }

    std::uint32_t version = 1;
    // Null means the real size is written. The pointer is not owned, so the value must outlive the
    // call to build().
    const std::uint32_t* string_size_override = nullptr;
    std::vector<std::uint8_t> strings;
    std::vector<Section> sections;
    std::vector<NameRef> dependencies;
    std::vector<Import> imports;
    std::vector<Import> dependency_events;
    std::vector<Record4> replacements;
    std::vector<Export> exports;
    std::vector<Callback> callbacks;
    std::vector<NameRef> events;
    std::vector<Record4> hooks;
};

// Writes big-endian words into a mod_binary.bin image at `offset`, growing it as needed.
inline void put_words(std::vector<std::uint8_t>& binary, std::uint32_t offset, const std::vector<std::uint32_t>& words) {
    // Grows the image but never shrinks it, and a gap before offset is filled with zeros. Bytes
    // already in the target range are overwritten.
    if (binary.size() < offset + 4 * words.size()) binary.resize(offset + 4 * words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Highest byte first: 0x80000018 is stored as 80 00 00 18.
        for (int b = 0; b < 4; ++b) binary[offset + 4 * i + b] = static_cast<std::uint8_t>(words[i] >> (24 - 8 * b));
    }
}

} // namespace N64Quarn::test
