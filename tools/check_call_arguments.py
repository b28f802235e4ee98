#!/usr/bin/env python3
"""Checks that every call between game functions fills the argument registers its callee reads.

Usage: check_call_arguments.py [--allowed FILE] [--list] ROOT

ROOT is the game code's folder (QuarniledFuncs); every *.cpp and *.h outside tests/ is read.

The game's convention: a callee may clobber every argument register (a0-a3, f12, f14), so after
any call a caller must set again each argument the next callee reads. Stack arguments (the fifth
on, at sp + 0x10 onward) live in the caller's frame and outlast calls.

What a function reads: every literal read of its context's argument registers and stack
arguments anywhere in its body (arg, float_arg, stack_arg, gpr_u32(ctx, reg::aN), fpr_f32(ctx,
12), ...), including the reads of the small helpers it calls with its ctx, expanded where they are
called. Calls through a helper that takes the callee as a parameter are followed when the call
site names the function (func_X, or get_function of a literal address). A callee chosen at run
time (`c ? func_X : func_Y`, given to a call, called in brackets, or held in a local) is each of
its branches: the call site must set what every branch reads. A local given routines in the
branches of an if or a switch holds any of them.

What a call site sets: the registers set since the previous call of the same body (call_game and
graphics' call set only the words given; a helper's word filled from a defaulted parameter the
call site leaves out counts as not set). At the body's first call the registers it did not set
are its own incoming ones, passed through: they count as set when the body itself reads them
somewhere (so it receives them), and as missing otherwise. Stack arguments count as set when the
caller's live frame set them, or, with no frame of its own, when the caller reads them itself.

Findings:
  missing   caller, callee, file:line, the registers the callee reads and the caller did not set
  after     a body reading one of its argument registers after a call has clobbered it (or a
            stack argument inside a frame of its own, where sp no longer points at its caller's)
  unread    a call handed the address of a word of the caller's StackFrame (frame.at(...), a
            local or helper parameter holding it, plus or minus a literal) in an argument its
            callee never reads, the caller then loading that word (load_*, or a helper whose body
            does) with nothing between that may have filled it: no store to it, no routine or call
            given a word of that frame, no call the check cannot follow. A callee counts as reading
            an argument it hands on: by name as above, as its incoming register at its first call
            when that call's callee is unknown or has no body here, every register when it reads
            one by an index the check cannot read, every stack argument when it reads its sp.

With --allowed, the allowlist (caller, callee, kind, registers, reason; tab-separated, '#'
comments) silences the findings matching a row in all four; the run fails on any finding not
listed and on any row that matches nothing. Without it every finding fails the run. The callee
column of an "after" row is "-"; an "unread" row's registers are the words handed (a1, sp+0x14).
"""

import argparse
import itertools
import os
import re
import sys

TOKEN = re.compile(
    r"(?P<skip>\s+|//[^\n]*|/\*.*?\*/|^[ \t]*#(?:\\\n|[^\n])*)"
    r'|(?P<str>"(?:\\.|[^"\\\n])*")'
    r"|(?P<num>\.?\d(?:[\w.']|[eEpP][+-])*)"
    r"|(?P<chr>'(?:\\.|[^'\\\n])+')"
    r"|(?P<id>[A-Za-z_]\w*)"
    r"|(?P<op>::|->|\.\.\.|&&|\|\||[^\s\w])",
    re.S | re.M,
)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
FUNC = re.compile(r"^func_([0-9A-F]{8})(?:_body)?$")
ARG_REGS = ["a0", "a1", "a2", "a3"]
FLOAT_REGS = {"12": "f12", "14": "f14"}
KEYWORDS = {"if", "for", "while", "switch", "catch", "return", "sizeof", "alignof", "decltype", "static_assert"}
# Helpers that spread a braced list over the argument registers from the given one on (the fifth
# word on to the stack): their loops set registers by a running index the expansion cannot follow.
LIST_HELPERS = {"call_args": 0, "on_the_list": 1}
# call_game and graphics' call set a0.. for exactly the words given.
COUNTED_CALLS = {"call_game", "call"}
# Classes that own a stack frame (StackFrame itself, and those holding one).
FRAME_CLASSES = {"StackFrame"}
CLASSES = {"StackFrame"}
# Names the context goes by (a class keeps it in a member).
CTX = {"ctx", "ctx_"}
CTX_ARG = [[c] for c in CTX]
# The binding's key for the names a walk knows as frames and frame words (never an identifier).
SCOPE = "@scope"
# The context's accessors: given ctx, they call nothing.
ACCESSORS = {"arg", "float_arg", "stack_arg", "stack_float_arg", "set_arg", "set_float_arg", "result", "set_result",
             "gpr_u32", "gpr_s32", "set_gpr_u32", "set_gpr_s32", "fpr_f32", "fpr_f64", "set_fpr_f32", "set_fpr_f64",
             "fpr_word", "cop0_status_read", "cop0_status_write", "StackFrame"}


