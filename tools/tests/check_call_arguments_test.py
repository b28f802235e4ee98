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
            ("a1 given before a call, not again after it",
             "call_game(rdram, ctx, func_800000B0, 1, 2);\nfunc_800000F0(rdram, ctx);\ncall_game(rdram, ctx, func_800000B0, 1);",
             [("func_800000A0", "func_800000B0", "a1", "missing")]),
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
            ("the branch of a choice of callees that reads more",
             "const std::uint32_t x = arg(ctx, 0);\nfunc_800000F0(rdram, ctx);\ncall_game(rdram, ctx, x ? func_800000B0 : func_800000C0, 1, 2);",
             [("func_800000A0", "func_800000C0", "a2", "missing")]),
            ("a bracketed choice called with the context",
             "const std::uint32_t x = arg(ctx, 0);\nfunc_800000F0(rdram, ctx);\nset_arg(ctx, 0, 1);\n(x == 1 ? func_800000F0 : func_800000B0)(rdram, ctx);",
             [("func_800000A0", "func_800000B0", "a1", "missing")]),
            ("a bracketed choice a helper returns", "func_800000F0(rdram, ctx);\npick(rdram, ctx, 1);",
             [("func_800000A0", "func_800000B0", "a1", "missing")]),
            ("each branch of a nested choice held in a local",
             "const std::uint32_t x = arg(ctx, 0);\nconst GameFunction f = x == 0 ? func_800000B0 : x == 1 ? func_800000C0 : func_800000D0;\n"
             "func_800000F0(rdram, ctx);\nStackFrame frame(rdram, ctx, 0x20);\ncall_game(rdram, ctx, f, 1);",
             [("func_800000A0", "func_800000B0", "a1", "missing"), ("func_800000A0", "func_800000C0", "a1 a2", "missing"),
              ("func_800000A0", "func_800000D0", "sp+0x10", "missing")]),
            ("a local given a callee in each case of a switch",
             "GameFunction f = nullptr;\nswitch (arg(ctx, 0)) {\ncase 0: f = func_800000C0; break;\ncase 1: f = func_800000B0; break;\n"
             "default: return;\n}\nfunc_800000F0(rdram, ctx);\ncall_game(rdram, ctx, f, 1, 2);",
             [("func_800000A0", "func_800000C0", "a2", "missing")]),
            ("a choice handed to a helper", "func_800000F0(rdram, ctx);\nhelper(rdram, ctx, arg(ctx, 0) ? func_800000F0 : func_800000C0, 1, 2);",
             [("func_800000A0", "-", "a0", "after"), ("func_800000A0", "func_800000C0", "a2", "missing")]),
            ("a path past an early return still sees the calls before it",
             "func_800000F0(rdram, ctx);\nif (arg(ctx, 3)) return;\ncall_game(rdram, ctx, func_800000B0, 1);",
             [("func_800000A0", "-", "a3", "after"), ("func_800000A0", "func_800000B0", "a1", "missing")]),
        ]
        helper = "namespace {\nvoid helper(std::uint8_t* rdram, CpuContext* ctx, GameFunction f, std::uint32_t x, std::uint32_t y = 0) {\n" \
                 "    set_arg(ctx, 0, x);\n    set_arg(ctx, 1, y);\n    f(rdram, ctx);\n}\n" \
                 "void pick(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t x) {\n" \
                 "    set_arg(ctx, 0, x);\n    return (x ? func_800000B0 : func_800000F0)(rdram, ctx);\n}\n}\n"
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
            ("every word each branch of a choice reads",
             "const std::uint32_t x = arg(ctx, 0);\nfunc_800000F0(rdram, ctx);\ncall_game(rdram, ctx, (x ? func_800000B0 : func_800000C0), 1, 2, 3);"),
            ("a local given a choice, then a routine the check cannot name",
             "GameFunction f = arg(ctx, 0) ? func_800000C0 : func_800000B0;\nf = load_function(rdram);\nfunc_800000F0(rdram, ctx);\nf(rdram, ctx);"),
            ("a local given another callee after its first is that callee alone",
             "GameFunction f = func_800000C0;\nf = func_800000B0;\nfunc_800000F0(rdram, ctx);\ncall_game(rdram, ctx, f, 1, 2);"),
            ("an argument set again and read back", "func_800000F0(rdram, ctx);\nset_arg(ctx, 1, 5);\nstore(rdram, 0, arg(ctx, 1));"),
        ]
        for name, text in cases:
            with self.subTest(name):
                self.assertEqual(findings(body(text)), [])


