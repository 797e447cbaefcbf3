"""notices.py on a made-up link: which files of a linker map count, maps that
ld wrote in other languages, maps and traces that cannot be read, a file that
no row of the table covers, and check on notices as write gives them and
changed. Runs without dpkg: a stand-in answers for its database, and a
folder of its own stands in for /usr/share/doc and the licences."""

import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import notices  # noqa: E402

ARCHIVE = b"!<arch>\n"
OBJECT = b"\x7fELF\x02\x01\x01" + b"\0" * 9 + b"\x01\x00"  # ET_REL
SHARED = b"\x7fELF\x02\x01\x01" + b"\0" * 9 + b"\x03\x00"  # ET_DYN
SCRIPT = b"/* GNU ld script */\nGROUP ( libc.so.6 libc_nonshared.a )\n"

# The shape GNU ld writes: members with the file that wanted them after them
# or on the next line, then as-needed shared libraries, then the inputs.
MAP = """Archive member included to satisfy reference by file (symbol)

{lib}/libused.a(a.o)          {lib}/start.o (a)
{lib}/../lib/libused.a(b.o)
                              {lib}/libused.a(a.o) (b)
libkestrova_hotlap.a(setup_report.cpp.o)
                              CMakeFiles/kestrova.dir/console/main.cpp.o (report)
{build}/libown.a(c.o)
                              CMakeFiles/kestrova.dir/console/main.cpp.o (c)

As-needed library included to satisfy reference by file (symbol)

{lib}/libshared.so.1          CMakeFiles/kestrova.dir/console/main.cpp.o (d)

Discarded input sections

 .text          0x0000000000000000        0x0 {lib}/start.o

Memory Configuration

Linker script and memory map

LOAD {lib}/start.o
LOAD CMakeFiles/kestrova.dir/console/main.cpp.o
LOAD {build}/own.o
LOAD {build}/libown.a
LOAD libkestrova_hotlap.a
LOAD {lib}/libused.a
LOAD {lib}/libunused.a
LOAD {lib}/libgroup.so
LOAD {lib}/libshared.so.1
LOAD {lib}/../lib/end.o
"""


# Excerpts of the map that Debian 12's ld writes for a static PIE of C++
# (-static-pie, libstdc++ and the maths library), its paths made {lib}:
# what ld translates, line by line in the C locale, French, Russian and
# Chinese (LANGUAGE=fr and so on with LANG=C.UTF-8), and the rest, which
# it writes the same in any language.
TRANSLATED = {
    "C": ["Archive member included to satisfy reference by file (symbol)",
          "Merging program properties",
          "Removed property 0xc0000002 to merge {lib}/rcrt1.o (not found) and "
          "{lib}/crtbeginS.o (0x3)",
          "Local IFUNC function `strcmp' in {lib}/libc.a(strcmp.o)",
          "Discarded input sections",
          "Memory Configuration",
          "Name             Origin             Length             Attributes",
          "Linker script and memory map"],
    "fr": ["Membre d'archive inclu pour satisfaire la référence par fichier (symbole)",
           "Fusion des propriétés du programme",
           "Propriété supprimée 0xc0000002 à fusionner {lib}/rcrt1.o (pas trouvée) et "
           "{lib}/crtbeginS.o (0x3)",
           "Fonction IFUNC locale «\u00a0strcmp\u00a0» dans {lib}/libc.a(strcmp.o)",
           "Sections d'entrée éliminées",
           "Configuration mémoire",
           "Nom              Origine            Longueur           Attributs",
           "Script de l'éditeurs de liens and table de projection mémoire"],
    "ru": ["Для удовлетворения ссылок на файл (символ) включён член архива",
           "Объединение программных свойств",
           "Удалено свойство 0xc0000002 при объединении {lib}/rcrt1.o (не найдено) и "
           "{lib}/crtbeginS.o (0x3)",
           "Локальная функция IFUNC «strcmp» в {lib}/libc.a(strcmp.o)",
           "Отброшенные входные разделы",
           "Настройки памяти",
           "Имя           Происхождение Длина         Атрибуты",
           "Сценарий компоновщика и карта памяти"],
    "zh_CN": ["由于文件 (符号) 而包含了归档成员",
              "Merging program properties",
              "Removed property 0xc0000002 to merge {lib}/rcrt1.o (not found) and "
              "{lib}/crtbeginS.o (0x3)",
              "Local IFUNC function `strcmp' in {lib}/libc.a(strcmp.o)",
              "舍弃的输入节",
              "内存配置",
              "名称           来源             长度             属性",
              "链结器命令稿和内存映射"],
}

