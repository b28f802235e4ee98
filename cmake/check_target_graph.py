#!/usr/bin/env python3
"""Checks the project's target graph, as cmake/QuarnTargetGraph.cmake wrote it.

1. No circle: following what each target links (directly or through its link interface) never
   leads back to the target. A circle is printed as the targets along it.
2. Every static library links what it uses: a symbol that a library leaves undefined and that
   another of the project's static libraries defines must be defined by a library it links
   (transitively). Symbols no project library defines (the C++ library's, the system's) are not
   checked, nor are the game areas (quarniled_<area> but the slot table and the stops): every
   program and test links them whole, side by side, never one through another. `--no-symbols`
   checks the graph alone.
3. Game areas reach each other only through the slots: no game area uses a symbol that another
   game area defines, but for the bodies a routine reaches on its direct path past its callees
   (`func_<ADDRESS>_body`), which it takes only while their slots hold them.

Usage: check_target_graph.py <target_graph.tsv> [--no-symbols]
Exit status 0 when both hold, 1 with the faults listed otherwise, 2 on bad input."""

import re
import subprocess
import sys


def read_graph(path):
    targets = {}
    with open(path, encoding="utf-8") as file:
        for number, line in enumerate(file, 1):
            line = line.rstrip("\n")
            if not line:
                continue
            fields = line.split("\t")
            if len(fields) != 4:
                raise ValueError(f"{path}:{number}: expected 4 tab-separated fields, found {len(fields)}")
            name, kind, built, links = fields
            targets[name] = {"type": kind, "file": built, "links": [d for d in links.split(";") if d]}
    return targets


def find_circle(targets):
    """A list of targets forming a circle (first == last), or None."""
    state = {}  # absent: unseen, 1: on the current path, 2: done
    for root in sorted(targets):
        if root in state:
            continue
        path = [root]
        pending = [iter(sorted(targets[root]["links"]))]
        state[root] = 1
        while pending:
            following = next(pending[-1], None)
            if following is None:
                state[path.pop()] = 2
                pending.pop()
                continue
            if following not in targets:
                continue
            if state.get(following) == 1:
                return path[path.index(following):] + [following]
            if following not in state:
                state[following] = 1
                path.append(following)
                pending.append(iter(sorted(targets[following]["links"])))
    return None


def closure(targets, name):
    seen = set()
    stack = list(targets[name]["links"])
    while stack:
        current = stack.pop()
        if current in seen or current not in targets:
            continue
        seen.add(current)
        stack.extend(targets[current]["links"])
    return seen


def symbols(archive, defined):
    option = "--defined-only" if defined else "--undefined-only"
    result = subprocess.run(["nm", "--format=posix", option, archive], capture_output=True, text=True, check=True)
    names = set()
    for line in result.stdout.splitlines():
        parts = line.split()
        # "name type [value size]"; member headers ("archive[member.o]:") have no type field.
        if len(parts) < 2 or line.endswith(":"):
            continue
        names.add(parts[0])  # weak definitions define too
    return names


# The global allocation functions: a test library may replace them (to count allocations), but every
# library's use of them is the C++ library's, not that test library's.
REPLACEABLE = ("_Znw", "_Zna", "_Zdl", "_Zda")


def game_area(name):
    return name.startswith("quarniled_") and name not in ("quarniled_slots", "quarniled_stops")


# The translated game's own areas, one folder each; the codecs beside them are a library they share.
GAME_AREAS = {f"quarniled_{area}" for area in ("utilities", "boot", "engine", "data", "script", "motion", "graphics",
                                               "effects", "audio", "microcode", "sdk", "port")}


def direct_path_body(symbol):
    return re.fullmatch(r"func_[0-9A-F]{8}_body", symbol) is not None


def area_faults(defined, undefined):
    """Symbols one game area takes from another other than through the slots."""
    faults = []
    areas = sorted(name for name in defined if name in GAME_AREAS)
    for name in areas:
        used = undefined[name] - defined[name]
        for other in areas:
            taken = sorted(s for s in used & defined[other] if other != name and not direct_path_body(s))
            if taken:
                shown = ", ".join(taken[:3]) + (", ..." if len(taken) > 3 else "")
                faults.append(f"{name} uses {len(taken)} symbol(s) of the game area {other}; game areas reach each "
                              f"other only through the slots: {shown}")
    return faults


def check_symbols(targets):
    libraries = {name: t["file"] for name, t in targets.items() if t["type"] == "STATIC_LIBRARY"}
    faults = []
    defined, undefined = {}, {}
    for name, archive in libraries.items():
        try:
            defined[name] = symbols(archive, True)
            undefined[name] = symbols(archive, False)
        except (OSError, subprocess.CalledProcessError):
            faults.append(f"{name}: {archive} cannot be read (build every target before this test)")
    if faults:
        return faults
    owners = {}
    for name, names in defined.items():
        for symbol in names:
            owners.setdefault(symbol, set()).add(name)
    for name in sorted(libraries):
        if game_area(name):
            continue
        reachable = closure(targets, name) | {name}
        missing = {}
        for symbol in undefined[name] - defined[name]:
            holders = owners.get(symbol)
            if symbol.startswith(REPLACEABLE):
                continue
            if holders and not holders & reachable:
                for holder in holders:
                    missing.setdefault(holder, []).append(symbol)
        for holder, names in sorted(missing.items()):
            shown = ", ".join(sorted(names)[:3]) + (", ..." if len(names) > 3 else "")
            faults.append(f"{name} uses {len(names)} symbol(s) of {holder}, which it does not link: {shown}")
    return faults + area_faults(defined, undefined)


def main(argv):
    if len(argv) not in (2, 3) or (len(argv) == 3 and argv[2] != "--no-symbols"):
        print(__doc__, file=sys.stderr)
        return 2
    try:
        targets = read_graph(argv[1])
    except (OSError, ValueError) as error:
        print(f"check_target_graph: {error}", file=sys.stderr)
        return 2
    faults = []
    circle = find_circle(targets)
    if circle:
        faults.append("the targets link in a circle: " + " -> ".join(circle))
    if len(argv) == 2:
        faults.extend(check_symbols(targets))
    for fault in faults:
        print(fault)
    if not faults:
        print(f"{len(targets)} targets, no circle; every static library links the project libraries it uses, "
              "and the game areas reach each other only through the slots")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