# Callees of the frame-word cases (by the last digits of their address): 100 returns a byte of
# record a0 in v0 and reads nothing else, 110 stores that byte through a1, 120 hands a1 on to 110
# by name, 130 hands its registers on to 110 as it got them, 140 to a routine it finds at run time,
# 150 reads its stack arguments through its sp. The frame is the game code's own: making one calls
# nothing.
FRAME_CALLEES = """
void func_80000100_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, load_u8(rdram, arg(ctx, 0))); }
void func_80000110_body(std::uint8_t* rdram, CpuContext* ctx) { store_u32(rdram, arg(ctx, 1), load_u8(rdram, arg(ctx, 0))); }
void func_80000120_body(std::uint8_t* rdram, CpuContext* ctx) { call_game(rdram, ctx, func_80000110, arg(ctx, 0), arg(ctx, 1)); }
void func_80000130_body(std::uint8_t* rdram, CpuContext* ctx) { func_80000110(rdram, ctx); }
void func_80000140_body(std::uint8_t* rdram, CpuContext* ctx) { get_function(load_u32(rdram, 0x80001000))(rdram, ctx); }
void func_80000150_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t sp = quarn::gpr_u32(ctx, reg::sp);
    store_u32(rdram, load_u32(rdram, sp + 0x10), arg(ctx, 0));
}
class StackFrame {
public:
    StackFrame(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t size) : ctx_(ctx), caller_sp_(quarn::gpr_u32(ctx, reg::sp)) {
        quarn::set_gpr_u32(ctx, reg::sp, caller_sp_ - size);
    }
    std::uint32_t at(std::uint32_t offset) const { return quarn::gpr_u32(ctx_, reg::sp) + offset; }
private:
    CpuContext* ctx_;
    std::uint32_t caller_sp_;
};
namespace {
std::uint32_t word(const std::uint8_t* rdram, std::uint32_t address) { return quarn::load_u32(rdram, address); }
void fill(std::uint8_t* rdram, std::uint32_t address) { quarn::store_u32(rdram, address, 0); }
void pass(std::uint8_t* rdram, CpuContext* ctx, GameFunction f, std::uint32_t x, std::uint32_t out) {
    set_arg(ctx, 0, x);
    set_arg(ctx, 1, out);
    f(rdram, ctx);
}
}
"""


class FrameWords(unittest.TestCase):
    """A frame word handed to a callee that never reads it, then read back: nothing wrote it."""

    def frame_findings(self, text):
        caller = "StackFrame frame(rdram, ctx, 0x28);\nconst std::uint32_t out = frame.at(0x18);\n" + text
        return [f for f in findings(FRAME_CALLEES + body(caller)) if f[3] == "unread"]

    def test_unread_words_read_back_are_found(self):
        cases = [
            ("a local holding the word, in a1", "call_game(rdram, ctx, func_80000100, 1, out);\nstore_u32(rdram, 0, load_u32(rdram, out));", "a1"),
            ("the word named in the call and in the load",
             "call_game(rdram, ctx, func_80000100, 1, frame.at(0x20));\nstore_u32(rdram, 0, load_u8(rdram, frame.at(0x20)));", "a1"),
            ("a word derived from the local",
             "const std::uint32_t second = out + 4;\ncall_game(rdram, ctx, func_80000100, 1, second);\nstore_u32(rdram, 0, load_u32(rdram, frame.at(0x1C)));", "a1"),
            ("a stack word", "frame.set_stack_arg(4, out);\ncall_game(rdram, ctx, func_80000100, 1);\nstore_u32(rdram, 0, load_u32(rdram, out));", "sp+0x10"),
            ("set by set_arg", "set_arg(ctx, 0, 1);\nset_arg(ctx, 2, out);\nfunc_80000100(rdram, ctx);\nstore_u32(rdram, 0, load_u32(rdram, out));", "a2"),
            ("read back through a helper", "call_game(rdram, ctx, func_80000100, 1, out);\nstore_u32(rdram, 0, word(rdram, out));", "a1"),
            ("no branch of a choice reads it",
             "const GameFunction f = arg(ctx, 1) ? func_80000100 : func_800000F0;\ncall_game(rdram, ctx, f, 1, out);\nstore_u32(rdram, 0, load_u32(rdram, out));",
             "a1", ["func_800000F0", "func_80000100"]),
            ("handed by a helper that sets the registers", "pass(rdram, ctx, func_80000100, 1, out);\nstore_u32(rdram, 0, load_u32(rdram, out));", "a1"),
        ]
        for name, text, reg, *chosen in cases:
            with self.subTest(name):
                expected = [("func_800000A0", callee, reg, "unread") for callee in (chosen[0] if chosen else ["func_80000100"])]
                self.assertEqual(sorted(self.frame_findings(text)), expected)

    def test_words_something_may_fill_are_accepted(self):
        cases = [
            ("the callee stores through a1", "call_game(rdram, ctx, func_80000110, 1, out);\nstore_u32(rdram, 0, load_u32(rdram, out));"),
            ("the callee hands a1 on by name", "call_game(rdram, ctx, func_80000120, 1, out);\nstore_u32(rdram, 0, load_u32(rdram, out));"),
            ("the callee hands its registers on", "call_game(rdram, ctx, func_80000130, 1, out);\nstore_u32(rdram, 0, load_u32(rdram, out));"),
            ("the callee hands them to a routine found at run time",
             "call_game(rdram, ctx, func_80000140, 1, out);\nstore_u32(rdram, 0, load_u32(rdram, out));"),
            ("the callee reads its stack arguments through sp",
             "frame.set_stack_arg(4, out);\ncall_game(rdram, ctx, func_80000150, 1);\nstore_u32(rdram, 0, load_u32(rdram, out));"),
            ("the caller stores the word before reading it",
             "call_game(rdram, ctx, func_80000100, 1, out);\nstore_u32(rdram, out, 2);\nstore_u32(rdram, 0, load_u32(rdram, out));"),
            ("a helper fills the word", "call_game(rdram, ctx, func_80000100, 1, out);\nfill(rdram, out);\nstore_u32(rdram, 0, load_u32(rdram, out));"),
            ("a later call that writes it", "call_game(rdram, ctx, func_80000100, 1, out);\ncall_game(rdram, ctx, func_80000110, 1, out);\nstore_u32(rdram, 0, load_u32(rdram, out));"),
            ("a call the check cannot follow", "call_game(rdram, ctx, func_80000100, 1, out);\nunknown(rdram, ctx);\nstore_u32(rdram, 0, load_u32(rdram, out));"),
            ("v0 stored into the word the call was given",
             "store_u32(rdram, out, call_game(rdram, ctx, func_80000100, 1, out));\nstore_u32(rdram, 0, load_u32(rdram, out));"),
            ("one branch of a choice stores through a1",
             "call_game(rdram, ctx, arg(ctx, 1) ? func_80000100 : func_80000110, 1, out);\nstore_u32(rdram, 0, load_u32(rdram, out));"),
            ("a home slot the callee may write", "call_game(rdram, ctx, func_80000100, 1, frame.at(0x8));\nstore_u32(rdram, 0, load_u32(rdram, frame.at(0x8)));"),
            ("another word of the frame in a register it reads",
             "call_game(rdram, ctx, func_80000100, frame.at(0x10), out);\nstore_u32(rdram, 0, load_u32(rdram, out));"),
            ("a path that left before the load", "if (arg(ctx, 0)) {\n    call_game(rdram, ctx, func_80000100, 1, out);\n    return;\n}\nstore_u32(rdram, 0, load_u32(rdram, out));"),
            ("the load in another frame",
             "{\n    StackFrame inner(rdram, ctx, 0x20);\n    call_game(rdram, ctx, func_80000100, 1, inner.at(0x18));\n}\n"
             "StackFrame inner(rdram, ctx, 0x20);\nstore_u32(rdram, 0, load_u32(rdram, inner.at(0x18)));"),
        ]
        for name, text in cases:
            with self.subTest(name):
                self.assertEqual(self.frame_findings(text), [])


