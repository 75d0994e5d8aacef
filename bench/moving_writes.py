#!/usr/bin/env python3
"""The writes that must move most of an archive: in an archive of five
members whose third is 1 GiB, remove the second (rm), or replace it with
1 KiB (copyin), so that every byte after it moves. Each against Info-ZIP's
zip doing the same and an fsync of the archive, on a fresh copy every
run, in alternation; prints the medians of the ratios as JSON. With
--xfs (as root, in a private mount namespace, as bench/run starts it),
the work happens on an XFS image with reflink, where a fresh copy costs
nothing; otherwise in FOLDER itself.

    moving_writes.py VEXA FOLDER RUNS [--xfs]
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import time
import zipfile

from clone_writes import xfs_mounted

WHEN = (2026, 12, 21, 14, 5, 0)
REMOVED = "second.txt"


def make_archive(path):
    block = os.urandom(1 << 20)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED, allowZip64=True) as archive:
        archive.writestr(zipfile.ZipInfo("first.txt", WHEN), b"first " * 1000)
        archive.writestr(zipfile.ZipInfo(REMOVED, WHEN), b"second " * 1000)
        with archive.open(zipfile.ZipInfo("big.bin", WHEN), "w", force_zip64=True) as member:
            for _ in range(1024):
                member.write(block)
        archive.writestr(zipfile.ZipInfo("fourth.txt", WHEN), b"fourth")
        archive.writestr(zipfile.ZipInfo("fifth.txt", WHEN), b"fifth")


def fresh_copy(pristine, target, reflink):
    if os.path.exists(target):
        os.remove(target)
    if reflink:
        subprocess.run(["cp", "--reflink=always", pristine, target], check=True)
    else:
        shutil.copyfile(pristine, target)
    subprocess.run(["sync"], check=True)


def timed(command, cwd=None):
    start = time.perf_counter()
    subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def with_fsync(command, path):
    return ["sh", "-c", '"$@" && sync "$0"', path] + command


def measure(vexa, folder, runs, reflink):
    pristine = os.path.join(folder, "pristine.zip")
    make_archive(pristine)
    replacement = os.path.join(folder, "new")
    os.makedirs(replacement, exist_ok=True)
    with open(os.path.join(replacement, REMOVED), "wb") as out:
        out.write(os.urandom(1024))
    ours, theirs = os.path.join(folder, "vexa.zip"), os.path.join(folder, "zip.zip")
    sides = {
        "rm": (lambda: [vexa, "rm", ours, REMOVED], lambda: with_fsync(["zip", "-q", "-d", theirs, REMOVED], theirs)),
        "copyin": (lambda: [vexa, "copyin", ours, REMOVED, os.path.join(replacement, REMOVED)],
                   lambda: with_fsync(["zip", "-q", theirs, REMOVED], theirs)),
    }
    figures = {}
    for name, (vexa_side, zip_side) in sides.items():
        ratios, times = [], []
        for _ in range(runs):
            fresh_copy(pristine, ours, reflink)
            mine = timed(vexa_side())
            fresh_copy(pristine, theirs, reflink)
            other = timed(zip_side(), cwd=replacement)
            ratios.append(mine / other)
            times.append(mine)
        tested = subprocess.run(["unzip", "-tqq", ours], stdout=subprocess.DEVNULL, check=False).returncode
        figures[name] = {"ratio": statistics.median(ratios), "vexa": statistics.median(times), "tested": tested}
    for path in (pristine, ours, theirs):
        os.remove(path)
    return figures


def main(vexa, folder, runs, xfs):
    if not xfs:
        print(json.dumps(measure(vexa, folder, runs, reflink=False)))
        return
    with xfs_mounted(folder, "moving", 8 << 30, allocated=True) as mount:
        print(json.dumps(measure(vexa, mount, runs, reflink=True)))

if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]), "--xfs" in sys.argv[4:])
