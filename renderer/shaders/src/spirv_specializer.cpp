#include "lumo/spirv_specializer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace Lumo {

namespace {

constexpr uint32_t MagicNumber = 0x07230203u;
constexpr uint32_t MaxVersion = 0x10600u;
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

bool isTerminator(uint32_t opcode) { return opcode >= OpBranch && opcode <= OpUnreachable; }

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
        for (uint32_t i = 4; i < wordCount; i += 2) {
            at(i);
        }
        break;
    default: break;
    }
}

struct OpNameEntry {
    uint16_t opcode;
    const char* name;
};

constexpr OpNameEntry opNames[] = {
    {0, "OpNop"},
    {1, "OpUndef"},
    {2, "OpSourceContinued"},
    {3, "OpSource"},
    {4, "OpSourceExtension"},
    {5, "OpName"},
    {6, "OpMemberName"},
    {7, "OpString"},
    {8, "OpLine"},
    {10, "OpExtension"},
    {11, "OpExtInstImport"},
    {12, "OpExtInst"},
    {14, "OpMemoryModel"},
    {15, "OpEntryPoint"},
    {16, "OpExecutionMode"},
    {17, "OpCapability"},
    {19, "OpTypeVoid"},
    {20, "OpTypeBool"},
    {21, "OpTypeInt"},
    {22, "OpTypeFloat"},
    {23, "OpTypeVector"},
    {24, "OpTypeMatrix"},
    {25, "OpTypeImage"},
    {26, "OpTypeSampler"},
    {27, "OpTypeSampledImage"},
    {28, "OpTypeArray"},
    {29, "OpTypeRuntimeArray"},
    {30, "OpTypeStruct"},
    {31, "OpTypeOpaque"},
    {32, "OpTypePointer"},
    {33, "OpTypeFunction"},
    {34, "OpTypeEvent"},
    {35, "OpTypeDeviceEvent"},
    {36, "OpTypeReserveId"},
    {37, "OpTypeQueue"},
    {38, "OpTypePipe"},
    {39, "OpTypeForwardPointer"},
    {41, "OpConstantTrue"},
    {42, "OpConstantFalse"},
    {43, "OpConstant"},
    {44, "OpConstantComposite"},
    {45, "OpConstantSampler"},
    {46, "OpConstantNull"},
    {48, "OpSpecConstantTrue"},
    {49, "OpSpecConstantFalse"},
    {50, "OpSpecConstant"},
    {51, "OpSpecConstantComposite"},
    {52, "OpSpecConstantOp"},
    {54, "OpFunction"},
    {55, "OpFunctionParameter"},
    {56, "OpFunctionEnd"},
    {57, "OpFunctionCall"},
    {59, "OpVariable"},
    {60, "OpImageTexelPointer"},
    {61, "OpLoad"},
    {62, "OpStore"},
    {63, "OpCopyMemory"},
    {64, "OpCopyMemorySized"},
    {65, "OpAccessChain"},
    {66, "OpInBoundsAccessChain"},
    {67, "OpPtrAccessChain"},
    {68, "OpArrayLength"},
    {70, "OpInBoundsPtrAccessChain"},
    {71, "OpDecorate"},
    {72, "OpMemberDecorate"},
    {73, "OpDecorationGroup"},
    {74, "OpGroupDecorate"},
    {75, "OpGroupMemberDecorate"},
    {77, "OpVectorExtractDynamic"},
    {78, "OpVectorInsertDynamic"},
    {79, "OpVectorShuffle"},
    {80, "OpCompositeConstruct"},
    {81, "OpCompositeExtract"},
    {82, "OpCompositeInsert"},
    {83, "OpCopyObject"},
    {84, "OpTranspose"},
    {86, "OpSampledImage"},
    {87, "OpImageSampleImplicitLod"},
    {88, "OpImageSampleExplicitLod"},
    {89, "OpImageSampleDrefImplicitLod"},
    {90, "OpImageSampleDrefExplicitLod"},
    {91, "OpImageSampleProjImplicitLod"},
    {92, "OpImageSampleProjExplicitLod"},
    {93, "OpImageSampleProjDrefImplicitLod"},
    {94, "OpImageSampleProjDrefExplicitLod"},
    {95, "OpImageFetch"},
    {96, "OpImageGather"},
    {97, "OpImageDrefGather"},
    {98, "OpImageRead"},
    {99, "OpImageWrite"},
    {100, "OpImage"},
    {101, "OpImageQueryFormat"},
    {102, "OpImageQueryOrder"},
    {103, "OpImageQuerySizeLod"},
    {104, "OpImageQuerySize"},
    {105, "OpImageQueryLod"},
    {106, "OpImageQueryLevels"},
    {107, "OpImageQuerySamples"},
    {109, "OpConvertFToU"},
    {110, "OpConvertFToS"},
    {111, "OpConvertSToF"},
    {112, "OpConvertUToF"},
    {113, "OpUConvert"},
    {114, "OpSConvert"},
    {115, "OpFConvert"},
    {116, "OpQuantizeToF16"},
    {117, "OpConvertPtrToU"},
    {120, "OpConvertUToPtr"},
    {124, "OpBitcast"},
    {126, "OpSNegate"},
    {127, "OpFNegate"},
    {128, "OpIAdd"},
    {129, "OpFAdd"},
    {130, "OpISub"},
    {131, "OpFSub"},
    {132, "OpIMul"},
    {133, "OpFMul"},
    {134, "OpUDiv"},
    {135, "OpSDiv"},
    {136, "OpFDiv"},
    {137, "OpUMod"},
    {138, "OpSRem"},
    {139, "OpSMod"},
    {140, "OpFRem"},
    {141, "OpFMod"},
    {142, "OpVectorTimesScalar"},
    {143, "OpMatrixTimesScalar"},
    {144, "OpVectorTimesMatrix"},
    {145, "OpMatrixTimesVector"},
    {146, "OpMatrixTimesMatrix"},
    {147, "OpOuterProduct"},
    {148, "OpDot"},
    {149, "OpIAddCarry"},
    {150, "OpISubBorrow"},
    {151, "OpUMulExtended"},
    {152, "OpSMulExtended"},
    {154, "OpAny"},
    {155, "OpAll"},
    {156, "OpIsNan"},
    {157, "OpIsInf"},
    {158, "OpIsFinite"},
    {159, "OpIsNormal"},
    {160, "OpSignBitSet"},
    {164, "OpLogicalEqual"},
    {165, "OpLogicalNotEqual"},
    {166, "OpLogicalOr"},
    {167, "OpLogicalAnd"},
    {168, "OpLogicalNot"},
    {169, "OpSelect"},
    {170, "OpIEqual"},
    {171, "OpINotEqual"},
    {172, "OpUGreaterThan"},
    {173, "OpSGreaterThan"},
    {174, "OpUGreaterThanEqual"},
    {175, "OpSGreaterThanEqual"},
    {176, "OpULessThan"},
    {177, "OpSLessThan"},
    {178, "OpULessThanEqual"},
    {179, "OpSLessThanEqual"},
    {180, "OpFOrdEqual"},
    {181, "OpFUnordEqual"},
    {182, "OpFOrdNotEqual"},
    {183, "OpFUnordNotEqual"},
    {184, "OpFOrdLessThan"},
    {185, "OpFUnordLessThan"},
    {186, "OpFOrdGreaterThan"},
    {187, "OpFUnordGreaterThan"},
    {188, "OpFOrdLessThanEqual"},
    {189, "OpFUnordLessThanEqual"},
    {190, "OpFOrdGreaterThanEqual"},
    {191, "OpFUnordGreaterThanEqual"},
    {194, "OpShiftRightLogical"},
    {195, "OpShiftRightArithmetic"},
    {196, "OpShiftLeftLogical"},
    {197, "OpBitwiseOr"},
    {198, "OpBitwiseXor"},
    {199, "OpBitwiseAnd"},
    {200, "OpNot"},
    {201, "OpBitFieldInsert"},
    {202, "OpBitFieldSExtract"},
    {203, "OpBitFieldUExtract"},
    {204, "OpBitReverse"},
    {205, "OpBitCount"},
    {207, "OpDPdx"},
    {208, "OpDPdy"},
    {209, "OpFwidth"},
    {210, "OpDPdxFine"},
    {211, "OpDPdyFine"},
    {212, "OpFwidthFine"},
    {213, "OpDPdxCoarse"},
    {214, "OpDPdyCoarse"},
    {215, "OpFwidthCoarse"},
    {218, "OpEmitVertex"},
    {219, "OpEndPrimitive"},
    {224, "OpControlBarrier"},
    {225, "OpMemoryBarrier"},
    {227, "OpAtomicLoad"},
    {228, "OpAtomicStore"},
    {229, "OpAtomicExchange"},
    {234, "OpAtomicIAdd"},
    {245, "OpPhi"},
    {246, "OpLoopMerge"},
    {247, "OpSelectionMerge"},
    {248, "OpLabel"},
    {249, "OpBranch"},
    {250, "OpBranchConditional"},
    {251, "OpSwitch"},
    {252, "OpKill"},
    {253, "OpReturn"},
    {254, "OpReturnValue"},
    {255, "OpUnreachable"},
    {256, "OpLifetimeStart"},
    {257, "OpLifetimeStop"},
    {331, "OpNoLine"},
    {400, "OpCopyLogical"},
};

} // namespace

