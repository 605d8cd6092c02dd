#!/usr/bin/python3
"""Runs clang-tidy (the checks of the root .clang-tidy) over the tree's own code, as built in a
build folder, and fails on any finding.

Usage: scripts/tidy.py <build folder> [-j N] [--only SUBSTRING] [--list]

The files are the ones the build compiles (its compile_commands.json), read in the fewest
translation units the tree allows: the unity batches of one target are read together as one unit
(a folder's file-local names are unique within it, which its unity batches already rely on),
because parsing the system's and Qt's headers again for every batch was most of the cost. A
target whose sources another target already brought (the emulated libraries built twice with
other switches) is read once. Code the build generates (moc, rcc, the unity wrappers) and the
CUDA sources are not read; headers are reported when they belong to the tree (the header filter),
not the generated colour-map tables under resources/ nor the system's headers.

The build's autogen steps must have run (the forms' headers are included): scripts/test runs this
after the sanitized build.
"""

import argparse
import json
import os
import re
import shlex
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

# The folders whose files are the tree's own code: a finding in any of their files counts.
TREE_FOLDERS = ("acquisition", "app", "bench", "board", "chips_editor", "config", "display", "display_manager",
                "fuzz", "graphs", "model", "platform", "records", "shell", "tests", "wizards")
# The units read are the program's (its libraries, the emulated libraries, main). Not the tests':
# their units, with the test framework's and Qt's headers, took three fifths of the time (420 of
# 690 s on two cores), and a fault in a test shows as a test that fails or passes wrongly, where
# the sanitizers watch it run. Not the benchmarks': each is a program of its own whose one file
# parsed the system's and Qt's headers anew.
UNIT_FOLDERS = tuple(f for f in TREE_FOLDERS if f not in ("bench", "fuzz", "tests"))
UNITY_RE = re.compile(r"/CMakeFiles/([^/]+)\.dir/Unity/unity_\d+_(cxx|c)\.(cxx|c)$")
HIDDEN_RE = re.compile(r"^(\d+ (warnings?|errors?)( and \d+ errors?)? generated\.|Suppressed \d+ warnings.*|Use -header-filter.*)$")
INCLUDE_RE = re.compile(r'^#include "([^"]+)"', re.M)
# gcc's own options that clang does not know (each would be a finding of its own).
GCC_ONLY = ("-Wno-subobject-linkage", "-fno-sanitize-address-use-after-scope")


def tree_file(root, path, folders=TREE_FOLDERS):
    rel = os.path.relpath(path, root)
    return not rel.startswith("..") and rel.split(os.sep)[0] in folders


