#!/usr/bin/env python3
"""Tests of check_record_fields.py over small synthetic game trees, and over the real one."""

import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import check_record_fields as check  # noqa: E402

GAME = os.path.join(os.path.dirname(os.path.dirname(HERE)), "QuarniledFuncs")

# One shared record of three fields (and its length, which is no field), and a table of two
# planes, each a flag and two fields.
HEADER = """#pragma once
namespace quarniled {
struct Node {
    static constexpr std::uint32_t size = 0x30;
    static constexpr std::uint32_t first = 0x00, next = 0x04; // words
    static constexpr std::uint32_t level = 0x08;
    static constexpr std::uint32_t a_normal = 0x10, a_distance = 0x1C;
    static constexpr std::uint32_t b_normal = 0x20, b_distance = 0x2C;
    struct Plane {
        std::uint32_t flag, normal, distance;
    };
    static constexpr Plane planes[2] = {{0x01, a_normal, a_distance}, {0x02, b_normal, b_distance}};
    static constexpr std::uint32_t normals[2] = {a_normal, b_normal};
};
} // namespace quarniled
"""
# The area's helpers, as the game areas define them: a call into a game routine, readers and
# writers of their own, a copy and a display-list command.
HELPERS = """#pragma once
#include "quarniled/node.h"
namespace quarniled {
template <typename... Words>
std::uint32_t call_game(std::uint8_t* rdram, CpuContext* ctx, GameFunction function, Words... words) {
    int n = 4;
    ((quarn::set_gpr_u32(ctx, n++, static_cast<std::uint32_t>(words))), ...);
    function(rdram, ctx);
    return quarn::gpr_u32(ctx, 2);
}
template <typename F, typename... Words>
inline std::uint32_t call(std::uint8_t* rdram, CpuContext* ctx, F function, Words... words) {
    return call_game(rdram, ctx, function, words...);
}
inline std::uint32_t u32(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_u32(rdram, a); }
inline float f32(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_f32(rdram, a); }
inline void put(std::uint8_t* rdram, std::uint32_t a, std::uint32_t v) { quarn::store_u32(rdram, a, v); }
inline void copy_bytes(std::uint8_t* rdram, std::uint32_t dest, std::uint32_t src, std::uint32_t size) {
    for (std::uint32_t i = 0; i < size; i += 4) quarn::store_u32(rdram, dest + i, quarn::load_u32(rdram, src + i));
}
inline std::uint32_t checked_record(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t actor, std::uint32_t offset,
                                    std::uint32_t code) {
    if (actor == 0) call_game(rdram, ctx, func_80000020, code);
    return quarn::load_u32(rdram, actor + offset);
}
inline void append_command(std::uint8_t* rdram, std::uint32_t pointer, std::uint32_t w0, std::uint32_t w1) {
    const std::uint32_t at = quarn::load_u32(rdram, pointer);
    quarn::store_u32(rdram, at, w0);
    quarn::store_u32(rdram, at + 4, w1);
    quarn::store_u32(rdram, pointer, at + 8);
}
} // namespace quarniled
"""
TABLE_HEAD = "| record | field | read by | left open by | why |\n|---|---|---|---|---|\n"


def run(code, table_rows="", tests_code=None, pending=(), files=None):
    """The problems, the report and the unclassified uses of the check over one game file holding
    `code` in a function (and `files`, {path: text}, besides)."""
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "include", "quarniled"))
        os.makedirs(os.path.join(root, "area", "tests"))
        with open(os.path.join(root, "include", "quarniled", "node.h"), "w") as f:
            f.write(HEADER)
        with open(os.path.join(root, "area", "helpers.h"), "w") as f:
            f.write(HELPERS)
        with open(os.path.join(root, "area", "code.cpp"), "w") as f:
            f.write('#include "helpers.h"\nusing namespace quarniled;\n'
                    "void f(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t n, std::uint32_t v) {\n%s\n}\n" % code)
        for path, text in (files or {}).items():
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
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
            at = "include/quarniled/node.h"
            self.assertEqual(check.records(root),
                             {"Node": {"first": (0, at), "next": (4, at), "level": (8, at), "a_normal": (0x10, at),
                                       "a_distance": (0x1C, at), "b_normal": (0x20, at), "b_distance": (0x2C, at)}})

    def test_a_table_of_the_record_names_its_fields_by_member(self):
        _, tables = check.read_headers_of_text(HEADER)
        self.assertEqual(tables[("Node", "planes")],
                         (["flag", "normal", "distance"], [[None, "a_normal", "a_distance"], [None, "b_normal", "b_distance"]]))
        self.assertEqual(tables[("Node", "normals")], (None, [["a_normal"], ["b_normal"]]))


