#!/usr/bin/env python3
"""Lists methods of the classes in src/ that differ only in letter case from a method of a
Qt class they derive from (directly or through another class of src/), so that a one-letter
slip would call the other one. "open" marks a Qt method callers still reach through the class,
"closed" one made inaccessible there; the exit status is 1 while any is open.

Reads build/compile_commands.json and runs clang's AST dump over every source file of src/.
Usage: scripts/case-clashes.py [build-dir]"""
import json
import os
import re
import shlex
import subprocess
import sys
from concurrent.futures import ProcessPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SRC = os.path.join(ROOT, "src") + os.sep
WANTED = ("CXXRecordDecl", "NamespaceDecl", "AccessSpecDecl", "CXXMethodDecl", "UsingDecl",
          "-public '", "-protected '", "-private '", "-virtual ")

PATH = re.compile(r"(?:<|, | )(/[^:<>, ]+):\d+:\d+")
KIND = re.compile(r"[A-Za-z]")
RECORD = re.compile(r"CXXRecordDecl 0x\w+ .*? (?:class|struct) (\w+)(?: final)? definition$")
NAMESPACE = re.compile(r"NamespaceDecl 0x\w+ .*? (\w+)$")
BASE = re.compile(r"^(?:virtual )?(public|protected|private) (?:virtual )?'([^']+)'")
ACCESS = re.compile(r"AccessSpecDecl 0x\w+ .* (public|protected|private)$")
METHOD = re.compile(r"CXXMethodDecl 0x\w+ .*?> \S+ (?:(?:implicit|used|referenced|invalid|constexpr) )*(\S+) '")


def parse(lines):
    """Classes defined in the dump: qualified name -> file, bases with their access, and
    methods and using-declarations with theirs."""
    records = {}
    scopes = []  # (depth, name, record or None, default access)
    current = None
    for line in lines:
        line = line.rstrip("\n")
        if "/" in line:
            for match in PATH.finditer(line):
                current = match.group(1)
        if not any(w in line for w in WANTED):
            continue
        start = KIND.search(line)
        if not start:
            continue
        depth = start.start() // 2
        body = line[start.start():]
        while scopes and scopes[-1][0] >= depth:
            scopes.pop()
        owner = scopes[-1] if scopes and scopes[-1][0] == depth - 1 else None
        if m := RECORD.search(body):
            name = "::".join([s[1] for s in scopes] + [m.group(1)])
            first = PATH.search(line)
            record = {"file": first.group(1) if first else current, "bases": [], "methods": {}}
            records.setdefault(name, record)
            access = "private" if " class " in body else "public"
            scopes.append([depth, m.group(1), records[name], access])
        elif m := NAMESPACE.search(body):
            scopes.append([depth, m.group(1), None, None])
        elif owner and owner[2] is not None:
            if m := BASE.match(body):
                owner[2]["bases"].append((m.group(2).split("<")[0].removeprefix("::"), m.group(1)))
            elif m := ACCESS.search(body):
                owner[3] = m.group(1)
            elif (m := METHOD.search(body)) and " implicit " not in body:
                owner[2]["methods"].setdefault(m.group(1), owner[3])
            elif body.startswith("UsingDecl"):
                owner[2]["methods"].setdefault(body.rsplit("::", 1)[-1], owner[3])
    return records


def dump(entry):
    args = shlex.split(entry["command"])
    flags, it = [], iter(args[1:])
    for arg in it:
        if arg in ("-isystem", "-I"):
            flags += [arg, next(it)]
        elif arg.startswith(("-I", "-D", "-std")):
            flags.append(arg)
    proc = subprocess.Popen(
        ["clang++", "-fsyntax-only", "-Xclang", "-ast-dump", "-fno-color-diagnostics", *flags,
         entry["file"]], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
        cwd=entry["directory"])
    records = parse(proc.stdout)
    proc.wait()
    return records


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = [e for e in json.load(f) if e["file"].startswith(SRC)]
    records = {}
    with ProcessPoolExecutor(os.cpu_count()) as pool:
        for found in pool.map(dump, entries):
            for name, record in found.items():
                records.setdefault(name, record)

    # Headers are staged into the build tree: everything under the checkout or the build is ours.
    mine = (ROOT + os.sep, os.path.abspath(build) + os.sep)

    def ours(name):
        return records[name]["file"].startswith(mine)

    def resolve(base, scope):
        parts = scope.split("::")
        for n in range(len(parts), -1, -1):
            name = "::".join(parts[:n] + [base])
            if name in records:
                return name
        return None

    def chain(name):
        """name and its ancestors, nearest first, each with whether it is a public base."""
        seen, todo = {}, [(name, True)]
        while todo:
            current, public = todo.pop(0)
            if current in seen:
                continue
            seen[current] = public
            scope = current.rsplit("::", 1)[0] if "::" in current else ""
            todo += [(r, public and access == "public")
                     for b, access in records[current]["bases"] if (r := resolve(b, scope))]
        return seen

    def reachable(ancestors, base, other):
        """Whether callers reach base::other through the class."""
        for a in ancestors:
            if ours(a) and other in records[a]["methods"]:
                return records[a]["methods"][other] == "public"
        return ancestors[base] and records[base]["methods"][other] == "public"

    open_clashes = 0
    for name in sorted(n for n in records if ours(n)):
        ancestors = chain(name)
        qt = [a for a in ancestors if not ours(a) and a.startswith("Q")]
        if not qt:
            continue
        own = {}
        for a in ancestors:
            if ours(a):
                for method, access in records[a]["methods"].items():
                    own.setdefault(method, (a, access))
        for method, (where, access) in sorted(own.items()):
            for base in qt:
                for other, other_access in records[base]["methods"].items():
                    if other != method and other.lower() == method.lower():
                        state = "open" if reachable(ancestors, base, other) else "closed"
                        open_clashes += state == "open"
                        print(f"{state}: {name}: {where}::{method} ({access})"
                              f" ~ {base}::{other} ({other_access})")
    return 1 if open_clashes else 0


if __name__ == "__main__":
    sys.exit(main())
