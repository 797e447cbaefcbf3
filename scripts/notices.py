"""The notices of the libraries of others that a shipped program holds, made
from its link: every archive and object file the linker map says the link
took in from outside Kestrova, the Debian package that installed it
(dpkg-query), that package's source and version, the file's row of
cmake/third_party_libraries.txt, and each source package's copyright file
whole with the licence texts of /usr/share/common-licenses it names, which a
copy outside Debian does not have. A file that no row covers fails, named
with its package and source.

  notices.py write --map M --program P ... --out NOTICES [--crlf]
                   [--deb-dir D --gzip GZIP]
writes the notices, and with --deb-dir the .deb's Built-Using
(D/built-using), its copyright (D/copyright.in with the libraries in place
of @THIRD_PARTY@) and the notices compressed (D/THIRD-PARTY-NOTICES.gz).

  notices.py check --map M --program P ... --notices FILE [--crlf]
                   [--built-using VALUE]
checks a package's notices against the link: the files they name, each
copyright file and licence text whole, the very text that write gives, and
the .deb's Built-Using.

Nothing of the build machine but its installed packages goes in, so that two
builds of one commit write the same bytes.
"""

import argparse
import hashlib
import os
import posixpath
import re
import subprocess
import sys
from dataclasses import dataclass, field


class Failure(Exception):
    pass


def read_text(path):
    # As bytes would be: no line ends translated, no byte refused.
    with open(path, encoding="utf-8", errors="surrogateescape", newline="") as f:
        return f.read()


def is_own(path, own_dirs):
    """Inside the build or the checkout: Kestrova's own objects and archives.
    The link runs in the build folder, so those are mostly relative."""
    if not path.startswith("/"):
        return True
    path = posixpath.normpath(path)
    return any(path == d or path.startswith(d.rstrip("/") + "/") for d in own_dirs)


def input_kind(path):
    """What an input of the link is, from its first bytes: an archive (whose
    members the map lists on their own), a linker script (text, whose inputs
    the map lists on their own), a shared library (which the program loads,
    not holds), or an object that goes into the program."""
    with open(path, "rb") as f:
        head = f.read(64)
    if head.startswith((b"!<arch>\n", b"!<thin>\n")):
        return "archive"
    if head[:4] == b"\x7fELF" and head[16:18] in (b"\x03\x00", b"\x00\x03"):
        return "shared"  # e_type ET_DYN, either byte order
    text = set(b"\t\n\f\r") | set(range(0x20, 0x7F))
    if head and all(byte in text for byte in head):
        return "script"
    return "object"


def linked_files(map_text, own_dirs):
    """The files from outside the build that the link took in, sorted, and
    whether it loads shared libraries. The map's first section names each
    archive member taken in, as "archive(member)" at the start of a line;
    the section ends at its first empty line. Then every input file comes
    as "LOAD file"; of those only the objects go in whole."""
    inputs = []
    if map_text.startswith("Archive member included"):
        members = map_text[map_text.find("\n\n") + 2 :]
        end = members.find("\n\n")
        if end >= 0:
            members = members[:end]
        for archive in re.findall(r"(?:^|\n)([^ \n][^(\n]*)\(", members):
            if not is_own(archive, own_dirs):
                inputs.append(archive)
    shared = False
    for load in re.findall(r"\nLOAD ([^\n]+)", map_text):
        if is_own(load, own_dirs):
            continue
        kind = input_kind(load)
        if kind == "object":
            inputs.append(load)
        shared = shared or kind == "shared"
    return sorted({posixpath.normpath(i) for i in inputs}), shared


@dataclass
class Row:
    source: str
    names: list
    library: str
    licence: str
    files: list = field(default_factory=list)


def read_table(path):
    """The rows: source package | files | library | licence."""
    rows = []
    for line in read_text(path).split("\n"):
        if not re.match(r"[^#].*\|", line):
            continue
        fields = [f.strip() for f in line.split("|")]
        if len(fields) != 4:
            raise Failure(f"{path}: not four fields: {line}")
        rows.append(Row(fields[0], fields[1].split(), fields[2], fields[3]))
    return rows


@dataclass
class Package:
    name: str
    version: str
    source: str
    source_version: str
    built_from: str


class Dpkg:
    """What dpkg's database says of the files and packages."""

    def __init__(self, dpkg_query):
        self.dpkg_query = dpkg_query

    def _query(self, *args):
        done = subprocess.run([self.dpkg_query, *args], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, encoding="utf-8",
                              errors="surrogateescape")
        return done.stdout.rstrip() if done.returncode == 0 else ""

    def owner(self, path):
        """The package that installed a file, as "name:arch" or "name", or
        None for none or several. dpkg knows the path it installed, which may
        be the file's own or one through a symbolic link."""
        owner = self._query("-S", path) or self._query("-S", os.path.realpath(path))
        if not owner or "\n" in owner or ", " in owner:
            return None
        return re.sub(r": .*", "", owner, count=1, flags=re.S)

    def package(self, name):
        fields = self._query("-W", "-f=${Package}\t${Version}\t${source:Package}\t"
                             "${source:Version}\t${Built-Using}", name).split("\t")
        fields += [""] * (5 - len(fields))
        return Package(*fields[:5])