class Findings(unittest.TestCase):
    def test_uses_read_against_writes(self):
        cases = [
            ("read and written", "quarn::store_u32(rdram, n + Node::next, v);\nv = quarn::load_u32(rdram, n + Node::next);",
             []),
            ("read, never written", "v = quarn::load_u32(rdram, n + quarniled::Node::next);", ["Node::next"]),
            ("a read helper of an area", "v = u32(rdram, u32(rdram, n + Node::first) + Node::level);",
             ["Node::first", "Node::level"]),
            ("written by a put-style helper", "put(rdram, n + Node::level, v);\nv = f32(rdram, n + Node::level);", []),
            ("the address handed to a routine may be written",
             "call(rdram, ctx, func_80000010, n + Node::level);\nv = quarn::load_f32(rdram, n + Node::level);", []),
            ("a copy reads its source and writes its destination",
             "copy_bytes(rdram, v + Node::first, n + Node::next, 4);", ["Node::next"]),
            ("a display-list command reads what it names",
             "append_command(rdram, 0x80001000u, 0xDE000000u, n + Node::level + 0x80000000u);", ["Node::level"]),
            ("a helper given the field's offset reads it", "v = checked_record(rdram, ctx, n, Node::next, 14);",
             ["Node::next"]),
            ("a read through a local", "const std::uint32_t p = n + Node::level + 4;\nv = quarn::load_f32(rdram, p);",
             ["Node::level"]),
            ("a read through a local of a loaded address",
             "const std::uint32_t p = u32(rdram, n + Node::first) + Node::level;\nv = quarn::load_f32(rdram, p);",
             ["Node::first", "Node::level"]),
            ("a write through a local",
             "const std::uint32_t p = n + Node::level;\nquarn::store_f32(rdram, p, 1.0f);\nv = quarn::load_f32(rdram, p);",
             []),
            ("an alias of the record", "using N = quarniled::Node;\nv = quarn::load_u32(rdram, n + N::first);",
             ["Node::first"]),
            ("a grouping bracket is looked through", "v = quarn::load_u32(rdram, (n + Node::next));", ["Node::next"]),
            ("the record's length is no field", "v = quarn::load_u32(rdram, n + Node::size);", []),
            ("a loop over a braced list of fields writes each",
             "for (std::uint32_t w : {Node::first, Node::next}) put(rdram, n + w, 0);\n"
             "v = u32(rdram, n + Node::first) + u32(rdram, n + Node::next);", []),
            ("the address kept as a value may be written",
             "quarn::store_u32(rdram, 0x80002000u, n + Node::level);\nv = u32(rdram, n + Node::level);", []),
        ]
        for name, code, expected in cases:
            with self.subTest(name):
                problems, _, _ = run(code)
                self.assertEqual(open_fields(problems), expected)

    def test_writes_in_tests_do_not_count(self):
        problems, _, _ = run("v = quarn::load_u32(rdram, n + Node::next);",
                             tests_code="quarn::store_u32(rdram, n + Node::next, 1);")
        self.assertEqual(open_fields(problems), ["Node::next"])


