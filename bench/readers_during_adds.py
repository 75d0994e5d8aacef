#!/usr/bin/env python3
"""What another program meets while vexa adds members in place: Python's
zipfile and 7-Zip read an archive over and over while vexa copies members
of random bytes into it, one request at a time, each member as long as
the directory and end records it goes over or longer (3 MiB, which vexa
holds in memory; the archive large enough that each add goes in place),
and each read that finds no archive, or a directory that does not read,
is counted. Prints
the counts as JSON.

    readers_during_adds.py VEXA FOLDER ADDS
"""
import json
import os
import shutil
import subprocess
import sys
import threading
import zipfile

WHEN = (2026, 12, 21, 14, 5, 0)


def make_archive(path, members):
    """Small members, and one large enough that every add goes in place."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as archive:
        archive.writestr(zipfile.ZipInfo("large.bin", WHEN), os.urandom(32 << 20))
        for i in range(members):
            info = zipfile.ZipInfo(f"file {i:05d}.txt", WHEN)
            info.external_attr = 0o100644 << 16
            archive.writestr(info, f"member {i}\n")


def python_reads(path):
    try:
        with zipfile.ZipFile(path) as archive:
            archive.infolist()
        return True
    except (zipfile.BadZipFile, OSError, ValueError, EOFError):
        return False


def seven_zip_reads(path):
    # `7z l` reads the directory, as a file manager's listing does; a
    # member whose bytes are not yet there is the one being added.
    return subprocess.run(["7z", "l", "-bd", path], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, check=False).returncode == 0


def main(vexa, folder, adds):
    os.makedirs(folder, exist_ok=True)
    archive = os.path.join(folder, "readers.zip")
    make_archive(archive, 2_000)
    source = os.path.join(folder, "source.bin")
    with open(source, "wb") as out:
        out.write(os.urandom(3 << 20))
    done = threading.Event()
    counts = {}

    def reader(name, reads):
        tried = failed = 0
        while not done.is_set():
            tried += 1
            failed += not reads(archive)
        counts[name] = {"reads": tried, "damaged": failed}

    readers = [threading.Thread(target=reader, args=("zipfile", python_reads)),
               threading.Thread(target=reader, args=("7z", seven_zip_reads))]
    for thread in readers:
        thread.start()
    statuses = [subprocess.run([vexa, "copyin", archive, f"added {i:04d}.bin", source], check=False).returncode
                for i in range(adds)]
    done.set()
    for thread in readers:
        thread.join()
    counts["adds"] = len(statuses)
    counts["adds that failed"] = sum(status != 0 for status in statuses)
    print(json.dumps(counts))
    shutil.rmtree(folder)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]))