def callees(callee):
    """The routines a call event's callee stands for: one, None for one the check cannot name, or
    each branch of a choice."""
    return sorted(callee, key=lambda c: c or "") if isinstance(callee, frozenset) else [callee]


def stack_name(n):
    return "sp+0x%X" % (0x10 + 4 * (n - 4))


def int_literal(tokens):
    if len(tokens) == 1 and tokens[0][0] == "num":
        try:
            return int(tokens[0][1].rstrip("uUlL").replace("'", ""), 0)
        except ValueError:
            return None
    return None


def tokenize(text):
    out, line = [], 1
    for m in TOKEN.finditer(text):
        kind = m.lastgroup
        if kind not in ("skip", "str", "chr"):
            out.append((kind, m.group(), line))
        elif kind == "str":
            out.append(("str", '""', line))
        line += m.group().count("\n")
    return out


def matching(tokens, i):
    """Index of the bracket closing the one at i."""
    pairs = {"(": ")", "{": "}", "[": "]"}
    stack = []
    for j in range(i, len(tokens)):
        t = tokens[j][1]
        if t in pairs:
            stack.append(pairs[t])
        elif stack and t == stack[-1]:
            stack.pop()
            if not stack:
                return j
    return len(tokens) - 1


def split_args(tokens, lo, hi):
    """Splits tokens[lo:hi] at top-level commas into (start, end) ranges."""
    parts, depth, start = [], 0, lo
    for j in range(lo, hi):
        t = tokens[j][1]
        if t in "([{":
            depth += 1
        elif t in ")]}":
            depth -= 1
        elif t == "," and depth == 0:
            parts.append((start, j))
            start = j + 1
    if hi > lo:
        parts.append((start, hi))
    return parts


class Function:
    def __init__(self, name, path, tokens, params, body_lo, body_hi):
        self.name, self.path, self.tokens = name, path, tokens
        self.params = params  # [(name, has_default, is_pack)]
        self.body = (body_lo, body_hi)
        self.noreturn, self.owner = False, None
        m = FUNC.match(name)
        self.game = "func_" + m.group(1) if m and name.endswith("_body") else None


def parse_params(tokens, lo, hi):
    params = []
    for a, b in split_args(tokens, lo, hi):
        part = [t[1] for t in tokens[a:b]]
        default = "=" in part
        names = part[: part.index("=")] if default else part
        ids = [t for t in names if re.match(r"[A-Za-z_]", t)]
        params.append((ids[-1] if ids else "", default, "..." in names))
    return params


def find_functions(path, tokens):
    """Every function defined in a file, class members with their class (a lambda is found where
    it is named: `auto name = [...](...) {...}` inside a body)."""
    found, i, n = [], 0, len(tokens)
    stmt = 0  # first token of the current declaration
    owners = []  # (class name, index of its closing brace)
    while i < n:
        t = tokens[i][1]
        while owners and i >= owners[-1][1]:
            owners.pop()
        if t in (";", "}"):
            stmt = i + 1
        elif t == "{":
            words = [x[1] for x in tokens[stmt:i]]
            close = matching(tokens, i)
            if "namespace" in words or ("extern" in words and not "(" in words):
                stmt = i + 1
            elif any(w in words for w in ("class", "struct", "union")) and "(" not in words:
                # Descend into the class: its members are functions too. A class holding a
                # StackFrame is one: declaring it moves sp.
                members = [x[1] for x in tokens[i:close]]
                head = [w for w in (words[: words.index(":")] if ":" in words else words) if w != "final"]
                if head:
                    CLASSES.add(head[-1])
                    owners.append((head[-1], close))
                    if "StackFrame" in members:
                        FRAME_CLASSES.add(head[-1])
                stmt = i + 1
            elif "(" in words and "=" not in words[: words.index("(")] and "enum" not in words:
                p = stmt
                while tokens[p][1] != "(" or tokens[p - 1][1] == "__attribute__":
                    p = matching(tokens, p) + 1 if tokens[p][1] == "(" else p + 1
                name = tokens[p - 1][1]
                if tokens[p - 1][0] == "id" and name not in KEYWORDS:
                    pclose = matching(tokens, p)
                    f = Function(name, path, tokens, parse_params(tokens, p + 1, pclose), i + 1, close)
                    f.noreturn = "noreturn" in words
                    f.owner = owners[-1][0] if owners else None
                    found.append(f)
                i, stmt = close, close + 1
            else:
                i, stmt = close, close + 1
        i += 1
    return found


class Unit:
    """The functions one file sees: its own, then those of the headers it includes."""

    def __init__(self, path, tokens, includes):
        self.path, self.tokens, self.includes = path, tokens, includes
        self.functions = find_functions(path, tokens)