class AliasNamespaces(unittest.TestCase):
    """Constants bound to a field in a namespace of their own, named through it or bare."""

    CAM = ("namespace {\nnamespace cam {\nusing C = quarniled::Node;\n"
           "constexpr std::uint32_t size = C::size, level = C::level, next = C::next;\n}\n}\n")

    def code(self, write):
        return {"area/camera.cpp": '#include "helpers.h"\n' + self.CAM +
                "void make(std::uint8_t* rdram, std::uint32_t c, std::uint32_t level) {\n"
                + ("    quarn::store_u32(rdram, c + cam::level, level);\n" if write else "")
                + "    quarn::store_u32(rdram, c + cam::next, 0);\n}\n"
                "std::uint32_t use(std::uint8_t* rdram, std::uint32_t c) {\n"
                "    const std::uint32_t level = quarn::load_u32(rdram, c + quarniled::Node::level);\n"
                "    return level + quarn::load_u32(rdram, c + quarniled::Node::next);\n}\n"}

    def test_a_write_through_the_namespace_counts_and_its_loss_is_found(self):
        # The local `level` of use() is another name: its load is the read, not a use of cam::level.
        self.assertEqual(open_fields(run("", files=self.code(True))[0]), [])
        self.assertEqual(open_fields(run("", files=self.code(False))[0]), ["Node::level"])

    def test_constants_of_a_header_are_followed_into_the_files_that_open_its_namespace(self):
        header = ('#pragma once\n#include "quarniled/node.h"\nnamespace quarniled::nodes {\n'
                  "inline constexpr std::uint32_t level_field = Node::level, next_field = Node::next;\n}\n")
        user = ('#include "nodes.h"\nusing namespace quarniled::nodes;\n'
                "void g(std::uint8_t* rdram, std::uint32_t n) { quarn::store_u32(rdram, n + level_field, 1); }\n"
                "void h(std::uint8_t* rdram, std::uint32_t n) { quarn::store_u32(rdram, n + nodes::next_field, 1); }\n")
        stranger = ('#include "nodes.h"\n'  # does not open the namespace: its own `level_field`
                    "constexpr std::uint32_t level_field = 0x40;\n"
                    "void k(std::uint8_t* rdram, std::uint32_t n) { quarn::store_u32(rdram, n + level_field, 1); }\n")
        read = "v = quarn::load_u32(rdram, n + Node::level) + quarn::load_u32(rdram, n + Node::next);"
        both = {"area/nodes.h": header, "area/user.cpp": user}
        self.assertEqual(open_fields(run(read, files=both)[0]), [])
        self.assertEqual(open_fields(run(read, files={"area/nodes.h": header, "area/stranger.cpp": stranger})[0]),
                         ["Node::level", "Node::next"])

    def test_a_constant_of_an_anonymous_namespace_is_followed_past_its_close(self):
        # k's local of the same name is another value: keeping it is no write of the field.
        code = ('#include "helpers.h"\nnamespace {\nconstexpr std::uint32_t level_here = quarniled::Node::level;\n}\n'
                "void g(std::uint8_t* rdram, std::uint32_t n) { quarn::store_f32(rdram, n + level_here, 1.0f); }\n"
                "void k(std::uint8_t* rdram, std::uint32_t n) {\n    const std::uint32_t level_here = 0x40;\n"
                "    quarn::store_u32(rdram, 0x80003000u, n + level_here);\n}\n")
        read = "v = quarn::load_u32(rdram, n + Node::level);"
        self.assertEqual(open_fields(run(read, files={"area/other.cpp": code})[0]), [])
        self.assertEqual(open_fields(run(read, files={"area/other.cpp": code.replace("rdram, n + level_here, 1.0f", "rdram, n, 1.0f")})[0]),
                         ["Node::level"])


