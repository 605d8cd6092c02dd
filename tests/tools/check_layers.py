#!/usr/bin/python3
"""The layers point down: every file of a library's folder includes only headers of its own folder
and of the folders of the libraries that library links, directly or through others.

Usage: check_layers.py <layers file> <source tree>

The layers file is written by CMake (pelorin_write_layers): one line per layer target,
"<target> <folder> <linked layer targets...>", and "headers <folder> <folders...>" where a
folder's files include header-only models of folders whose libraries they do not link (the
emulated libraries share a few). A folder may hold several targets (the emulated
libraries and their variants); its files may then include what any of them links. An include
of a folder that is no layer (tests/, a folder that does not exist) is refused as well: the
program's code never reaches into the tests. The generated tables under resources/ are data.
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
# Generated data tables (colour maps) are data, not a layer: any folder may include them.
DATA_FOLDER = "resources/"


def read_layers(path):
    folder_of = {}
    links = {}
    headers = {}
    for line in open(path, encoding="utf-8"):
        words = line.split()
        if len(words) < 2:
            continue
        if words[0] == "headers":
            headers.setdefault(words[1], set()).update(words[2:])
            continue
        target, folder, linked = words[0], words[1], words[2:]
        folder_of[target] = folder
        links[target] = linked
    return folder_of, links, headers


def reachable_folders(folder_of, links):
    """Folder -> the folders its targets reach through their links, itself included."""
    def closure(target, seen):
        for t in links.get(target, []):
            if t not in seen:
                seen.add(t)
                closure(t, seen)
        return seen

    reach = {}
    for target, folder in folder_of.items():
        targets = closure(target, {target})
        reach.setdefault(folder, {folder}).update(folder_of[t] for t in targets if t in folder_of)
    return reach


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    folder_of, links, headers = read_layers(sys.argv[1])
    root = sys.argv[2]
    reach = reachable_folders(folder_of, links)
    for folder, shared in headers.items():
        reach.setdefault(folder, {folder}).update(shared)
    layer_folders = set(reach)
    if not layer_folders:
        print(f"{sys.argv[1]} names no layer", file=sys.stderr)
        return 2
    faults = []
    files = 0
    for folder in sorted(layer_folders):
        directory = os.path.join(root, folder)
        for name in sorted(os.listdir(directory)):
            if not name.endswith((".h", ".cpp", ".cu", ".cuh")):
                continue
            files += 1
            path = os.path.join(directory, name)
            with open(path, encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match or "/" not in match.group(1):
                        continue  # a file beside it, or moc's output
                    included = os.path.dirname(match.group(1))
                    if included in reach[folder] or included.startswith(DATA_FOLDER):
                        continue
                    where = f"{folder}/{name}:{number}"
                    if included in layer_folders:
                        faults.append(f"{where}: includes {match.group(1)}, of {included}/, which "
                                      f"{folder}/ does not link (a higher or a sideways layer)")
                    else:
                        faults.append(f"{where}: includes {match.group(1)}, of {included}/, which is no "
                                      f"library of the program")
    for fault in faults:
        print(fault)
    print(f"{files} files of {len(layer_folders)} folders checked, {len(faults)} includes against the layers")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
