"""The notices of the libraries of others that a shipped program holds, made
from its link: every archive and object file the linker map says the link
took in from outside Kestrova, the Debian package that installed it
(dpkg-query), that package's source and version, the file's row of
cmake/third_party_libraries.txt, and each source package's copyright file
whole with the licence texts of /usr/share/common-licenses it names, which a
copy outside Debian does not have. A file that no row covers fails, named
with its package and source.

  notices.py write LINK --out NOTICES [--deb-dir D [--gzip GZIP]]
writes the notices, and with --deb-dir the .deb's Built-Using
(D/built-using), its copyright (D/copyright.in with the libraries in place
of @THIRD_PARTY@) and the notices compressed (D/THIRD-PARTY-NOTICES.gz).

  notices.py check LINK --notices FILE [--built-using VALUE]
checks a package's notices against the link: the files they name, each
copyright file and licence text whole, the very text that write gives, and
the .deb's Built-Using.

LINK, which write and check both need, is
  --map MAP --program NAME --table cmake/third_party_libraries.txt
  --binary-dir BUILD --source-dir CHECKOUT --version VERSION
  --source-archive NAME [--homepage URL]
  [--trace TRACE] [--crlf] [--dpkg-query DPKG_QUERY]
the link's map, the program's name for the texts, the table of the
libraries, the build folder and the checkout (what lies in them is
Kestrova's own), the version, the file name of the source archive and the
home page, if the project has one, that the texts name; the trace
is beside the map unless given, --crlf writes CR LF line ends (the zip's),
and --dpkg-query names the program that answers for dpkg's database.

  notices.py link COMMAND...
runs the link COMMAND in the C locale, and writes its output, the trace
of -Wl,-t,-t, beside the map of its -Wl,-Map= (kestrova.trace beside
kestrova.map); write and check read the files from both, which must agree.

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


# An archive member as the map names it at the start of a line and the trace
# on a line of its own. Debian's archives lie in paths without blanks; one
# that has them is still in the trace, and the two then differ.
MAP_MEMBER = re.compile(r"^([^\s(]+)\(([^\s()]+)\)(?= |$)", re.M)
TRACE_MEMBER = re.compile(r"\(([^\n]+)\)([^\n()]+)")


def trace_path(map_path):
    """Where the link's trace lies: beside its map, kestrova.map's as
    kestrova.trace."""
    return (map_path[:-len(".map")] if map_path.endswith(".map") else map_path) + ".trace"


def outside_inputs(members, loads, own_dirs):
    """From the archives of which a member went in and the files loaded:
    those from outside the build, sorted, and whether the link loads shared
    libraries. Of the files loaded only the objects go in whole."""
    inputs = [a for a in members if not is_own(a, own_dirs)]
    shared = False
    for load in loads:
        if is_own(load, own_dirs):
            continue
        kind = input_kind(load)
        if kind == "object":
            inputs.append(load)
        shared = shared or kind == "shared"
    return sorted({posixpath.normpath(i) for i in inputs}), shared


def linked_files(map_text, own_dirs, name="the linker map"):
    """The files from outside the build that the link took in, sorted, and
    whether it loads shared libraries, from GNU ld's map. Its headings are
    in the linker's language, so it is read by its shape alone: before the
    first "LOAD file" line, each member taken in starts a line as
    "archive(member)", where no heading, table or message starts with a path
    and a bracket; from there every input file comes as "LOAD file". A map
    of another shape fails, named."""
    first_load = re.search(r"^LOAD ", map_text, re.M)
    if first_load is None:
        raise Failure(f"{name} has no LOAD line: it is no GNU ld map that this script can read")
    members = [m.group(1) for m in MAP_MEMBER.finditer(map_text, 0, first_load.start())]
    loads = re.findall(r"^LOAD ([^\n]+)", map_text, re.M)
    loaded = {posixpath.normpath(load) for load in loads}
    unloaded = sorted({a for a in members if posixpath.normpath(a) not in loaded})
    if unloaded:
        raise Failure(f"{name} names members of archives it does not load, so it is not read "
                      "right: " + " ".join(unloaded))
    return outside_inputs(members, loads, own_dirs)


def traced_files(trace_text, own_dirs, base, name="the link's trace"):
    """The same from the link's trace (ld -t -t), which has nothing but file
    names, relative ones to the folder the link ran in (base): a line for
    each file opened, "(archive)member" for each member taken in. A line
    that is neither fails, named."""
    members = []
    loads = []
    for line in trace_text.splitlines():
        member = TRACE_MEMBER.fullmatch(line)
        if member:
            members.append(member.group(1))
        elif line and os.path.isfile(os.path.join(base, line)):
            loads.append(line)
        else:
            raise Failure(f"{name}: not the name of an input file: {line!r}")
    if not loads:
        raise Failure(f"{name} names no input file: is it the output of ld -t -t?")
    return outside_inputs(members, loads, own_dirs)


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

    def owners(self, paths):
        """The package that installed each file, as "name:arch" or "name", or
        None for none or several. dpkg knows the path it installed, which may
        be the file's own or one through a symbolic link. One search for all:
        each reads dpkg's whole list of files."""
        if not paths:
            return {}
        real = {path: os.path.realpath(path) for path in paths}
        wanted = sorted(set(paths) | set(real.values()))
        # dpkg-query -S ends 1 when any path is not found, and lists the
        # others all the same: a line "OWNERS: PATH" each, more for a path
        # that is diverted ("diversion by NAME from: PATH", "... to: ...").
        done = subprocess.run([self.dpkg_query, "-S", *wanted], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, encoding="utf-8",
                              errors="surrogateescape")
        lines = {path: [] for path in wanted}
        for line in done.stdout.splitlines():
            owner, _, path = line.partition(": ")
            if path in lines:
                lines[path].append(owner)
        result = {}
        for path in paths:
            found = lines[path] or lines[real[path]]
            result[path] = found[0] if len(found) == 1 and ", " not in found[0] else None
        return result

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
    root: str = ""  # where /usr/share/doc and the licences are, "" but in tests

    def installed(self, path):
        """An installed file's path as the notices name it, where it is."""
        return self.root + path

    def real(self, path):
        """An installed file's own name, through its symbolic links."""
        real = os.path.realpath(self.installed(path))
        top = os.path.realpath(self.root) if self.root else ""
        return real[len(top):] if top and real.startswith(top + "/") else real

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
                if not os.path.exists(self.installed(path)):
                    raise Failure(f"{name} has no {path}")
                with open(self.installed(path), "rb") as f:
                    digest = hashlib.sha256(f.read()).digest()
                if digest not in given:
                    given.add(digest)
                    result.append((package, path, read_text(self.installed(path))))
        return result


