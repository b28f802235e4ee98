#!/usr/bin/env python3
"""Tests of check_record_fields.py over small synthetic game trees."""

import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import check_record_fields as check  # noqa: E402

# One shared record of three fields (and its length, which is no field).
HEADER = """#pragma once
namespace quarniled {
struct Node {
    static constexpr std::uint32_t size = 0x10;
    static constexpr std::uint32_t first = 0x00, next = 0x04; // words
    static constexpr std::uint32_t level = 0x08;
};
} // namespace quarniled
"""
TABLE_HEAD = "| record | field | read by | left open by | why |\n|---|---|---|---|---|\n"


def run(code, table_rows="", tests_code=None, pending=()):
    """The problems and the report of the check over one game file holding `code`."""
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "include", "quarniled"))
        os.makedirs(os.path.join(root, "area", "tests"))
        with open(os.path.join(root, "include", "quarniled", "node.h"), "w") as f:
            f.write(HEADER)
        with open(os.path.join(root, "area", "code.cpp"), "w") as f:
            f.write("void f(std::uint8_t* rdram, std::uint32_t n, std::uint32_t v) {\n%s\n}\n" % code)
        if tests_code is not None:
            with open(os.path.join(root, "area", "tests", "code_test.cpp"), "w") as f:
                f.write("void t(std::uint8_t* rdram, std::uint32_t n) {\n%s\n}\n" % tests_code)
        table = os.path.join(root, "open.md")
        with open(table, "w") as f:
            f.write(TABLE_HEAD + table_rows)
        return check.findings(root, check.read_table(table), pending)


def open_fields(problems):
    return sorted(p.split(" ")[0] for p in problems if "written by no game code" in p)


class Records(unittest.TestCase):
    def test_fields_are_the_members_but_the_length(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "include", "quarniled"))
            with open(os.path.join(root, "include", "quarniled", "node.h"), "w") as f:
                f.write(HEADER + "struct Plain { int x; };\n")
            self.assertEqual(check.records(root),
                             {"Node": {"first": (0, "include/quarniled/node.h"), "next": (4, "include/quarniled/node.h"),
                                       "level": (8, "include/quarniled/node.h")}})


class Findings(unittest.TestCase):
    def test_uses_read_against_writes(self):
        cases = [
            ("read and written", "store_u32(rdram, n + Node::next, v);\nv = load_u32(rdram, n + Node::next);", []),
            ("read, never written", "v = quarn::load_u32(rdram, n + quarniled::Node::next);", ["Node::next"]),
            ("a read helper of an area", "v = u32(rdram, load_u32(rdram, n + Node::first) + Node::level);",
             ["Node::first", "Node::level"]),
            ("written by a put-style helper", "put(rdram, n + Node::level, v);\nv = f32(rdram, n + Node::level);", []),
            ("the address handed to a routine may be written",
             "call(rdram, ctx, func_80000010, n + Node::level);\nv = load_f32(rdram, n + Node::level);", []),
            ("a copy reads its source and writes its destination",
             "copy_bytes(rdram, v + Node::first, n + Node::next, 4);", ["Node::next"]),
            ("a display-list call reads the list", "again(g_dl, n + Node::level + 0x80000000u);", ["Node::level"]),
            ("a helper given the field's offset reads it", "v = checked_record(rdram, ctx, n, Node::next, 14);",
             ["Node::next"]),
            ("a read through a local", "const std::uint32_t p = n + Node::level + 4;\nv = load_f32(rdram, p);",
             ["Node::level"]),
            ("a read through a local of a loaded address",
             "const std::uint32_t p = load_u32(rdram, n + Node::first) + Node::level;\nv = load_f32(rdram, p);",
             ["Node::first", "Node::level"]),
            ("a write through a local",
             "const std::uint32_t p = n + Node::level;\nstore_f32(rdram, p, 1.0f);\nv = load_f32(rdram, p);", []),
            ("a comparison is no local", "if (v == n + Node::level) v = load_u32(rdram, n + Node::level);", []),
            ("an alias of the record", "using N = quarniled::Node;\nv = load_u32(rdram, n + N::first);", ["Node::first"]),
            ("a grouping bracket is looked through", "v = load_u32(rdram, (n + Node::next));", ["Node::next"]),
            ("the record's length is no field", "v = load_u32(rdram, n + Node::size);", []),
        ]
        for name, code, expected in cases:
            with self.subTest(name):
                problems, _ = run(code)
                self.assertEqual(open_fields(problems), expected)

    def test_writes_in_tests_do_not_count(self):
        problems, _ = run("v = load_u32(rdram, n + Node::next);", tests_code="store_u32(rdram, n + Node::next, 1);")
        self.assertEqual(open_fields(problems), ["Node::next"])


class Table(unittest.TestCase):
    READ = "v = load_u32(rdram, n + Node::next) + load_f32(rdram, n + Node::level);"

    def test_a_row_names_a_field_left_open(self):
        problems, report = run(self.READ, "| `Node` | `next` | here | the loader's description | filled whole |\n")
        self.assertEqual(open_fields(problems), ["Node::level"])
        self.assertEqual(sorted((line.split(" ")[0], n) for line, n in report), [("Node::level", None), ("Node::next", 3)])

    def test_one_row_names_several_fields(self):
        problems, _ = run(self.READ, "| `Node` | `next`, `level` | here | the loader's description | filled whole |\n")
        self.assertEqual(problems, [])

    def test_rows_that_name_nothing_fail(self):
        cases = [
            ("an unknown field", "| `Node` | `missing` | here | - | - |\n", "names Node::missing, which no shared record holds"),
            ("an unknown record", "| `Other` | `next` | here | - | - |\n", "names Other::next, which no shared record holds"),
            ("no field at all", "| `Node` | every | here | - | - |\n", "names no field of Node"),
            ("a field that is written", "| `Node` | `first` | here | - | - |\n", "names Node::first, which game code writes"),
        ]
        for name, row, message in cases:
            with self.subTest(name):
                problems, _ = run("store_u32(rdram, n + Node::first, 0);\nv = load_u32(rdram, n + Node::first);", row)
                self.assertEqual(len(problems), 1, problems)
                self.assertIn(message, problems[0])


class Pending(unittest.TestCase):
    def test_a_pending_record_reports_without_failing(self):
        problems, report = run("v = load_u32(rdram, n + Node::next);", pending=("Node",))
        self.assertEqual(problems, [])
        self.assertEqual([n for _, n in report], ["pending"])

    def test_a_pending_record_with_nothing_open_fails(self):
        problems, _ = run("store_u32(rdram, n + Node::next, v);\nv = load_u32(rdram, n + Node::next);", pending=("Node",))
        self.assertEqual(len(problems), 1)
        self.assertIn("drop it from --pending", problems[0])


if __name__ == "__main__":
    unittest.main()
