#!/usr/bin/env python3
"""The commands that the tasks of doc/needs.txt install, and no other: a
folder of links to them, for a PATH on which a task's scripts run as on a
machine that has that task's packages alone.

    python3 scripts/task_path.py DIR TASK...

makes DIR anew and fills it with a link to each command of the packages
that scripts/needs.sh names for the TASKs (both kinds), of every package
that those depend on (Depends and Pre-Depends, again and again), and of the
base of every Debian machine, what debootstrap's minbase installs (the
root of scripts/rehearse_ci.sh, as CI's machine has it): the packages that
are Essential or of Priority required, and apt, which installs the tasks,
with what they depend on. It prints DIR. A command is a file or link in /usr/bin, /usr/sbin, /bin
or /sbin that one of those packages holds, or a link there (an
alternative's, /etc/alternatives/...) whose final target one of them holds.

Only the packages installed here are read (dpkg-query), so it runs
offline; a task's package that is not installed fails with status 1,
naming it. A package named with its architecture, as apt-get takes one of
another (wine32:i386), must be installed of that architecture. Of a dependency with alternatives ("a | b") the installed ones
count, as a virtual package counts its installed providers. It covers the
commands that a script finds on the PATH; a module or a library that a
command loads, or a program run by its absolute path, it does not.
"""

import os
import shutil
import subprocess
import sys

BIN = ["/usr/bin", "/usr/sbin", "/bin", "/sbin"]


def installed():
    """Every installed package by name (any architecture): its Depends and
    Pre-Depends as groups of alternatives, the architectures it is
    installed of, and the names it provides."""
    out = subprocess.run(
        ["dpkg-query", "-W", "-f=${db:Status-Abbrev}\t${binary:Package}\t${Package}\t${Architecture}\t${Essential}\t"
         "${Priority}\t${Depends}, ${Pre-Depends}\t${Provides}\n"],
        check=True, capture_output=True, text=True).stdout
    packages, providers = {}, {}
    for line in out.splitlines():
        status, binary, name, architecture, essential, priority, depends, provides = line.split("\t")
        if not status.startswith("ii"):
            continue
        groups = []
        for group in depends.split(","):
            names = [word.split()[0].split(":")[0] for word in group.split("|") if word.strip()]
            if names:
                groups.append(names)
        entry = packages.setdefault(name, {"base": False, "depends": [], "binaries": [], "architectures": set()})
        entry["binaries"].append(binary)
        entry["architectures"].add(architecture)
        entry["base"] |= essential == "yes" or priority == "required"
        entry["depends"] += groups
        for word in provides.split(","):
            if word.strip():
                providers.setdefault(word.split()[0].split(":")[0], set()).add(name)
    return packages, providers


def closure(roots, packages, providers):
    taken, todo = set(), list(roots)
    while todo:
        name = todo.pop()
        if name in taken:
            continue
        taken.add(name)
        for group in packages[name]["depends"]:
            for alternative in group:
                if alternative in packages:
                    todo.append(alternative)
                todo.extend(providers.get(alternative, ()))
    return taken


def task_packages(tasks):
    here = os.path.dirname(os.path.abspath(__file__))
    names = []
    for kind in ([], ["--no-install-recommends"]):
        out = subprocess.run(["bash", os.path.join(here, "needs.sh"), *kind, *tasks],
                             check=True, capture_output=True, text=True).stdout
        names += out.split()
    return names


def main(argv):
    if len(argv) < 3:
        sys.exit("usage: python3 scripts/task_path.py DIR TASK...")
    folder, tasks = argv[1], argv[2:]
    try:
        wanted = task_packages(tasks)
    except subprocess.CalledProcessError as error:
        sys.exit(error.stderr.strip())
    packages, providers = installed()

    def is_installed(wanted_name):
        name, _, architecture = wanted_name.partition(":")
        entry = packages.get(name)
        return entry is not None and (not architecture or bool({architecture, "all"} & entry["architectures"]))

    missing = [name for name in wanted if not is_installed(name)]
    if missing:
        sys.exit(f"task_path.py: not installed here, of the tasks {' '.join(tasks)}: {' '.join(missing)}")
    base = [name for name, entry in packages.items() if entry["base"] or name == "apt"]
    taken = closure([name.partition(":")[0] for name in wanted] + base, packages, providers)
    files = set()
    binaries = sorted(binary for name in taken for binary in packages[name]["binaries"])
    listed = subprocess.run(["dpkg-query", "-L", *binaries], check=True, capture_output=True, text=True).stdout
    for path in listed.splitlines():
        if os.path.dirname(path) in BIN:
            files.add(path)
    # What a file of those packages is reached by: itself, and a link to it
    # (with /bin the same folder as /usr/bin, as on a merged /usr).
    reached = {os.path.realpath(path) for path in files}
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for directory in BIN:
        if not os.path.isdir(directory):
            continue
        for name in sorted(os.listdir(directory)):
            path = os.path.join(directory, name)
            link = os.path.join(folder, name)
            if os.path.lexists(link) or not os.path.isfile(path):
                continue
            if path in files or os.path.realpath(path) in reached:
                os.symlink(path, link)
    print(folder)


if __name__ == "__main__":
    main(sys.argv)
