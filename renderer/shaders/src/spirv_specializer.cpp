/*
 * Fixes the specialization constants of a SPIR-V module to given values and, on request, folds the
 * branches and switches they decide and drops code left unreachable or unused. SpirvModule::parse
 * must succeed first: it indexes the words, links definitions to users and branches to labels,
 * counts those edges and derives an operands-first order. SpirvSpecializer::specialize then edits
 * a copy of the words in the caller's buffer, with its own copy of the counts, so the parsed
 * module stays unchanged. Deleted instructions are overwritten in place, which keeps word indices
 * valid until the final loop packs the survivors.
 */
#include "lumo/spirv_specializer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace Lumo {

namespace {

// Compared in host byte order, so a module stored in the opposite order is refused.
constexpr uint32_t MagicNumber = 0x07230203u;
// The version word keeps the major number in bits 16 to 23 and the minor in bits 8 to 15, so this
// is 1.6.
constexpr uint32_t MaxVersion = 0x10600u;
// Magic number, version, generator, ID bound and schema; instructions start right after them.
constexpr uint32_t HeaderWords = 5;

enum Op : uint32_t {
    OpSource = 3,
    OpName = 5,
    OpMemberName = 6,
    OpTypeInt = 21,
    OpConstantTrue = 41,
    OpConstantFalse = 42,
    OpConstant = 43,
    OpSpecConstant = 50,
    OpDecorate = 71,
    OpMemberDecorate = 72,
    OpBitcast = 124,
    OpIAdd = 128,
    OpISub = 130,
    OpIMul = 132,
    OpUDiv = 134,
    OpSDiv = 135,
    OpLogicalEqual = 164,
    OpLogicalNotEqual = 165,
    OpLogicalOr = 166,
    OpLogicalAnd = 167,
    OpLogicalNot = 168,
    OpSelect = 169,
    OpIEqual = 170,
    OpINotEqual = 171,
    OpUGreaterThan = 172,
    OpSGreaterThan = 173,
    OpUGreaterThanEqual = 174,
    OpSGreaterThanEqual = 175,
    OpULessThan = 176,
    OpSLessThan = 177,
    OpULessThanEqual = 178,
    OpSLessThanEqual = 179,
    OpShiftRightLogical = 194,
    OpShiftRightArithmetic = 195,
    OpShiftLeftLogical = 196,
    OpBitwiseOr = 197,
    OpBitwiseXor = 198,
    OpBitwiseAnd = 199,
    OpNot = 200,
    OpPhi = 245,
    OpLoopMerge = 246,
    OpSelectionMerge = 247,
    OpLabel = 248,
    OpBranch = 249,
    OpBranchConditional = 250,
    OpSwitch = 251,
    OpUnreachable = 255,
};

constexpr uint32_t DecorationSpecId = 1;

// Relies on the block-ending opcodes being contiguous, 249 to 255. The merge instructions, 246 and
// 247, stay outside because a terminator still follows them in the same block.
bool isTerminator(uint32_t opcode) { return opcode >= OpBranch && opcode <= OpUnreachable; }

// Opcodes that process() accepts. OpSpecConstantTrue, OpSpecConstantFalse, OpSpecConstantComposite
// and OpSpecConstantOp (48, 49, 51, 52) are left out, so OpSpecConstant is the only specialization
// form that gets through. An opcode added here that has ID operands needs an entry in
// spirvOperandLayout too, since operands without a layout get no edges.
bool isSupported(uint32_t op) {
    auto in = [op](uint32_t first, uint32_t last) { return op >= first && op <= last; };
    return op == 1 || op == 3 || op == 5 || op == 6 || in(10, 12) || in(14, 17) || in(19, 30) || op == 32 || op == 33 ||
           in(41, 44) || op == 46 || op == 50 || in(54, 57) || op == 59 || op == 61 || op == 62 || op == 65 ||
           op == 71 || op == 72 || in(79, 84) || in(86, 100) || op == 103 || op == 106 || in(109, 112) || op == 124 ||
           in(126, 152) || op == 154 || op == 155 || in(164, 191) || in(194, 205) || in(207, 209) || in(245, 255) ||
           op == 400;
}

// Calls `visit(labelId)` for every block label named by a control-flow instruction.
template <typename Visit>
void forEachNamedLabel(const uint32_t* w, uint32_t wordCount, Visit&& visit) {
    const uint32_t opcode = w[0] & 0xFFFFu;
    // Skips words beyond the instruction's end, so a truncated branch does not read into the next
    // one.
    auto at = [&](uint32_t i) {
        if (i < wordCount) {
            visit(w[i]);
        }
    };
    switch (opcode) {
    case OpLoopMerge:
        at(1);
        at(2);
        break;
    case OpSelectionMerge:
    case OpBranch: at(1); break;
    case OpBranchConditional:
        at(2);
        at(3);
        break;
    case OpSwitch:
        at(2);
        // Word 2 is the default label; after it come pairs of literal and label, so labels sit at
        // 4, 6, 8. This assumes one-word literals.
        for (uint32_t i = 4; i < wordCount; i += 2) {
            at(i);
        }
        break;
    default: break;
    }
}

} // namespace

