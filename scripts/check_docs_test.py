"""check_docs.py on a made-up tree: which lines of README.md, doc/*.md and
bench/README.md fail the run, and which right forms pass. The script checks the tree it
stands in, so each case copies it into a fresh tree of its own."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parent / "check_docs.py"

# The tree around the documents: three documents, a script and a source,
# the presets, the build files that define the settings, and the list of
# what each build needs, whose task default README.md installs.
PRESETS = {
    "version": 6,
    "configurePresets": [{"name": "base", "hidden": True}, {"name": "default", "inherits": "base"},
                         {"name": "windows"}],
    "buildPresets": [{"name": "default", "configurePreset": "default"}],
    "testPresets": [{"name": "default", "configurePreset": "default"},
                    {"name": "windows-e2e", "configurePreset": "windows"}],
    "packagePresets": [{"name": "windows", "configurePreset": "windows"}],
    "workflowPresets": [{"name": "default", "steps": []}, {"name": "release", "steps": []}],
}
TREE = {
    "README.md": "# Tool\n\n```\napt-get update && apt-get install -y cmake g++ xvfb\n```\n",
    "doc/building.md": "# Building\n",
    "doc/needs.txt": "# What each build needs\ndefault: cmake g++ +screen\nscreen: xvfb\nrelease: +default groff-base\n",
    "bench/README.md": "# Benchmarks\n",
    "scripts/build.sh": "",
    "console/main.cpp": "",
    "CMakePresets.json": json.dumps(PRESETS, indent=2),
    "CMakeLists.txt": """option(KESTROVA_TESTS "Build the tests" ON)
set(KESTROVA_HOMEPAGE "" CACHE STRING "The home page (empty: none)")
set(KESTROVA_MAINTAINER "a name (of a kind) <a@b.invalid>"
    CACHE STRING "The maintainer")
set(KESTROVA_LOCAL_NOT_CACHED ON)
# option(KESTROVA_IN_A_COMMENT "Not an option" ON)
""",
    "cmake/checks.cmake": """check_cxx_source_compiles("int main(int, char**) { return 0; }" KESTROVA_HAVE_MAIN)
