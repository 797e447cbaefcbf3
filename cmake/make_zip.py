"""make_zip.py ZIP EPOCH TREE TOP: packs the files of TREE into ZIP, inside
the folder TOP, in name order, every one with the time EPOCH (seconds since
1970, UTC) and fixed permissions, so that two builds give the same bytes.
Programs (.exe) are marked executable for the unzip of other systems."""

import os
import sys
import time
import zipfile


def main(zip_path, epoch, tree, top):
    # A zip holds local times from 1980 on; UTC is written as it is.
    stamp = time.gmtime(max(int(epoch), 315532800))[:6]
    names = []
    for folder, subfolders, files in os.walk(tree):
        subfolders.sort()
        for name in files:
            names.append(os.path.relpath(os.path.join(folder, name), tree))
    with zipfile.ZipFile(zip_path, "w") as archive:
        for name in sorted(names):
            entry = zipfile.ZipInfo(top + "/" + name.replace(os.sep, "/"), date_time=stamp)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.create_system = 3
            mode = 0o755 if name.endswith(".exe") else 0o644
            entry.external_attr = (0o100000 | mode) << 16
            with open(os.path.join(tree, name), "rb") as source:
                archive.writestr(entry, source.read(), compresslevel=9)


if __name__ == "__main__":
    main(*sys.argv[1:])