bool spirvOperandLayout(uint32_t op, SpirvOperandLayout& layout) {
    auto set = [&](uint32_t first, uint32_t count, uint32_t stride = 1, uint32_t skipped = SpirvNone,
                   bool isString = false) {
        layout = {first, count, stride, skipped, isString};
        return true;
    };
    constexpr uint32_t all = SpirvNone;
    auto in = [op](uint32_t first, uint32_t last) { return op >= first && op <= last; };
    switch (op) {
    case 12: return set(3, all, 1, 1);
    case 15: return set(2, all, 1, 1, true);
    case 16:
    case 71:
    case 72:
    case 250:
    case 251:
    case 254: return set(1, 1);
    case 23:
    case 25:
    case 27:
    case 29: return set(2, 1);
    case 28: return set(2, 2);
    case 30:
    case 33: return set(2, all);
    case 32:
    case 61:
    case 81:
    case 83:
    case 84:
    case 100:
    case 106:
    case 124:
    case 126:
    case 127:
    case 154:
    case 155:
    case 168:
    case 200:
    case 204:
    case 205:
    case 207:
    case 208:
    case 209:
    case 400: return set(3, 1);
    case 44:
    case 57:
    case 65:
    case 80: return set(3, all);
    case 54:
    case 59: return set(4, 1);
    case 62: return set(1, 2);
    case 87:
    case 88:
    case 91:
    case 92:
    case 95:
    case 98: return set(3, all, 1, 2);
    case 89:
    case 90:
    case 93:
    case 94:
    case 96:
    case 97: return set(3, all, 1, 3);
    case 99: return set(1, all, 1, 3);
    case 169:
    case 202:
    case 203: return set(3, 3);
    case 201: return set(3, 4);
    case 245: return set(3, all, 2);
    default: break;
    }
    if (in(109, 112)) {
        return set(3, 1);
    }
    if (op == 79 || op == 82 || op == 86 || op == 103 || in(128, 152) || in(164, 167) || in(170, 191) || in(194, 199)) {
        return set(3, 2);
    }
    return false;
}