// Pushes onto the front of a linked list kept inside the shared `edges` array: the new edge points
// to the old head and its own index becomes the head. Values run from definition to user, control
// flow from branch to label, so an edge means that `from` has to be handled first.
void SpirvModule::addEdge(uint32_t from, uint32_t to) {
    edges.push_back({to, instructions[from].edgeHead});
    instructions[from].edgeHead = static_cast<uint32_t>(edges.size() - 1);
}

// The order is fixed: process() needs every result ID that read() records, and sort() needs the
// edges that process() adds.
bool SpirvModule::parse(const void* data, uint64_t byteSize) { return read(data, byteSize) && process() && sort(); }

bool SpirvModule::read(const void* data, uint64_t byteSize) {
    *this = SpirvModule();
    // The module borrows these words rather than copying them. The caller's buffer has to stay
    // alive and unchanged for as long as the module is used, since specialize() copies from it
    // again.
    words = static_cast<const uint32_t*>(data);
    wordCount = byteSize / 4;
    if (byteSize < HeaderWords * 4) {
        std::fprintf(stderr, "Not enough words in SPIR-V.\n");
        return false;
    }
    if (words[0] != MagicNumber) {
        std::fprintf(stderr, "Invalid SPIR-V Magic Number on header.\n");
        return false;
    }
    if (words[1] > MaxVersion) {
        std::fprintf(stderr, "SPIR-V Version is too new for the library. Max version for the library is 0x%X.\n",
                     MaxVersion);
        return false;
    }
    // IDs must lie below this bound. `results` maps an ID to the index of its defining
    // instruction, with SpirvNone for an ID nothing defines.
    const uint32_t bound = words[3];
    results.assign(bound, SpirvNone);
    for (uint64_t w = HeaderWords; w < wordCount;) {
        const uint32_t count = words[w] >> 16;
        const uint32_t opcode = words[w] & 0xFFFFu;
        // The reader trusts nothing about the sizes: a zero count would never advance.
        if (count == 0 || w + count > wordCount) {
            std::fprintf(stderr, "SPIR-V Parsing error. Invalid word count %u for %s at word %llu.\n", count,
                         spirvOpName(opcode), static_cast<unsigned long long>(w));
            return false;
        }
        bool hasResult = false, hasType = false;
        spirvHasResultAndType(opcode, hasResult, hasType);
        const uint32_t index = static_cast<uint32_t>(instructions.size());
        if (hasResult) {
            const uint32_t resultWord = hasType ? 2 : 1;
            if (resultWord >= count) {
                std::fprintf(stderr, "SPIR-V Parsing error. Invalid word count %u for %s at word %llu.\n", count,
                             spirvOpName(opcode), static_cast<unsigned long long>(w));
                return false;
            }
            const uint32_t id = words[w + resultWord];
            if (id >= bound) {
                std::fprintf(stderr, "SPIR-V Parsing error. Invalid Result ID: %u.\n", id);
                return false;
            }
            results[id] = index;
        }
        if (opcode == OpDecorate || opcode == OpMemberDecorate) {
            decorations.push_back(index);
        } else if (opcode == OpPhi) {
            phis.push_back(index);
        }
        instructions.push_back({static_cast<uint32_t>(w), SpirvNone});
        w += count;
    }
    return true;
}

