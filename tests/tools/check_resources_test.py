#!/usr/bin/python3
"""The resource check on small trees of its own: which paths of the code it finds held and which
missing (quoted, in a style sheet, a folder completed at run time, a .qrc's alias, prefix and
absent file, the folders it does not read), and that it fails, naming the file, the line and the
path, on a made-up path."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_resources  # noqa: E402

QRC = """<!DOCTYPE RCC><RCC version="1.0">
<qresource prefix="/res">
    <file alias="gear.png">images/gear-17.png</file>
    <file>images/arrow.png</file>
    <file alias="absent.png">images/absent.png</file>
</qresource>
<qresource>
    <file>top.md</file>
</qresource>
</RCC>
"""


def write(root, relative, text=""):
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def tree(root, code_file, code):
    write(root, "resources/res.qrc", QRC)
    for image in ("images/gear-17.png", "images/arrow.png", "top.md"):
        write(root, os.path.join("resources", image))
    write(root, code_file, code)


CASES = [
    # (what, file, code, the paths found missing)
    ("an alias, quoted", "shell/a.cpp", 'QIcon(":/res/gear.png");', []),
    ("a file by its path", "shell/a.cpp", 'QIcon(":/res/images/arrow.png");', []),
    ("the default prefix", "shell/a.cpp", 'open(":/top.md");', []),
    ("a folder completed at run time", "shell/a.cpp", 'fmt::format(":/res/{}.png", name);', []),
    ("a folder by name", "shell/a.cpp", 'QDir(":/res/images");', []),
    ("an address is no resource", "shell/a.cpp", 'url("http://host/x"); s.find("://");', []),
    ("a made-up path, quoted", "shell/a.cpp", 'QIcon(":/res/made_up.png");', [":/res/made_up.png"]),
    ("a made-up path in a style sheet", "config/b.cpp",
     'const char* s = "QGroupBox::indicator { image: url(:/res/made_up.png);}";', [":/res/made_up.png"]),
    ("a file under its path when it has an alias", "shell/a.cpp", 'QIcon(":/res/images/gear-17.png");',
     [":/res/images/gear-17.png"]),
    ("a listed file the tree lacks", "shell/a.h", 'QIcon(":/res/absent.png");', [":/res/absent.png"]),
    ("a folder no resource is in", "shell/a.cpp", 'QDir(":/other/");', [":/other/"]),
    ("a form", "shell/a.ui", '<iconset><normaloff>:/res/made_up.png</normaloff></iconset>', [":/res/made_up.png"]),
    ("the tests are not the program", "tests/shell/a_test.cpp", 'QIcon(":/res/made_up.png");', []),
    ("nor is a build folder", "build-test/a.cpp", 'QIcon(":/res/made_up.png");', []),
]


def run_check(code):
    """The check run as the suite runs it, on a tree whose shell/window.cpp holds the code."""
    with tempfile.TemporaryDirectory() as root:
        tree(root, "shell/window.cpp", code)
        return subprocess.run([sys.executable, "-B", check_resources.__file__, root], capture_output=True, text=True)


class ResourceCheck(unittest.TestCase):
    def test_cases(self):
        for what, file, code, expected in CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as root:
                tree(root, file, code + "\n")
                found = [path for _, _, path in check_resources.missing_paths(root)]
                self.assertEqual(found, expected)

    def test_fails_naming_the_file_line_and_path(self):
        run = run_check('// the icons\nQIcon(":/res/gear.png");\nQIcon(":/res/made_up.png");\n')
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertIn("shell/window.cpp:3: names :/res/made_up.png, which no resource file holds", run.stdout)
        self.assertNotIn("gear.png", run.stdout)

    def test_passes_when_every_path_is_held(self):
        run = run_check('QIcon(":/res/gear.png");\n')
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)

    def test_a_tree_without_resource_files_is_refused(self):
        with tempfile.TemporaryDirectory() as root:
            write(root, "shell/window.cpp", 'QIcon(":/res/gear.png");\n')
            self.assertEqual(check_resources.main([root]), 2)


if __name__ == "__main__":
    unittest.main()