void spirvHasResultAndType(uint32_t op, bool& hasResult, bool& hasResultType) {
    hasResult = false;
    hasResultType = false;
    if (op == 11 || (op >= 19 && op <= 39) || op == OpLabel) {
        hasResult = true;
        return;
    }
    const bool none = op == 0 || (op >= 2 && op <= 10) || (op >= 13 && op <= 18) || op == 56 || op == 62 || op == 63 ||
                      op == 64 || (op >= 71 && op <= 75) || op == 99 || op == 218 || op == 219 || op == 224 ||
                      op == 225 || op == 228 || (op >= 246 && op <= 257) || op == 331;
    if (none || op > 400 || op == 47 || op == 53 || op == 58 || op == 76 || op == 85 || op == 108 || op == 125 ||
        op == 153 || op == 192 || op == 193 || op == 206) {
        return;
    }
    hasResult = true;
    hasResultType = true;
}

const char* spirvOpName(uint32_t opcode) {
    for (const OpNameEntry& entry : opNames) {
        if (entry.opcode == opcode) {
            return entry.name;
        }
    }
    return "Unknown";
}

void SpirvModule::addEdge(uint32_t from, uint32_t to) {
    edges.push_back({to, instructions[from].edgeHead});
    instructions[from].edgeHead = static_cast<uint32_t>(edges.size() - 1);
}