class Expander:
    """Turns a body into events in source order, helpers expanded where they are called:
    ("read", reg, line), ("anyread", "a" or "sp"), ("set", reg, frame word or None), ("call", callee or None,
    line), ("frame", id), ("unframe", id), ("load", frame word, line), ("touch", frame word).

    A frame word is ("addr", frame id, offset): the game address of a word of one StackFrame
    (frame.at(offset), or a local or parameter holding it, plus or minus a literal). The walk keeps
    the names it knows in its binding's SCOPE: frames as ("frame", id), frame words as above."""

    def __init__(self, units):
        self.units = units
        self.visible = {}
        self.frame_ids = itertools.count()

    def helpers_for(self, path):
        if path not in self.visible:
            order, seen, todo = [], set(), [path]
            while todo:
                p = todo.pop(0)
                if p in seen or p not in self.units:
                    continue
                seen.add(p)
                order.append(p)
                todo.extend(self.units[p].includes)
            table = {}
            for p in order:
                for f in self.units[p].functions:
                    if not f.game:
                        table.setdefault(f.name, []).append(f)
            self.visible[path] = table
        return self.visible[path]

    def expand(self, body):
        events = []
        self.walk(body, body.body[0], body.body[1], {SCOPE: {}}, events, None, [], {})
        return events

    @staticmethod
    def address(tokens, lo, hi, scope):
        """The frame word (or frame) tokens[lo:hi] stands for in scope, or None."""
        words = [t[1] for t in tokens[lo:hi]]
        base = scope.get(words[0]) if words else None
        if base is None:
            return None
        rest = 1
        if base[0] == "frame":
            if words[1:4] != [".", "at", "("]:
                return base if len(words) == 1 else None
            close = matching(tokens, lo + 3) - lo
            offset = int_literal(tokens[lo + 4 : lo + close])
            base = ("addr", base[1], " ".join(words[4:close]) if offset is None else offset)
            rest = close + 1
        tail = words[rest:]
        if not tail:
            return base
        step = int_literal(tokens[lo + rest + 1 : hi]) if len(tail) == 2 and tail[0] in "+-" else None
        if step is None or not isinstance(base[2], int):
            return None
        return ("addr", base[1], base[2] + (step if tail[0] == "+" else -step))

    def word(self, tokens, lo, hi, binding):
        """The frame word an argument expression stands for, or None."""
        found = self.address(tokens, lo, hi, binding[SCOPE])
        return found if found and found[0] == "addr" else None

    def resolve(self, tokens, lo, hi, binding):
        """The game function a callee expression names, or None; a choice (`c ? f : g`, in
        brackets or not) gives the frozenset of the callees of its branches (None in it for a
        branch the check cannot name)."""
        while hi - lo > 2 and tokens[lo][1] == "(" and matching(tokens, lo) == hi - 1:
            lo, hi = lo + 1, hi - 1
        question = colon = None
        depth = nested = 0
        for j in range(lo, hi):
            t = tokens[j][1]
            depth += {"(": 1, "[": 1, "{": 1, ")": -1, "]": -1, "}": -1}.get(t, 0)
            if depth == 0 and t == "?":
                if question is None:
                    question = j
                else:
                    nested += 1
            elif depth == 0 and t == ":" and question is not None:
                if nested == 0:
                    colon = j
                    break
                nested -= 1
        if colon is not None:
            branches = (self.resolve(tokens, question + 1, colon, binding), self.resolve(tokens, colon + 1, hi, binding))
            return frozenset(c for b in branches for c in callees(b))
        words = [t[1] for t in tokens[lo:hi]]
        if len(words) == 1 and words[0] in binding:
            return binding[words[0]]
        if len(words) == 1 and FUNC.match(words[0]):
            return "func_" + FUNC.match(words[0]).group(1)
        if words[:2] == ["get_function", "("] and len(words) == 4 and int_literal(tokens[lo + 2 : lo + 3]):
            return "func_%08X" % int_literal(tokens[lo + 2 : lo + 3])
        return None

    def walk(self, fn, lo, hi, binding, events, site, stack, lambdas):
        tokens, visible = fn.tokens, self.helpers_for(fn.path)
        depth, frames, objects = 0, [], {}
        i = lo
        while i < hi:
            kind, t, line = tokens[i]
            here = site or line
            if t == "{":
                depth += 1
                if not stack:
                    events.append(("save",))
            elif t == "}":
                depth -= 1
                while frames and frames[-1][0] > depth:
                    events.append(("unframe", frames.pop()[1]))
                if not stack:
                    # A block that ends in a return (or break, continue, a stop) leaves its path:
                    # what follows it starts from the state the block started with.
                    events.append(("restore",) if self.leaves(fn, i, visible) else ("drop",))
            elif t in CLASSES and i + 2 < hi and tokens[i + 1][0] == "id" and tokens[i + 2][1] in "({":
                # An object given the context: its methods are followed like helpers.
                close = matching(tokens, i + 2)
                if CTX & {" ".join(x[1] for x in tokens[a:b]) for a, b in split_args(tokens, i + 3, close)}:
                    objects[tokens[i + 1][1]] = t
                    ctor = self.call(fn, i, close, binding, events, site, stack, lambdas, method=True, skip=1)
                    if not ctor:
                        events.append(("call", None, site or line))
                    if t in FRAME_CLASSES:
                        fid = next(self.frame_ids)
                        frames.append((depth, fid))
                        events.append(("frame", fid))
                        if t == "StackFrame":
                            binding[SCOPE][tokens[i + 1][1]] = ("frame", fid)
                    i = close + 1
                    continue
            elif kind == "id" and t in objects and objects[t] != "StackFrame" and tokens[i + 1][1] in (".", "->") and tokens[i + 3][1] == "(":
                close = matching(tokens, i + 3)
                if not self.call(fn, i + 2, close, binding, events, site, stack, lambdas, method=True):
                    events.append(("call", None, site or line))
                i = close + 1
                continue
            elif kind == "id" and t == "auto" and i + 4 < hi and tokens[i + 2][1] == "=" and tokens[i + 3][1] == "[":
                # A named lambda: kept as a local helper and expanded where it is called.
                if self.lambda_at(fn, i + 3, hi):
                    lam = self.lambda_at(fn, i + 3, hi)
                    lambdas = dict(lambdas, **{tokens[i + 1][1]: (lam, binding)})
                    i = lam.body[1] + 1
                    continue
            elif t == "return" and not stack:
                # The body ends here: code after this statement is reached only by paths that
                # did not take it.
                end = self.statement_end(tokens, i, hi)
                events.append(("save",))
                self.walk(fn, i + 1, end, binding, events, site, stack, lambdas)
                events.append(("restore",))
                i = end
                continue
            elif t in CTX and tokens[i + 1][1] == "->" and tokens[i + 2][1] == "fpr" and tokens[i + 4][1] in FLOAT_REGS:
                reg = FLOAT_REGS[tokens[i + 4][1]]
                k = i + 6
                while tokens[k][1] in (".", "d", "fl", "u32l", "u64"):
                    k += 1
                if tokens[k][1] == "=":
                    self.walk(fn, k + 1, self.statement_end(tokens, k, hi), binding, events, here, stack, lambdas)
                    events.append(("set", reg, None))
                    i = self.statement_end(tokens, k, hi)
                    continue
                events.append(("read", reg, here))
            elif kind == "id" and tokens[i + 1][1] == "=" and tokens[i + 2][1] != "=" and tokens[i - 1][1] not in (".", "->"):
                # A local given a value: the scope learns whether it holds a frame word.
                end, depth_here = i + 2, 0
                while end < hi and not (depth_here == 0 and tokens[end][1] in (",", ";")) and depth_here >= 0:
                    depth_here += {"(": 1, "[": 1, "{": 1, ")": -1, "]": -1, "}": -1}.get(tokens[end][1], 0)
                    end += 1
                held = self.word(tokens, i + 2, end - (depth_here < 0), binding)
                if held:
                    binding[SCOPE][t] = held
                elif binding[SCOPE].get(t, ("frame",))[0] == "addr":
                    del binding[SCOPE][t]
                # A local holding a game function (or the choice of one) is its callee where it
                # is called; given anything else, it names nothing the check knows. Given one in a
                # block inside the one it was first given a value in (a branch of an if or a
                # switch), it may hold that or what it held before: each is a callee.
                chosen = self.resolve(tokens, i + 2, end - (depth_here < 0), binding)
                first = binding[SCOPE].setdefault(("@depth", t), depth)
                before = binding.get(t) if isinstance(binding.get(t), (str, frozenset)) else None
                if depth > first and before is not None:
                    binding[t] = frozenset(callees(before) + callees(chosen))
                elif chosen is not None and any(callees(chosen)):
                    binding[t] = chosen
                elif before is not None:
                    del binding[t]
            elif t == "(" and (i == lo or tokens[i - 1][0] != "id" or tokens[i - 1][1] in KEYWORDS) and tokens[matching(tokens, i) + 1][1] == "(":
                # A call of a bracketed callee expression, `(c ? f : g)(rdram, ctx)`.
                close, open_args = matching(tokens, i), matching(tokens, i) + 1
                chosen = self.resolve(tokens, i, close + 1, binding)
                given = [" ".join(x[1] for x in tokens[a:b]) for a, b in split_args(tokens, open_args + 1, matching(tokens, open_args))]
                if chosen is not None and len(given) == 2 and given[1] in CTX:
                    self.walk(fn, i + 1, close, binding, events, site, stack, lambdas)
                    events.append(("call", chosen, here))
                    i = matching(tokens, open_args) + 1
                    continue
            elif kind == "id" and t not in KEYWORDS and tokens[i + 1][1] == "(" and (i == lo or tokens[i - 1][1] not in (".", "->") or t.startswith("set_stack")):
                close = matching(tokens, i + 1)
                if self.call(fn, i, close, binding, events, site, stack, lambdas):
                    i = close + 1
                    continue
            i += 1
        events.extend(("unframe", fid) for _, fid in reversed(frames))

    @staticmethod
    def leaves(fn, close, visible):
        """Whether the last statement of the block closing at tokens[close] leaves it."""
        tokens, k = fn.tokens, close - 1
        if tokens[k][1] != ";":
            return False
        depth = 0
        while k > 0:
            k -= 1
            t = tokens[k][1]
            if t in ")]}":
                depth += 1
            elif t in "([{":
                if depth == 0:
                    break
                depth -= 1
            elif t == ";" and depth == 0:
                break
        first = [x[1] for x in tokens[k + 1 : close]]
        if first[:1] in (["return"], ["break"], ["continue"]):
            return True
        name = first[first.index("(") - 1] if "(" in first else None
        return any(f.noreturn for f in visible.get(name, ()))

    @staticmethod
    def lambda_at(fn, i, hi):
        """The lambda whose capture list opens at tokens[i], or None."""
        tokens = fn.tokens
        p = matching(tokens, i) + 1
        if tokens[i][1] != "[" or p >= hi or tokens[p][1] != "(":
            return None
        pc = matching(tokens, p)
        b = pc + 1
        while b < hi and tokens[b][1] not in "{;,)":
            b += 1
        if tokens[b][1] != "{":
            return None
        return Function("lambda", fn.path, tokens, parse_params(tokens, p + 1, pc), b + 1, matching(tokens, b))

    @staticmethod
    def statement_end(tokens, k, hi):
        depth = 0
        while k < hi:
            t = tokens[k][1]
            if t in "([{":
                depth += 1
            elif t in ")]}":
                depth -= 1
            elif t == ";" and depth == 0:
                return k
            k += 1
        return hi

    def call(self, fn, i, close, binding, events, site, stack, lambdas, method=False, skip=0):
        """Handles the call at tokens[i] (name, '(' ... ')'); False leaves its tokens to the walk.
        With skip=1, tokens[i] is a class and tokens[i + 1] the object its constructor makes."""
        tokens, name = fn.tokens, fn.tokens[i][1]
        here = site or tokens[i][2]
        args = split_args(tokens, i + 2 + skip, close)
        text = [" ".join(t[1] for t in tokens[a:b]) for a, b in args]

        def inner(a, b):
            # A lambda handed to a helper runs where the helper calls it, not here.
            if not self.lambda_at(fn, a, b + 1):
                self.walk(fn, a, b, binding, events, site, stack, lambdas)

        def counted(a, b):  # words a range of arguments stands for (a forwarded pack counts its own)
            n = 0
            for x, y in args[a:b]:
                w = [t[1] for t in tokens[x:y]]
                n += len(binding.get(w[0], ())) if len(w) == 2 and w[1] == "..." else 1
            return n

        literal = int_literal(tokens[args[1][0] : args[1][1]]) if len(args) > 1 else None
        if name == "get_function" and tokens[close + 1][1] == "(" and CTX & {t[1] for t in tokens[close + 2 : matching(tokens, close + 1)]}:
            # A routine called by its address: the one a literal names, else any.
            for a, b in args:
                inner(a, b)
            events.append(("call", self.resolve(tokens, i, close + 1, binding), here))
        elif name in ("arg", "float_arg") and text[:1] in CTX_ARG and literal is not None:
            events.append(("read", ARG_REGS[literal], here))
        elif name in ("arg", "float_arg") and text[:1] in CTX_ARG and len(args) == 2:
            events.append(("anyread", "a"))  # an index the check cannot read: any argument register
            return False
        elif name in ("gpr_u32", "gpr_s32") and text[:1] in CTX_ARG and text[1:2] == ["reg :: sp"]:
            events.append(("anyread", "sp"))  # its caller's frame by address: any stack argument
        elif name in ("gpr_u32", "gpr_s32") and text[:1] in CTX_ARG and len(text) > 1 and text[1] in ("reg :: " + r for r in ARG_REGS):
            events.append(("read", text[1][-2:], here))
        elif name in ("fpr_f32", "fpr_f64") and text[:1] in CTX_ARG and len(text) > 1 and text[1] in FLOAT_REGS:
            events.append(("read", FLOAT_REGS[text[1]], here))
        elif name in ("stack_arg", "stack_float_arg") and text[1:2] in CTX_ARG and len(args) == 3:
            n = int_literal(tokens[args[2][0] : args[2][1]])
            if n is not None:
                events.append(("read", stack_name(n), here))
        elif name in ("set_arg", "set_float_arg", "set_gpr_u32", "set_fpr_f32", "set_fpr_f64") and text[:1] in CTX_ARG and len(args) == 3:
            inner(*args[2])
            reg = None
            if name.startswith("set_fpr"):
                reg = FLOAT_REGS.get(text[1])
            elif literal is not None and 0 <= literal < 4:
                reg = ARG_REGS[literal]
            elif text[1] in ("reg :: " + r for r in ARG_REGS):
                reg = text[1][-2:]
            if reg and binding.get(text[2]) != ():  # () marks a defaulted parameter left out
                events.append(("set", reg, self.word(tokens, *args[2], binding)))
        elif name in ("set_stack_arg", "set_stack_float_arg") and args:
            n = int_literal(tokens[args[0][0] : args[0][1]])
            for a, b in args[1:]:
                inner(a, b)
            if n is not None:
                events.append(("set", stack_name(n), self.word(tokens, *args[1], binding) if len(args) > 1 else None))
        elif name in COUNTED_CALLS and text[1:2] in CTX_ARG and len(args) >= 3:
            for a, b in args[3:]:
                inner(a, b)
            callee = self.resolve(tokens, *args[2], binding)
            words = []
            for k, (a, b) in enumerate(args[3:], 3):  # a forwarded pack holds no frame word the check knows
                words.extend([None] * counted(k, k + 1) if tokens[b - 1][1] == "..." else [self.word(tokens, a, b, binding)])
            events.extend(("set", r, w) for r, w in zip(ARG_REGS, words))
            events.append(("call", callee, here))
        elif len(text) == 2 and text[1] in CTX and (FUNC.match(name) or name in binding):
            events.append(("call", self.resolve(tokens, i, i + 1, binding), here))
        elif name in LIST_HELPERS and text[1:2] in CTX_ARG and len(args) == 4:
            a, b = args[3]
            items = split_args(tokens, a + 1, b - 1) if tokens[a][1] == "{" else []
            for x, y in items:
                inner(x, y)
            fid = next(self.frame_ids)
            events.append(("frame", fid))
            for k, (x, y) in enumerate(items):
                r = LIST_HELPERS[name] + k
                events.append(("set", ARG_REGS[r] if r < 4 else stack_name(r), self.word(tokens, x, y, binding)))
            events.append(("call", self.resolve(tokens, *args[2], binding), here))
            events.append(("unframe", fid))
        elif name in lambdas or isinstance(binding.get(name), tuple) and binding[name][:1] and isinstance(binding[name][0], Function) or ((CTX & set(text) or method or stack and stack[-1].owner) and name in self.helpers_for(fn.path)):
            for a, b in args:
                inner(a, b)
            lambda_call = name in lambdas or isinstance(binding.get(name), tuple)
            if lambda_call:
                helper, outer = lambdas[name] if name in lambdas else binding[name]
            else:
                choices = self.helpers_for(fn.path)[name]
                fitting = [h for h in choices if len(h.params) >= len(args) or any(p[2] for p in h.params)]
                helper, outer = (fitting or choices)[0], {}
            if helper in stack or len(stack) > 12:
                events.append(("call", None, here))
                return True
            # The helper's scope: a lambda sees the names of the body it is in; each parameter
            # given a frame or a frame word stands for it.
            bound, k = {SCOPE: dict(outer.get(SCOPE, {}))}, 0
            for pname, has_default, is_pack in helper.params:
                if not is_pack and k < len(args) and self.address(tokens, *args[k], binding[SCOPE]):
                    bound[SCOPE][pname] = self.address(tokens, *args[k], binding[SCOPE])
                if is_pack:
                    bound[pname] = tuple(text[k:])
                    k = len(args)
                elif k < len(args):
                    lam = self.lambda_at(fn, args[k][0], args[k][1] + 1)
                    bound[pname] = (lam, binding) if lam else self.resolve(tokens, *args[k], binding) or text[k]
                    k += 1
                elif has_default:
                    bound[pname] = ()
            # A lambda's lines are the body's own; a helper's findings point at its call.
            where = site if name in lambdas else here
            if helper.noreturn and not stack:
                events.append(("save",))
                self.walk(helper, helper.body[0], helper.body[1], dict(outer, **bound), events, where, stack + [helper], {})
                events.append(("restore",))
                return True
            self.walk(helper, helper.body[0], helper.body[1], dict(outer, **bound), events, where, stack + [helper], lambdas if lambda_call else {})
        elif not CTX & set(text) and name not in ACCESSORS and tokens[i - 1][1] not in (".", "->"):
            # Memory the body reaches by address: a load_ reads its second argument; a helper of
            # the game code given a frame word does what its body does with it; any other routine
            # given one may write it.
            for a, b in args:
                self.walk(fn, a, b, binding, events, site, stack, lambdas)
            given = [self.address(tokens, a, b, binding[SCOPE]) for a, b in args]
            helpers = [h for h in self.helpers_for(fn.path).get(name, ()) if len(h.params) == len(args) and h not in stack]
            if name.startswith("load_") and text[:1] == ["rdram"] and len(args) > 1:
                if self.word(tokens, *args[1], binding):
                    events.append(("load", self.word(tokens, *args[1], binding), here))
            elif any(given) and len(helpers) == 1 and len(stack) <= 12:
                helper, inside = helpers[0], []
                scope = {p[0]: w for p, w in zip(helper.params, given) if w}
                self.walk(helper, helper.body[0], helper.body[1], {SCOPE: scope}, inside, here, stack + [helper], {})
                events.extend(e for e in inside if e[0] in ("load", "touch"))
            else:
                events.extend(("touch", w) for w in given if w and w[0] == "addr")
        elif CTX & set(text) and name not in ACCESSORS:
            # A routine given the context that the check cannot follow: it may call anything.
            for a, b in args:
                inner(a, b)
            events.append(("call", None, here))
        else:
            return False
        return True