REAL_MAP = """{0}

{{lib}}/libstdc++.a(eh_personality.o)
                              m.o (__gxx_personality_v0)
{{lib}}/libm-2.36.a(fegetround.o)
                              {{lib}}/libstdc++.a(floating_to_chars.o) (fegetround)
{{lib}}/libc.a(iofclose.o)
                              {{lib}}/libc.a(gconv_conf.o) (_IO_new_fclose)
{{lib}}/libgcc.a(addtf3.o)
                              {{lib}}/libc.a(strtof128_l.o) (__addtf3)
{{lib}}/libgcc_eh.a(unwind-c.o)
                              {{lib}}/libc.a(iofclose.o) (__gcc_personality_v0)

{1}

{2}
{3}

{4}

 .note.GNU-stack
                0x0000000000000000        0x0 {{lib}}/libc.a(libc-start.o)

{5}

{6}
*default*        0x0000000000000000 0xffffffffffffffff

{7}

LOAD {{lib}}/rcrt1.o
LOAD {{lib}}/crti.o
LOAD {{lib}}/crtbeginS.o
LOAD m.o
LOAD {{lib}}/libstdc++.a
LOAD {{lib}}/libm.a
START GROUP
LOAD {{lib}}/libm-2.36.a
LOAD {{lib}}/libmvec.a
END GROUP
START GROUP
LOAD {{lib}}/libgcc.a
LOAD {{lib}}/libgcc_eh.a
LOAD {{lib}}/libc.a
END GROUP
LOAD {{lib}}/crtendS.o
LOAD {{lib}}/crtn.o
"""

# The trace of that link (ld -t -t), the same in any language, with the
# members of the excerpt.
REAL_TRACE = """{lib}/rcrt1.o
{lib}/crti.o
{lib}/crtbeginS.o
m.o
{lib}/libstdc++.a
({lib}/libstdc++.a)eh_personality.o
{lib}/libm.a
{lib}/libm-2.36.a
({lib}/libm-2.36.a)fegetround.o
{lib}/libmvec.a
{lib}/libm-2.36.a
{lib}/libmvec.a
{lib}/libgcc.a
{lib}/libgcc_eh.a
{lib}/libc.a
({lib}/libc.a)iofclose.o
{lib}/libgcc.a
({lib}/libgcc.a)addtf3.o
{lib}/libgcc_eh.a
({lib}/libgcc_eh.a)unwind-c.o
{lib}/libc.a
{lib}/libgcc.a
{lib}/libgcc_eh.a
{lib}/libc.a
{lib}/crtendS.o
{lib}/crtn.o
"""

REAL_FILES = ["crtbeginS.o", "crtendS.o", "crti.o", "crtn.o", "libc.a", "libgcc.a",
              "libgcc_eh.a", "libm-2.36.a", "libstdc++.a", "rcrt1.o"]


def real_map(language):
    return REAL_MAP.format(*TRANSLATED[language])


def without(text, *starts):
    """The text without the lines that start so, and a member's line of the
    file that wanted it after it."""
    lines = text.split("\n")
    kept = []
    for i, line in enumerate(lines):
        dropped = line.startswith(starts)
        follows = (i > 0 and lines[i - 1].startswith(starts) and line.startswith(" " * 30)
                   and not lines[i - 1].startswith(" "))
        if not dropped and not follows:
            kept.append(line)
    return "\n".join(kept)


