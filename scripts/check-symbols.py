#!/usr/bin/env python3
"""Lists the symbols that a program of the build finds defined in more than one of the
project's shared libraries it loads, and fails when two of them come from different code.

In an ELF process the first definition of a default-visibility symbol wins for every
library, so two different classes of one name in two loaded libraries make one library run
the other's code. For every program and test program under <build>/bin the check takes the
project libraries it loads (its DT_NEEDED closure, and the libraries it or they open by name
at run time), and every strong global symbol that two of them export. The object files each
library is linked from tell where a definition comes from: the same source file compiled into
two libraries (a second build of a library) is the same code and only reported; different
source files fail the check, also when they have one name in two folders. An object's source
is the file its build statement (build.ninja) or its dependency file (<object>.d) compiles;
an object whose source is not found counts as different code.

Usage: check-symbols.py [build folder]   (default: build beside the sources)
"""
import collections
import os
import re
import subprocess
import sys

STRONG = set("TDBRG")  # text, data, bss, read-only, small data; weak (W/V) and unique (u) are not
LINKER = {"_init", "_fini", "_edata", "_end", "__bss_start"}  # every library has its own


def run(args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def is_elf(path):
    try:
        with open(path, "rb") as f:
            return f.read(4) == b"\x7fELF"
    except OSError:
        return False


def exported(path):
    """Strong global symbols a library or program exports."""
    out = run(["nm", "-D", "--defined-only", path])
    syms = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in STRONG and parts[2] not in LINKER:
            syms.add(parts[2])
    return syms


def needed(path):
    out = run(["readelf", "-d", path])
    return re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", out)


def opened_by_name(path, stems):
    """Project libraries a file may open at run time: its strings naming one."""
    out = subprocess.run(["strings", "-n", "4", path], capture_output=True, text=True).stdout
    found = set()
    for s in out.splitlines():
        s = s.strip()
        if s in stems:
            found.add(stems[s])
        m = re.fullmatch(r"lib([A-Za-z0-9_]+)\.so(\.\d+)*", s)
        if m and m.group(1) in stems:
            found.add(stems[m.group(1)])
    return found


def ninja_unescape(text):
    return re.sub(r"\$(.)", r"\1", text)


def ninja_split(text):
    """Paths of a build statement part, split at unescaped spaces."""
    return [ninja_unescape(p) for p in re.split(r"(?<!\$) +", text.strip()) if p]


def ninja_sources(build):
    """object file (absolute) -> the source file its build statement compiles."""
    path = os.path.join(build, "build.ninja")
    result = {}
    if not os.path.isfile(path):
        return result
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read().replace("$\n", " ")
    for line in text.splitlines():
        if not line.startswith("build "):
            continue
        m = re.match(r"build ((?:[^:$]|\$.)+):\s*(\S+)(.*)", line)
        if not m:
            continue
        outs = ninja_split(m.group(1))
        inputs = ninja_split(re.split(r"(?<!\$)\|", m.group(3))[0])
        if len(inputs) != 1 or not any(o.endswith(".o") for o in outs):
            continue
        src = inputs[0] if os.path.isabs(inputs[0]) else os.path.join(build, inputs[0])
        for o in outs:
            if o.endswith(".o"):
                result[os.path.normpath(os.path.join(build, o))] = os.path.realpath(src)
    return result


def depfile_source(obj):
    """The first prerequisite of the object's dependency file: the file compiled."""
    try:
        with open(obj + ".d", encoding="utf-8", errors="replace") as f:
            text = f.read().replace("\\\n", " ")
    except OSError:
        return None
    _, sep, deps = text.partition(": ")
    first = deps.split()[0] if sep and deps.split() else None
    return os.path.realpath(first.replace("\\ ", " ")) if first else None


_NINJA = {}


def object_source(build, obj):
    if build not in _NINJA:
        _NINJA[build] = ninja_sources(build)
    return _NINJA[build].get(os.path.normpath(obj)) or depfile_source(obj)


def object_sources(build, target):
    """symbol -> source files of the target's objects that define it strongly."""
    dirs = []
    for dirpath, dirnames, _ in os.walk(build):
        if os.path.basename(dirpath) == "CMakeFiles" and target + ".dir" in dirnames:
            dirs.append(os.path.join(dirpath, target + ".dir"))
            dirnames[:] = []
    result = collections.defaultdict(set)
    for d in dirs:
        objs = []
        for dirpath, _, files in os.walk(d):
            objs += [os.path.join(dirpath, f) for f in files if f.endswith(".o")]
        for obj in objs:
            real = object_source(build, obj)
            # Unknown sources never compare equal to each other.
            src = real or f"(source not found: {os.path.relpath(obj, build)})"
            out = subprocess.run(["nm", "--defined-only", obj], capture_output=True, text=True).stdout
            for line in out.splitlines():
                parts = line.split()
                if len(parts) == 3 and parts[1] in STRONG:
                    result[parts[2]].add(src)
    return result


def demangle(names):
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True).stdout
    return out.splitlines()


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build"))
    libdir, bindir = os.path.join(build, "lib"), os.path.join(build, "bin")
    if not os.path.isdir(libdir) or not os.path.isdir(bindir):
        print(f"check-symbols: no build in {build}", file=sys.stderr)
        return 2

    libs = {}  # soname file -> path
    for f in sorted(os.listdir(libdir)):
        p = os.path.join(libdir, f)
        if ".so" in f and os.path.isfile(p) and not os.path.islink(p) and is_elf(p):
            libs[f] = p
    stems = {}
    for f in libs:
        m = re.fullmatch(r"lib(.+?)\.so(\.\d+)*", f)
        if m:
            stems[m.group(1)] = f

    exports = {f: exported(p) for f, p in libs.items()}
    deps = {f: [n for n in needed(p) if n in libs] for f, p in libs.items()}
    dyn = {f: opened_by_name(p, stems) - {f} for f, p in libs.items()}

    def closure(start):
        seen, todo = [], list(start)
        while todo:
            f = todo.pop(0)
            if f in seen:
                continue
            seen.append(f)
            todo += deps[f] + sorted(dyn[f])
        return seen

    programs = sorted(
        os.path.join(bindir, f) for f in os.listdir(bindir)
        if os.path.isfile(os.path.join(bindir, f)) and os.access(os.path.join(bindir, f), os.X_OK)
        and is_elf(os.path.join(bindir, f)))

    sources = {}

    def where(lib, sym):
        if lib not in sources:
            m = re.fullmatch(r"lib(.+?)\.so(\.\d+)*", lib)
            sources[lib] = object_sources(build, m.group(1)) if m else {}
        return frozenset(sources[lib].get(sym, ()))

    clashes = collections.defaultdict(set)  # (sym, libs) -> programs
    for prog in programs:
        loaded = closure([n for n in needed(prog) if n in libs] + sorted(opened_by_name(prog, stems)))
        owners = collections.defaultdict(list)
        for lib in loaded:
            for sym in exports[lib]:
                owners[sym].append(lib)
        for sym, where_libs in owners.items():
            if len(where_libs) > 1:
                clashes[(sym, tuple(sorted(where_libs)))].add(os.path.basename(prog))

    different, same = [], []
    for (sym, where_libs), progs in sorted(clashes.items()):
        srcs = [where(lib, sym) for lib in where_libs]
        entry = (sym, where_libs, srcs, sorted(progs))
        if all(s and s == srcs[0] for s in srcs):
            same.append(entry)
        else:
            different.append(entry)

    names = demangle([e[0] for e in different + same])
    for i, (sym, where_libs, srcs, progs) in enumerate(different):
        print(f"DIFFERENT CODE  {names[i]}")
        for lib, s in zip(where_libs, srcs):
            print(f"    {lib}: {', '.join(sorted(s)) or '(source not found)'}")
        print(f"    loaded together by {len(progs)} program(s): {', '.join(progs[:6])}{' ...' if len(progs) > 6 else ''}")

    # Copies of one source in two libraries: one line per pair of libraries.
    pairs = collections.defaultdict(lambda: [set(), set()])
    for sym, where_libs, srcs, progs in same:
        pairs[where_libs][0].update(srcs[0])
        pairs[where_libs][1].update(progs)
    for where_libs, (srcs, progs) in sorted(pairs.items()):
        print(f"same code in {' and '.join(where_libs)} ({len(srcs)} source file(s)), loaded together by "
              f"{', '.join(sorted(progs)[:4])}{' ...' if len(progs) > 4 else ''}")

    # Copies that no program loads together: allowed, named once per pair of libraries.
    together = set(pairs)
    apart = collections.defaultdict(set)
    owners_all = collections.defaultdict(list)
    for lib, syms in exports.items():
        for sym in syms:
            owners_all[sym].append(lib)
    for sym, where_libs in owners_all.items():
        for i, a in enumerate(sorted(where_libs)):
            for b in sorted(where_libs)[i + 1:]:
                if (a, b) not in together and where(a, sym) and where(a, sym) == where(b, sym):
                    apart[(a, b)].update(where(a, sym))
    for (a, b), srcs in sorted(apart.items()):
        print(f"same code in {a} and {b} ({len(srcs)} source file(s)), loaded together by no program")

    print(f"check-symbols: {len(programs)} programs, {len(libs)} libraries: "
          f"{len(different)} symbol(s) with different code, {len(same)} copied from one source")
    return 1 if different else 0


if __name__ == "__main__":
    sys.exit(main())