// A second pass is needed because an instruction may refer to an ID defined later, as decorations
// and forward branches do; only after read() is `results` complete.
bool SpirvModule::process() {
    const uint32_t bound = static_cast<uint32_t>(results.size());
    bool hasSwitch = false;
    // The message is used as a format string and must contain exactly one %u for the ID.
    auto defined = [&](uint32_t id, const char* invalidMessage) {
        if (id >= bound) {
            std::fprintf(stderr, invalidMessage, id);
            return false;
        }
        if (results[id] == SpirvNone) {
            std::fprintf(stderr, "SPIR-V Parsing error. Result %u is not valid.\n", id);
            return false;
        }
        return true;
    };
    for (uint32_t i = 0; i < instructions.size(); ++i) {
        const uint32_t* w = words + instructions[i].wordIndex;
        const uint32_t opcode = w[0] & 0xFFFFu;
        const uint32_t count = w[0] >> 16;
        if (!isSupported(opcode)) {
            std::fprintf(stderr, "%s is not supported yet.\n", spirvOpName(opcode));
            return false;
        }
        bool hasResult = false, hasType = false;
        spirvHasResultAndType(opcode, hasResult, hasType);
        if (hasType) {
            const uint32_t type = w[1];
            if (!defined(type, "SPIR-V Parsing error. Invalid Type ID: %u.\n")) {
                return false;
            }
            addEdge(results[type], i);
            // Remembers the first integer OpConstant. foldSwitch uses it as the selector of a
            // switch that has only a default left, where its value no longer matters.
            if (opcode == OpConstant && switchConstant == SpirvNone &&
                (words[instructions[results[type]].wordIndex] & 0xFFFFu) == OpTypeInt) {
                switchConstant = w[2];
            }
        }
        bool ok = true;
        spirvForEachIdOperand(w, count, [&](uint32_t word) {
            // The visitor cannot stop the walk, so `ok` latches the first failure and keeps later
            // operands from adding edges or printing again.
            if (ok && (ok = defined(w[word], "SPIR-V Parsing error. Invalid Operand ID: %u.\n"))) {
                addEdge(results[w[word]], i);
            }
        });
        if (!ok) {
            return false;
        }
        if (opcode == OpPhi) {
            // Parent labels get an edge to the phi as well, which places the phi after the
            // branches that lead to its parents. By then, folding may already have removed a
            // parent.
            for (uint32_t word = 4; word < count; word += 2) {
                if (!defined(w[word], "SPIR-V Parsing error. Invalid Parent ID: %u.\n")) {
                    return false;
                }
                addEdge(results[w[word]], i);
            }
        }
        // Merge instructions add edges too, so a label's in-degree counts every mention in a
        // branch, switch or merge. removeEdgeToBlock depends on taking off one per mention.
        forEachNamedLabel(w, count, [&](uint32_t label) {
            if (ok && (ok = defined(label, "SPIR-V Parsing error. Invalid Operand ID: %u.\n"))) {
                addEdge(i, results[label]);
            }
        });
        if (!ok) {
            return false;
        }
        hasSwitch = hasSwitch || opcode == OpSwitch;
        if (opcode == OpDecorate && count >= 4 && w[2] == DecorationSpecId) {
            if (!defined(w[1], "SPIR-V Parsing error. Invalid Operand ID: %u.\n")) {
                return false;
            }
            const uint32_t specId = w[3];
            // The table is indexed by spec ID and grows on demand; unused slots hold SpirvNone.
            // For spec IDs 0 and 3 it has four entries, with 1 and 2 empty. The cast keeps the + 1
            // from wrapping.
            if (specId >= specConstants.size()) {
                specConstants.resize(static_cast<size_t>(specId) + 1, {SpirvNone, SpirvNone});
            }
            specConstants[specId] = {results[w[1]], i};
        }
    }
    if (hasSwitch && switchConstant == SpirvNone) {
        std::fprintf(stderr, "Unable to find an OpConstantInt to use as replacement for switches. Adding this "
                             "instruction automatically is not supported yet.\n");
        return false;
    }
    return true;
}