def find_libraries(program, files, shared, rows, dpkg, table_path, root=""):
    """Each file to its package, the package to its source, the file to its
    row; a file that no row covers fails, with its package and source. A
    file name on the row of another source package does not count: a libc.a
    of another C library is another library."""
    packages = {}
    file_package = {}
    uncovered = []
    owners = dpkg.owners(files)
    for path in files:
        owner = owners[path]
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
    return Link(program, rows, packages, file_package, shared, root)


def whole(content):
    """A text as it goes in: its trailing empty lines dropped, one line end."""
    return content.rstrip("\n") + "\n"


LICENCE_NAME = re.compile(r"/usr/share/common-licenses/[A-Za-z0-9._+-]*[A-Za-z0-9_+-]")


def notices_text(link, version, source_archive, homepage=""):
    """The notices; the home page is named only when there is one."""
    program = link.program
    home = f"\n\nKestrova's home page: {homepage}" if homepage else ""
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
again with a changed library, is the source archive of this version,
{source_archive}, published with the packages and listed in their file
SHA256SUMS. Unpacked, it builds the Linux packages and their program with

  cmake --workflow --preset release

and the Windows zip and kestrova.exe with

  cmake --workflow --preset windows

The Debian packages they need are the line release-workflows of its file
doc/needs.txt, which lists what each build needs.{home}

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
        if not os.path.exists(link.installed(licence)):
            raise Failure(f"A copyright file names {licence}, which is not installed")
        real = link.real(licence)
        names.setdefault(real, {real}).add(licence)
    for real, aliases in names.items():
        text += f"\n\n==== {', '.join(sorted(aliases))}\n\n{whole(read_text(link.installed(real)))}"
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