bool SpirvModule::parse(const void* data, uint64_t byteSize) { return read(data, byteSize) && process() && sort(); }

bool SpirvModule::read(const void* data, uint64_t byteSize) {
    *this = SpirvModule();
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

bool SpirvModule::process() {
    const uint32_t bound = static_cast<uint32_t>(results.size());
    bool hasSwitch = false;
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
            if (opcode == OpConstant && switchConstant == SpirvNone &&
                (words[instructions[results[type]].wordIndex] & 0xFFFFu) == OpTypeInt) {
                switchConstant = w[2];
            }
        }
        bool ok = true;
        spirvForEachIdOperand(w, count, [&](uint32_t word) {
            if (ok && (ok = defined(w[word], "SPIR-V Parsing error. Invalid Operand ID: %u.\n"))) {
                addEdge(results[w[word]], i);
            }
        });
        if (!ok) {
            return false;
        }
        if (opcode == OpPhi) {
            for (uint32_t word = 4; word < count; word += 2) {
                if (!defined(w[word], "SPIR-V Parsing error. Invalid Parent ID: %u.\n")) {
                    return false;
                }
                addEdge(results[w[word]], i);
            }
        }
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
    if (provisional.size() < n) {
        std::fprintf(stderr, "Sorting shader failed, possibly due to a cyclic dependency in the instruction graph "
                             "(possibly from loop operations).\n");
        return false;
    }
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
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return level[a] != level[b] ? level[a] < level[b] : a < b; });
    return true;
}

bool SpirvSpecializer::isDeleted(uint32_t instruction) const {
    return words[module->instructions[instruction].wordIndex] == SpirvNone;
}

uint32_t SpirvSpecializer::wordCountOf(uint32_t instruction) const {
    return words[module->instructions[instruction].wordIndex] >> 16;
}

uint32_t SpirvSpecializer::opcodeOf(uint32_t instruction) const {
    return words[module->instructions[instruction].wordIndex] & 0xFFFFu;
}

void SpirvSpecializer::deleteInstruction(uint32_t instruction) {
    uint32_t* w = words + module->instructions[instruction].wordIndex;
    const uint32_t count = w[0] >> 16;
    std::fill(w, w + count, SpirvNone);
}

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
            spirvForEachIdOperand(w, w[0] >> 16, [&](uint32_t word) { worklist.push_back(w[word]); });
            deleteInstruction(instruction);
        }
    }
}