class Allowlist(unittest.TestCase):
    def run_check(self, caller, rows):
        """The check's run over one caller; rows None runs it without an allowlist."""
        with tempfile.TemporaryDirectory() as root:
            with open(os.path.join(root, "area.cpp"), "w") as f:
                f.write(CALLEES + FRAME_CALLEES + body(caller))
            allowed = os.path.join(root, "allowed.tsv")
            with open(allowed, "w") as f:
                f.write("# comment\n" + "".join("\t".join(r) + "\n" for r in rows or []))
            script = os.path.join(os.path.dirname(HERE), "check_call_arguments.py")
            listed = ["--allowed", allowed] if rows is not None else []
            return subprocess.run([sys.executable, script] + listed + [root], capture_output=True, text=True)

    def test_rows(self):
        fault = "func_800000F0(rdram, ctx);\ncall_game(rdram, ctx, func_800000B0, 1);"
        row = ("func_800000A0", "func_800000B0", "missing", "a1", "a reason")
        cases = [
            ("a listed finding passes", fault, [row], 0, ""),
            ("a finding not listed fails", fault, [], 1, "not allowed: area.cpp:"),
            ("a finding fails a run without the list", fault, None, 1, "not allowed: area.cpp:"),
            ("a clean run without the list passes", "", None, 0, ""),
            ("a row matching nothing fails", "", [row], 1, "allowed row matches nothing"),
            ("a row of another kind matches nothing", fault, [row[:2] + ("unread",) + row[3:]], 1, "allowed row matches nothing"),
            ("a row of an unknown kind is refused", fault, [row[:2] + ("missed",) + row[3:]], 1, "the kind is one of"),
            ("a row without a reason is refused", fault, [row[:4] + (" ",)], 1, "a reason on every row"),
            ("a frame word read back is told as such",
             "StackFrame frame(rdram, ctx, 0x20);\ncall_game(rdram, ctx, func_80000100, 1, frame.at(0x18));\nstore_u32(rdram, 0, load_u32(rdram, frame.at(0x18)));",
             [], 1, "func_800000A0 passes a frame word in a1 that func_80000100 never reads, then reads it"),
        ]
        for name, caller, rows, code, text in cases:
            with self.subTest(name):
                result = self.run_check(caller, rows)
                self.assertEqual(result.returncode, code, result.stdout + result.stderr)
                self.assertIn(text, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
