// Build step of the raster shaders: checks that an optimised SPIR-V module is one the specialiser
// accepts (no loops, no opcode it refuses) and writes it as a header holding a uint32_t array.
// A refused module fails the build, with the specialiser's reason on standard error.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "lumo/spirv_specializer.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s INPUT.spv OUTPUT.h ARRAY_NAME\n", argv[0]);
        return 2;
    }
    std::ifstream input(argv[1], std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    if (!input.good() && !input.eof()) {
        std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
        return 1;
    }
    if (bytes.empty() || bytes.size() % 4 != 0) {
        std::fprintf(stderr, "%s: not a SPIR-V module (%zu bytes)\n", argv[1], bytes.size());
        return 1;
    }
    std::vector<uint32_t> words(bytes.size() / 4);
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(words.data()));
    Lumo::SpirvModule module;
    if (!module.parse(words.data(), words.size() * 4)) {
        std::fprintf(stderr, "%s: the specialiser refuses this module\n", argv[1]);
        return 1;
    }
    FILE* output = std::fopen(argv[2], "w");
    if (output == nullptr) {
        std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
        return 1;
    }
    std::fprintf(output, "#pragma once\n#include <cstdint>\nconst uint32_t %s[] = {", argv[3]);
    for (size_t i = 0; i < words.size(); i++) {
        std::fprintf(output, "%s0x%08x", i % 8 == 0 ? ",\n    " + (i == 0 ? 1 : 0) : ", ", words[i]);
    }
    std::fprintf(output, "\n};\n");
    return std::fclose(output) == 0 ? 0 : 1;
}
