// SPIR-V assembly fixtures shared by the specialiser's tests and its benchmark.
#pragma once

#include <string>

namespace Lumo::fixtures {

// A compute module with two 32-bit specialisation constants (%sc0, %sc1: SpecId 0 and 1), an
// input-dependent value %x, a private %out to store into, and `body` inside its only function.
inline std::string computeModule(const std::string& body, const std::string& extraGlobals = "") {
    return R"(
               OpCapability Shader
               OpMemoryModel Logical GLSL450
               OpEntryPoint GLCompute %main "main" %gid
               OpExecutionMode %main LocalSize 1 1 1
               OpName %main "main"
               OpName %out "out"
               OpDecorate %gid BuiltIn GlobalInvocationId
               OpDecorate %sc0 SpecId 0
               OpDecorate %sc1 SpecId 1
       %void = OpTypeVoid
         %fn = OpTypeFunction %void
       %bool = OpTypeBool
       %uint = OpTypeInt 32 0
        %int = OpTypeInt 32 1
     %v3uint = OpTypeVector %uint 3
     %ptr_in = OpTypePointer Input %v3uint
   %ptr_priv = OpTypePointer Private %uint
        %gid = OpVariable %ptr_in Input
        %out = OpVariable %ptr_priv Private
        %sc0 = OpSpecConstant %uint 0
        %sc1 = OpSpecConstant %uint 0
     %uint_0 = OpConstant %uint 0
     %uint_1 = OpConstant %uint 1
    %uint_10 = OpConstant %uint 10
    %uint_20 = OpConstant %uint 20
    %uint_30 = OpConstant %uint 30
    %uint_40 = OpConstant %uint 40
)" + extraGlobals +
           R"(
       %main = OpFunction %void None %fn
      %entry = OpLabel
      %gidv = OpLoad %v3uint %gid
          %x = OpCompositeExtract %uint %gidv 0
)" + body + R"(
               OpReturn
               OpFunctionEnd
)";
}

// Divisions, shifts, a branch, a switch and two phis, all driven by the two constants.
inline std::string mixedModule() {
    const std::string extra = "    %int_min = OpConstant %int -2147483648\n";
    const std::string body = R"(
        %sc1i = OpBitcast %int %sc1
          %q = OpUDiv %uint %sc0 %sc1
          %s = OpSDiv %int %int_min %sc1i
         %su = OpBitcast %uint %s
         %sh = OpShiftLeftLogical %uint %sc0 %sc1
          %m = OpBitwiseAnd %uint %sh %uint_1
         %qs = OpBitwiseXor %uint %q %su
         %c1 = OpUGreaterThan %bool %qs %m
               OpSelectionMerge %merge1 None
               OpBranchConditional %c1 %then %merge1
       %then = OpLabel
               OpStore %out %uint_10
               OpBranch %merge1
     %merge1 = OpLabel
         %p1 = OpPhi %uint %uint_10 %then %m %entry
               OpSelectionMerge %merge2 None
               OpSwitch %m %default 0 %case0 1 %case1
      %case0 = OpLabel
               OpBranch %merge2
      %case1 = OpLabel
               OpBranch %merge2
    %default = OpLabel
               OpBranch %merge2
     %merge2 = OpLabel
         %p2 = OpPhi %uint %uint_20 %case0 %p1 %case1 %uint_40 %default
               OpStore %out %p2
)";
    return computeModule(body, extra);
}

} // namespace Lumo::fixtures
