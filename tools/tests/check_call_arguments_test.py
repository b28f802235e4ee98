#!/usr/bin/env python3
"""Tests of check_call_arguments.py over small synthetic game areas."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import check_call_arguments as check  # noqa: E402

# Callees every case calls: B reads a0 and a1, C reads a0-a2, S reads a0 and the fifth argument,
# F reads f12, N reads nothing.
CALLEES = """
void func_800000B0_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, arg(ctx, 0) + arg(ctx, 1)); }
void func_800000C0_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, arg(ctx, 0) + arg(ctx, 1) + arg(ctx, 2)); }
void func_800000D0_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, arg(ctx, 0) + stack_arg(rdram, ctx, 4)); }
void func_800000E0_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, quarn::fpr_f32(ctx, 12) > 0); }
void func_800000F0_body(std::uint8_t* rdram, CpuContext*) {}
"""


def findings(caller):
    with tempfile.TemporaryDirectory() as root:
        with open(os.path.join(root, "area.cpp"), "w") as f:
            f.write(CALLEES + caller)
        return [(c, callee, regs, kind) for c, callee, regs, where, kind in check.scan(root) if c == "func_800000A0"]


def body(text):
    return "void func_800000A0_body(std::uint8_t* rdram, CpuContext* ctx) {\n%s\n}\n" % text


class Findings(unittest.TestCase):
    def test_faults_are_found(self):
        cases = [
            ("a1 not given after a call",
             "func_800000F0(rdram, ctx);\ncall_game(rdram, ctx, func_800000B0, 1);",
             [("func_800000A0", "func_800000B0", "a1", "missing")]),
            ("a float in f12 where a2 is read",
             "func_800000F0(rdram, ctx);\nquarn::set_fpr_f32(ctx, 12, 1.0f);\ncall_game(rdram, ctx, func_800000C0, 1, 2);",
             [("func_800000A0", "func_800000C0", "a2", "missing")]),
            ("graphics' call counts only the words given",
             "func_800000F0(rdram, ctx);\ncall(rdram, ctx, func_800000C0, 0, 1);",
             [("func_800000A0", "func_800000C0", "a2", "missing")]),
            ("an argument read after a call",
             "const std::uint32_t a = arg(ctx, 0);\nfunc_800000F0(rdram, ctx);\nstore(rdram, a, arg(ctx, 1));",
             [("func_800000A0", "-", "a1", "after")]),
            ("a stack argument the frame never set",
             "StackFrame frame(rdram, ctx, 0x20);\ncall_game(rdram, ctx, func_800000D0, 1);",
             [("func_800000A0", "func_800000D0", "sp+0x10", "missing")]),
            ("a register a helper leaves unset, its call named by the caller",
             "func_800000F0(rdram, ctx);\nhelper(rdram, ctx, func_800000B0, 1);",
             [("func_800000A0", "func_800000B0", "a1", "missing")]),
            ("a path past an early return still sees the calls before it",
             "func_800000F0(rdram, ctx);\nif (arg(ctx, 3)) return;\ncall_game(rdram, ctx, func_800000B0, 1);",
             [("func_800000A0", "-", "a3", "after"), ("func_800000A0", "func_800000B0", "a1", "missing")]),
        ]
        helper = "namespace {\nvoid helper(std::uint8_t* rdram, CpuContext* ctx, GameFunction f, std::uint32_t x, std::uint32_t y = 0) {\n" \
                 "    set_arg(ctx, 0, x);\n    set_arg(ctx, 1, y);\n    f(rdram, ctx);\n}\n}\n"
        for name, text, expected in cases:
            with self.subTest(name):
                self.assertEqual(sorted(findings(helper + body(text))), sorted(expected))

    def test_sound_forms_are_accepted(self):
        cases = [
            ("every word given", "func_800000F0(rdram, ctx);\ncall_game(rdram, ctx, func_800000C0, 1, 2, 3);"),
            ("set_arg, then the call",
             "func_800000F0(rdram, ctx);\nset_arg(ctx, 0, 1);\nquarn::set_gpr_u32(ctx, reg::a1, 2);\nfunc_800000B0(rdram, ctx);"),
            ("the first call hands the caller's own a1 on", "call_game(rdram, ctx, func_800000B0, 1);"),
            ("the stack argument set in the frame",
             "StackFrame frame(rdram, ctx, 0x20);\nframe.set_stack_arg(4, 9);\ncall_game(rdram, ctx, func_800000D0, 1);"),
            ("the float in f12", "func_800000F0(rdram, ctx);\nquarn::set_fpr_f32(ctx, 12, 1.0f);\nfunc_800000E0(rdram, ctx);"),
            ("arguments read before the first call", "const std::uint32_t a = arg(ctx, 0), b = arg(ctx, 1);\nfunc_800000F0(rdram, ctx);\nstore(rdram, a, b);"),
            ("a read on a path that left before the call", "if (arg(ctx, 0)) { func_800000F0(rdram, ctx); return; }\nstore(rdram, 0, arg(ctx, 1));"),
            ("an argument set again and read back", "func_800000F0(rdram, ctx);\nset_arg(ctx, 1, 5);\nstore(rdram, 0, arg(ctx, 1));"),
        ]
        for name, text in cases:
            with self.subTest(name):
                self.assertEqual(findings(body(text)), [])


class Allowlist(unittest.TestCase):
    def run_check(self, caller, rows):
        with tempfile.TemporaryDirectory() as root:
            with open(os.path.join(root, "area.cpp"), "w") as f:
                f.write(CALLEES + body(caller))
            allowed = os.path.join(root, "allowed.tsv")
            with open(allowed, "w") as f:
                f.write("# comment\n" + "".join("\t".join(r) + "\n" for r in rows))
            script = os.path.join(os.path.dirname(HERE), "check_call_arguments.py")
            return subprocess.run([sys.executable, script, "--allowed", allowed, root], capture_output=True, text=True)

    def test_rows(self):
        fault = "func_800000F0(rdram, ctx);\ncall_game(rdram, ctx, func_800000B0, 1);"
        row = ("func_800000A0", "func_800000B0", "a1", "a reason")
        cases = [
            ("a listed finding passes", fault, [row], 0, ""),
            ("a finding not listed fails", fault, [], 1, "not allowed: area.cpp:"),
            ("a row matching nothing fails", "", [row], 1, "allowed row matches nothing"),
            ("a row without a reason is refused", fault, [row[:3] + (" ",)], 1, "a reason on every row"),
        ]
        for name, caller, rows, code, text in cases:
            with self.subTest(name):
                result = self.run_check(caller, rows)
                self.assertEqual(result.returncode, code, result.stdout + result.stderr)
                self.assertIn(text, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