REAL_TABLE = """glibc | libc.a libm-2.36.a rcrt1.o crti.o crtn.o | GNU C Library | LGPL-2.1+
gcc-12 | libstdc++.a libgcc.a libgcc_eh.a crtbeginS.o crtendS.o | GCC's runtime | GPL-3+
"""
REAL_OWNERS = {name: "libc6-dev" if name in REAL_TABLE.split("|")[1].split() else "libgcc-dev"
               for name in REAL_FILES}


class FakeDpkg:
    """Every file is libfake-dev's, of the source fake, but those named in
    owners, by their file name."""

    PACKAGES = {"libfake-dev": ("1.0-1", "fake", "1.0-1"),
                "libfake-extra": ("1.0-1", "fake", "1.0-1"),
                "libother-dev": ("2.0-3+b1", "other", "2.0-3"),
                "libc6-dev": ("2.36-9", "glibc", "2.36-9"),
                "libgcc-dev": ("12.2.0-14", "gcc-12", "12.2.0-14")}

    def __init__(self, owners=None):
        self.named = owners or {}

    def owners(self, paths):
        return {path: self.named.get(os.path.basename(path), "libfake-dev") + ":amd64"
                for path in paths}

    def package(self, name):
        return notices.Package(name.split(":")[0], *self.PACKAGES[name.split(":")[0]], "")


