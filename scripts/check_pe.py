"""check_pe.py PROGRAM: the PE header of kestrova.exe asks Windows for its
protections, the program imports only DLLs that come with every Windows (the
C and C++ runtimes are inside it), and it holds no link time, so that two
builds give the same bytes. Needs Debian's python3-pefile."""

import sys

import pefile

WANTED = {"DYNAMIC_BASE": 0x40, "HIGH_ENTROPY_VA": 0x20, "NX_COMPAT": 0x100}
SYSTEM = {"kernel32.dll", "msvcrt.dll", "advapi32.dll", "user32.dll", "ntdll.dll"}


def main(path):
    pe = pefile.PE(path)
    flags = pe.OPTIONAL_HEADER.DllCharacteristics
    missing = [name for name, bit in WANTED.items() if not flags & bit]
    dlls = {entry.dll.decode().lower() for entry in pe.DIRECTORY_ENTRY_IMPORT}
    other = sorted(dlls - SYSTEM)
    stamp = pe.FILE_HEADER.TimeDateStamp
    if missing or other or stamp != 0:
        print(f"{path}: flags missing: {missing}, DLLs not of Windows: {other}, "
              f"time stamp: {stamp}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
