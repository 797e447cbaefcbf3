"""notices.py on a made-up link: which files of a linker map count, and a file
that no row of the table covers. Runs without dpkg: a stand-in answers for
its database."""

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


class FakeDpkg:
    """Every file is libfake-dev's, of the source fake, but those named in
    owners, by their file name."""

    PACKAGES = {"libfake-dev": ("1.0-1", "fake", "1.0-1"),
                "libfake-extra": ("1.0-1", "fake", "1.0-1"),
                "libother-dev": ("2.0-3+b1", "other", "2.0-3")}

    def __init__(self, owners=None):
        self.owners = owners or {}

    def owner(self, path):
        return self.owners.get(os.path.basename(path), "libfake-dev") + ":amd64"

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
        with open(os.path.join(self.build, "own.o"), "wb") as f:
            f.write(OBJECT)
        self.own = [os.path.dirname(self.build), self.build]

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


if __name__ == "__main__":
    unittest.main()