void SpirvSpecializer::removeEdgeToBlock(uint32_t label) {
    labelWorklist.clear();
    operandWorklist.clear();
    labelWorklist.push_back(label);
    const uint32_t n = static_cast<uint32_t>(module->instructions.size());
    while (!labelWorklist.empty()) {
        const uint32_t id = labelWorklist.back();
        labelWorklist.pop_back();
        const uint32_t start = module->results[id];
        if (inDegrees[start] == 0 || --inDegrees[start] != 0) {
            continue;
        }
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

bool SpirvSpecializer::repairPhi(uint32_t phi) {
    uint32_t labelInstruction = SpirvNone;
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

void SpirvSpecializer::evaluate(uint32_t instruction) {
    const uint32_t* w = words + module->instructions[instruction].wordIndex;
    const uint32_t opcode = w[0] & 0xFFFFu;
    const uint32_t result = w[2];
    const uint32_t count = w[0] >> 16;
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
    case OpShiftRightLogical: set(a >> (b & 31)); return;
    case OpShiftRightArithmetic: set(static_cast<uint32_t>(sa >> (b & 31))); return;
    case OpShiftLeftLogical: set(a << (b & 31)); return;
    case OpBitwiseOr: set(a | b); return;
    case OpBitwiseXor: set(a ^ b); return;
    case OpBitwiseAnd: set(a & b); return;
    case OpNot: set(~a); return;
    case OpPhi:
        if ((w[0] >> 16) == 5) {
            resolutions[result] = resolutions[w[3]];
            return;
        }
        break;
    default: break;
    }
    resolutions[result] = {Variable, 0};
}

void SpirvSpecializer::foldBranch(uint32_t instruction) {
    uint32_t* w = words + module->instructions[instruction].wordIndex;
    const uint32_t count = w[0] >> 16;
    const uint32_t condition = w[1];
    const bool taken = resolutions[condition].value != 0;
    const uint32_t target = taken ? w[2] : w[3];
    const uint32_t other = taken ? w[3] : w[2];
    uint32_t* start = w;
    const uint32_t wordIndex = module->instructions[instruction].wordIndex;
    if (instruction > 0 && wordIndex >= 3 && module->instructions[instruction - 1].wordIndex == wordIndex - 3 &&
        words[wordIndex - 3] == ((3u << 16) | OpSelectionMerge)) {
        start = w - 3;
    }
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

void SpirvSpecializer::foldSwitch(uint32_t instruction) {
    uint32_t* w = words + module->instructions[instruction].wordIndex;
    const uint32_t count = w[0] >> 16;
    const uint32_t selector = w[1];
    const uint32_t value = resolutions[selector].value;
    uint32_t target = SpirvNone;
    uint32_t targetWord = SpirvNone;
    for (uint32_t word = 3; word + 1 < count; word += 2) {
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
    ++outDegrees[constant];
    for (uint32_t label : keptPairs) {
        removeEdgeToBlock(label);
    }
    idList.clear();
    idList.push_back(selector);
    removeUnusedResults(idList);
}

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
        if (constant.values.size() != words_ - 3) {
            std::fprintf(stderr,
                         "Optimization error. Value count for specialization constant %u differs from the expected "
                         "size.\n",
                         constant.specId);
            return false;
        }
        w[0] = (words_ << 16) | OpConstant;
        std::copy(constant.values.begin(), constant.values.end(), w + 3);
        if (!isDeleted(entry.decorationInstruction)) {
            deleteInstruction(entry.decorationInstruction);
        }
    }

    if (optimize) {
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

    for (uint32_t phi : source.phis) {
        if (!isDeleted(phi) && !repairPhi(phi)) {
            return false;
        }
    }

    uint32_t written = HeaderWords;
    for (uint32_t i = 0; i < source.instructions.size(); ++i) {
        if (isDeleted(i)) {
            continue;
        }
        const uint32_t opcode = opcodeOf(i);
        if (optimize && (opcode == OpSource || opcode == OpName || opcode == OpMemberName)) {
            continue;
        }
        const uint32_t from = source.instructions[i].wordIndex;
        const uint32_t n = wordCountOf(i);
        std::memmove(words + written, words + from, n * 4);
        written += n;
    }
    out.resize(static_cast<size_t>(written) * 4);
    words = nullptr;
    return true;
}

} // namespace Lumo