// Counts the edges, then orders the instructions so that each comes after all those it depends on.
// The counts are kept because the specializer uses them as reference counts: in-degree for labels,
// out-degree for results.
bool SpirvModule::sort() {
    const uint32_t n = static_cast<uint32_t>(instructions.size());
    inDegrees.assign(n, 0);
    outDegrees.assign(n, 0);
    for (uint32_t a = 0; a < n; ++a) {
        for (uint32_t e = instructions[a].edgeHead; e != SpirvNone; e = edges[e].next) {
            ++inDegrees[edges[e].instruction];
            ++outDegrees[a];
        }
    }
    // The topological walk uses up its counts, so it works on a copy.
    std::vector<uint32_t> remaining = inDegrees;
    std::vector<uint32_t> stack;
    std::vector<uint32_t> provisional;
    provisional.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        if (remaining[i] == 0) {
            stack.push_back(i);
        }
    }
    while (!stack.empty()) {
        const uint32_t a = stack.back();
        stack.pop_back();
        provisional.push_back(a);
        for (uint32_t e = instructions[a].edgeHead; e != SpirvNone; e = edges[e].next) {
            if (--remaining[edges[e].instruction] == 0) {
                stack.push_back(edges[e].instruction);
            }
        }
    }
    // An instruction on a cycle does not reach zero. A loop counter does this: the phi takes the
    // incremented value, which is itself computed from the phi.
    if (provisional.size() < n) {
        std::fprintf(stderr, "Sorting shader failed, possibly due to a cyclic dependency in the instruction graph "
                             "(possibly from loop operations).\n");
        return false;
    }
    // A level is the longest path from an instruction without dependencies. An integer type has
    // level 0, its constants level 1, and a sum of two of them level 2. Walking in provisional
    // order means level[a] is final before it is passed on.
    std::vector<uint32_t> level(n, 0);
    for (uint32_t a : provisional) {
        for (uint32_t e = instructions[a].edgeHead; e != SpirvNone; e = edges[e].next) {
            uint32_t& target = level[edges[e].instruction];
            target = std::max(target, level[a] + 1);
        }
    }
    order.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        order[i] = i;
    }
    // A user has a higher level than its operands, so sorting by level keeps the dependency order.
    // The index breaks ties and makes the result independent of how the stack was popped.
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return level[a] != level[b] ? level[a] < level[b] : a < b; });
    return true;
}

// The first word of an instruction doubles as its deletion mark. wordCountOf and opcodeOf read
// that same word, so test for deletion before calling them.
bool SpirvSpecializer::isDeleted(uint32_t instruction) const {
    return words[module->instructions[instruction].wordIndex] == SpirvNone;
}

uint32_t SpirvSpecializer::wordCountOf(uint32_t instruction) const {
    return words[module->instructions[instruction].wordIndex] >> 16;
}

uint32_t SpirvSpecializer::opcodeOf(uint32_t instruction) const {
    return words[module->instructions[instruction].wordIndex] & 0xFFFFu;
}

// Must be called on a live instruction, because the length comes from the word about to be
// overwritten. It does not adjust any counts; a caller that wants operands released has to collect
// their IDs first.
void SpirvSpecializer::deleteInstruction(uint32_t instruction) {
    uint32_t* w = words + module->instructions[instruction].wordIndex;
    const uint32_t count = w[0] >> 16;
    std::fill(w, w + count, SpirvNone);
}

// Each entry in the worklist stands for one lost use, so an ID queued twice loses two. With 2 uses
// and one entry, a result drops to 1 and stays; at 0 it is deleted and its own operands are queued
// in turn. The list is empty on return.
void SpirvSpecializer::removeUnusedResults(std::vector<uint32_t>& worklist) {
    while (!worklist.empty()) {
        const uint32_t id = worklist.back();
        worklist.pop_back();
        const uint32_t instruction = id < module->results.size() ? module->results[id] : SpirvNone;
        if (instruction == SpirvNone || isDeleted(instruction)) {
            continue;
        }
        if (outDegrees[instruction] > 0 && --outDegrees[instruction] == 0) {
            const uint32_t* w = words + module->instructions[instruction].wordIndex;
            // The IDs have to be queued before the deletion overwrites them. The result type in
            // word 1 is not among them, so types do not lose uses here.
            spirvForEachIdOperand(w, w[0] >> 16, [&](uint32_t word) { worklist.push_back(w[word]); });
            deleteInstruction(instruction);
        }
    }
}

// Takes one incoming edge from a block and deletes the block when none is left, then does the same
// for the labels it named. Value operands are gathered along the way and released once all blocks
// are done.
void SpirvSpecializer::removeEdgeToBlock(uint32_t label) {
    labelWorklist.clear();
    operandWorklist.clear();
    labelWorklist.push_back(label);
    const uint32_t n = static_cast<uint32_t>(module->instructions.size());
    while (!labelWorklist.empty()) {
        const uint32_t id = labelWorklist.back();
        labelWorklist.pop_back();
        const uint32_t start = module->results[id];
        // The zero test keeps the unsigned count from wrapping when a label has no edge left to
        // lose.
        if (inDegrees[start] == 0 || --inDegrees[start] != 0) {
            continue;
        }
        // A block is the run of instructions from its label to its terminator, so the terminator
        // ends the deletion; going further would eat into the next block.
        for (uint32_t i = start; i < n; ++i) {
            if (isDeleted(i)) {
                continue;
            }
            const uint32_t* w = words + module->instructions[i].wordIndex;
            const uint32_t count = w[0] >> 16;
            const uint32_t opcode = w[0] & 0xFFFFu;
            forEachNamedLabel(w, count, [&](uint32_t named) { labelWorklist.push_back(named); });
            spirvForEachIdOperand(w, count, [&](uint32_t word) { operandWorklist.push_back(w[word]); });
            deleteInstruction(i);
            if (isTerminator(opcode)) {
                break;
            }
        }
    }
    removeUnusedResults(operandWorklist);
}