find_program(KESTROVA_QEMU NAMES qemu NO_CACHE)
find_program(KESTROVA_GROFF groff REQUIRED)
""",
    "tests/CMakeLists.txt": 'set_tests_properties(run PROPERTIES ENVIRONMENT "KESTROVA_TOOL=$<TARGET_FILE:kestrova>")\n',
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

# (document, the text after its first line, the whole output; None where the
# text passes). A preset by the kind its command takes, and every setting by
# where the build defines it.
BUILD_CASES = [
    ("README.md", "Then `cmake --preset nosuch`.",
     "README.md:2: names the configure preset nosuch, which CMakePresets.json does not define\n"),
    ("README.md", "Then `cmake --preset=nosuch`.",
     "README.md:2: names the configure preset nosuch, which CMakePresets.json does not define\n"),
    ("doc/building.md", "Then `cmake --workflow --preset windows`.",
     "doc/building.md:2: names the workflow preset windows, which CMakePresets.json does not define\n"),
    ("doc/building.md", "Then `cmake --build --preset windows`.",
     "doc/building.md:2: names the build preset windows, which CMakePresets.json does not define\n"),
    ("doc/building.md", "Then `ctest --preset windows`.",
     "doc/building.md:2: names the test preset windows, which CMakePresets.json does not define\n"),
    ("doc/building.md", "Then `cpack --preset default`.",
     "doc/building.md:2: names the package preset default, which CMakePresets.json does not define\n"),
    ("README.md", "Then `cmake --preset base`.",
     "README.md:2: names the configure preset base, which CMakePresets.json does not define\n"),
    ("doc/building.md", "The command `cmake --workflow\n--preset windows`, over two lines.",
     "doc/building.md:3: names the workflow preset windows, which CMakePresets.json does not define\n"),
    ("doc/building.md", "The preset (`--preset nosuch`).",
     "doc/building.md:2: names the preset nosuch, which CMakePresets.json does not define\n"),
    ("README.md", "Build with `-DKESTROVA_NOSUCH=ON`.", "README.md:2: names KESTROVA_NOSUCH, which the build does not define\n"),
    ("README.md", "Or `${KESTROVA_NOSUCH}`.", "README.md:2: names KESTROVA_NOSUCH, which the build does not define\n"),
    ("doc/building.md", "Set KESTROVA_LOCAL_NOT_CACHED.",
     "doc/building.md:2: names KESTROVA_LOCAL_NOT_CACHED, which the build does not define\n"),
    ("doc/building.md", "Set KESTROVA_QEMU.", "doc/building.md:2: names KESTROVA_QEMU, which the build does not define\n"),
    ("doc/building.md", "Set KESTROVA_IN_A_COMMENT.",
     "doc/building.md:2: names KESTROVA_IN_A_COMMENT, which the build does not define\n"),
    # README.md's install line and the task default, in any order.
    ("README.md", "apt-get install -y cmake g++",
     "README.md:2: installs other packages than the task default of doc/needs.txt: none more, xvfb missing\n"),
    ("README.md", "apt-get install -y cmake g++ xvfb gdb",
     "README.md:2: installs other packages than the task default of doc/needs.txt: gdb more, none missing\n"),
    # Right forms.
    ("README.md", "`cmake --preset default && cmake --build --preset default`, `ctest --preset windows-e2e`.", None),
    ("doc/building.md", "`cpack --preset windows`, `cmake --workflow --preset release`, (`--preset windows`).", None),
    ("doc/building.md", "`cmake --workflow --preset NAME` runs one; so does `cmake --workflow\n--preset release`.", None),
    ("README.md", "`KESTROVA_TESTS`, `-DKESTROVA_HOMEPAGE=x`, `KESTROVA_MAINTAINER`, `KESTROVA_HAVE_MAIN`.", None),
    ("doc/building.md", "`KESTROVA_GROFF`, `KESTROVA_TOOL` and `KESTROVA_CROSS_*`.", None),
    ("README.md", "Or `sudo apt-get install -y --no-install-recommends xvfb g++ cmake`.", None),
]

# (what, the files changed, the whole output): the list and README.md's
# install line seen apart from the other side.
TREE_CASES = [
    ("the task default takes in one more package", {"doc/needs.txt": "default: cmake g++ +screen\nscreen: xvfb xauth\n"},
     "README.md:4: installs other packages than the task default of doc/needs.txt: none more, xauth missing\n"),
    ("the list has no task default", {"doc/needs.txt": "release: cmake g++ xvfb\n"},
     "doc/needs.txt: no task default, the packages of README.md's install line\n"),
    ("there is no list", {"doc/needs.txt": None},
     "doc/needs.txt: no task default, the packages of README.md's install line\n"),
    ("README.md installs nothing", {"README.md": "# Tool\n"},
     "README.md: no apt-get install line, which installs the task default of doc/needs.txt\n"),
]


class CheckDocs(unittest.TestCase):
    def run_on(self, document, line, changed=None):
        with tempfile.TemporaryDirectory() as root:
            tree = dict(TREE, **(changed or {}))
            for name, text in tree.items():
                if text is None:
                    continue
                Path(root, name).parent.mkdir(parents=True, exist_ok=True)
                Path(root, name).write_text(text, encoding="utf-8")
            if document is not None:
                first, rest = tree[document].split("\n", 1)
                Path(root, document).write_text(first + "\n" + line + "\n" + rest, encoding="utf-8")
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

    def test_presets_settings_and_packages(self):
        for document, text, out in BUILD_CASES:
            with self.subTest(document=document, text=text):
                run = self.run_on(document, text)
                self.assertEqual((run.returncode, run.stdout), (0, "") if out is None else (1, out))

    def test_the_list_and_the_readme(self):
        self.assertEqual((self.run_on(None, None).returncode, self.run_on(None, None).stdout), (0, ""))
        for what, changed, out in TREE_CASES:
            with self.subTest(what):
                run = self.run_on(None, None, changed)
                self.assertEqual((run.returncode, run.stdout), (1, out))


if __name__ == "__main__":
    unittest.main()
