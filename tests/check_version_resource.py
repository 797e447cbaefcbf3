#!/usr/bin/env python3
"""Reads the version resource out of a built kestrova.exe and compares it
with the project's version and names: check_version_resource.py EXE VERSION.
Every difference is printed as the field, what was expected and what the
program holds; any difference fails."""

import sys

import pefile


def fixed_version(most, least):
    return f"{most >> 16}.{most & 0xFFFF}.{least >> 16}.{least & 0xFFFF}"


def strings_of(pe):
    found = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                for key, value in table.entries.items():
                    found[key.decode()] = value.decode()
    return found


def main():
    exe, version = sys.argv[1], sys.argv[2]
    pe = pefile.PE(exe, fast_load=True)
    pe.parse_data_directories(
        directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    if not getattr(pe, "VS_FIXEDFILEINFO", None):
        print(f"{exe}: no version resource")
        return 1
    fixed = pe.VS_FIXEDFILEINFO[0]
    strings = strings_of(pe)
    checks = [
        # field, expected, found
        ("FILEVERSION", f"{version}.0", fixed_version(fixed.FileVersionMS, fixed.FileVersionLS)),
        ("PRODUCTVERSION", f"{version}.0",
         fixed_version(fixed.ProductVersionMS, fixed.ProductVersionLS)),
        ("FileVersion", version, strings.get("FileVersion")),
        ("ProductVersion", version, strings.get("ProductVersion")),
        ("ProductName", "Kestrova", strings.get("ProductName")),
        ("CompanyName", "Pellimar", strings.get("CompanyName")),
        ("OriginalFilename", "kestrova.exe", strings.get("OriginalFilename")),
        ("LegalCopyright", "Copyright (c) 2026 the Kestrova developers",
         strings.get("LegalCopyright")),
    ]
    failed = 0
    for field, expected, found in checks:
        if found != expected:
            print(f"{exe}: {field}: expected {expected!r}, found {found!r}")
            failed = 1
    if not strings.get("FileDescription"):
        print(f"{exe}: FileDescription: expected a text, found {strings.get('FileDescription')!r}")
        failed = 1
    if not failed:
        print(f"{exe}: version {version}, " + ", ".join(f"{k} {v!r}" for k, v in sorted(strings.items())))
    return failed


if __name__ == "__main__":
    sys.exit(main())