// Tells whether the block of `parentLabel` still jumps to `label`. It looks only at the first live
// terminator, so a label named merely by a merge instruction does not count. The parent must be
// live, otherwise the scan would run into a later block.
bool SpirvSpecializer::terminatorNames(uint32_t parentLabel, uint32_t label) const {
    const uint32_t n = static_cast<uint32_t>(module->instructions.size());
    for (uint32_t i = module->results[parentLabel]; i < n; ++i) {
        if (isDeleted(i)) {
            continue;
        }
        const uint32_t opcode = opcodeOf(i);
        if (!isTerminator(opcode)) {
            continue;
        }
        if (opcode != OpBranch && opcode != OpBranchConditional && opcode != OpSwitch) {
            return false;
        }
        bool named = false;
        const uint32_t* w = words + module->instructions[i].wordIndex;
        forEachNamedLabel(w, w[0] >> 16, [&](uint32_t target) { named = named || target == label; });
        return named;
    }
    return false;
}

// Drops the value and parent pairs whose parent was deleted or no longer branches to this block.
// Calling it again is harmless, since pairs already dropped are gone from the words and are not
// released twice.
bool SpirvSpecializer::repairPhi(uint32_t phi) {
    uint32_t labelInstruction = SpirvNone;
    // Walks back to the label of the block that holds the phi. Stopping at 1 keeps the unsigned
    // index from wrapping below zero.
    for (uint32_t i = phi; i >= 1; --i) {
        if (!isDeleted(i) && opcodeOf(i) == OpLabel) {
            labelInstruction = i;
            break;
        }
    }
    if (labelInstruction == SpirvNone) {
        std::fprintf(stderr, "Unable to find a label before OpPhi.\n");
        return false;
    }
    const uint32_t label = words[module->instructions[labelInstruction].wordIndex + 1];
    uint32_t* w = words + module->instructions[phi].wordIndex;
    const uint32_t count = w[0] >> 16;
    idList.clear();
    uint32_t kept = 0;
    for (uint32_t word = 3; word + 1 < count; word += 2) {
        const uint32_t value = w[word];
        const uint32_t parent = w[word + 1];
        const uint32_t parentInstruction = module->results[parent];
        if (!isDeleted(parentInstruction) && terminatorNames(parent, label)) {
            // Kept pairs slide down in place; `kept` cannot pass the pair being read, so no unread
            // pair is lost. With pairs (v1, A) and (v2, B) and A gone, words 3 and 4 become v2 and
            // B, and the count drops from 7 to 5.
            w[3 + 2 * kept] = value;
            w[4 + 2 * kept] = parent;
            ++kept;
        } else {
            idList.push_back(value);
        }
    }
    const uint32_t newCount = 3 + 2 * kept;
    std::fill(w + newCount, w + count, SpirvNone);
    w[0] = (newCount << 16) | OpPhi;
    removeUnusedResults(idList);
    return true;
}

