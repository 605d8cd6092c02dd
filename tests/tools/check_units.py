#!/usr/bin/env python3
"""Checks that a build tree's unity units are those of the other build types.

The tests compile in units of several files, where a file-local name of one file clashes with the
same name in another. A file compiled apart in one build type only (a source property set under a
condition) makes units that exist in that build type alone, and a clash that only it sees or only it
hides. This check configures the tree again with the other kind of build (Release without the
sanitizers for a sanitized tree, the sanitized tree for any other) in a temporary folder and
compares every unit's list of files with the build folder's own.

Usage: check_units.py <source folder> <build folder> <cmake>
"""
import pathlib
import re
import subprocess
import sys
import tempfile


def units(tree: pathlib.Path) -> dict:
    """Every unity unit of the tree, by its path below the tree, with the files it includes."""
    found = {}
    for unit in tree.rglob("Unity/unity_*.cxx"):
        found[str(unit.relative_to(tree))] = re.findall(r'#include "([^"]+)"', unit.read_text())
    return found


def cache_value(build: pathlib.Path, name: str) -> str:
    match = re.search(rf"^{name}:[A-Z]+=(.*)$", (build / "CMakeCache.txt").read_text(), re.M)
    return match.group(1) if match else ""


def main() -> int:
    source, build, cmake = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), sys.argv[3]
    sanitized = cache_value(build, "PELORIN_SANITIZE").upper() in ("ON", "1", "TRUE", "YES")
    other = (["-DCMAKE_BUILD_TYPE=Release", "-DPELORIN_SANITIZE=OFF"] if sanitized else
             ["-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DPELORIN_SANITIZE=ON"])
    generator = cache_value(build, "CMAKE_GENERATOR") or "Ninja"
    own = units(build)
    if not own:
        print(f"{build} has no unity units: nothing to compare")
        return 1
    with tempfile.TemporaryDirectory() as folder:
        configured = subprocess.run([cmake, "-S", str(source), "-B", folder, "-G", generator, *other],
                                    capture_output=True, text=True)
        if configured.returncode != 0:
            print(configured.stdout + configured.stderr)
            print("the other build type did not configure")
            return 1
        theirs = units(pathlib.Path(folder))
    differ = 0
    for unit in sorted(own.keys() & theirs.keys()):
        if own[unit] != theirs[unit]:
            differ += 1
            print(f"{unit} differs with {' '.join(other)}:")
            print("  here:  " + " ".join(pathlib.Path(f).name for f in own[unit]))
            print("  there: " + " ".join(pathlib.Path(f).name for f in theirs[unit]))
    for unit in sorted(own.keys() ^ theirs.keys()):
        differ += 1
        print(f"{unit} exists {'here' if unit in own else 'there'} only ({' '.join(other)})")
    print(f"{len(own.keys() & theirs.keys())} units compared, {differ} differ")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
