#!/usr/bin/env python3
"""Checks that every field of a shared record that game code reads, game code also writes.

Usage: check_record_fields.py [--open TABLE] [--pending RECORD] [--list] [--uses RECORD::FIELD] ROOT

ROOT is the game code's folder (QuarniledFuncs). A shared record is a struct in a header of
ROOT/include/quarniled/ whose body declares `static constexpr std::uint32_t` members: each such
member is the byte offset of one field, but `size` (the record's length). A constant array of the
record (`static constexpr T name[N] = {...}`) whose entries name its fields is a table of them:
a use of an entry's member is a use of the fields that member holds. Game code is every *.cpp
and *.h under ROOT outside tests/; it names a field as `Record::field` (any namespace before it,
or an alias `using X = Record;`).

Each place a field is named is followed to what is done with the address (or offset) it makes:
  read          the address argument of a reader of the runtime (quarn::load_*, copy sources)
  written       the address argument of a writer of the runtime (quarn::store_*, fill_rdram,
                copy destinations)
  handed        handed to a game routine in its argument registers, or stored as a value (kept
                as a pointer): whoever gets it may write the field, so it counts as a write; but
                what a display-list helper (DISPLAY_LISTS) keeps is read, by the RSP
  unclassified  anything the check cannot follow: a comparison, an index, a table whose
                entries nothing reads, a routine or helper whose definition is not in the game code
A call to a helper of the game code (a function, a class member or a named lambda, found by its
name, the number of arguments and the files the caller includes) is followed into its body: the
parameter the address is given in is followed through it. A constant or local bound to the
address (`constexpr std::uint32_t kind = C::kind;`, `const std::uint32_t p = n + C::near;`) is
followed through its scope: the rest of its block, or for one at namespace scope the rest of the
file and, in a header, every file that includes it, named bare or through its namespace
(`cam::kind`); a parameter or local of the same name declared later is another value. A loop
over a braced list (`for (w : {R::a, R::b})`) follows its variable, a table of a file's own
(`constexpr T t[] = {{R::a, 1}, ...}`) the uses of its entries' members, and what a helper
returns of a parameter is followed where that call was made (of a field it names itself, at
every call site).

A field that is read, or has a use the check cannot classify, and is written or handed nowhere is
a finding (fields at one offset are one place: a write through either name writes both), unless a
row of TABLE (Markdown, the record and the field in backticks in its first two columns) names it:
those are the fields that the game's descriptions leave open, so that nothing here writes them
yet. An unclassified use never counts as a write: every one is printed, and one
of a field nothing writes fails the run. The run fails on any finding not in the table and on any
row that names no field of a shared record or a field that is written after all. With --pending
RECORD, that record's findings are printed and do not fail the run (a record whose writers a
change under way brings); a pending record with no finding fails it, so that the option goes once
they are in.
"""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_call_arguments import INCLUDE, parse_params, split_args, tokenize  # noqa: E402

STRUCT = re.compile(r"\bstruct\s+(\w+)\s*\{")
MEMBERS = re.compile(r"static\s+constexpr\s+std::uint32_t\s+([^;\[]*);")
MEMBER = re.compile(r"(\w+)\s*=\s*(0[xX][0-9A-Fa-f]+|\d+)[uU]?")
TABLE = re.compile(r"static\s+constexpr\s+(?:std::uint32_t|(\w+))\s+(\w+)\s*\[[^\]]*\]\s*=\s*\{")
PLAIN_MEMBERS = re.compile(r"std::uint32_t\s+([^;=(]*);")
CELL = re.compile(r"`(\w+)`")

# The runtime's accessors of game memory (guest/include/quarn): name -> {argument: kind}. Other
# arguments of theirs are no address.
PRIMITIVES = {}
for width in ("u8", "s8", "u16", "s16", "u32", "s32", "u64", "s64", "f32", "f64"):
    PRIMITIVES["load_" + width] = {1: "read"}
    PRIMITIVES["store_" + width] = {1: "written", 2: "handed"}
