#!/usr/bin/python3
"""Every resource path the program's code names is in a resource file: a ":/..." path in the
code (quoted, or inside a style sheet's url(...)) must be a file of one of the .qrc files of the
tree, or a folder of them (a path the code completes at run time, ":/res/" + a name, names its
folder). A path that no .qrc holds shows nothing on the screen (an icon, a style sheet image, a
picture) and says nothing about it at run time.

Usage: check_resources.py <source tree>

The program's code is every .h, .cpp, .cu, .cuh, .ui and .qss file of the tree outside tests/,
bench/, fuzz/, scripts/, cmake/ and the build folders; the resource files are the .qrc files of
the same folders, each holding its files under its prefixes (by alias where one is given). A file
a .qrc lists but the tree lacks is not held either.
"""

import os
import re
import sys
import xml.etree.ElementTree as ElementTree

SKIPPED = {"tests", "bench", "fuzz", "scripts", "cmake", ".git", ".session"}
CODE = (".h", ".cpp", ".cu", ".cuh", ".ui", ".qss")
# A resource path begins a literal or a url(...): not part of a word, of "qrc:/" or of "://".
RESOURCE_PATH = re.compile(r"(?<![A-Za-z0-9_:])(:/[A-Za-z0-9_][A-Za-z0-9_./-]*)")


def program_files(root, extensions):
    for folder, subfolders, files in os.walk(root):
        if folder == root:
            subfolders[:] = [s for s in subfolders if s not in SKIPPED and not s.startswith("build")]
        subfolders.sort()
        for name in sorted(files):
            if name.endswith(extensions):
                yield os.path.join(folder, name)


def held_resources(root):
    """The resource paths of the tree's .qrc files whose files exist."""
    held = set()
    for qrc in program_files(root, (".qrc",)):
        base = os.path.dirname(qrc)
        for resource in ElementTree.parse(qrc).getroot().iter("qresource"):
            prefix = resource.get("prefix", "/").strip("/")
            for entry in resource.iter("file"):
                source = (entry.text or "").strip()
                if not os.path.isfile(os.path.join(base, source)):
                    continue
                name = entry.get("alias") or source
                held.add(":/" + "/".join(part for part in (prefix, name) if part))
    return held


def is_held(path, held):
    path = path.rstrip("./") if path.endswith("/") else path.rstrip(".")
    return path in held or any(resource.startswith(path + "/") for resource in held)


def missing_paths(root):
    """(file, line number, path) for every path of the code that no .qrc holds."""
    held = held_resources(root)
    missing = []
    for path in program_files(root, CODE):
        with open(path, encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                for match in RESOURCE_PATH.finditer(line):
                    if not is_held(match.group(1), held):
                        missing.append((os.path.relpath(path, root), number, match.group(1).rstrip(".")))
    return missing


def main(arguments):
    if len(arguments) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    root = arguments[0]
    if not held_resources(root):
        print(f"{root} holds no resource file", file=sys.stderr)
        return 2
    missing = missing_paths(root)
    for file, number, path in missing:
        print(f"{file}:{number}: names {path}, which no resource file holds")
    print(f"{len(missing)} resource paths of the code not in any resource file")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
