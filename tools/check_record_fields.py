#!/usr/bin/env python3
"""Checks that every field of a shared record that game code reads, game code also writes.

Usage: check_record_fields.py [--open TABLE] [--list] ROOT

ROOT is the game code's folder (QuarniledFuncs). A shared record is a struct in a header of
ROOT/include/quarniled/ whose body declares `static constexpr std::uint32_t` members: each such
member is the byte offset of one field, but `size` (the record's length). Game code is every *.cpp
and *.h under ROOT outside tests/; it names a field as `Record::field` (any namespace before it,
or an alias `using X = Record;`).

Each place a field is named counts as one of:
  read     the address argument of a reader (load_*, the areas' u32-style readers, a display-list
           call, the source of a copy)
  written  the address argument of a writer (store_*, the areas' put-style writers, the
           destination of a copy)
  handed   anything else: the address handed to a routine or kept as a pointer, which may write
           the field; it counts as a write
A local initialised from a field's address (`const std::uint32_t p = n + Record::field;`) is
followed through the rest of its block: its uses count as the field's.

A field read and never written or handed on is a finding, unless a row of TABLE (Markdown, the
record and the field in backticks in its first two columns) names it: those are the fields that
the game's descriptions leave open, so that nothing here writes them yet. The run fails on any
finding not in the table and on any row that names no field of a shared record or a field that is
written after all. With --pending RECORD, that record's findings are printed and do not fail the
run (a record whose writers a change under way brings); a pending record with no finding fails it,
so that the option goes once they are in.
"""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_call_arguments import matching, split_args, tokenize  # noqa: E402

STRUCT = re.compile(r"\bstruct\s+(\w+)\s*\{")
MEMBERS = re.compile(r"static\s+constexpr\s+std::uint32_t\s+([^;]*);")
MEMBER = re.compile(r"(\w+)\s*=\s*(0[xX][0-9A-Fa-f]+|\d+)[uU]?")
ALIAS = re.compile(r"\busing\s+(\w+)\s*=\s*(?:\w+\s*::\s*)*(\w+)\s*;")
CELL = re.compile(r"`(\w+)`")

# The accessors: name -> {argument index: "read" or "written"}. Arguments other than these, and
# every other call, hand the address on.
ACCESSORS = {}
for width in ("u8", "s8", "u16", "s16", "u32", "s32", "u64", "f32", "f64", "vec3", "mat4", "bytes", "word", "float"):
    ACCESSORS["load_" + width] = {1: "read"}
    ACCESSORS["store_" + width] = {1: "written"}
for name in ("u8", "s8", "u16", "s16", "u32", "s32", "f32", "f64", "word", "byte", "half", "rd", "read_u32", "read_f32"):
    ACCESSORS[name] = {1: "read"}
for name in ("vec", "read_vec3"):
    ACCESSORS[name] = {1: "read"}
for name in ("put", "put8", "put16", "put32", "put_f32", "set8", "set16", "set32", "set_f32", "write_u32", "write_f32",
             "set", "set_word", "set_half", "set_byte", "set_bits8", "fill_rdram", "clear_block"):
    ACCESSORS[name] = {1: "written"}
# Copies: (rdram, destination, source, ...).
for name in ("copy_bytes", "copy_words", "copy_record", "copy_transform", "copy_block", "copy_vec3"):
    ACCESSORS[name] = {1: "written", 2: "read"}
ACCESSORS["same_floats"] = {1: "read", 2: "read"}
# The data and script areas' component helpers, given an ActorData and a field's offset.
ACCESSORS["checked_record"] = {3: "read"}
ACCESSORS["record_of"] = ACCESSORS["actor_word"] = {2: "read"}
ACCESSORS["create_component"] = ACCESSORS["destroy_component"] = {3: "written"}
# Display-list calls: the list at the address is read.
ACCESSORS["again"] = {1: "read"}
ACCESSORS["append_command"] = {3: "read"}
KINDS = ("read", "written", "handed")


def records(root):
    """{record: {field: (offset, header)}} from the shared record headers."""
    found = {}
    folder = os.path.join(root, "include", "quarniled")
    for f in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        if not f.endswith(".h"):
            continue
        path = os.path.join(folder, f)
        with open(path, encoding="utf-8") as handle:
            text = re.sub(r"//[^\n]*", "", handle.read())
        for m in STRUCT.finditer(text):
            close = body_end(text, m.end() - 1)
            fields = {}
            for decl in MEMBERS.findall(text[m.end():close]):
                for name, value in MEMBER.findall(decl):
                    if name != "size":
                        fields[name] = (int(value, 0), os.path.relpath(path, root))
            if fields:
                found[m.group(1)] = fields
    return found


