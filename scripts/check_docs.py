#!/usr/bin/env python3
"""Every relative link and every path into the tree that the documents name
must exist (committed or not yet), so that a file moved or renamed cannot
leave a reader at a dead end. A path counts when it starts with one of the
tree's own top-level folders (`console/`, `scripts/`, ...): build folders
and paths inside a package are not in the tree and are left alone, and so
is a path that holds a placeholder (`<name>`, `*`, `${name}`).

So must every preset and setting they name, so that a command copied from
them runs:
- `--preset NAME` must be a preset of CMakePresets.json, not a hidden one,
  and of the kind its command takes where the command is named before it
  (`cmake --workflow`, `cmake --build`, `cmake`, `ctest`, `cpack`); a name
  in capitals (`NAME`) is a placeholder;
- `KESTROVA_NAME` must be a setting the build defines in one of its
  CMakeLists.txt or cmake/*.cmake files: an option(), a set(... CACHE ...),
  the result of a find_...() kept in the cache or of a check_...(), or a
  variable of the environment that it gives the tests (`KESTROVA_NAME=`).
  One that ends in `_` is a placeholder (`KESTROVA_CROSS_*`).
And README.md's `apt-get install` line must install the very packages of
the task `default` of doc/needs.txt, the one list of what each build needs.

Usage: check_docs.py [FILE.md ...]; without arguments, README.md, doc/*.md
and bench/README.md.
Prints each name that does not resolve, and where the README's packages
differ from the list's, with its file and line, and exits 1.
"""

import json
import re
import subprocess
import sys
from pathlib import Path, PurePosixPath

LINK = re.compile(r"\]\(([^)\s]+)\)")
# A path runs on through a placeholder, so that the whole of it is seen as
# one and left alone, not cut short at the placeholder and refused.
PATH_PART = r"(?:[\w./-]|<[\w-]+>|\{[^}\s]*\}|\$\{?\w+\}?|[*?])"
PLACEHOLDER = re.compile(r"[<>*?{}$]")


def tracked(root):
    out = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"], cwd=root, check=True,
                         capture_output=True, text=True).stdout
    files = {f for f in out.split("\0") if f}
    folders = {str(parent) for f in files for parent in PurePosixPath(f).parents}
    return files, folders - {"."}


def tree_path(files, folders, path):
    path = path.rstrip("/")
    return path in files or path in folders


def problems(root, document, files, folders):
    top = sorted({f.split("/", 1)[0] for f in files if "/" in f}, key=len, reverse=True)
    path_in_tree = re.compile(r"(?<![\w./-])((?:%s)/%s*)" % ("|".join(map(re.escape, top)), PATH_PART))
    relative_dir = PurePosixPath(document.relative_to(root).as_posix()).parent
    for number, line in enumerate(document.read_text(encoding="utf-8").splitlines(), 1):
        for target in LINK.findall(line):
            if re.match(r"^[a-z]+:", target) or target.startswith("#"):
                continue
            target = target.split("#", 1)[0]
            resolved = PurePosixPath(*(relative_dir / target).parts)
            normal = Path(root, resolved).resolve().relative_to(Path(root).resolve()).as_posix()
            if not tree_path(files, folders, normal):
                yield number, target
        for path in path_in_tree.findall(line):
            path = path.rstrip(".,;:?")
            if PLACEHOLDER.search(path):
                continue
            if not tree_path(files, folders, path):
                yield number, path


# The kinds of preset by the command and its option before `--preset`.
PRESET = re.compile(r"--preset(?:=|\s+)([\w.-]+)")
COMMAND_BEFORE = re.compile(r"\b(cmake|ctest|cpack)((?:\s+--[\w-]+)*)\s*$")
KIND_OF_COMMAND = {("cmake", "--workflow"): "workflowPresets", ("cmake", "--build"): "buildPresets",
                   ("cmake", ""): "configurePresets", ("ctest", ""): "testPresets",
                   ("cpack", ""): "packagePresets"}
SETTING = re.compile(r"(?:(?<=-D)|(?<!\w))KESTROVA_\w*")
# An argument of a CMake command: a quoted string whole, or a plain word.
ARGUMENTS = r"((?:\s+(?:\"(?:[^\"\\]|\\.)*\"|[^\s\")]+))*)"
DEFINES = [
    re.compile(r"\boption\(\s*(KESTROVA_\w+)()"),
    re.compile(r"\bset\(\s*(KESTROVA_\w+)" + ARGUMENTS),
    re.compile(r"\bfind_(?:program|path|library|file)\(\s*(KESTROVA_\w+)" + ARGUMENTS),
    re.compile(r"\bcheck_\w+\(\s*(?:\"(?:[^\"\\]|\\.)*\"|[^\s\")]+)\s+(KESTROVA_\w+)()"),
    re.compile(r"(?<![\w$])(KESTROVA_\w+)=()"),
]