PRIMITIVES.update({
    "copy_to_rdram": {1: "written"},
    "copy_from_rdram": {2: "read"},
    "copy_within_rdram": {1: "written", 2: "read"},
    "fill_rdram": {1: "written"},
    "read_string": {1: "read"},
    "write_string": {1: "written"},
    "host_pointer": {1: "handed"},
    "set_gpr_u32": {2: "handed"},
    "set_gpr_s32": {2: "handed"},
    "set_gpr_u64": {2: "handed"},
})
# Helpers that write display-list commands: a value they keep is an address the RSP reads (a
# list, a viewport, a matrix), so what they are found to keep of it counts as read.
DISPLAY_LISTS = {"append_command", "command", "again"}
KINDS = ("read", "written", "handed", "unclassified")
CONTROL = {"if", "while", "for", "switch", "return", "sizeof", "alignof", "decltype", "static_assert", "catch"}
# Words before a brace that opens a body or a block rather than a braced list.
BODY_WORDS = {"else", "do", "try", "mutable", "const", "noexcept", "override", "final"}
DEPTH = 8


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


def records(root):
    """{record: {field: (offset, header)}} from the shared record headers."""
    return read_headers(root)[0]


def read_headers(root):
    """The shared records, {record: {field: (offset, header)}}, and their tables."""
    found, tables = {}, {}
    folder = os.path.join(root, "include", "quarniled")
    for f in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        if f.endswith(".h"):
            path = os.path.join(folder, f)
            with open(path, encoding="utf-8") as handle:
                more, more_tables = read_headers_of_text(handle.read(), os.path.relpath(path, root))
            found.update(more)
            tables.update(more_tables)
    return found, tables


def read_headers_of_text(text, where=""):
    """The records of one header, and their tables: {(record, table): (member names or None,
    entries)}, each entry the fields (or None) at the member positions (a plain table: one field
    an entry)."""
    found, tables = {}, {}
    text = re.sub(r"//[^\n]*", "", text)
    for m in STRUCT.finditer(text):
        close = body_end(text, m.end() - 1)
        body = text[m.end():close]
        fields = {}
        for decl in MEMBERS.findall(body):
            for name, value in MEMBER.findall(decl):
                if name != "size":
                    fields[name] = (int(value, 0), where)
        if not fields:
            continue
        found[m.group(1)] = fields
        for t in TABLE.finditer(body):
            members = None
            if t.group(1):
                inner = re.search(r"\bstruct\s+%s\s*\{([^}]*)\}" % t.group(1), body)
                members = [n.strip() for d in PLAIN_MEMBERS.findall(inner.group(1) if inner else "")
                           for n in d.split(",")]
            start = t.end() - 1
            initializer = body[start + 1:body_end(body, start)]
            entries = []
            for entry in (re.findall(r"\{([^{}]*)\}", initializer) if members is not None else [initializer]):
                entries.append([n if n in fields else None for n in (w.strip() for w in entry.split(","))])
            if members is None:
                entries = [[n] for n in entries[0]] if entries else []
            tables[(m.group(1), t.group(2))] = (members, entries)
    return found, tables


def game_files(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d != "tests")
        for f in sorted(files):
            if f.endswith((".cpp", ".h")):
                yield os.path.join(folder, f)


def last_name(tokens, k):
    """Index of the last name of the qualified name from token k (`a::b::c`: c)."""
    while k + 2 < len(tokens) and tokens[k + 1][1] == "::":
        k += 2
    return k


