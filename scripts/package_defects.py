"""The packages and programs one defect off that scripts/packages_test.sh
makes for its cases:

  package_defects.py zip ZIP ROOT
      packs the files under ROOT into ZIP again, deflated, in name order
      folder by folder, each under its path below ROOT, with its own time
      and mode: an unpacked zip, changed, packed as it was
  package_defects.py pe PROGRAM NO_NX STAMPED
      writes two copies of the PE program PROGRAM: NO_NX without the flag
      NX_COMPAT, STAMPED with a link time (1); pefile is Debian's
      python3-pefile, in the system's Python
  package_defects.py pe32 PROGRAM FOLDER
      writes four copies of the 32-bit PE program PROGRAM in FOLDER:
      mfc.exe importing mfc140.dll, which no bare Windows has, in place of
      msvcrt.dll (a name as long); large.exe large-address-aware;
      windows7.exe whose header asks for Windows 7 (subsystem 6.1);
      no-relocations.exe with its relocations marked stripped
"""

import os
import sys
import zipfile


def zip_again(package, root):
    with zipfile.ZipFile(package, "w", zipfile.ZIP_DEFLATED) as z:
        for folder, folders, files in os.walk(root):
            folders.sort()
            for name in sorted(files):
                path = os.path.join(folder, name)
                z.write(path, os.path.relpath(path, root))


def pe_defects(program, no_nx, stamped):
    import pefile

    pe = pefile.PE(program)
    pe.OPTIONAL_HEADER.DllCharacteristics &= ~0x100
    pe.write(no_nx)
    pe = pefile.PE(program)
    pe.FILE_HEADER.TimeDateStamp = 1
    pe.write(stamped)


def pe32_defects(program, folder):
    import pefile

    with open(program, "rb") as f:
        data = f.read()
    if b"msvcrt.dll" not in data:
        sys.exit(f"package_defects.py: {program} names no msvcrt.dll")
    with open(os.path.join(folder, "mfc.exe"), "wb") as f:
        f.write(data.replace(b"msvcrt.dll", b"mfc140.dll"))
    pe = pefile.PE(program)
    pe.FILE_HEADER.Characteristics |= 0x20
    pe.write(os.path.join(folder, "large.exe"))
    pe = pefile.PE(program)
    pe.OPTIONAL_HEADER.MajorSubsystemVersion, pe.OPTIONAL_HEADER.MinorSubsystemVersion = 6, 1
    pe.write(os.path.join(folder, "windows7.exe"))
    pe = pefile.PE(program)
    pe.FILE_HEADER.Characteristics |= 0x1
    pe.write(os.path.join(folder, "no-relocations.exe"))


def main(argv):
    modes = {"zip": (zip_again, 2), "pe": (pe_defects, 3), "pe32": (pe32_defects, 2)}
    if len(argv) < 1 or argv[0] not in modes or len(argv) - 1 != modes[argv[0]][1]:
        sys.exit(__doc__)
    function, _ = modes[argv[0]]
    function(*argv[1:])


if __name__ == "__main__":
    main(sys.argv[1:])
