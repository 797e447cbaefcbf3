"""check_docs.py on a made-up tree: which lines of README.md, doc/*.md and
bench/README.md fail the run, and which right forms pass. The script checks the tree it
stands in, so each case copies it into a fresh tree of its own."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parent / "check_docs.py"

# The tree around the documents: three documents, a script and a source.
TREE = {
    "README.md": "# Tool\n",
    "doc/building.md": "# Building\n",
    "bench/README.md": "# Benchmarks\n",
    "scripts/build.sh": "",
    "console/main.cpp": "",
}

# (document, its second line, the name reported; None where the line passes)
CASES = [
    # A link is taken from the document's own folder.
    ("README.md", "See [the guide](guide.md).", "guide.md"),
    ("doc/building.md", "See [the README](README.md).", "README.md"),
    ("doc/building.md", "See [releasing](releasing.md#the-packages).", "releasing.md"),
    # A path is taken from the top of the tree.
    ("README.md", "Run `scripts/gone.sh` first.", "scripts/gone.sh"),
    ("bench/README.md", "Run `bench/gone.sh` first.", "bench/gone.sh"),
    ("doc/building.md", "The loop is in console/gone.cpp.", "console/gone.cpp"),
    ("doc/building.md", "Both `console/main.cpp` and `console/os_posix.cpp`.", "console/os_posix.cpp"),
    # A path that ends a sentence or a question, its mark not taken for a placeholder.
    ("README.md", "Is the loop in console/gone.cpp?", "console/gone.cpp"),
    ("doc/building.md", "Did you run scripts/gone.sh? Then go on.", "scripts/gone.sh"),
    ("README.md", "The loop is in console/gone.cpp; see there.", "console/gone.cpp"),
    # Right forms.
    ("README.md", "See [the home page](https://pellimar.invalid/doc/guide.md).", None),
    ("doc/building.md", "Or <https://pellimar.invalid/scripts/gone.sh>, or [mail](mailto:dev@pellimar.invalid).",
     None),
    ("README.md", "See [below](#building), [the presets](doc/building.md#the-presets) and doc/building.md#the-presets.",
     None),
    ("doc/building.md", "See [below](#the-presets) and [the README](../README.md#building).", None),
    ("README.md", "The rest is in doc/building.md.", None),
    ("doc/building.md", "Run scripts/build.sh, then see console/main.cpp; or doc/building.md: all.", None),
    ("README.md", "Unzip `kestrova-<version>-win64.zip` from `build-packages/`.", None),
    ("doc/building.md", "Each `doc/*.md`, `console/os_<platform>.cpp` and `scripts/${name}.sh`.", None),
    ("README.md", "The folders `scripts/` and console/.", None),
    ("README.md", "Is the loop in console/main.cpp? Or in scripts/build.sh?", None),
]


class CheckDocs(unittest.TestCase):
    def run_on(self, document, line):
        with tempfile.TemporaryDirectory() as root:
            for name, text in TREE.items():
                Path(root, name).parent.mkdir(parents=True, exist_ok=True)
                Path(root, name).write_text(text, encoding="utf-8")
            Path(root, document).write_text(TREE[document] + line + "\n", encoding="utf-8")
            Path(root, "scripts").mkdir(exist_ok=True)
            shutil.copy(SCRIPT, Path(root, "scripts", "check_docs.py"))
            subprocess.run(["git", "init", "-q", root], check=True)
            environment = dict(os.environ, LC_ALL="C")
            return subprocess.run([sys.executable, "scripts/check_docs.py"], cwd=root, env=environment,
                                  capture_output=True, text=True)

    def test_cases(self):
        for document, line, name in CASES:
            with self.subTest(document=document, line=line):
                run = self.run_on(document, line)
                if name is None:
                    self.assertEqual((run.returncode, run.stdout), (0, ""))
                else:
                    self.assertEqual(run.returncode, 1, run.stdout)
                    self.assertEqual(run.stdout, f"{document}:2: names {name}, which is not in the tree\n")


if __name__ == "__main__":
    unittest.main()
