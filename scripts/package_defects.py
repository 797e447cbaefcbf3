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


def main(argv):
    modes = {"zip": (zip_again, 2), "pe": (pe_defects, 3)}
    if len(argv) < 1 or argv[0] not in modes or len(argv) - 1 != modes[argv[0]][1]:
        sys.exit(__doc__)
    function, _ = modes[argv[0]]
    function(*argv[1:])


if __name__ == "__main__":
    main(sys.argv[1:])
