// The SPIR-V module reader and specialiser. A module is parsed once into an instruction table,
// a dependency graph and a topological order; a specialiser then replaces its specialisation
// constants with given values, folds what became constant, turns constant branches and switches
// into unconditional ones, drops the blocks and values that lost their last user and compacts the
// result. Only straight-line control flow (no loops) and the opcodes the raster shaders use are
// accepted; everything else is refused at parse time with a message on standard error.
//
// A deleted instruction is marked by 0xFFFFFFFF over all of its words, so every walk goes through
// the instruction table, never through the words.
#pragma once

#include <cstdint>
#include <vector>

namespace Lumo {

constexpr uint32_t SpirvNone = 0xFFFFFFFFu;

// Where an opcode's ID operands are: `firstWord` counted from the instruction's first word,
// `count` operands (SpirvNone = up to the end of the instruction), `stride` words apart, skipping
// the literal at operand position `skippedLiteral` (SpirvNone = none), a string when
// `skippedIsString`.
struct SpirvOperandLayout {
    uint32_t firstWord = 0;
    uint32_t count = 0;
    uint32_t stride = 1;
    uint32_t skippedLiteral = SpirvNone;
    bool skippedIsString = false;
};

// The layout of `opcode`; false when the opcode has no ID operands.
bool spirvOperandLayout(uint32_t opcode, SpirvOperandLayout& layout);
// Whether `opcode` has a result id and a result type, as the SPIR-V grammar says.
void spirvHasResultAndType(uint32_t opcode, bool& hasResult, bool& hasResultType);
// The grammar's name, "Unknown" for numbers this reader does not know.
const char* spirvOpName(uint32_t opcode);

// Calls `visit(wordIndex)` for every ID operand of the instruction at `words` (its first word),
// `wordCount` words long, stopping at its end.
template <typename Visit>
void spirvForEachIdOperand(const uint32_t* words, uint32_t wordCount, Visit&& visit);

struct SpirvModule {
    struct Instruction {
        uint32_t wordIndex;
        uint32_t edgeHead;
    };
    struct SpecConstant {
        uint32_t constantInstruction;
        uint32_t decorationInstruction;
    };
    struct Edge {
        uint32_t instruction;
        uint32_t next;
    };

    const uint32_t* words = nullptr; // not owned
    uint64_t wordCount = 0;
    std::vector<Instruction> instructions;
    std::vector<uint32_t> inDegrees;
    std::vector<uint32_t> outDegrees;
    std::vector<uint32_t> order;
    std::vector<uint32_t> results;
    std::vector<SpecConstant> specConstants;
    std::vector<uint32_t> decorations;
    std::vector<uint32_t> phis;
    std::vector<Edge> edges;
    uint32_t switchConstant = SpirvNone;

    // Reads the module at `data`, `byteSize` bytes, which must outlive this object. Resets every
    // member first; false (with the reason on standard error) when the module is refused.
    bool parse(const void* data, uint64_t byteSize);
    // Only the header checks and the instruction and result tables: enough to read any module
    // (loops included) for its declarations, never to specialise it.
    bool read(const void* data, uint64_t byteSize);

    bool process();
    bool sort();
    void addEdge(uint32_t from, uint32_t to);
    bool empty() const { return words == nullptr; }
};

// One specialiser per thread: its working storage is kept and reused between calls.
class SpirvSpecializer {
public:
    struct SpecConstant {
        uint32_t specId;
        std::vector<uint32_t> values;
    };

    // Writes into `out` the module with the constants patched in and, when `optimize`, folded and
    // reduced. False (with the reason on standard error) when it cannot be done; `out` is then
    // not a valid module and must not be used.
    bool specialize(const SpirvModule& module, const SpecConstant* constants, uint32_t count, std::vector<uint8_t>& out,
                    bool optimize);

private:
    struct Resolution {
        uint32_t state; // 0 unresolved, 1 constant, 2 variable
        uint32_t value;
    };
    enum : uint32_t { Unresolved = 0, Constant = 1, Variable = 2 };

    bool isDeleted(uint32_t instruction) const;
    uint32_t wordCountOf(uint32_t instruction) const;
    uint32_t opcodeOf(uint32_t instruction) const;
    void deleteInstruction(uint32_t instruction);
    void removeUnusedResults(std::vector<uint32_t>& worklist);
    void removeEdgeToBlock(uint32_t label);
    bool repairPhi(uint32_t phi);
    void evaluate(uint32_t instruction);
    void foldBranch(uint32_t instruction);
    void foldSwitch(uint32_t instruction);
    bool terminatorNames(uint32_t parentLabel, uint32_t label) const;

    const SpirvModule* module = nullptr;
    uint32_t* words = nullptr; // the output being rewritten
    std::vector<uint32_t> inDegrees;
    std::vector<uint32_t> outDegrees;
    std::vector<Resolution> resolutions;
    std::vector<uint32_t> labelWorklist;
    std::vector<uint32_t> operandWorklist;
    std::vector<uint32_t> idList;
    std::vector<uint32_t> keptPairs;
};

template <typename Visit>
void spirvForEachIdOperand(const uint32_t* words, uint32_t wordCount, Visit&& visit) {
    SpirvOperandLayout layout;
    if (!spirvOperandLayout(words[0] & 0xFFFFu, layout)) {
        return;
    }
    uint32_t word = layout.firstWord;
    for (uint32_t operand = 0; word < wordCount && (layout.count == SpirvNone || operand < layout.count); ++operand) {
        if (operand == layout.skippedLiteral) {
            if (layout.skippedIsString) {
                // A nul-terminated string padded to whole words.
                uint32_t length = 0;
                while (word + length < wordCount) {
                    const uint32_t w = words[word + length];
                    ++length;
                    if ((w & 0xFF000000u) == 0 || (w & 0xFF0000u) == 0 || (w & 0xFF00u) == 0 || (w & 0xFFu) == 0) {
                        break;
                    }
                }
                word += length;
            } else {
                word += 1;
            }
            continue;
        }
        visit(word);
        word += layout.stride;
    }
}

} // namespace Lumo