// Works out a result whose operands are all constant and records it in `resolutions`; the
// instruction's words are not changed. Opcodes without a case become Variable, which includes
// float arithmetic, composites and an OpSpecConstant that was given no value.
void SpirvSpecializer::evaluate(uint32_t instruction) {
    const uint32_t* w = words + module->instructions[instruction].wordIndex;
    const uint32_t opcode = w[0] & 0xFFFFu;
    const uint32_t result = w[2];
    const uint32_t count = w[0] >> 16;
    // Words 3 and 4 are read for all opcodes before the switch, even where they hold literals or
    // do not exist. The bounds checks turn those into 0 or an unrelated value, which is fine
    // because only cases with IDs in those words use a or b.
    auto operand = [&](uint32_t word) {
        return word < count && w[word] < resolutions.size() ? resolutions[w[word]].value : 0u;
    };
    auto set = [&](uint32_t value) { resolutions[result] = {Constant, value}; };
    const uint32_t a = operand(3);
    const uint32_t b = operand(4);
    const int32_t sa = static_cast<int32_t>(a);
    const int32_t sb = static_cast<int32_t>(b);
    switch (opcode) {
    case OpConstantTrue: set(1); return;
    case OpConstantFalse: set(0); return;
    case OpConstant: {
        const uint32_t* type = words + module->instructions[module->results[w[1]]].wordIndex;
        // Only 32-bit integers with a single literal word are tracked. Wider, narrower and float
        // constants stay Variable, so anything computed from them is left for run time.
        if ((type[0] & 0xFFFFu) == OpTypeInt && (type[0] >> 16) >= 3 && type[2] == 32 && (w[0] >> 16) == 4) {
            set(w[3]);
            return;
        }
        break;
    }
    case OpBitcast: set(a); return;
    case OpIAdd: set(a + b); return;
    case OpISub: set(a - b); return;
    case OpIMul: set(a * b); return;
    case OpUDiv:
        // A divisor folded to zero stays a run-time value: folding it would trap here.
        if (b != 0) {
            set(a / b);
            return;
        }
        break;
    case OpSDiv:
        // The lowest int32 divided by -1 does not fit in an int32 and is undefined in C++, so it
        // stays a run-time value like a zero divisor.
        if (b != 0 && !(sa == std::numeric_limits<int32_t>::min() && sb == -1)) {
            set(static_cast<uint32_t>(sa / sb));
            return;
        }
        break;
    case OpLogicalEqual: set((a != 0) == (b != 0)); return;
    case OpLogicalNotEqual: set((a != 0) != (b != 0)); return;
    case OpLogicalOr: set(a != 0 || b != 0); return;
    case OpLogicalAnd: set(a != 0 && b != 0); return;
    case OpLogicalNot: set(a == 0); return;
    // Copies the whole resolution of the chosen operand: word 4 if the condition is nonzero, word
    // 5 otherwise.
    case OpSelect: resolutions[result] = resolutions[w[a != 0 ? 4 : 5]]; return;
    case OpIEqual: set(a == b); return;
    case OpINotEqual: set(a != b); return;
    case OpUGreaterThan: set(a > b); return;
    case OpSGreaterThan: set(sa > sb); return;
    case OpUGreaterThanEqual: set(a >= b); return;
    case OpSGreaterThanEqual: set(sa >= sb); return;
    case OpULessThan: set(a < b); return;
    case OpSLessThan: set(sa < sb); return;
    case OpULessThanEqual: set(a <= b); return;
    case OpSLessThanEqual: set(sa <= sb); return;
    // The mask keeps the shift below 32, as C++ requires; a shift by 33 is computed as a shift by
    // 1.
    case OpShiftRightLogical: set(a >> (b & 31)); return;
    case OpShiftRightArithmetic: set(static_cast<uint32_t>(sa >> (b & 31))); return;
    case OpShiftLeftLogical: set(a << (b & 31)); return;
    case OpBitwiseOr: set(a | b); return;
    case OpBitwiseXor: set(a ^ b); return;
    case OpBitwiseAnd: set(a & b); return;
    case OpNot: set(~a); return;
    case OpPhi:
        // Five words mean a single value and parent pair is left, so the phi equals that value.
        // With more pairs the result depends on the path taken.
        if ((w[0] >> 16) == 5) {
            resolutions[result] = resolutions[w[3]];
            return;
        }
        break;
    default: break;
    }
    resolutions[result] = {Variable, 0};
}

// Replaces a conditional branch on a known condition with an OpBranch to the side taken, then
// releases the other side, the merge label and the condition.
void SpirvSpecializer::foldBranch(uint32_t instruction) {
    uint32_t* w = words + module->instructions[instruction].wordIndex;
    const uint32_t count = w[0] >> 16;
    const uint32_t condition = w[1];
    const bool taken = resolutions[condition].value != 0;
    const uint32_t target = taken ? w[2] : w[3];
    const uint32_t other = taken ? w[3] : w[2];
    uint32_t* start = w;
    const uint32_t wordIndex = module->instructions[instruction].wordIndex;
    // An OpSelectionMerge is only valid before a conditional branch or switch, so one directly in
    // front goes too. The OpBranch then takes over its slot, and the instruction at this index
    // becomes the deleted one.
    if (instruction > 0 && wordIndex >= 3 && module->instructions[instruction - 1].wordIndex == wordIndex - 3 &&
        words[wordIndex - 3] == ((3u << 16) | OpSelectionMerge)) {
        start = w - 3;
    }
    // Read before the words are overwritten, since start[1] becomes the branch target. The merge
    // instruction held an edge of its own: if the merge label is also the side not taken, it loses
    // two.
    const uint32_t merge = start != w ? start[1] : SpirvNone;
    uint32_t* end = w + count;
    start[0] = (2u << 16) | OpBranch;
    start[1] = target;
    std::fill(start + 2, end, SpirvNone);
    removeEdgeToBlock(other);
    if (merge != SpirvNone) {
        removeEdgeToBlock(merge);
    }
    idList.clear();
    idList.push_back(condition);
    removeUnusedResults(idList);
}