def simulate(body, events, reads):
    """Findings of one body, ("missing", callee, line, regs) and ("after", None, line, regs), and
    the registers it passes through from its caller to a callee."""
    found, set_regs, frames, called, passed = [], set(), [], False, set()
    saved = []
    for e in events:
        if e[0] == "save":
            saved.append((set(set_regs), [set(f) for f in frames], called))
        elif e[0] == "restore":
            set_regs, frames, called = saved.pop()
        elif e[0] == "drop":
            saved.pop()
        elif e[0] == "frame":
            frames.append(set())
        elif e[0] == "unframe":
            if frames:
                frames.pop()
        elif e[0] == "set":
            (frames[-1] if e[1].startswith("sp") and frames else set_regs).add(e[1])
        elif e[0] == "read":
            reg = e[1]
            if reg.startswith("sp") and frames:
                found.append(("after", None, e[2], [reg]))
            elif not reg.startswith("sp") and called and reg not in set_regs:
                found.append(("after", None, e[2], [reg]))
        elif e[0] == "call":
            for callee in callees(e[1]):
                if callee not in reads:
                    continue
                missing = []
                for reg in sorted(reads[callee], key=order):
                    if reg.startswith("sp") and frames:
                        ok = reg in frames[-1]
                    elif reg.startswith("sp") or not called:
                        ok = True  # the caller's own incoming argument, handed on
                        passed.add(reg) if reg not in set_regs else None
                    else:
                        ok = reg in set_regs
                    if not ok:
                        missing.append(reg)
                if missing:
                    found.append(("missing", callee, e[2], missing))
            called, set_regs = True, set()
    return found, passed


