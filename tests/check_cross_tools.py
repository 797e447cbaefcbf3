#!/usr/bin/env python3
"""Every test of a cross-built platform's label runs that platform's tool
through that platform's runner: check_cross_tools.py CTEST BUILD PLATFORM.

It reads the tests of the tree BUILD as CTest lists them
(`ctest --show-only=json-v1`) and, for each test labelled PLATFORM but
itself, the tool and the runner that its environment names
(KESTROVA_TOOL, KESTROVA_TOOL_WRAPPER). The tool is judged by its own bytes,
not by its name: for windows a PE program for x86-64 run by wine, for
windows32 a PE program for x86 (32-bit) run by wine, for s390x a big-endian
64-bit ELF program for IBM Z run by qemu-s390x. A test whose KESTROVA_TARGET
is not the platform's fails too (windows32's cases expect what Windows
writes, as windows's do: their KESTROVA_TARGET is windows), and so does
one whose KESTROVA_TARGET_BITS is not 32 for windows32 or is set for
another platform, and a label with no test. Prints, for each tool and runner, how many tests of
which program run it; any fault is printed and fails."""

import json
import os
import struct
import subprocess
import sys


def pe_machine(path):
    with open(path, "rb") as f:
        head = f.read(4096)
    if head[:2] != b"MZ" or len(head) < 0x40:
        return None
    (offset,) = struct.unpack_from("<I", head, 0x3C)
    if offset + 6 > len(head) or head[offset:offset + 4] != b"PE\0\0":
        return None
    (machine,) = struct.unpack_from("<H", head, offset + 4)
    return machine


def pe_x86_64(path):
    return pe_machine(path) == 0x8664


def pe_x86(path):
    return pe_machine(path) == 0x14C


def elf_s390x(path):
    with open(path, "rb") as f:
        head = f.read(20)
    # 64 bits, most significant byte first, e_machine EM_S390.
    return (len(head) == 20 and head[:4] == b"\x7fELF" and head[4] == 2 and head[5] == 2 and
            struct.unpack_from(">H", head, 18)[0] == 22)


# What the tool must be, the names its runner may have, the KESTROVA_TARGET
# of its cases, and their KESTROVA_TARGET_BITS (32 for the 32-bit tool, so
# that its cases of files near 2 GiB run; none otherwise).
PLATFORMS = {
    "windows": ("a PE program for x86-64", pe_x86_64, {"wine"}, "windows", ""),
    "windows32": ("a PE program for x86 (32-bit)", pe_x86, {"wine"}, "windows", "32"),
    "s390x": ("a big-endian ELF program for IBM Z", elf_s390x, {"qemu-s390x", "qemu-s390x-static"},
              "s390x", ""),
}


def main():
    ctest, build, platform = sys.argv[1:4]
    if platform not in PLATFORMS:
        sys.exit(f"check_cross_tools.py: no check for the platform {platform}")
    what, is_tool, runners, expected_target, expected_bits = PLATFORMS[platform]
    listed = subprocess.run([ctest, "--show-only=json-v1"], cwd=build, check=True, capture_output=True,
                            text=True).stdout
    myself = f"{platform}.CrossTools"
    faults = []
    runs = {}
    for test in json.loads(listed)["tests"]:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        if platform not in properties.get("LABELS", []) or test["name"] == myself:
            continue
        environment = dict(v.split("=", 1) for v in properties.get("ENVIRONMENT", []) if "=" in v)
        tool = environment.get("KESTROVA_TOOL", "")
        runner = environment.get("KESTROVA_TOOL_WRAPPER", "")
        target = environment.get("KESTROVA_TARGET", expected_target)
        name = test["name"]
        if not os.path.isfile(tool):
            faults.append(f"{name}: its tool ({tool or 'no KESTROVA_TOOL'}) is not a file")
        elif not is_tool(tool):
            faults.append(f"{name}: its tool {tool} is not {what}")
        if os.path.basename(runner) not in runners:
            faults.append(f"{name}: its runner is {runner or 'none'}, not {' or '.join(sorted(runners))}")
        if target != expected_target:
            faults.append(f"{name}: KESTROVA_TARGET is {target}, not {expected_target}")
        bits = environment.get("KESTROVA_TARGET_BITS", "")
        if bits != expected_bits:
            faults.append(f"{name}: KESTROVA_TARGET_BITS is {bits or 'not set'}, not {expected_bits or 'unset'}")
        program = os.path.basename(test["command"][0]) if test.get("command") else "no command"
        counts = runs.setdefault((tool, runner), {})
        counts[program] = counts.get(program, 0) + 1
    if not runs:
        faults.append(f"no test is labelled {platform}")
    for (tool, runner), counts in sorted(runs.items()):
        programs = ", ".join(f"{program} {count}" for program, count in sorted(counts.items()))
        print(f"{platform}: {tool} under {runner}: {programs}")
    for fault in faults:
        print(f"FAIL: {fault}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