class Notices(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        root = self.folder.name
        self.lib = os.path.join(root, "lib")
        self.build = os.path.join(root, "src", "build")
        os.makedirs(self.lib)
        os.makedirs(self.build)
        for name, head in [("start.o", OBJECT), ("end.o", OBJECT), ("libused.a", ARCHIVE),
                           ("libunused.a", ARCHIVE), ("libgroup.so", SCRIPT),
                           ("libshared.so.1", SHARED)]:
            with open(os.path.join(self.lib, name), "wb") as f:
                f.write(head if head == SCRIPT else head + b"\0" * 64)
        for name in ["rcrt1.o", "crti.o", "crtbeginS.o", "crtendS.o", "crtn.o"]:
            self.write_file(os.path.join(self.lib, name), OBJECT)
        for name in ["libstdc++.a", "libm-2.36.a", "libmvec.a", "libgcc.a", "libgcc_eh.a",
                     "libc.a"]:
            self.write_file(os.path.join(self.lib, name), ARCHIVE)
        self.write_file(os.path.join(self.lib, "libm.a"), SCRIPT)
        for name in ["own.o", "m.o"]:
            self.write_file(os.path.join(self.build, name), OBJECT)
        self.own = [os.path.dirname(self.build), self.build]

    @staticmethod
    def write_file(path, content):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content if isinstance(content, bytes) else content.encode("utf-8"))

    def tearDown(self):
        self.folder.cleanup()

    def files(self, map_text):
        return notices.linked_files(map_text.format(lib=self.lib, build=self.build), self.own)

    def test_map(self):
        # One line per case: the map's shape, the files and whether it loads
        # shared libraries.
        lib = "{lib}"
        cases = [
            ("a static link", MAP.replace(f"LOAD {lib}/libshared.so.1\n", ""),
             ["end.o", "libused.a", "start.o"], False),
            ("a dynamic link", MAP, ["end.o", "libused.a", "start.o"], True),
            ("no archive member", MAP[MAP.index("Memory Configuration"):],
             ["end.o", "start.o"], True),
        ]
        for what, map_text, expected, shared in cases:
            found, loads = self.files(map_text)
            want = [os.path.join(self.lib, name) for name in expected]
            self.assertEqual((found, loads), (want, shared),
                             f"{what}: expected {want}, shared {shared}; found {found}, {loads}")

    def test_translated_maps(self):
        # The map as ld writes it in each language, and its trace: the same
        # files, none shared.
        want = ([os.path.join(self.lib, name) for name in REAL_FILES], False)
        for language in TRANSLATED:
            self.assertEqual(notices.linked_files(
                real_map(language).format(lib=self.lib), self.own), want, language)
        traced = notices.traced_files(REAL_TRACE.format(lib=self.lib), self.own, self.build)
        self.assertEqual(traced, want, "the trace")

    def test_link(self):
        # The link runs in the C locale, whatever the build's language, and
        # its output goes to the trace beside its map; its status comes back.
        map_path = os.path.join(self.build, "kestrova.map")
        show = ("import os, sys; print(os.environ.get('LC_ALL'), os.environ.get('LANGUAGE'));"
                "sys.exit(3)")
        saved = dict(os.environ)
        try:
            os.environ.update(LANGUAGE="fr", LC_ALL="fr_FR.UTF-8", LANG="fr_FR.UTF-8")
            status = notices.main(["link", sys.executable, "-c", show, f"-Wl,-Map={map_path}"])
        finally:
            os.environ.clear()
            os.environ.update(saved)
        self.assertEqual(status, 3)
        with open(os.path.join(self.build, "kestrova.trace")) as f:
            self.assertEqual(f.read(), "C None\n")

    def notices_py(self, *argv, map_text=None, trace=None, table=None):
        """notices.py run on the real link's map and trace, or those given
        (None: no file), with the stand-ins; its status and its errors. An
        option in argv overrides the one given here."""
        paths = {"map": os.path.join(self.build, "kestrova.map"),
                 "trace": os.path.join(self.build, "kestrova.trace"),
                 "table": os.path.join(self.folder.name, "table.txt")}
        for key, text in [("map", real_map("fr") if map_text is None else map_text),
                          ("trace", REAL_TRACE if trace is None else trace),
                          ("table", table or REAL_TABLE)]:
            if os.path.exists(paths[key]):
                os.remove(paths[key])
            if text is not False:
                self.write_file(paths[key], text.format(lib=self.lib))
        errors = io.StringIO()
        with contextlib.redirect_stderr(errors), contextlib.redirect_stdout(io.StringIO()):
            status = notices.main(
                [argv[0], "--map", paths["map"], "--program", "kestrova", "--table",
                 paths["table"], "--binary-dir", self.build,
                 "--source-dir", os.path.dirname(self.build), "--version", "1.2.0",
                 "--source-archive", "kestrova-1.2.0.tar.gz", *argv[1:]],
                dpkg=FakeDpkg(REAL_OWNERS), root=self.docs())
        return status, errors.getvalue()

    def docs(self):
        """The stand-in for /usr/share/doc and /usr/share/common-licenses:
        a copyright file per package, a licence under two names."""
        root = os.path.join(self.folder.name, "root")
        share = os.path.join(root, "usr", "share")
        if not os.path.exists(share):
            for package, licence in [("libc6-dev", "LGPL-2.1"), ("libgcc-dev", "GPL")]:
                self.write_file(os.path.join(share, "doc", package, "copyright"),
                                f"Files: *\nCopyright: its authors\nLicense: {licence}\n"
                                f" On Debian systems the licence is in "
                                f"/usr/share/common-licenses/{licence}.\n\n")
            for licence in ["LGPL-2.1", "GPL-3"]:
                self.write_file(os.path.join(share, "common-licenses", licence),
                                f"{licence}\n\nThe first terms.\nThe last terms.\n")
            os.symlink("GPL-3", os.path.join(share, "common-licenses", "GPL"))
        return root

    def test_unreadable(self):
        # One line per case: the map and the trace (None: the real ones,
        # False: no file), and what the failure must say.
        real = real_map("fr")
        lib = self.lib
        map_path = os.path.join(self.build, "kestrova.map")
        trace_path = os.path.join(self.build, "kestrova.trace")
        cases = [
            ("a map cut short", real[:real.index("LOAD ")], None, f"{map_path} has no LOAD"),
            ("an empty map", "", None, f"{map_path} has no LOAD"),
            ("a member of an archive not loaded", without(real, "LOAD {lib}/libgcc_eh.a"),
             None, f"{map_path} names members of archives it does not load"),
            ("a map without libc's member", without(real, "{lib}/libc.a(iofclose.o)"), None,
             f"only in the trace: {lib}/libc.a\n"),
            ("a trace without libstdc++'s member", None,
             without(REAL_TRACE, "({lib}/libstdc++.a)"),
             f"only in the map: {lib}/libstdc++.a\n"),
            ("a message in the trace", None, "ld: mode elf_x86_64\n" + REAL_TRACE,
             f"{trace_path}: not the name of an input file: 'ld: mode elf_x86_64'"),
            ("an empty trace", None, "", f"{trace_path} names no input file"),
            ("no trace", None, False, f"No {trace_path}:"),
            ("no map", False, None, f"No {map_path}:"),
        ]
        out = os.path.join(self.folder.name, "NOTICES")
        for what, map_text, trace, needed in cases:
            status, errors = self.notices_py("write", "--out", out, map_text=map_text,
                                             trace=trace)
            self.assertEqual(status, 1, f"{what}: expected write to fail")
            self.assertIn(needed, errors, what)

    def test_check(self):
        # write's notices, for the .tar.gz (LF) and the zip (CR LF), and the
        # .deb's Built-Using; then one line per case: what is done to them
        # (or to the link), and what check must say, or None for no failure.
        written = {}
        for crlf in ([], ["--crlf"]):
            out = os.path.join(self.folder.name, f"NOTICES{len(crlf)}")
            deb = os.path.join(self.folder.name, "deb")
            self.write_file(os.path.join(deb, "copyright.in"), "@THIRD_PARTY@")
            status, errors = self.notices_py("write", "--out", out, *crlf, "--deb-dir", deb)
            self.assertEqual((status, errors), (0, ""))
            written[bool(crlf)] = notices.read_text(out)
        built_using = notices.read_text(os.path.join(deb, "built-using")).strip()
        self.assertEqual(built_using, "gcc-12 (= 12.2.0-14), glibc (= 2.36-9)")
        linux, zip_ = written[False], written[True]
        self.assertEqual(zip_, linux.replace("\n", "\r\n"))
        file_line = next(line for line in linux.split("\n") if line.startswith("  File:"))
        no_libc = without(real_map("fr"), "{lib}/libc.a(")
        no_libcxx = without(real_map("fr"), "{lib}/libstdc++.a(")
        cases = [
            ("as write gives them", linux, [], {}, None),
            ("the zip's, as write gives them", zip_, ["--crlf"], {}, None),
            ("with the .deb's Built-Using", linux, ["--built-using", built_using], {}, None),
            ("the version line changed", linux.replace("Kestrova 1.2.0:", "Kestrova 1.2.1:"),
             [], {}, "not those the link gives now"),
            ("a File: line dropped", linux.replace(file_line + "\n", ""), [], {},
             "other files than the link took in"),
            ("a licence text cut short", linux.replace("The first terms.\nThe last terms.\n",
                                                       "The first terms.\n"), [], {},
             "/usr/share/common-licenses/GPL is not whole"),
            ("the zip's with LF line ends", linux, ["--crlf"], {}, "not those the link gives"),
            ("a wrong Built-Using", linux,
             ["--built-using", built_using.replace("2.36-9", "2.36-8")], {},
             f'Built-Using is "{built_using.replace("2.36-9", "2.36-8")}"'),
            ("an empty Built-Using", linux, ["--built-using", ""], {}, 'Built-Using is ""'),
            ("checked against another source archive", linux,
             ["--source-archive", "kestrova-1.2.1.tar.gz"], {}, "not those the link gives now"),
            ("checked with a home page that write did not name", linux,
             ["--homepage", "https://kestrova.example/"], {}, "not those the link gives now"),
            ("a static link without the C library", None, [],
             {"map_text": no_libc, "trace": without(REAL_TRACE, "({lib}/libc.a)")},
             "name no C library"),
            ("a static link without the C++ runtime", None, [],
             {"map_text": no_libcxx, "trace": without(REAL_TRACE, "({lib}/libstdc++.a)")},
             "name no C++ runtime"),
        ]
        path = os.path.join(self.folder.name, "checked")
        for what, text, argv, link, needed in cases:
            if text is None:
                # The notices that write gives for that link.
                self.assertEqual(self.notices_py("write", "--out", path, **link)[0], 0, what)
            else:
                self.write_file(path, text)
            status, errors = self.notices_py("check", "--notices", path, *argv, **link)
            if needed is None:
                self.assertEqual((status, errors), (0, ""), what)
            else:
                self.assertEqual(status, 1, f"{what}: expected check to fail")
                self.assertIn(needed, errors, what)

    def test_source(self):
        # One line per case: the home page write is given, what the notices
        # must say of Kestrova's own source, and what they must not.
        archive = ("is the source archive of this version,\nkestrova-1.2.0.tar.gz, published with "
                   "the packages and listed in their file\nSHA256SUMS.")
        commands = ["\n  cmake --workflow --preset release\n",
                    "\n  cmake --workflow --preset windows\n",
                    "the line release-workflows of its file\ndoc/needs.txt, which lists what each build needs."]
        cases = [
            ("no home page", [], [archive, *commands], ["home page", "kestrova.example"]),
            ("an empty home page", ["--homepage="], [archive, *commands], ["home page"]),
            ("a home page", ["--homepage", "https://kestrova.example/"],
             [archive, *commands, "\nKestrova's home page: https://kestrova.example/\n"], []),
        ]
        out = os.path.join(self.folder.name, "NOTICES")
        for what, argv, said, unsaid in cases:
            self.assertEqual(self.notices_py("write", "--out", out, *argv), (0, ""), what)
            text = notices.read_text(out)
            for needed in said:
                self.assertIn(needed, text, what)
            for wrong in unsaid:
                self.assertNotIn(wrong, text, what)
            # check takes them with the same home page.
            self.assertEqual(self.notices_py("check", "--notices", out, *argv), (0, ""), what)

    def table(self, text):
        path = os.path.join(self.folder.name, "table.txt")
        with open(path, "w") as f:
            f.write(text)
        return notices.read_table(path)

    def test_uncovered(self):
        files, shared = self.files(MAP)
        # One line per case: the table, and the file left over, or none.
        cases = [
            ("fake | start.o end.o libused.a | Fake | MIT\n", None),
            ("fake | start.o end.o | Fake | MIT\n", "libused.a"),
            ("# fake | libused.a | Fake | MIT\nfake | start.o end.o | Fake | MIT\n", "libused.a"),
            ("other | libused.a | Other | MIT\nfake | start.o end.o | Fake | MIT\n", "libused.a"),
        ]
        for table, left in cases:
            try:
                notices.find_libraries("kestrova", files, shared, self.table(table), FakeDpkg(),
                                       "table.txt")
                came = None
            except notices.Failure as failure:
                came = str(failure)
            if left is None:
                self.assertIsNone(came, f"table {table!r}: expected no failure")
            else:
                self.assertIsNotNone(came, f"table {table!r}: expected {left} to fail")
                needed = f"{self.lib}/{left} (package libfake-dev 1.0-1, source fake 1.0-1)"
                self.assertIn(needed, came, f"table {table!r}")

    def test_built_using(self):
        files, shared = self.files(MAP)
        table = self.table("fake | start.o libused.a | Fake | MIT\nother | end.o | Other | MIT\n")
        # Each source once, at its source version, in name order.
        owners = {"libused.a": "libfake-extra", "end.o": "libother-dev"}
        link = notices.find_libraries("kestrova", files, shared, table, FakeDpkg(owners), "t")
        self.assertEqual(link.built_using(), "fake (= 1.0-1), other (= 2.0-3)")

    def test_versions(self):
        # A library whose package is not at its source's version (2.0-3+b1
        # of 2.0-3, as a binary rebuild gives): each place the notices and
        # the .deb's copyright give a version. check compares with write's
        # own text, so only this sees a wrong one. One line per case: what,
        # the text, the line it must hold.
        files, shared = self.files(MAP)
        table = self.table("fake | start.o libused.a | Fake | MIT\nother | end.o | Other | MIT\n")
        root = os.path.join(self.folder.name, "versions")
        for package in ["libfake-dev", "libother-dev"]:
            self.write_file(os.path.join(root, "usr", "share", "doc", package, "copyright"),
                            f"Files: *\nCopyright: the authors of {package}\nLicense: MIT\n")
        link = notices.find_libraries("kestrova", files, shared, table,
                                      FakeDpkg({"end.o": "libother-dev"}), "t", root)
        text = notices.notices_text(link, "1.2.0", "https://kestrova.invalid/")
        comment = notices.deb_comment(link)
        end = os.path.join(self.lib, "end.o")
        cases = [
            ("its Source: line, the source's version", text,
             "\nOther\n  Source:  other 2.0-3\n  Licence: MIT\n"),
            ("its File: line, the package's version", text,
             f"\n  File:    {end} (libother-dev 2.0-3+b1)\n"),
            ("the source among the SOURCES", text, "\n  other 2.0-3\n"),
            ("the heading of its copyright file", text,
             "\n==== other 2.0-3: /usr/share/doc/libother-dev/copyright\n"),
            ("the .deb's copyright", comment, " Other (other 2.0-3): MIT\n"),
        ]
        for what, got, needed in cases:
            self.assertIn(needed, got, f"{what}: expected {needed!r}")