def handed_on(events, reads):
    """The arguments a body may read in ways the check does not see: the registers it has not set
    at its first call, when that call's callee is unknown or has no body here (it may hand them
    on); every register when it reads one by an index the check cannot read; every stack argument
    ("sp*") when it reads its sp."""
    handed, set_regs, called = set(), set(), False
    for e in events:
        if e[0] == "anyread":
            handed |= set(ARG_REGS) | set(FLOAT_REGS.values()) if e[1] == "a" else {"sp*"}
        elif e[0] == "set":
            set_regs.add(e[1])
        elif e[0] == "call" and not called:
            called = True
            handed |= set(ARG_REGS) - set_regs if any(c not in reads for c in callees(e[1])) else set()
    return handed


def unread_frame_words(events, reads, handed):
    """Findings ("unread", callee, line, [reg]): a call given a word of the caller's frame in reg,
    which the callee never reads, and a load of that word afterwards that nothing can have filled.
    A word is given to a call when set since the previous one; stack words set for an earlier call
    stay in the frame, so a callee reading one of them may write through it. A later store, a
    routine given the word, a call given any word of that frame and a call the check cannot follow
    each end the watch; a frame made later is another frame, even at the same sp. Words below
    0x10 are the callee's home slots for a0-a3, which it may write."""
    found, given, stack_words, watched, saved = [], {}, [], [], []
    for e in events:
        if e[0] == "save":
            saved.append((dict(given), [dict(w) for w in stack_words], list(watched)))
        elif e[0] == "restore":
            given, stack_words, watched = saved.pop()
        elif e[0] == "drop":
            saved.pop()
        elif e[0] == "frame":
            stack_words.append({})
        elif e[0] == "unframe":
            if stack_words:
                stack_words.pop()
        elif e[0] == "set":
            given[e[1]] = e[2]
            if e[1].startswith("sp") and stack_words:
                stack_words[-1][e[1]] = e[2]
        elif e[0] == "touch":
            watched = [w for w in watched if w[0][1] != e[1][1] or not (w[0][2] == e[1][2] or isinstance(e[1][2], str) or isinstance(w[0][2], str))]
        elif e[0] == "load":
            found.extend(("unread", w[1], w[2], [w[3]]) for w in watched if w[0] == e[1])
            watched = [w for w in watched if w[0] != e[1]]
        elif e[0] == "call":
            held = dict(stack_words[-1] if stack_words else {}, **given)
            frames = {w[1] for w in held.values() if w}
            chosen = callees(e[1])
            watched = [w for w in watched if w[0][1] not in frames] if all(chosen) else []
            if all(c in reads for c in chosen):
                # Of a choice of callees, a word is unread when no branch reads it.
                read = set().union(*(reads[c] | handed[c] for c in chosen))
                read |= {reg for reg in held if reg.startswith("sp") and "sp*" in read}
                reached = {w[1] for reg, w in held.items() if w and reg in read}
                watched.extend((w, c, e[2], reg) for reg, w in given.items() for c in chosen
                               if w and reg not in read and w[1] not in reached and not (isinstance(w[2], int) and w[2] < 0x10))
            given = {}
    return found


