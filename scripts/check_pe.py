"""check_pe.py PROGRAM MACHINE: the PE header of kestrova.exe is that of the
machine named (x86-64: the win64 zip's, x86: the win32 zip's) and asks
Windows for the protections that machine's programs can have, the program
imports only DLLs that come with every Windows (the C and C++ runtimes are
inside it) and only functions that Windows Vista has, its header asks for
no later Windows, and it holds no link time, so that two builds give the
same bytes. Needs Debian's python3-pefile.

Every program: address space randomisation (DYNAMIC_BASE, with the
relocations it needs kept: ld once dropped those of 32-bit programs) and
data pages that cannot run (NX_COMPAT). A 64-bit program also spreads its
addresses over 64 bits (HIGH_ENTROPY_VA), which a 32-bit one cannot have.
The 32-bit one is not large-address-aware (doc/releasing.md says why)."""

import sys

import pefile

DYNAMIC_BASE, HIGH_ENTROPY_VA, NX_COMPAT = 0x40, 0x20, 0x100
RELOCS_STRIPPED, LARGE_ADDRESS_AWARE = 0x1, 0x20

# MACHINE: (the header's machine, the flags it must have, the file flags it
# must not have).
MACHINES = {
    "x86-64": (0x8664, {"DYNAMIC_BASE": DYNAMIC_BASE, "HIGH_ENTROPY_VA": HIGH_ENTROPY_VA,
                        "NX_COMPAT": NX_COMPAT}, {}),
    "x86": (0x14C, {"DYNAMIC_BASE": DYNAMIC_BASE, "NX_COMPAT": NX_COMPAT},
            {"LARGE_ADDRESS_AWARE": LARGE_ADDRESS_AWARE}),
}
SYSTEM = {"kernel32.dll", "msvcrt.dll", "advapi32.dll", "user32.dll", "ntdll.dll"}
# Windows Vista is 6.0: a header asking for a later one does not start there.
VISTA = (6, 0)
# The functions the programs import, each in the DLL of Windows Vista (as
# Microsoft's documentation of each gives its least Windows). A function
# not here fails: look it up, and add it only when Vista has it.
IN_VISTA = {
    "kernel32.dll": set("""
        AddVectoredExceptionHandler CloseHandle CreateEventA CreateSemaphoreA DeleteCriticalSection
        DuplicateHandle EnterCriticalSection FreeLibrary GetCPInfo GetConsoleMode GetConsoleOutputCP
        GetCurrentProcess GetCurrentProcessId GetCurrentThread GetCurrentThreadId GetHandleInformation
        GetLastError GetModuleHandleA GetModuleHandleW GetProcAddress GetProcessAffinityMask
        GetStartupInfoA GetSystemTimeAsFileTime GetThreadContext GetThreadPriority GetTickCount64
        InitializeCriticalSection IsDBCSLeadByteEx IsDebuggerPresent LeaveCriticalSection LoadLibraryA
        LoadLibraryW MultiByteToWideChar OpenProcess OutputDebugStringA RaiseException ReadConsoleW
        ReleaseSemaphore RemoveVectoredExceptionHandler ResetEvent ResumeThread RtlCaptureContext
        RtlLookupFunctionEntry RtlUnwindEx RtlVirtualUnwind SetEvent SetLastError SetProcessAffinityMask
        SetThreadContext SetThreadPriority SetUnhandledExceptionFilter Sleep SuspendThread TlsAlloc
        TlsGetValue TlsSetValue TryEnterCriticalSection VirtualProtect VirtualQuery
        WaitForMultipleObjects WaitForSingleObject WideCharToMultiByte __C_specific_handler
        """.split()),
    "advapi32.dll": {"CryptAcquireContextA", "CryptGenRandom", "CryptReleaseContext"},
    # Vista's msvcrt.dll has every function of the C runtime that
    # MinGW-w64 links against.
    "msvcrt.dll": None,
}


def main(path, machine_name):
    if machine_name not in MACHINES:
        print(f"check_pe.py: no machine {machine_name}; the machines: {', '.join(MACHINES)}")
        return 2
    machine, wanted, unwanted = MACHINES[machine_name]
    pe = pefile.PE(path)
    faults = []
    if pe.FILE_HEADER.Machine != machine:
        faults.append(f"machine {pe.FILE_HEADER.Machine:#x}, not {machine:#x} ({machine_name})")
    flags = pe.OPTIONAL_HEADER.DllCharacteristics
    missing = [name for name, bit in wanted.items() if not flags & bit]
    if missing:
        faults.append(f"flags missing: {missing}")
    present = [name for name, bit in unwanted.items() if pe.FILE_HEADER.Characteristics & bit]
    if present:
        faults.append(f"flags it must not have: {present}")
    relocations = pe.OPTIONAL_HEADER.DATA_DIRECTORY[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
    if pe.FILE_HEADER.Characteristics & RELOCS_STRIPPED or relocations.Size == 0:
        faults.append("no relocations: its address cannot change")
    header = pe.OPTIONAL_HEADER
    for what, version in (("operating system", (header.MajorOperatingSystemVersion,
                                                 header.MinorOperatingSystemVersion)),
                          ("subsystem", (header.MajorSubsystemVersion, header.MinorSubsystemVersion))):
        if version > VISTA:
            faults.append(f"asks for the {what} version {version[0]}.{version[1]}, above Vista's 6.0")
    dlls = {entry.dll.decode().lower(): entry for entry in pe.DIRECTORY_ENTRY_IMPORT}
    other = sorted(set(dlls) - SYSTEM)
    if other:
        faults.append(f"DLLs not of Windows: {other}")
    for dll, entry in sorted(dlls.items()):
        known = IN_VISTA.get(dll, set())
        if known is None:
            continue
        names = sorted({imported.name.decode() if imported.name else f"#{imported.ordinal}"
                        for imported in entry.imports} - known)
        if names:
            faults.append(f"functions of {dll} not known in Windows Vista: {names}")
    stamp = pe.FILE_HEADER.TimeDateStamp
    if stamp != 0:
        faults.append(f"time stamp: {stamp}")
    for fault in faults:
        print(f"{path}: {fault}")
    return 1 if faults else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: check_pe.py PROGRAM x86-64|x86")
    sys.exit(main(sys.argv[1], sys.argv[2]))