class DpkgSearch(unittest.TestCase):
    """Dpkg.owners asks for every file in one dpkg-query -S, whose answer is
    read back path by path: a stand-in answers as dpkg-query does, the paths
    in another order than asked, with status 1 when one is not found."""

    def test_owners(self):
        with tempfile.TemporaryDirectory() as folder:
            lib = os.path.join(folder, "lib")
            os.makedirs(lib)
            for name in ["libc.a", "libboth.a", "libdiverted.a", "libnone.a", "real.a", "known.a"]:
                open(os.path.join(lib, name), "wb").close()
            os.symlink("real.a", os.path.join(lib, "link.a"))
            os.symlink("real.a", os.path.join(lib, "knownlink.a"))
            answers = {
                "libc.a": ["libc6-dev:amd64: {}"],
                "libboth.a": ["liba-dev, libb-dev: {}"],
                "libdiverted.a": ["diversion by libd from: {}", "diversion by libd to: {}.orig",
                                  "libd-dev: {}"],
                "real.a": ["libreal-dev:amd64: {}"],
                "knownlink.a": ["liblink-dev: {}"],
            }
            standin = os.path.join(folder, "dpkg-query")
            with open(standin, "w") as f:
                f.write(f"""#!{sys.executable}
import os, sys
answers = {answers!r}
assert sys.argv[1] == "-S"
missing = 0
for path in reversed(sys.argv[2:]):
    lines = answers.get(os.path.basename(path))
    if lines is None:
        print("dpkg-query: no path found matching pattern " + path, file=sys.stderr)
        missing = 1
    for line in lines or []:
        print(line.format(path))
sys.exit(missing)
""")
            os.chmod(standin, 0o755)
            cases = [
                ("one package", "libc.a", "libc6-dev:amd64"),
                ("two packages", "libboth.a", None),
                ("diverted", "libdiverted.a", None),
                ("in no package", "libnone.a", None),
                ("through a link dpkg does not know, the file it names", "link.a",
                 "libreal-dev:amd64"),
                ("through a link dpkg knows, the link's", "knownlink.a", "liblink-dev"),
            ]
            paths = [os.path.join(lib, name) for _, name, _ in cases]
            owners = notices.Dpkg(standin).owners(paths)
            for what, name, expected in cases:
                self.assertEqual(owners[os.path.join(lib, name)], expected, what)
            self.assertEqual(notices.Dpkg(standin).owners([]), {})


if __name__ == "__main__":
    unittest.main()
