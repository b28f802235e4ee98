// The opcode facts the module reader and tools use: where an instruction's ID operands are,
// whether it has a result and a result type, and its name.
#include "lumo/spirv_specializer.h"

namespace Lumo {

namespace {

// A label is the one non-type instruction besides OpExtInstImport that spirvHasResultAndType
// reports as having a result but no result type.
constexpr uint32_t OpLabel = 248;

struct OpNameEntry {
    uint16_t opcode;
    const char* name;
};

// Rows rise by opcode but have gaps (8 is followed by 10), so an opcode cannot serve as an index.
// A row does not imply support: OpString has one, yet the module reader turns it down and prints
// this name in the error.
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

// Fills `layout` and returns true, or returns false and leaves it untouched. Positions are word
// indices, with word 0 holding the word count and opcode; a typed result takes words 1 and 2, so
// its operands start at 3 or later. The result type, branch labels and phi parents are not
// reported here, because SpirvModule::process links those itself.
bool spirvOperandLayout(uint32_t op, SpirvOperandLayout& layout) {
    // `first` is the word of the first ID, `count` the number of IDs and `stride` the distance
    // between them. `skipped` is an offset from `first` to one literal that sits among the IDs;
    // `isString` says that literal is a string, which can span several words.
    auto set = [&](uint32_t first, uint32_t count, uint32_t stride = 1, uint32_t skipped = SpirvNone,
                   bool isString = false) {
        layout = {first, count, stride, skipped, isString};
        return true;
    };
    constexpr uint32_t all = SpirvNone;
    auto in = [op](uint32_t first, uint32_t last) { return op >= first && op <= last; };
    switch (op) {
    // OpExtInst: word 3 is the instruction set, word 4 (3 + 1) a literal instruction number, and
    // the arguments start at word 5.
    case 12: return set(3, all, 1, 1);
    // OpEntryPoint: word 2 is the function, the name starts at word 3, and the interface IDs begin
    // wherever the string ends.
    case 15: return set(2, all, 1, 1, true);
    case 16:
    case 71:
    case 72:
    case 250:
    case 251:
    // Labels after the condition of OpBranchConditional or the selector of OpSwitch are left out:
    // they are control-flow edges, which forEachNamedLabel walks.
    case 254: return set(1, 1);
    case 23:
    case 25:
    case 27:
    case 29: return set(2, 1);
    // The array length is the ID of a constant, not a literal, so both words count as uses.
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
    // OpTypePointer also has its ID at word 3, but for another reason: its result is word 1 and
    // its storage class word 2. Trailing literals, such as the indexes of OpCompositeExtract, stay
    // out.
    case 400: return set(3, 1);
    case 44:
    case 57:
    case 65:
    case 80: return set(3, all);
    case 54:
    // Word 3 is a literal in both. The initializer of OpVariable is optional, so word 4 can lie
    // past the end of the instruction and must be checked against the word count.
    case 59: return set(4, 1);
    case 62: return set(1, 2);
    case 87:
    case 88:
    case 91:
    case 92:
    case 95:
    // Image and coordinate are words 3 and 4, the image operands mask is word 5 (3 + 2), and the
    // IDs the mask calls for follow.
    case 98: return set(3, all, 1, 2);
    case 89:
    case 90:
    case 93:
    case 94:
    case 96:
    // A depth reference or gather component comes before the mask here, which moves the mask to
    // word 6 (3 + 3).
    case 97: return set(3, all, 1, 3);
    // With no result, OpImageWrite starts its IDs at word 1, so the mask is word 4 (1 + 3).
    case 99: return set(1, all, 1, 3);
    case 169:
    case 202:
    case 203: return set(3, 3);
    case 201: return set(3, 4);
    // OpPhi alternates value and parent label. The stride of 2 reports the values at words 3, 5, 7
    // and leaves the parents at 4, 6, 8 out.
    case 245: return set(3, all, 2);
    default: break;
    }
    if (in(109, 112)) {
        return set(3, 1);
    }
    // OpVectorShuffle and OpCompositeInsert carry literals after their two IDs; the count of 2
    // keeps those from being read as IDs.
    if (op == 79 || op == 82 || op == 86 || op == 103 || in(128, 152) || in(164, 167) || in(170, 191) || in(194, 199)) {
        return set(3, 2);
    }
    // OpName ends here although it has a target, so a debug name does not count as a use of that
    // target.
    return false;
}

// Decides where the result ID sits: word 2 when there is a type, word 1 when there is only a
// result. SpirvModule::read calls this before process() turns down unsupported opcodes, so it has
// to answer for unknown numbers too.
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
    // The single numbers are gaps in opNames. Whatever is not caught here counts as a typed
    // result, so an unlisted number such as 300 is read as having its result in word 2.
    if (none || op > 400 || op == 47 || op == 53 || op == 58 || op == 76 || op == 85 || op == 108 || op == 125 ||
        op == 153 || op == 192 || op == 193 || op == 206) {
        return;
    }
    hasResult = true;
    hasResultType = true;
}

// Does not return null: an opcode without a row gives "Unknown", so the result can go straight
// into a %s format.
const char* spirvOpName(uint32_t opcode) {
    for (const OpNameEntry& entry : opNames) {
        if (entry.opcode == opcode) {
            return entry.name;
        }
    }
    return "Unknown";
}

} // namespace Lumo