class Unit:
    """One file: its tokens, the innermost bracket around each token and the argument it is in,
    the matching bracket of each bracket, and the helpers it defines."""

    def __init__(self, path, root, text):
        self.path, self.where = path, os.path.relpath(path, root)
        self.tokens = tokens = tokenize(text)
        n = len(tokens)
        self.parent, self.argno, self.match = [None] * n, [0] * n, [None] * n
        stack = []
        for i, (_, t, _) in enumerate(tokens):
            if stack:
                self.parent[i], self.argno[i] = stack[-1][0], stack[-1][1]
            if t in "([{" and len(t) == 1:
                stack.append([i, 0])
            elif t in ")]}" and len(t) == 1:
                if stack:
                    opening = stack.pop()[0]
                    self.match[opening], self.match[i] = i, opening
                    self.parent[i], self.argno[i] = self.parent[opening], self.argno[opening]
            elif t == "," and stack:
                stack[-1][1] += 1
        self.includes = []
        folder = os.path.dirname(path)
        for inc in INCLUDE.findall(text):
            for base in (folder, os.path.join(root, "include")):
                candidate = os.path.normpath(os.path.join(base, inc))
                if os.path.exists(candidate):
                    self.includes.append(candidate)
                    break
        self.functions = self.find_functions()
        # The namespaces the file opens (`using namespace a::b;`: b) and its aliases (`using N =
        # a::Node;`: N for Node), each by the last name.
        self.opened, self.aliases = set(), {}
        for k in range(len(tokens) - 3):
            if tokens[k][1] != "using":
                continue
            if tokens[k + 1][1] == "namespace":
                self.opened.add(tokens[last_name(tokens, k + 2)][1])
            elif tokens[k + 2][1] == "=":
                m = last_name(tokens, k + 3)
                if m + 1 < n and tokens[m + 1][1] == ";":
                    self.aliases[tokens[k + 1][1]] = tokens[m][1]

    def close(self, i):
        return self.match[i] if self.match[i] is not None else len(self.tokens) - 1

    def find_functions(self):
        """[(name, params, body open, body close, is a lambda)] of every function, class member
        and named lambda (`auto name = [...](...) {...}`) of the file."""
        tokens, found = self.tokens, []
        for i, (kind, t, _) in enumerate(tokens):
            if t != "{" or i == 0:
                continue
            j = i - 1
            while j > 0 and tokens[j][1] != ")" and (tokens[j][1] in BODY_WORDS or tokens[j][0] == "id"
                                                     or tokens[j][1] in ("->", "::", "&", "*", "<", ">")):
                j -= 1  # trailing qualifiers and a trailing return type
            if tokens[j][1] != ")":
                continue
            p = self.match[j]
            if p is None or p == 0:
                continue
            before = tokens[p - 1]
            if before[1] == "]" and self.match[p - 1] is not None:  # a lambda: named by `name = [`
                q = self.match[p - 1]
                if q >= 2 and tokens[q - 1][1] == "=" and tokens[q - 2][0] == "id":
                    found.append((tokens[q - 2][1], parse_params(tokens, p + 1, j), i, self.close(i), True))
            elif before[0] == "id" and before[1] not in CONTROL and (i - j) < 12:
                found.append((before[1], parse_params(tokens, p + 1, j), i, self.close(i), False))
        return found