def order(reg):
    return (reg.startswith("sp"), reg.startswith("f"), int(reg[3:], 16) if reg.startswith("sp") else reg)


def scan(root):
    FRAME_CLASSES.intersection_update({"StackFrame"})
    CLASSES.intersection_update({"StackFrame"})
    units = {}
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d != "tests")
        for f in sorted(files):
            if f.endswith((".cpp", ".h")):
                path = os.path.join(folder, f)
                with open(path, encoding="utf-8") as handle:
                    text = handle.read()
                includes = []
                for inc in INCLUDE.findall(text):
                    for base in (folder, os.path.join(root, "include")):
                        candidate = os.path.normpath(os.path.join(base, inc))
                        if os.path.exists(candidate):
                            includes.append(candidate)
                            break
                units[path] = Unit(path, tokenize(text), includes)
    expander = Expander(units)
    bodies = [f for u in units.values() for f in u.functions if f.game]
    events = {b.game: expander.expand(b) for b in bodies}
    reads = {g: {e[1] for e in ev if e[0] == "read"} for g, ev in events.items()}
    # What a body hands on from its caller, its callers must supply as if it read it itself.
    changed = True
    while changed:
        changed = False
        for b in bodies:
            passed = simulate(b, events[b.game], reads)[1]
            if not passed <= reads[b.game]:
                reads[b.game] |= passed
                changed = True
    handed = {g: handed_on(ev, reads) for g, ev in events.items()}
    # One finding per caller, callee and kind: the registers of all its sites, the first site.
    merged = {}
    for b in bodies:
        rel = os.path.relpath(b.path, root)
        ev = events[b.game]
        for kind, callee, line, regs in simulate(b, ev, reads)[0] + unread_frame_words(ev, reads, handed):
            entry = merged.setdefault((b.game, callee or "-", kind), [set(), (rel, line)])
            entry[0].update(regs)
            entry[1] = min(entry[1], (rel, line))
    findings = [(caller, callee, " ".join(sorted(regs, key=order)), "%s:%d" % where, kind)
                for (caller, callee, kind), (regs, where) in merged.items()]
    return sorted(findings, key=lambda f: (f[3].split(":")[0], int(f[3].split(":")[1]), f[1]))