// Reduces a switch on a known selector to one with only a default label. It remains an OpSwitch,
// so an OpSelectionMerge in front of it stays valid. For value 2 with cases 1: A and 2: B, the new
// default is B, while A and the old default lose an edge each.
void SpirvSpecializer::foldSwitch(uint32_t instruction) {
    uint32_t* w = words + module->instructions[instruction].wordIndex;
    const uint32_t count = w[0] >> 16;
    const uint32_t selector = w[1];
    const uint32_t value = resolutions[selector].value;
    uint32_t target = SpirvNone;
    uint32_t targetWord = SpirvNone;
    for (uint32_t word = 3; word + 1 < count; word += 2) {
        // The loop does not stop at a match, so if a literal occurs twice the last pair is used.
        if (w[word] == value) {
            targetWord = word + 1;
        }
    }
    // Collect the labels that lose their edge before the words are rewritten.
    keptPairs.clear();
    for (uint32_t word = 4; word < count; word += 2) {
        if (word != targetWord) {
            keptPairs.push_back(w[word]);
        }
    }
    if (targetWord != SpirvNone) {
        target = w[targetWord];
        keptPairs.push_back(w[2]);
    } else {
        target = w[2];
    }
    w[0] = (3u << 16) | OpSwitch;
    w[1] = module->switchConstant;
    w[2] = target;
    std::fill(w + 3, w + count, SpirvNone);
    // The replacement selector may have lost its last user earlier: bring it back unchanged.
    const uint32_t constant = module->results[module->switchConstant];
    if (isDeleted(constant)) {
        const uint32_t from = module->instructions[constant].wordIndex;
        std::copy(module->words + from, module->words + from + (module->words[from] >> 16), words + from);
        outDegrees[constant] = 0;
    }
    // The new use is counted before anything is released. If the old selector is this same
    // constant, releasing first could delete it while the switch still names it.
    ++outDegrees[constant];
    for (uint32_t label : keptPairs) {
        removeEdgeToBlock(label);
    }
    idList.clear();
    idList.push_back(selector);
    removeUnusedResults(idList);
}