def compiler_include(compiler):
    """The build compiler's own header folder (gcc's holds the sanitizers' interface headers,
    which clang-tidy's resource folder may not): searched after every other folder."""
    try:
        folder = subprocess.run([compiler, "-print-file-name=include"], stdout=subprocess.PIPE, text=True,
                                check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return []
    return ["-idirafter", folder] if os.path.isdir(folder) else []


def clang_arguments(entry):
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out = []
    skip = False
    for a in args[1:]:
        if skip:
            skip = False
            continue
        if a == "-o":
            skip = True
            continue
        if a in GCC_ONLY or a == "-c" or a == entry["file"]:
            continue
        out.append(a)
    return out + compiler_includes.setdefault(args[0], compiler_include(args[0]))


compiler_includes = {}


def rapidjson_shim(tidy_dir):
    """A folder that stands before the system's rapidjson: its headers, and document.h without the
    copy assignment of GenericStringRef, which assigns const members. No code instantiates it, but
    clang 19 and later refuse it in any unit that includes the header (gcc and older clangs do
    not). None when the installed header does not have it."""
    header = "/usr/include/rapidjson/document.h"
    bad = "GenericStringRef& operator=(const GenericStringRef& rhs) { s = rhs.s; length = rhs.length; }"
    if not os.path.exists(header):
        return None
    text = open(header).read()
    if bad not in text:
        return None
    shim = os.path.join(tidy_dir, "include")
    folder = os.path.join(shim, "rapidjson")
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(os.path.dirname(header)):
        link = os.path.join(folder, name)
        if name != "document.h" and not os.path.lexists(link):
            os.symlink(os.path.join(os.path.dirname(header), name), link)
    patched = text.replace(bad, "")
    target = os.path.join(folder, "document.h")
    if not os.path.exists(target) or open(target).read() != patched:
        with open(target, "w") as f:
            f.write(patched)
    return shim


def units(root, build):
    """The translation units to read: (name, file, directory, arguments), the merged unity units
    written below <build>/tidy/."""
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    merged = {}  # target -> (first entry, [sources])
    batches_of = {}  # target -> its unity batches
    single = []
    for e in entries:
        path = os.path.normpath(os.path.join(e["directory"], e["file"]))
        m = UNITY_RE.search(path)
        if m:
            with open(path) as f:
                sources = [s for s in INCLUDE_RE.findall(f.read()) if tree_file(root, s, UNIT_FOLDERS)]
            target = m.group(1)
            first, have = merged.setdefault(target, (e, []))
            have.extend(sources)
            batches_of.setdefault(target, []).append(path)
        elif tree_file(root, path, UNIT_FOLDERS) and not path.endswith(".cu"):
            single.append((e, path))
    out = []
    seen = set()
    tidy_dir = os.path.join(build, "tidy")
    os.makedirs(tidy_dir, exist_ok=True)
    shim = rapidjson_shim(tidy_dir)
    shim_args = ["-isystem", shim] if shim else []
    families = {}  # family -> its targets' units
    for target in sorted(merged):
        entry, sources = merged[target]
        sources = sorted(set(sources))
        if not sources or set(sources) <= seen:
            continue
        seen.update(sources)
        batches = [(os.path.basename(b), b, entry["directory"], shim_args + clang_arguments(entry), [])
                   for b in sorted(batches_of.get(target, []))]
        unit = (target, write_unit(tidy_dir, target, sources), entry["directory"],
                shim_args + clang_arguments(entry), batches)
        families.setdefault(family_of(root, target, sources), []).append((unit, sources))
    for family in sorted(families, key=lambda f: f or ""):
        members = families[family]
        if family is None or len(members) == 1:
            out.extend(unit for unit, _ in members)
            continue
        sources = [s for _, member_sources in members for s in member_sources]
        arguments = joined_arguments([unit[3] for unit, _ in members])
        out.append((f"{family} ({', '.join(unit[0] for unit, _ in members)})",
                    write_unit(tidy_dir, family.replace("/", "_") + "_family", sources), members[0][0][2], arguments,
                    [unit for unit, _ in members]))
    for entry, path in sorted(single, key=lambda x: x[1]):
        if path in seen:
            continue
        seen.add(path)
        out.append((os.path.relpath(path, root), path, entry["directory"], shim_args + clang_arguments(entry), []))
    return out


def write_unit(tidy_dir, name, sources):
    """A unit of its own below <build>/tidy/ including the sources (rewritten only when it changes)."""
    unit = os.path.join(tidy_dir, name + ".cxx")
    text = "".join(f'#include "{s}"\n' for s in sources)
    old = open(unit).read() if os.path.exists(unit) else None
    if old != text:
        with open(unit, "w") as f:
            f.write(text)
    return unit


def family_of(root, target, sources):
    """The libraries of one top folder are read as one unit (the headers of the system and of Qt
    parsed once for all of them): their top folder. The emulated libraries keep units of their
    own, as each is built with switches of its own (None)."""
    if target.startswith(("standin_", "qvxapi_standin")):
        return None
    folders = {os.path.relpath(s, root).split(os.sep)[0] for s in sources}
    return folders.pop() if len(folders) == 1 else None


def joined_arguments(argument_lists):
    """The first unit's arguments, with the include folders and definitions the others add."""
    out = list(argument_lists[0])
    have = set()
    i = 0
    while i < len(out):
        if out[i] in ("-isystem", "-I", "-idirafter"):
            have.add((out[i], out[i + 1]))
            i += 2
        else:
            have.add(out[i])
            i += 1
    for args in argument_lists[1:]:
        i = 0
        while i < len(args):
            a = args[i]
            if a in ("-isystem", "-I", "-idirafter"):
                if (a, args[i + 1]) not in have:
                    have.add((a, args[i + 1]))
                    out += [a, args[i + 1]]
                i += 2
                continue
            if a.startswith(("-I", "-D")) and a not in have:
                have.add(a)
                out.append(a)
            i += 1
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("-j", type=int, default=os.cpu_count())
    parser.add_argument("--only", action="append", default=[], help="only the units whose name holds this")
    parser.add_argument("--list", action="store_true", help="name the units and stop")
    parser.add_argument("--clang-tidy", default=os.environ.get("PELORIN_CLANG_TIDY", "clang-tidy-22"))
    opts = parser.parse_args()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.abspath(opts.build)
    todo = units(root, build)
    if opts.only:
        todo = [u for u in todo if any(o in u[0] for o in opts.only)]
    if opts.list:
        for name, unit, *_ in todo:
            print(name, unit)
        return 0
    header_filter = "^" + re.escape(root) + "/(" + "|".join(TREE_FOLDERS) + ")/"

    def tidy(path, directory, args):
        cmd = [opts.clang_tidy, "--quiet", "--header-filter=" + header_filter, path, "--"] + args
        p = subprocess.run(cmd, cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        # clang-tidy counts the findings it hid (outside the filter): only the findings matter.
        lines = [l for l in p.stdout.splitlines() if not HIDDEN_RE.match(l)]
        return p.returncode, "\n".join(lines)

    def read(unit):
        name, path, directory, args, parts = unit
        code, text = tidy(path, directory, args)
        if parts and "[clang-diagnostic-error]" in text:
            # Two sources clash when read as one (a file-local name defined in both): read in the
            # parts (the family's libraries, a library's own batches), which compile.
            results = [read(part) for part in parts]
            code = max(c for c, _ in results)
            text = "\n".join(t for _, t in results if t.strip())
            return code, f"(read in its {len(parts)} parts)\n" + text if text.strip() else ""
        return code, text

    def run(unit):
        start = time.monotonic()
        code, text = read(unit)
        return unit[0], code, text, time.monotonic() - start

    failed = 0
    started = time.monotonic()
    with ThreadPoolExecutor(max_workers=max(1, opts.j)) as pool:
        for name, code, text, seconds in pool.map(run, todo):
            found = code != 0 or text.strip()
            print(f"{name}: {seconds:.1f} s{', findings:' if found else ''}", flush=True)
            if found:
                failed += 1
                print(text, flush=True)
    print(f"clang-tidy: {len(todo)} units in {time.monotonic() - started:.0f} s, {failed} with findings")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