class HelpersByDefinition(unittest.TestCase):
    """A helper is read from its definition, not from its name or a fixed argument position."""

    def test_a_helper_named_like_a_writer_that_reads(self):
        helper = ('#include "helpers.h"\nnamespace {\n'
                  "std::uint32_t set(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_u32(rdram, a); }\n"
                  "}\nstd::uint32_t g(const std::uint8_t* rdram, std::uint32_t n) { return set(rdram, n + quarniled::Node::next); }\n")
        self.assertEqual(open_fields(run("", files={"area/other.cpp": helper})[0]), ["Node::next"])

    def test_the_argument_that_is_the_address_comes_from_the_parameters(self):
        # A copy of another area that hands its words to a routine: the destination is the third
        # argument here, and the second is the context.
        helper = ('#include "helpers.h"\nnamespace other {\n'
                  "inline void copy_bytes(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t dest, std::uint32_t source,\n"
                  "                       std::uint32_t count) { call_game(rdram, ctx, func_8000C08C, dest, source, count); }\n"
                  "}\nvoid g(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t n, std::uint32_t s) {\n"
                  "    other::copy_bytes(rdram, ctx, %s, 4);\n}\n")
        read = "v = quarn::load_u32(rdram, n + Node::next);"
        self.assertEqual(open_fields(run(read, files={"area/other.cpp": helper % "n + quarniled::Node::next, s"})[0]), [])
        self.assertEqual(open_fields(run(read, files={"area/other.cpp": helper % "s, 0"})[0]), ["Node::next"])

    def test_a_named_lambda_given_the_offset(self):
        code = ("const auto word = [&](std::uint32_t offset) { return quarn::load_u32(rdram, n + offset); };\n"
                "const auto set = [&](std::uint32_t offset, std::uint32_t x) { quarn::store_u32(rdram, n + offset, x); };\n"
                "v = word(Node::level) + word(Node::next);\nset(Node::next, v);")
        self.assertEqual(open_fields(run(code)[0]), ["Node::level"])

    def test_what_a_helper_returns_is_followed_where_it_is_called(self):
        code = ("const auto at = [&](std::uint32_t offset) { return n + offset; };\n"
                "v = quarn::load_u32(rdram, at(Node::level));\nquarn::store_u32(rdram, at(Node::next), v);\n"
                "v = quarn::load_u32(rdram, at(Node::next));")
        self.assertEqual(open_fields(run(code)[0]), ["Node::level"])


class Unclassified(unittest.TestCase):
    """A use the check cannot follow is reported and never counts as a write."""

    def test_unclassified_uses_do_not_count_as_writes(self):
        cases = [
            ("a comparison", "if (v == n + Node::level) v = quarn::load_u32(rdram, n + Node::level);",
             "tested in a condition"),
            ("a routine with no definition here", "mystery(n + Node::level);\nv = u32(rdram, n + Node::level);",
             "handed to mystery, whose definition the check cannot read"),
            ("an index", "int a[4];\na[Node::level] = 1;\nv = u32(rdram, n + Node::level);", "an index"),
            ("a table of the file's own whose entries nothing reads",
             "const std::uint32_t t[] = {Node::level, 4};\nv = u32(rdram, n + Node::level);", "in a table nothing reads"),
        ]
        for name, code, what in cases:
            with self.subTest(name):
                problems, _, unclassified = run(code)
                self.assertEqual(open_fields(problems), ["Node::level"])
                self.assertTrue(any(what in line and line.startswith("Node::level at area/code.cpp:")
                                    for line in unclassified), unclassified)

    def test_a_field_only_used_unclassified_is_a_finding(self):
        problems, _, _ = run("mystery(n + Node::first);")
        self.assertEqual(len(problems), 1, problems)
        self.assertIn("Node::first", problems[0])
        self.assertIn("cannot tell a read from a write", problems[0])

    def test_a_table_of_a_file_is_followed_through_its_entries(self):
        code = ("struct Switch {\n    std::uint32_t field, bit;\n};\n"
                "constexpr Switch switches[] = {{Node::level, 1}, {Node::next, 2}};\n"
                "for (const Switch& s : switches) put(rdram, n + s.field, s.bit);\n"
                "v = u32(rdram, n + Node::level) + u32(rdram, n + Node::next);")
        self.assertEqual(open_fields(run(code)[0]), [])
        self.assertEqual(open_fields(run(code.replace("put(rdram, n + s.field, s.bit)", "put(rdram, n, s.bit)"))[0]),
                         ["Node::level", "Node::next"])


class Tables(unittest.TestCase):
    """The record's own tables (a camera's side planes): each member is its fields."""

    WRITE = ("for (std::uint32_t i = 0; i < 2; ++i) {\n"
             "    const Node::Plane& at = Node::planes[i];\n"
             "    quarn::store_f32(rdram, n + at.normal, 1.0f);\n"
             "    quarn::store_f32(rdram, n + at.distance, 2.0f);\n}\n")
    READ = ("for (const Node::Plane& plane : Node::planes) {\n"
            "    if ((v & plane.flag) != 0) continue;\n"
            "    v += quarn::load_u32(rdram, n + plane.normal) + quarn::load_u32(rdram, n + plane.distance);\n}\n")

    def test_entries_read_and_written_by_member(self):
        self.assertEqual(open_fields(run(self.WRITE + self.READ)[0]), [])
        cut = self.WRITE.replace("    quarn::store_f32(rdram, n + at.distance, 2.0f);\n", "")
        self.assertEqual(open_fields(run(cut + self.READ)[0]), ["Node::a_distance", "Node::b_distance"])

    def test_an_alias_of_the_table_and_an_indexed_entry(self):
        read = ("constexpr const auto& planes = Node::planes;\n"
                "v = quarn::load_u32(rdram, n + planes[1].normal);")
        self.assertEqual(open_fields(run(read)[0]), ["Node::a_normal", "Node::b_normal"])

    def test_a_plain_table_is_its_fields(self):
        self.assertEqual(open_fields(run("for (const std::uint32_t run : Node::normals) v = u32(rdram, n + run);")[0]),
                         ["Node::a_normal", "Node::b_normal"])