def presets(root):
    """Each kind of preset of the tree's CMakePresets.json, with its names."""
    path = Path(root, "CMakePresets.json")
    if not path.exists():
        return {}
    data = json.loads(path.read_text(encoding="utf-8"))
    return {kind: {p["name"] for p in data.get(kind, []) if not p.get("hidden")}
            for kind in set(KIND_OF_COMMAND.values())}


def settings(root, files):
    """The KESTROVA_ settings that the build files define."""
    defined = set()
    for name in sorted(files):
        if PurePosixPath(name).name != "CMakeLists.txt" and not name.endswith(".cmake"):
            continue
        path = Path(root, name)
        if not path.is_file():
            continue
        text = re.sub(r"#[^\n]*", "", path.read_text(encoding="utf-8"))
        for pattern in DEFINES:
            for setting, arguments in pattern.findall(text):
                words = arguments.split()
                if pattern is DEFINES[1] and "CACHE" not in words:
                    continue
                if pattern is DEFINES[2] and "NO_CACHE" in words:
                    continue
                defined.add(setting)
    return defined


def names_of_build(text, known_presets, defined):
    """(offset, what) for each preset and setting in TEXT that is not there."""
    every_preset = set().union(*known_presets.values()) if known_presets else set()
    for match in PRESET.finditer(text):
        name = match.group(1)
        if re.fullmatch(r"[A-Z_]+", name):
            continue
        command = COMMAND_BEFORE.search(text, max(0, match.start() - 80), match.start())
        kind = None
        if command:
            option = "--workflow" if "--workflow" in command.group(2).split() else \
                "--build" if "--build" in command.group(2).split() else ""
            kind = KIND_OF_COMMAND.get((command.group(1), option))
        if kind is None:
            if name not in every_preset:
                yield match.start(1), f"the preset {name}, which CMakePresets.json does not define"
        elif name not in known_presets.get(kind, set()):
            what = kind[:-len("Presets")]
            yield match.start(1), f"the {what} preset {name}, which CMakePresets.json does not define"
    for match in SETTING.finditer(text):
        name = match.group(0)
        if name.endswith("_") or name in defined:
            continue
        yield match.start(), f"{name}, which the build does not define"


def task_packages(list_text, task, seen=None):
    """The packages of TASK in doc/needs.txt, with those of the tasks it takes in."""
    lines = dict(re.findall(r"(?m)^([a-z0-9][a-z0-9-]*):(.*)$", list_text))
    seen = set() if seen is None else seen
    if task not in lines or task in seen:
        return [] if task in seen else None
    seen.add(task)
    packages = []
    for word in lines[task].split():
        if word.startswith("+"):
            packages += task_packages(list_text, word[1:], seen) or []
        else:
            packages.append(word)
    return packages


def readme_install(root):
    """Each line that tells where README.md's install line and the task
    default of doc/needs.txt differ."""
    needs = Path(root, "doc", "needs.txt")
    default = task_packages(needs.read_text(encoding="utf-8"), "default") if needs.exists() else None
    if default is None:
        yield "doc/needs.txt: no task default, the packages of README.md's install line"
        return
    lines = [(number, line) for number, line in
             enumerate(Path(root, "README.md").read_text(encoding="utf-8").splitlines(), 1)
             if re.search(r"\bapt-get install\b", line)]
    if not lines:
        yield "README.md: no apt-get install line, which installs the task default of doc/needs.txt"
    for number, line in lines:
        # The command's words: up to what ends it (a quote, a bracket, a full stop).
        words = re.search(r"\bapt-get install((?:\s+[\w.+:=-]+)*)", line).group(1).split()
        installed = [w.rstrip(".,:;") for w in words if not w.startswith("-")]
        if sorted(installed) != sorted(default):
            more = " ".join(sorted(set(installed) - set(default))) or "none"
            missing = " ".join(sorted(set(default) - set(installed))) or "none"
            yield (f"README.md:{number}: installs other packages than the task default of doc/needs.txt: "
                   f"{more} more, {missing} missing")


def main(argv):
    root = Path(__file__).resolve().parent.parent
    documents = [Path(a).resolve() for a in argv] or [
        root / "README.md", *sorted((root / "doc").glob("*.md")), root / "bench" / "README.md"]
    files, folders = tracked(root)
    known_presets, defined = presets(root), settings(root, files)
    failed = False
    for document in documents:
        for number, name in problems(root, document, files, folders):
            print(f"{document.relative_to(root)}:{number}: names {name}, which is not in the tree")
            failed = True
        text = document.read_text(encoding="utf-8")
        for offset, what in names_of_build(text, known_presets, defined):
            print(f"{document.relative_to(root)}:{text.count(chr(10), 0, offset) + 1}: names {what}")
            failed = True
        if document == root / "README.md":
            for what in readme_install(root):
                print(what)
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