# The kinds of finding, as the allowlist's third column names them.
KINDS = ("missing", "after", "unread")


def read_allowed(path):
    rows = []
    with open(path, encoding="utf-8") as handle:
        for number, raw in enumerate(handle, 1):
            line = raw.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            cols = line.split("\t")
            if len(cols) != 5 or not cols[4].strip():
                sys.exit("%s:%d: a row is caller, callee, kind, registers, reason (tab-separated, a reason on every row)" % (path, number))
            if cols[2] not in KINDS:
                sys.exit("%s:%d: the kind is one of %s, not \"%s\"" % (path, number, ", ".join(KINDS), cols[2]))
            rows.append((cols[0], cols[1], cols[2], " ".join(cols[3].split()), number))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("root")
    parser.add_argument("--allowed", help="allowlist of findings (caller, callee, registers, reason)")
    parser.add_argument("--list", action="store_true", help="print every finding, allowed or not")
    options = parser.parse_args()
    findings = scan(options.root)
    rows = read_allowed(options.allowed) if options.allowed else []
    used, failed = set(), False
    for caller, callee, regs, where, kind in findings:
        match = [r for r in rows if r[:4] == (caller, callee, kind, regs)]
        used.update(r[4] for r in match)
        if options.list or not match:
            what = {"after": "reads %s after a call" % regs,
                    "unread": "passes a frame word in %s that %s never reads, then reads it" % (regs, callee)}.get(kind, "%s reads %s, not set" % (callee, regs))
            print("%s%s: %s %s" % ("" if match else "not allowed: ", where, caller, what))
            failed = failed or not match
    for caller, callee, kind, regs, number in rows:
        if number not in used:
            print("%s:%d: allowed row matches nothing: %s %s %s %s" % (options.allowed, number, caller, callee, kind, regs))
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