class Table(unittest.TestCase):
    READ = "v = quarn::load_u32(rdram, n + Node::next) + quarn::load_f32(rdram, n + Node::level);"

    def test_a_row_names_a_field_left_open(self):
        problems, report, _ = run(self.READ, "| `Node` | `next` | here | the loader's description | filled whole |\n")
        self.assertEqual(open_fields(problems), ["Node::level"])
        self.assertEqual(sorted((line.split(" ")[0], n) for line, n in report), [("Node::level", None), ("Node::next", 3)])

    def test_one_row_names_several_fields(self):
        problems, _, _ = run(self.READ, "| `Node` | `next`, `level` | here | the loader's description | filled whole |\n")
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
                problems, _, _ = run("quarn::store_u32(rdram, n + Node::first, 0);\nv = quarn::load_u32(rdram, n + Node::first);", row)
                self.assertEqual(len(problems), 1, problems)
                self.assertIn(message, problems[0])


class Pending(unittest.TestCase):
    def test_a_pending_record_reports_without_failing(self):
        problems, report, _ = run("v = quarn::load_u32(rdram, n + Node::next);", pending=("Node",))
        self.assertEqual(problems, [])
        self.assertEqual([n for _, n in report], ["pending"])

    def test_a_pending_record_with_nothing_open_fails(self):
        problems, _, _ = run("quarn::store_u32(rdram, n + Node::next, v);\nv = quarn::load_u32(rdram, n + Node::next);",
                             pending=("Node",))
        self.assertEqual(len(problems), 1)
        self.assertIn("drop it from --pending", problems[0])


class TheGameTree(unittest.TestCase):
    """The game code itself, with one writer cut: the check must find the field it leaves."""

    TABLE = os.path.join(os.path.dirname(GAME), "docs", "record-readings.md")

    def cut(self, path, line):
        with open(os.path.join(GAME, path), encoding="utf-8") as handle:
            text = handle.read()
        self.assertEqual(text.count(line), 1, "the writer this test cuts has moved: %s" % line.strip())
        return check.findings(GAME, check.read_table(self.TABLE), texts={path: text.replace(line, "")})[0]

    def test_the_tree_as_it_is_passes(self):
        self.assertEqual(check.findings(GAME, check.read_table(self.TABLE))[0], [])

    def test_cutting_the_camera_kind_writer_fails(self):
        # func_80099610 is the one writer of the kind; the projection build reads it.
        problems = self.cut("graphics/cameras.cpp", "    quarn::store_u32(rdram, c + cam::kind, kind);\n")
        self.assertEqual(open_fields(problems), ["CameraRecord::kind"])

    def test_cutting_the_side_plane_distances_fails(self):
        problems = self.cut("graphics/cameras.cpp", "        quarn::store_f32(rdram, camera + at.distance, planes[i][3]);\n")
        self.assertEqual(open_fields(problems), ["CameraRecord::bottom_distance", "CameraRecord::left_distance",
                                                 "CameraRecord::right_distance", "CameraRecord::top_distance"])

    def test_every_side_plane_is_a_field(self):
        fields = check.records(GAME)["CameraRecord"]
        planes = sorted(offset for name, (offset, _) in fields.items() if name.endswith(("_normal", "_distance")))
        self.assertEqual(planes, [0x98, 0xA4, 0xA8, 0xB4, 0xB8, 0xC4, 0xC8, 0xD4])


if __name__ == "__main__":
    unittest.main()
