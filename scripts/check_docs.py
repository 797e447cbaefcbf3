#!/usr/bin/env python3
"""Every relative link and every path into the tree that the documents name
must exist (committed or not yet), so that a file moved or renamed cannot
leave a reader at a dead end. A path counts when it starts with one of the
tree's own top-level folders (`console/`, `scripts/`, ...): build folders
and paths inside a package are not in the tree and are left alone, and so
is a path that holds a placeholder (`<name>`, `*`, `${name}`).

Usage: check_docs.py [FILE.md ...]; without arguments, README.md, doc/*.md
and bench/README.md.
Prints each name that does not resolve, with its file and line, and exits 1.
"""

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


def main(argv):
    root = Path(__file__).resolve().parent.parent
    documents = [Path(a).resolve() for a in argv] or [
        root / "README.md", *sorted((root / "doc").glob("*.md")), root / "bench" / "README.md"]
    files, folders = tracked(root)
    failed = False
    for document in documents:
        for number, name in problems(root, document, files, folders):
            print(f"{document.relative_to(root)}:{number}: names {name}, which is not in the tree")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