@dataclass
class Link:
    program: str
    rows: list  # the table's rows, each with the files it covers
    packages: dict  # the packages of those files, by name
    file_package: dict  # file -> package name
    shared: bool

    def used_rows(self):
        return [row for row in self.rows if row.files]

    def sources(self):
        return sorted({p.source for p in self.packages.values()})

    def source_version(self, source):
        """The source's version and what its packages were built from, as the
        last of its packages in name order says."""
        found = None
        for name in sorted(self.packages):
            if self.packages[name].source == source:
                found = self.packages[name]
        return found.source_version, found.built_from

    def built_using(self):
        return ", ".join(f"{s} (= {self.source_version(s)[0]})" for s in self.sources())

    def copyrights(self):
        """The copyright files of the packages, source by source; those of
        one source's packages are the same file as a rule, so each different
        one counts once."""
        given = set()
        result = []
        for source in self.sources():
            for name in sorted(self.packages):
                package = self.packages[name]
                if package.source != source:
                    continue
                path = f"/usr/share/doc/{name}/copyright"
                if not os.path.exists(path):
                    raise Failure(f"{name} has no {path}")
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).digest()
                if digest not in given:
                    given.add(digest)
                    result.append((package, path, read_text(path)))
        return result


def find_libraries(program, files, shared, rows, dpkg, table_path):
    """Each file to its package, the package to its source, the file to its
    row; a file that no row covers fails, with its package and source. A
    file name on the row of another source package does not count: a libc.a
    of another C library is another library."""
    packages = {}
    file_package = {}
    uncovered = []
    for path in files:
        owner = dpkg.owner(path)
        if owner is None:
            uncovered.append(f"{path} (in no Debian package, or in more than one)")
            continue
        package = dpkg.package(owner)
        base = posixpath.basename(path)
        row = next((r for r in rows if r.source == package.source and base in r.names), None)
        if row is None:
            uncovered.append(f"{path} (package {package.name} {package.version}, "
                             f"source {package.source} {package.source_version})")
            continue
        row.files.append(path)
        packages[package.name] = package
        file_package[path] = package.name
    if uncovered:
        raise Failure(f"The link of {program} took in files that no notice covers:\n  "
                      + "\n  ".join(uncovered)
                      + f"\nAdd a row for each to {table_path} once its licence allows "
                      "shipping it and its Debian copyright file says all that the licence "
                      "asks to give (doc/releasing.md).")
    return Link(program, rows, packages, file_package, shared)


def whole(content):
    """A text as it goes in: its trailing empty lines dropped, one line end."""
    return content.rstrip("\n") + "\n"


LICENCE_NAME = re.compile(r"/usr/share/common-licenses/[A-Za-z0-9._+-]*[A-Za-z0-9_+-]")


def notices_text(link, version, homepage):
    program = link.program
    if link.shared:
        text = f"""Kestrova {version}: the libraries in {program}, and their notices

{program} loads shared libraries of the system it runs on, which are no part
of it. Besides Kestrova's own code, under the MIT licence that comes beside
this file, it holds code of the libraries below, each under its own licence.
This list is made from the link of the program itself: every archive and
object file the linker took in from outside Kestrova, the Debian package
that provides it and that package's source package.

LIBRARIES
"""
    else:
        text = f"""Kestrova {version}: the libraries in {program}, and their notices

{program} is linked statically. Besides Kestrova's own code, under the MIT
licence that comes beside this file, it holds code of the libraries below,
each under its own licence. This list is made from the link of the program itself:
every archive and object file the linker took in from outside Kestrova, the
Debian package that provides it and that package's source package.

LIBRARIES
"""
    for row in link.used_rows():
        first = link.packages[link.file_package[row.files[0]]]
        text += (f"\n{row.library}\n"
                 f"  Source:  {first.source} {first.source_version}\n"
                 f"  Licence: {row.licence}\n")
        for path in row.files:
            package = link.packages[link.file_package[path]]
            text += f"  File:    {path} ({package.name} {package.version})\n"
    text += "\nSOURCES\n\nThe exact sources of these libraries are Debian's source packages:\n\n"
    for source in link.sources():
        source_version, built_from = link.source_version(source)
        text += f"  {source} {source_version}\n"
        if built_from:
            text += f"    (whose packages were built from: {built_from})\n"
    text += f"""
Each is in Debian's archive, or at https://snapshot.debian.org/ by its name
and version; on Debian, "apt-get source NAME=VERSION" fetches it.
Kestrova's own source, from which the program is built and can be linked
again with a changed library, is at {homepage}
(version {version}); its README.md says how to build it.

NOTICES AND LICENCE TEXTS

For each source package, its Debian copyright file follows whole. Where it
points to a licence in /usr/share/common-licenses/ instead of quoting it,
that licence's full text follows after all of them.
"""
    licences = []
    for package, path, content in link.copyrights():
        content = whole(content)
        text += f"\n\n==== {package.source} {package.source_version}: {path}\n\n{content}"
        licences += LICENCE_NAME.findall(content)
    # One text for the names that are the same file (GPL is GPL-3).
    names = {}
    for licence in licences:
        if not os.path.exists(licence):
            raise Failure(f"A copyright file names {licence}, which is not installed")
        real = os.path.realpath(licence)
        names.setdefault(real, {real}).add(licence)
    for real, aliases in names.items():
        text += f"\n\n==== {', '.join(sorted(aliases))}\n\n{whole(read_text(real))}"
    return text