class Checker:
    def __init__(self, root, texts=None):
        """`texts` ({path relative to root: text}) stands in for files of the tree."""
        self.root = root
        self.shared, self.tables = read_headers(root)
        self.units = {}
        texts = texts or {}
        for path in game_files(root):
            text = texts.get(os.path.relpath(path, root))
            if text is None:
                with open(path, encoding="utf-8") as handle:
                    text = handle.read()
            self.units[path] = Unit(path, root, text)
        self.seen_cache = {}
        self.includers_cache = {}
        self.param_cache = {}

    # --- what a file sees ---------------------------------------------------------------------
    def seen(self, path):
        """The files a file sees: itself and what it includes, transitively."""
        if path not in self.seen_cache:
            order, todo = [], [path]
            while todo:
                p = todo.pop(0)
                if p in order or p not in self.units:
                    continue
                order.append(p)
                todo.extend(self.units[p].includes)
            self.seen_cache[path] = order
        return self.seen_cache[path]

    def includers(self, path):
        if path not in self.includers_cache:
            self.includers_cache[path] = [p for p in self.units if p != path and path in self.seen(p)]
        return self.includers_cache[path]

    # --- following a value ----------------------------------------------------------------------
    def classify(self, u, i, depth=0, inner=False):
        """What is done with the value of the expression token i of unit u lies in: a list of
        (kind, file:line, what). With `inner`, the function holding token i was reached through a
        parameter: what it returns is followed at that call site (a "returned" entry)."""
        tokens = u.tokens
        here = "%s:%d" % (u.where, tokens[i][2])
        if depth > DEPTH:
            return [("unclassified", here, "followed too deep")]
        x = i
        while True:
            o = u.parent[x]
            if o is None:
                return self.statement(u, x, None, depth, inner)
            bracket = tokens[o][1]
            if bracket == "(":
                before = tokens[o - 1] if o > 0 else None
                if before is not None and before[0] == "id" and before[1] not in CONTROL:
                    return self.call(u, o, u.argno[x], depth, inner)
                if before is not None and before[1] in ("if", "while", "switch"):
                    return [("unclassified", here, "tested in a condition")]
                if before is not None and before[1] == "for":
                    return [("unclassified", here, "in a loop's header")]
                x = o  # a grouping bracket or a cast: look further out
            elif bracket == "{":
                if not self.is_list(u, o):
                    return self.statement(u, x, o, depth, inner)
                return self.braced(u, o, x, depth, here, inner)
            else:
                return [("unclassified", here, "an index")]

    def is_list(self, u, o):
        """Whether the brace at o opens a braced list (not a body, a block, a namespace or a class)."""
        tokens = u.tokens
        prev = tokens[o - 1][1] if o > 0 else ";"
        if prev in ("=", ",", "(", "return", "[", "?"):
            return prev != "," or u.parent[o] is None or tokens[u.parent[o]][1] != "{" or self.is_list(u, u.parent[o])
        if prev == "{":
            return self.is_list(u, o - 1)
        if prev == ":":
            p = u.parent[o]
            return p is not None and tokens[p][1] == "(" and p > 0 and tokens[p - 1][1] == "for"
        if tokens[o - 1][0] == "id" and prev not in BODY_WORDS:
            start = self.statement_start(u, o - 1, u.parent[o])
            head = [t[1] for t in tokens[start:o]]
            if any(w in head for w in ("namespace", "struct", "class", "union", "enum", "extern")):
                return False
            return ")" not in head or "=" in head
        return False

    def braced(self, u, o, x, depth, here, inner):
        """A value in a braced list: an entry of a table (`T name[] = {...}`) or of the list a
        range-for runs over, itself or a member of a struct entry. The entries' uses are followed:
        the loop variable, `name[k]`, a loop over the table, a name bound to an entry."""
        tokens = u.tokens
        root, member = o, None
        if u.parent[o] is not None and tokens[u.parent[o]][1] == "{" and self.is_list(u, u.parent[o]):
            root, member = u.parent[o], u.argno[x]
            if u.parent[root] is not None and tokens[u.parent[root]][1] == "{" and self.is_list(u, u.parent[root]):
                return [("unclassified", here, "in a table")]
        start = self.statement_start(u, root, self.block_of(u, root))
        head = tokens[start:root]
        if root > 0 and tokens[root - 1][1] == ":" and tokens[root - 2][0] == "id":  # a range-for
            header = u.parent[root]
            names = [t[1] for t in tokens[header + 1:root - 2] if t[0] == "id" and t[1] not in ("const", "auto")]
            kind = names[-1] if names else None
            var = tokens[root - 2][1]
            close = u.close(header)
            if close + 1 < len(tokens) and tokens[close + 1][1] == "{":
                lo, hi = close + 2, u.close(close + 1)
            else:
                lo, hi = close + 1, self.statement_end(u, close + 1)
            accesses = []
            for k in range(lo, hi):
                if tokens[k][1] == var and tokens[k - 1][1] not in (".", "->", "::"):
                    accesses += self.entry_accesses(u, k, depth + 1, member is None, True)
        else:
            equals = [k for k in range(start, root) if tokens[k][1] == "=" and u.parent[k] == u.parent[root]]
            if not equals or not head:
                return [("unclassified", here, "in a table")]
            k = equals[-1] - 1
            if tokens[k][1] == "]":
                k = u.match[k] - 1
            if tokens[k][0] != "id":
                return [("unclassified", here, "in a table")]
            names = [t[1] for t in tokens[start:k] if t[0] == "id" and t[1] not in ("const", "constexpr", "static")]
            kind = names[-1] if names else None
            accesses = []
            for m in range(self.statement_end(u, root) + 1, len(tokens)):
                if tokens[m][1] == tokens[k][1] and tokens[m - 1][1] not in (".", "->", "::"):
                    accesses += self.entry_accesses(u, m, depth + 1, member is None)
        if member is not None:
            members = self.struct_members(u, kind)
            if member >= len(members):
                return [("unclassified", here, "in a table of entries the check cannot read")]
            accesses = [(m, k) for m, k in accesses if m == members[member]]
        kinds = []
        for _, k in accesses:
            kinds += self.classify(u, k, depth + 1, inner)
        return kinds or [("unclassified", here, "in a table nothing reads")]

    def struct_members(self, u, name):
        """The data members of struct `name` (the file's own or one it includes), in order."""
        for path in self.seen(u.path):
            v = self.units[path]
            tokens = v.tokens
            for i in range(len(tokens) - 2):
                if tokens[i][1] in ("struct", "class") and tokens[i + 1][1] == name and tokens[i + 2][1] == "{":
                    members, statement = [], []
                    for k in range(i + 3, v.close(i + 2) + 1):
                        if v.parent[k] != i + 2 and k != v.close(i + 2):
                            statement.append(None)  # inside a bracket
                            continue
                        if tokens[k][1] in (";", "}"):
                            if "(" not in [t for t in statement if t] and statement:
                                for part in " ".join(t or "#" for t in statement).split(","):
                                    ids = [w for w in part.split("=")[0].split() if re.match(r"[A-Za-z_]\w*$", w)]
                                    if ids:
                                        members.append(ids[-1])
                            statement = []
                        else:
                            statement.append(tokens[k][1])
                    return members
        return []

    def statement_start(self, u, x, block):
        """First token of the statement holding the top-level token x of `block` (None: the file)."""
        tokens = u.tokens
        if tokens[x][1] in (")", "]", "}") and u.match[x] is not None:
            x = u.match[x]
        j = x - 1
        while j >= 0 and u.parent[j] == block:
            t = tokens[j][1]
            if t == ";":
                break
            if t in (")", "]", "}") and u.match[j] is not None:
                if t == "}" and not self.is_list(u, u.match[j]):
                    break
                j = u.match[j]
            j -= 1
        return j + 1

    def statement_end(self, u, x):
        tokens = u.tokens
        j = x
        while j < len(tokens) and tokens[j][1] != ";":
            if tokens[j][1] in ("(", "[", "{") and u.match[j] is not None:
                j = u.match[j]
            j += 1
        return j

    def top(self, u, i, block):
        """The ancestor of token i (or i) that lies directly in `block`."""
        x = i
        while u.parent[x] != block:
            x = u.parent[x]
        return x

    def statement(self, u, x, block, depth, inner):
        """A value at the top of a statement: bound to a name (followed), returned (followed at
        the call sites), or else unclassified."""
        tokens = u.tokens
        here = "%s:%d" % (u.where, tokens[x][2])
        start = self.statement_start(u, x, block)
        if tokens[start][1] == "return":
            return [("returned", here, "returned")] if inner else self.returned(u, start, depth, here)
        # The declarator holding x: `name = ...` between the commas around it.
        j = x
        while j > start and tokens[j - 1][1] != ",":
            j -= 1
            if tokens[j][1] in (")", "]", "}") and u.match[j] is not None and u.match[j] >= start:
                j = u.match[j]
            if (tokens[j][1] == "=" and tokens[j - 1][0] == "id" and tokens[j + 1][1] != "="
                    and j + 1 <= x):
                name = tokens[j - 1][1]
                end = self.statement_end(u, x)
                return self.bound(u, name, start, end, block, depth, here, inner)
        return [("unclassified", here, "an expression the check cannot follow")]

    def bound(self, u, name, start, end, block, depth, here, inner):
        """The uses of a name bound to the value: the rest of its block, or at namespace or class
        scope the rest of the file and every file that includes it, named through its namespace
        or class (`cam::kind`), or bare where that namespace is open."""
        tokens = u.tokens
        if block is not None and self.is_block(u, block):
            return self.uses_of(u, name, end + 1, u.close(block), depth, None, None, inner)
        scopes = self.scope_names(u, block)
        owner = scopes[0] if scopes else None
        kinds = self.uses_of(u, name, end + 1, len(tokens), depth, owner, block)
        if u.path.endswith(".h"):
            for other in self.includers(u.path):
                v = self.units[other]
                kinds += self.uses_of(v, name, 0, len(v.tokens), depth, owner, None)
        return kinds

    def is_block(self, u, o):
        """Whether the brace at o opens a function body or a block (not a namespace or a class)."""
        start = self.statement_start(u, o, u.parent[o])
        head = [t[1] for t in u.tokens[start:o]]
        return not any(w in head for w in ("namespace", "struct", "class", "union", "enum", "extern"))

    def scope_names(self, u, block):
        """The names of the namespaces and classes around `block`, innermost first (an anonymous
        namespace ends the list: what is declared in one is named bare)."""
        names = []
        while block is not None:
            start = self.statement_start(u, block, u.parent[block])
            ids = [t[1] for t in u.tokens[start:block] if t[0] == "id"]
            if not ids or ids[-1] in ("namespace", "struct", "class"):
                break
            names.append(ids[-1])
            block = u.parent[block]
        return names

    def opened(self, v, j, owner, block):
        """Whether a bare name of namespace (or class) `owner` is seen at token j of unit v."""
        if owner is None:
            return True
        if block is not None and block < j <= v.close(block):
            return True
        if owner in self.scope_names(v, self.block_of(v, j)):
            return True
        return owner in v.opened

    @staticmethod
    def block_of(u, j):
        block = u.parent[j]
        while block is not None and u.tokens[block][1] != "{":
            block = u.parent[block]
        return block

    def shadowed(self, u, j, name, since):
        """Whether a parameter or a local of a function around token j declares `name` again
        after token `since` (where the name followed is declared)."""
        tokens = u.tokens
        for _, params, lo, hi, _ in u.functions:
            if not lo < j < hi:
                continue
            if lo > since and any(p[0] == name for p in params):
                return True
            for k in range(max(lo, since) + 1, j):
                if tokens[k][1] != name or tokens[k][0] != "id":
                    continue
                prev, after = tokens[k - 1], tokens[k + 1][1]
                declares = ((prev[0] == "id" and prev[1] not in CONTROL and prev[1] != "case")
                            or prev[1] in ("&", "*", ">") or (prev[1] == "," and after == "="
                                                              and self.block_of(u, k) == u.parent[k]))
                if declares and after in ("=", "{", ";", ",", ")", ":", "[") and tokens[k + 2][1] != "=":
                    block = self.block_of(u, k)
                    if block is None or block < j <= u.close(block):
                        return True
        return False

    def uses_of(self, u, name, lo, hi, depth, owner=None, block=None, inner=False):
        """The kinds of every use of `name` in tokens[lo:hi] of unit u: bare, or, for a name of
        namespace or class `owner`, qualified by it."""
        tokens, kinds = u.tokens, []
        for j in range(lo, min(hi, len(tokens))):
            if tokens[j][1] != name or tokens[j][0] != "id":
                continue
            prev = tokens[j - 1][1] if j > 0 else ""
            if prev in (".", "->"):
                continue
            if prev == "::":
                if owner is None or tokens[j - 2][1] != owner:
                    continue
            elif not self.opened(u, j, owner, block) or self.shadowed(u, j, name, lo - 1):
                continue
            kinds += self.classify(u, j, depth + 1, inner)
        return kinds

    def returned(self, u, start, depth, here):
        """A value a helper returns: followed where the helper is called."""
        body = None
        for f in u.functions:
            if f[2] < start < f[3] and (body is None or f[2] > body[2]):
                body = f
        if body is None:
            return [("unclassified", here, "returned")]
        name, _, lo, hi, is_lambda = body
        kinds = []
        files = [u] if is_lambda else [u] + [self.units[p] for p in self.includers(u.path)]
        for v in files:
            tokens = v.tokens
            for j in range(len(tokens) - 1):
                if (tokens[j][1] == name and tokens[j + 1][1] == "(" and (v is not u or not lo <= j < hi)
                        and (j == 0 or tokens[j - 1][1] not in (".", "->"))
                        and not any(f[2] == self.body_after(v, j + 1) for f in v.functions)):
                    kinds += self.classify(v, j, depth + 1)
        return kinds or [("unclassified", here, "returned by %s, which nothing calls" % name)]

    @staticmethod
    def body_after(u, p):
        """Index of the brace opening the body after the bracket at p, if one follows at once."""
        close = u.close(p)
        j = close + 1
        while j < len(u.tokens) and (u.tokens[j][1] in BODY_WORDS or u.tokens[j][1] in ("->", "::")
                                     or u.tokens[j][0] == "id"):
            j += 1
        return j if j < len(u.tokens) and u.tokens[j][1] == "{" else None

    def call(self, u, o, argument, depth, inner):
        """A value given as argument `argument` of the call whose bracket opens at o."""
        tokens = u.tokens
        name = tokens[o - 1][1]
        here = "%s:%d" % (u.where, tokens[o][2])
        qualifier = tokens[o - 2][1] if o >= 2 and tokens[o - 1 - 1][1] == "::" else None
        qualifier = tokens[o - 3][1] if qualifier is not None and o >= 3 else None
        count = len(split_args(tokens, o + 1, u.close(o)))
        if qualifier != "quarn":
            candidates = self.helpers(u, o - 1, name, count)
            if candidates:
                kinds = []
                for unit, (_, params, lo, hi, _) in candidates:
                    for kind in self.parameter(unit, params, lo, hi, argument, depth):
                        if kind[0] == "returned":  # what the caller then does with the call's value
                            kinds += self.classify(u, o - 1, depth + 1, inner)
                        elif kind[0] == "handed" and name in DISPLAY_LISTS:
                            kinds.append(("read", kind[1], "a command of the display list %s writes" % name))
                        else:
                            kinds.append(kind)
                return kinds
        if name in PRIMITIVES and qualifier in (None, "quarn"):
            kind = PRIMITIVES[name].get(argument)
            return [(kind, here, name)] if kind else [("unclassified", here, "argument %d of %s" % (argument, name))]
        return [("unclassified", here, "handed to %s, whose definition the check cannot read" % name)]

    def helpers(self, u, at, name, count):
        """The definitions a call of `name` with `count` arguments at token `at` may reach: a named
        lambda of the enclosing body, else the functions of the file and of what it includes."""
        lambdas = [f for f in u.functions if f[4] and f[0] == name and f[2] < at
                   and self.encloses(u, f[2], at)]
        if lambdas:
            return [(u, max(lambdas, key=lambda f: f[2]))]
        found = []
        for path in self.seen(u.path):
            v = self.units[path]
            for f in v.functions:
                if f[4] or f[0] != name:
                    continue
                params = f[1]
                pack = any(p[2] for p in params)
                required = sum(1 for p in params if not p[1] and not p[2])
                if required <= count and (pack or count <= len(params)):
                    found.append((v, f))
        return found

    @staticmethod
    def encloses(u, lambda_body, at):
        """Whether the block that holds the lambda's definition holds `at` too."""
        block = u.parent[lambda_body]
        while block is not None and u.tokens[block][1] != "{":
            block = u.parent[block]
        return block is None or block < at <= u.close(block)

    def parameter(self, u, params, lo, hi, argument, depth):
        index = argument
        if index >= len(params):
            index = len(params) - 1
            if index < 0 or not params[index][2]:
                return []
        pname = params[index][0]
        if not pname:
            return []
        key = (u.path, lo, index)
        if key in self.param_cache:
            return self.param_cache[key] or []
        self.param_cache[key] = None  # being followed: a recursive helper adds nothing more
        kinds = self.uses_of(u, pname, lo + 1, hi, depth, inner=True)
        self.param_cache[key] = kinds
        return kinds

    # --- tables -------------------------------------------------------------------------------
    def table_uses(self, u, i, record, table, depth):
        """[(fields, kinds)] for a use of a record's table at token i: an entry's member is a use
        of the fields that member holds."""
        members, entries = self.tables[(record, table)]
        columns = {}
        for entry in entries:
            for position, field in enumerate(entry):
                if field is not None:
                    columns.setdefault(position, set()).add(field)
        out = []
        for position, access in self.entry_accesses(u, i, depth, members is None):
            if members is None:
                out.append((columns.get(0, set()), self.classify(u, access, depth + 1)))
            elif position in members and members.index(position) in columns:
                out.append((columns[members.index(position)], self.classify(u, access, depth + 1)))
        return out

    def entry_accesses(self, u, i, depth, plain, is_entry=False):
        """[(member or None, token index)] of the entries' uses reached from the table (or, with
        is_entry, an entry) at token i: `table[k]`, a loop over the table, a name bound to either."""
        tokens, out = u.tokens, []
        j = i
        if not is_entry and j + 1 < len(tokens) and tokens[j + 1][1] == "[":
            j, is_entry = u.close(j + 1), True
        if is_entry:
            if j + 2 < len(tokens) and tokens[j + 1][1] == ".":
                return [(tokens[j + 2][1], j + 2)]
            if plain:
                return [(None, i)]
        o = u.parent[i]
        if o is not None and tokens[o][1] == "(" and o > 0 and tokens[o - 1][1] == "for" and not is_entry:
            colon = i - 1
            while tokens[colon][1] == "::":  # past the qualifiers of the table's name
                colon -= 2
            if tokens[colon][1] == ":" and tokens[colon - 1][0] == "id":
                close = u.close(o)
                name = tokens[colon - 1][1]
                if close + 1 < len(tokens) and tokens[close + 1][1] == "{":
                    lo, hi = close + 2, u.close(close + 1)
                else:
                    lo, hi = close + 1, self.statement_end(u, close + 1)
                for k in range(lo, hi):
                    if tokens[k][1] == name and tokens[k - 1][1] not in (".", "->", "::"):
                        out += self.entry_accesses(u, k, depth + 1, plain, True)
                return out
        block = o
        while block is not None and tokens[block][1] != "{":
            block = u.parent[block]
        x = self.top(u, j, block)
        start = self.statement_start(u, x, block)
        for k in range(start, x):
            if tokens[k][1] == "=" and tokens[k - 1][0] == "id":
                name = tokens[k - 1][1]
                end = self.statement_end(u, x)
                hi = u.close(block) if block is not None and self.is_block(u, block) else len(tokens)
                for m in range(end + 1, hi):
                    if tokens[m][1] == name and tokens[m - 1][1] not in (".", "->", "::"):
                        out += self.entry_accesses(u, m, depth + 1, plain, is_entry)
                return out
        return out

    # --- the whole tree -----------------------------------------------------------------------
    def scan(self):
        """{(record, field): {kind: [(file:line, what), ...]}} for every field of every shared record."""
        uses = {(r, f): {k: [] for k in KINDS} for r, fields in self.shared.items() for f in fields}
        for path, u in self.units.items():
            tokens = u.tokens
            names = {alias: r for alias, r in u.aliases.items() if r in self.shared}
            names.update({r: r for r in self.shared})
            for i in range(2, len(tokens)):
                if tokens[i - 1][1] != "::" or tokens[i][0] != "id":
                    continue
                record = names.get(tokens[i - 2][1])
                if record is None:
                    continue
                where = "%s:%d" % (u.where, tokens[i][2])
                field = tokens[i][1]
                if field in self.shared[record]:
                    for kind, at, what in self.classify(u, i):
                        uses[(record, field)][kind].append((where, at, what))
                elif (record, field) in self.tables:
                    for fields, kinds in self.table_uses(u, i, record, field, 0):
                        for f in fields:
                            for kind, at, what in kinds:
                                uses[(record, f)][kind].append((where, at, what))
        return uses