def body_end(text, open_brace):
    depth = 0
    for i in range(open_brace, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return i
    return len(text)


def game_files(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d != "tests")
        for f in sorted(files):
            if f.endswith((".cpp", ".h")):
                yield os.path.join(folder, f)


def enclosing(tokens, i):
    """The bracket stack at token i: a list of (index of the opening bracket, argument number)."""
    stack = []
    for j in range(i):
        t = tokens[j][1]
        if t in "([{":
            stack.append([j, 0])
        elif t in ")]}":
            if stack:
                stack.pop()
        elif t == "," and stack:
            stack[-1][1] += 1
    return stack


def classify(tokens, i, stack, depth=0):
    """What the use of a field's address at token i does: a list of kinds (several for a local)."""
    for opening, argument in reversed(stack):
        bracket = tokens[opening][1]
        if bracket != "(":
            break
        before = tokens[opening - 1] if opening > 0 else None
        if before is None or before[0] != "id" or before[1] in ("if", "while", "for", "switch", "return"):
            continue  # a grouping bracket: look further out
        return [ACCESSORS.get(before[1], {}).get(argument, "handed")]
    local = declared_local(tokens, i, stack)
    if local is not None and depth < 3:
        name, statement_end = local
        block_end = matching(tokens, stack[-1][0]) if stack else len(tokens)
        kinds = []
        for j in range(statement_end + 1, block_end):
            if tokens[j][1] == name and tokens[j][0] == "id" and tokens[j - 1][1] not in (".", "->", "::"):
                kinds += classify(tokens, j, enclosing(tokens, j), depth + 1)
        return kinds or ["handed"]
    return ["handed"]


def opening_of(tokens, close):
    """Index of the bracket opening the one closing at `close`."""
    depth = 0
    for j in range(close, -1, -1):
        if tokens[j][1] in (")", "]", "}"):
            depth += 1
        elif tokens[j][1] in ("(", "[", "{"):
            depth -= 1
            if depth == 0:
                return j
    return 0


def declared_local(tokens, i, stack):
    """(name, index of the ';') when token i lies in `name = ...;` at the statement's own depth."""
    level = stack[-1][0] if stack else -1
    j = i
    while j > level + 1 and tokens[j - 1][1] not in (";", "{", "}", ","):
        j -= 1
        if tokens[j][1] in (")", "]"):
            j = opening_of(tokens, j)
        elif tokens[j][1] == "=" and tokens[j - 1][0] == "id" and tokens[j + 1][1] != "=":
            end = i
            while end < len(tokens) and tokens[end][1] not in (";", ","):
                if tokens[end][1] in "([{":
                    end = matching(tokens, end)
                end += 1
            return tokens[j - 1][1], end
    return None


def scan(root):
    """{(record, field): {kind: [file:line, ...]}} for every field of every shared record."""
    shared = records(root)
    uses = {(r, f): {k: [] for k in KINDS} for r, fields in shared.items() for f in fields}
    for path in game_files(root):
        with open(path, encoding="utf-8") as handle:
            text = handle.read()
        names = {alias: target for alias, target in ALIAS.findall(text) if target in shared}
        names.update({r: r for r in shared})
        tokens = tokenize(text)
        for i in range(2, len(tokens)):
            if tokens[i - 1][1] != "::" or tokens[i][0] != "id":
                continue
            record = names.get(tokens[i - 2][1])
            if record is None or tokens[i][1] not in shared[record]:
                continue
            where = "%s:%d" % (os.path.relpath(path, root), tokens[i][2])
            for kind in classify(tokens, i, enclosing(tokens, i)):
                uses[(record, tokens[i][1])][kind].append(where)
    return shared, uses


def read_table(path):
    """[(record, [fields], line number)] from the rows of a Markdown table."""
    rows = []
    with open(path, encoding="utf-8") as handle:
        for number, line in enumerate(handle, 1):
            cells = [c.strip() for c in line.strip().strip("|").split("|")] if line.lstrip().startswith("|") else []
            if len(cells) < 2 or set(cells[0]) <= set("-: "):
                continue
            record = CELL.findall(cells[0])
            if len(record) == 1:
                rows.append((record[0], CELL.findall(cells[1]), number))
    return rows


def findings(root, table_rows, pending=()):
    """(problems, report): the lines that fail the run, and every field read and not written."""
    shared, uses = scan(root)
    listed = {}
    problems = []
    for record, fields, number in table_rows:
        if not fields:
            problems.append("row %d names no field of %s" % (number, record))
        for field in fields:
            if (record, field) not in uses:
                problems.append("row %d names %s::%s, which no shared record holds" % (number, record, field))
            else:
                listed[(record, field)] = number
    report = []
    for (record, field), kinds in sorted(uses.items()):
        if not kinds["read"]:
            continue
        written = kinds["written"] + kinds["handed"]
        number = listed.pop((record, field), None)
        if written:
            if number is not None:
                problems.append("row %d names %s::%s, which game code writes (%s)" % (number, record, field, written[0]))
            continue
        offset, header = shared[record][field]
        line = "%s::%s (+0x%X, %s) is read at %s and written by no game code" % (
            record, field, offset, header, ", ".join(sorted(set(kinds["read"]))))
        report.append((line, "pending" if number is None and record in pending else number))
        if number is None and record not in pending:
            problems.append(line)
    for record in pending:
        if record not in shared:
            problems.append("pending record %s is no shared record" % record)
        elif not any(line.startswith(record + "::") for line, _ in report):
            problems.append("pending record %s has every field it reads written: drop it from --pending" % record)
    return problems, report


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("root")
    parser.add_argument("--open", help="the table of fields the descriptions leave open (Markdown)")
    parser.add_argument("--pending", action="append", default=[], metavar="RECORD",
                        help="a record whose findings are printed but do not fail the run")
    parser.add_argument("--list", action="store_true", help="print every field read and not written, listed or not")
    options = parser.parse_args()
    problems, report = findings(options.root, read_table(options.open) if options.open else [], options.pending)
    for line, number in report:
        if number == "pending":
            print("pending: " + line)
        elif options.list:
            print("%s%s" % ("" if number is None else "listed in row %d: " % number, line))
    for line in problems:
        print("not allowed: " + line)
    shared = records(options.root)
    print("%d shared records, %d fields; %d problems" % (len(shared), sum(len(f) for f in shared.values()), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