def read_link(args, dpkg=None, root=""):
    """The link's files from its map, which must agree with its trace: two
    listings of one link, so that one read wrong cannot make fewer notices."""
    own = [posixpath.normpath(os.path.abspath(d)) for d in (args.binary_dir, args.source_dir)]
    trace = args.trace or trace_path(args.map)
    for path in (args.map, trace):
        if not os.path.exists(path):
            raise Failure(f"No {path}: the link of a build with KESTROVA_NOTICES=ON writes it")
    files, shared = linked_files(read_text(args.map), own, args.map)
    traced, traced_shared = traced_files(read_text(trace), own, args.binary_dir, trace)
    if (files, shared) != (traced, traced_shared):
        only_map = sorted(set(files) - set(traced))
        only_trace = sorted(set(traced) - set(files))
        raise Failure(f"{args.map} and {trace} list other files of one link:\n"
                      f"  only in the map: {' '.join(only_map) or '-'}\n"
                      f"  only in the trace: {' '.join(only_trace) or '-'}\n"
                      f"  loads shared libraries: {shared} by the map, "
                      f"{traced_shared} by the trace")
    return find_libraries(args.program, files, shared, read_table(args.table),
                          dpkg or Dpkg(args.dpkg_query), args.table, root)


def run_link(command):
    """Runs the link in the C locale, so that the map it writes is the same
    in any language, with its trace (stdout) beside its map."""
    env = {k: v for k, v in os.environ.items() if k != "LANGUAGE"}
    env["LC_ALL"] = "C"
    maps = [m.group(1) for arg in command for m in re.finditer(r"-Map=([^,]+)", arg)]
    if not maps:
        return subprocess.run(command, env=env).returncode
    with open(trace_path(maps[-1]), "wb") as trace:
        return subprocess.run(command, env=env, stdout=trace).returncode


def write(args, dpkg=None, root=""):
    link = read_link(args, dpkg, root)
    text = notices_text(link, args.version, args.source_archive, args.homepage)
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


# The archives of the C libraries and C++ runtimes the toolchains link in.
C_LIBRARIES = {"libc.a", "libmsvcrt.a", "libucrt.a"}
CXX_RUNTIMES = {"libstdc++.a", "libc++.a"}


def check(args, dpkg=None, root=""):
    link = read_link(args, dpkg, root)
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
        texts += [(name, read_text(link.installed(link.real(name))))
                  for name in LICENCE_NAME.findall(content)]
        missing |= {name for name, text in texts if text.strip("\n") not in plain}
    problems += [f"{name} is not whole in the notices" for name in sorted(missing)]
    given = notices_text(link, args.version, args.source_archive, args.homepage)
    if notices != crlf(given, args.crlf):
        problems.append("the notices are not those the link gives now (notices.py write)")
    if not link.shared:
        # Whatever the map and the trace said: a static C++ program holds both.
        names = {posixpath.basename(path) for path in named}
        for what, wanted in (("C library", C_LIBRARIES), ("C++ runtime", CXX_RUNTIMES)):
            if not names & wanted:
                problems.append(f"the notices of a static program name no {what} "
                                f"({', '.join(sorted(wanted))})")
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


def main(argv, dpkg=None, root=""):
    """dpkg and root are stand-ins for the tests: an object that answers as
    Dpkg does, and a folder that holds usr/share/doc and the licences."""
    if argv[:1] == ["link"]:
        return run_link(argv[1:])
    common = argparse.ArgumentParser(add_help=False)
    common.add_argument("--map", required=True, help="the linker map of the program")
    common.add_argument("--program", required=True, help="its file name, for the texts")
    common.add_argument("--table", required=True, help="cmake/third_party_libraries.txt")
    common.add_argument("--binary-dir", required=True, help="the build folder")
    common.add_argument("--source-dir", required=True, help="the checkout")
    common.add_argument("--version", required=True)
    common.add_argument("--source-archive", required=True,
                        help="the file name of the source archive of this version")
    common.add_argument("--homepage", default="", help="the project's home page, if any")
    common.add_argument("--dpkg-query", default="dpkg-query")
    common.add_argument("--crlf", action="store_true", help="CR LF line ends, for Windows")
    common.add_argument("--trace", help="the link's ld -t -t output (default: beside the map)")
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
        (write if args.command == "write" else check)(args, dpkg, root)
    except Failure as failure:
        print(f"notices.py: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