def deb_comment(link):
    """The libraries for the comment of the .deb's copyright header."""
    comment = ""
    for row in link.used_rows():
        first = link.packages[link.file_package[row.files[0]]]
        comment += f" {row.library} ({first.source} {first.source_version}): {row.licence}\n"
    return comment


def write_file(path, text, only_if_different=False):
    data = text.encode("utf-8", "surrogateescape")
    # Left alone when the same, so that the packages are not made again.
    if only_if_different and os.path.exists(path):
        with open(path, "rb") as f:
            if f.read() == data:
                return
    with open(path, "wb") as f:
        f.write(data)


def crlf(text, wanted):
    return text.replace("\n", "\r\n") if wanted else text


def read_link(args):
    own = [posixpath.normpath(os.path.abspath(d)) for d in (args.binary_dir, args.source_dir)]
    if not os.path.exists(args.map):
        raise Failure(f"No linker map {args.map}: a build with KESTROVA_NOTICES=ON writes it")
    files, shared = linked_files(read_text(args.map), own)
    return find_libraries(args.program, files, shared, read_table(args.table),
                          Dpkg(args.dpkg_query), args.table)


def write(args):
    link = read_link(args)
    text = notices_text(link, args.version, args.homepage)
    write_file(args.out, crlf(text, args.crlf), only_if_different=True)
    if args.deb_dir:
        write_file(os.path.join(args.deb_dir, "built-using"), link.built_using() + "\n")
        template = read_text(os.path.join(args.deb_dir, "copyright.in"))
        write_file(os.path.join(args.deb_dir, "copyright"),
                   template.replace("@THIRD_PARTY@", deb_comment(link)))
        plain = os.path.join(args.deb_dir, "THIRD-PARTY-NOTICES")
        write_file(plain, text)
        # gzip's own bytes, as of the manual page and the changelog.
        subprocess.run([args.gzip, "-9nf", plain], check=True)


def check(args):
    link = read_link(args)
    notices = read_text(args.notices)
    problems = []
    plain = notices.replace("\r\n", "\n")
    named = sorted(set(re.findall(r"^  File: *(\S+) ", plain, re.M)))
    files = sorted(link.file_package)
    if named != files:
        problems.append("the notices name other files than the link took in:\n    link: "
                        + " ".join(files) + "\n    notices: " + " ".join(named))
    missing = set()
    for _, path, content in link.copyrights():
        texts = [(path, content)]
        texts += [(name, read_text(os.path.realpath(name)))
                  for name in LICENCE_NAME.findall(content)]
        missing |= {name for name, text in texts if text.strip("\n") not in plain}
    problems += [f"{name} is not whole in the notices" for name in sorted(missing)]
    if notices != crlf(notices_text(link, args.version, args.homepage), args.crlf):
        problems.append("the notices are not those the link gives now (notices.py write)")
    if args.built_using is not None and (not args.built_using
                                         or args.built_using != link.built_using()):
        problems.append(f'Built-Using is "{args.built_using}", the link gives '
                        f'"{link.built_using()}"')
    print(f"{args.notices}: the link of {args.program} took in")
    for path in files:
        package = link.packages[link.file_package[path]]
        print(f"  {path} ({package.name}, source {package.source})")
    if problems:
        raise Failure(f"{args.notices}:\n  " + "\n  ".join(problems))


def main(argv):
    common = argparse.ArgumentParser(add_help=False)
    common.add_argument("--map", required=True, help="the linker map of the program")
    common.add_argument("--program", required=True, help="its file name, for the texts")
    common.add_argument("--table", required=True, help="cmake/third_party_libraries.txt")
    common.add_argument("--binary-dir", required=True, help="the build folder")
    common.add_argument("--source-dir", required=True, help="the checkout")
    common.add_argument("--version", required=True)
    common.add_argument("--homepage", required=True)
    common.add_argument("--dpkg-query", default="dpkg-query")
    common.add_argument("--crlf", action="store_true", help="CR LF line ends, for Windows")
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    write_command = commands.add_parser("write", parents=[common])
    write_command.add_argument("--out", required=True)
    write_command.add_argument("--deb-dir")
    write_command.add_argument("--gzip", default="gzip")
    check_command = commands.add_parser("check", parents=[common])
    check_command.add_argument("--notices", required=True)
    check_command.add_argument("--built-using")
    args = parser.parse_args(argv)
    try:
        write(args) if args.command == "write" else check(args)
    except Failure as failure:
        print(f"notices.py: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