// Writes the specialized module to `out`, whose content is only meaningful when this returns true.
// Spec IDs the module does not have are skipped. Passing the same spec ID twice fails, because
// after the first patch the instruction is an OpConstant.
bool SpirvSpecializer::specialize(const SpirvModule& source, const SpecConstant* constants, uint32_t count,
                                  std::vector<uint8_t>& out, bool optimize) {
    module = &source;
    if (source.empty() || source.wordCount < HeaderWords) {
        std::fprintf(stderr, "Optimization error. The module was not parsed.\n");
        return false;
    }
    inDegrees = source.inDegrees;
    outDegrees = source.outDegrees;
    resolutions.assign(source.results.size(), {Unresolved, 0});
    out.resize(source.wordCount * 4);
    std::memcpy(out.data(), source.words, out.size());
    // Points into the storage of `out`, so `out` must not be resized until the packing at the end
    // is done.
    words = reinterpret_cast<uint32_t*>(out.data());

    for (uint32_t c = 0; c < count; ++c) {
        const SpecConstant& constant = constants[c];
        if (constant.specId >= source.specConstants.size() ||
            source.specConstants[constant.specId].constantInstruction == SpirvNone) {
            continue;
        }
        const SpirvModule::SpecConstant& entry = source.specConstants[constant.specId];
        uint32_t* w = words + source.instructions[entry.constantInstruction].wordIndex;
        const uint32_t opcode = w[0] & 0xFFFFu;
        const uint32_t words_ = w[0] >> 16;
        if (opcode != OpSpecConstant) {
            std::fprintf(stderr, "Optimization error. Can't patch opCode %u.\n", opcode);
            return false;
        }
        if (words_ < 4) {
            std::fprintf(stderr, "Optimization error. Specialization constant has less words than expected.\n");
            return false;
        }
        // The values must fill the literal words exactly: one word for a 32-bit constant, two for
        // a 64-bit one.
        if (constant.values.size() != words_ - 3) {
            std::fprintf(stderr,
                         "Optimization error. Value count for specialization constant %u differs from the expected "
                         "size.\n",
                         constant.specId);
            return false;
        }
        // Both opcodes share the same word layout, so changing the opcode is enough. The SpecId
        // decoration goes as well, since it may only be applied to a specialization constant.
        w[0] = (words_ << 16) | OpConstant;
        std::copy(constant.values.begin(), constant.values.end(), w + 3);
        if (!isDeleted(entry.decorationInstruction)) {
            deleteInstruction(entry.decorationInstruction);
        }
    }

    if (optimize) {
        // Operands come before their users in this order, so states are known when needed.
        // Instructions deleted by an earlier fold are skipped and their results stay Unresolved.
        for (uint32_t instruction : source.order) {
            if (isDeleted(instruction)) {
                continue;
            }
            const uint32_t* w = words + source.instructions[instruction].wordIndex;
            const uint32_t opcode = w[0] & 0xFFFFu;
            bool hasResult = false, hasType = false;
            spirvHasResultAndType(opcode, hasResult, hasType);
            if (hasResult) {
                const uint32_t result = w[hasType ? 2 : 1];
                // The repair has to come before the operand check: a value from a removed block is
                // Unresolved, and would be reported as an error if its pair were still there.
                if (opcode == OpPhi && !repairPhi(instruction)) {
                    return false;
                }
                bool variable = false;
                bool unresolved = false;
                uint32_t unresolvedId = 0;
                spirvForEachIdOperand(w, w[0] >> 16, [&](uint32_t word) {
                    const uint32_t state = resolutions[w[word]].state;
                    if (state == Unresolved && !unresolved) {
                        unresolved = true;
                        unresolvedId = w[word];
                    }
                    variable = variable || state == Variable;
                });
                if (unresolved) {
                    std::fprintf(stderr, "Error in resolution of the operations. Operand %u was not solved.\n",
                                 unresolvedId);
                    return false;
                }
                // One run-time operand makes the result a run-time value. Types and labels, which
                // have no result type, are marked Variable so that instructions using them do not
                // fail the Unresolved check.
                if (variable || !hasType) {
                    resolutions[result] = {Variable, 0};
                } else {
                    evaluate(instruction);
                }
            } else if (opcode == OpBranchConditional && resolutions[w[1]].state == Constant) {
                foldBranch(instruction);
            } else if (opcode == OpSwitch && resolutions[w[1]].state == Constant) {
                foldSwitch(instruction);
            }
        }
        // A decoration counts as a use of its target, so a decorated result is not dropped for
        // lack of users, but removing its block still takes it along. Its decorations would then
        // name an undefined ID.
        for (uint32_t decoration : source.decorations) {
            if (isDeleted(decoration)) {
                continue;
            }
            const uint32_t target = words[source.instructions[decoration].wordIndex + 1];
            if (isDeleted(source.results[target])) {
                deleteInstruction(decoration);
            }
        }
    }

    // Needed even after the loop above: a phi has no edge from the terminators of its parent
    // blocks, so one of those may have been folded after the phi was visited.
    for (uint32_t phi : source.phis) {
        if (!isDeleted(phi) && !repairPhi(phi)) {
            return false;
        }
    }

    // The header is kept as copied. Its ID bound still holds, because no new IDs are introduced.
    uint32_t written = HeaderWords;
    for (uint32_t i = 0; i < source.instructions.size(); ++i) {
        if (isDeleted(i)) {
            continue;
        }
        const uint32_t opcode = opcodeOf(i);
        // Names are not counted as uses, so their target may have been deleted; leaving them out
        // avoids references to missing IDs.
        if (optimize && (opcode == OpSource || opcode == OpName || opcode == OpMemberName)) {
            continue;
        }
        const uint32_t from = source.instructions[i].wordIndex;
        const uint32_t n = wordCountOf(i);
        // Instructions only move towards the front, so those still to be visited are intact.
        // Source and destination can overlap, which rules out memcpy. Each read starts from the
        // stored word index, so the tail words cleared from a shortened instruction are passed
        // over.
        std::memmove(words + written, words + from, n * 4);
        written += n;
    }
    out.resize(static_cast<size_t>(written) * 4);
    words = nullptr;
    return true;
}

} // namespace Lumo