def scan(root, texts=None):
    checker = Checker(root, texts)
    return checker.shared, checker.scan()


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


def describe(use):
    where, at, what = use
    return "%s (%s%s)" % (where, what, "" if at == where else " at " + at)


def findings(root, table_rows, pending=(), texts=None):
    """(problems, report, unclassified): the lines that fail the run, every field read (or used
    unclassified) and not written, and every unclassified use."""
    shared, uses = scan(root, texts)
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
    # Fields at one offset are one place in memory: a write through either name writes both.
    writes = {}
    for (record, field), kinds in uses.items():
        writes.setdefault((record, shared[record][field][0]), []).extend(kinds["written"] + kinds["handed"])
    report, unclassified = [], []
    for (record, field), kinds in sorted(uses.items()):
        for use in kinds["unclassified"]:
            unclassified.append("%s::%s at %s" % (record, field, describe(use)))
        if not kinds["read"] and not kinds["unclassified"]:
            continue
        written = writes[(record, shared[record][field][0])]
        number = listed.pop((record, field), None)
        if written:
            if number is not None:
                problems.append("row %d names %s::%s, which game code writes (%s)"
                                % (number, record, field, written[0][0]))
            continue
        offset, header = shared[record][field]
        seen = sorted(set(u[0] for u in kinds["read"]))
        line = "%s::%s (+0x%X, %s) is %s and written by no game code" % (
            record, field, offset, header,
            ("read at " + ", ".join(seen)) if seen else
            "used where the check cannot tell a read from a write at " + ", ".join(
                sorted(set(describe(u) for u in kinds["unclassified"]))))
        report.append((line, "pending" if number is None and record in pending else number))
        if number is None and record not in pending:
            problems.append(line)
    for record in pending:
        if record not in shared:
            problems.append("pending record %s is no shared record" % record)
        elif not any(line.startswith(record + "::") for line, _ in report):
            problems.append("pending record %s has every field it reads written: drop it from --pending" % record)
    return problems, report, unclassified


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("root")
    parser.add_argument("--open", help="the table of fields the descriptions leave open (Markdown)")
    parser.add_argument("--pending", action="append", default=[], metavar="RECORD",
                        help="a record whose findings are printed but do not fail the run")
    parser.add_argument("--list", action="store_true", help="print every field read and not written, listed or not")
    parser.add_argument("--uses", action="append", default=[], metavar="RECORD::FIELD",
                        help="print every use of a field and what the check reads it as")
    options = parser.parse_args()
    if options.uses:
        uses = scan(options.root)[1]
        for name in options.uses:
            record, _, field = name.partition("::")
            for kind, found in sorted(uses.get((record, field), {}).items()):
                for use in found:
                    print("%s::%s %s at %s" % (record, field, kind, describe(use)))
        return 0
    problems, report, unclassified = findings(
        options.root, read_table(options.open) if options.open else [], options.pending)
    for line in sorted(set(unclassified)):
        print("unclassified, counted as no write: " + line)
    for line, number in report:
        if number == "pending":
            print("pending: " + line)
        elif options.list:
            print("%s%s" % ("" if number is None else "listed in row %d: " % number, line))
    for line in problems:
        print("not allowed: " + line)
    shared = records(options.root)
    print("%d shared records, %d fields; %d uses unclassified; %d problems" % (
        len(shared), sum(len(f) for f in shared.values()), len(unclassified), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
