#!/usr/bin/env python3
"""What an add costs where the file system cannot clone (the data folder,
ext4 here), where vexa writes it in place: 1 KiB into an archive of 1 GiB
against the same into one of 1 MiB, and against Python's in-place append
with an fsync; then 100 successive copyins of 4 KiB files into an archive
of 500 MiB against the same into one of 1 MiB, with the bytes the writers
sent to the disk (their rusage's block output, the count that
/proc/PID/io calls write_bytes) against what the hundred members and
their central directories add. Prints the figures as JSON.

    in_place_adds.py VEXA FOLDER RUNS
"""
import json
import os
import statistics
import subprocess
import sys
import time
import zipfile

from clone_writes import fsync_path

WHEN = (2026, 12, 21, 14, 5, 0)


def make_archive(path, members, member_size):
    """Stored members of random bytes: photos, say."""
    if os.path.exists(path):
        return
    with zipfile.ZipFile(path + ".part", "w", zipfile.ZIP_STORED, allowZip64=True) as archive:
        for i in range(members):
            info = zipfile.ZipInfo(f"photo {i:04d}.jpg", WHEN)
            info.external_attr = 0o100644 << 16
            archive.writestr(info, os.urandom(member_size))
    os.replace(path + ".part", path)


class restorer:
    """Puts an archive back as it was after adds in place, which change
    nothing before its central directory: the tail is written back and the
    rest cut off, with no copy of the gigabyte."""

    def __init__(self, path):
        self.path = path
        with zipfile.ZipFile(path) as archive:
            self.directory_at = archive.start_dir
        with open(path, "rb") as f:
            f.seek(self.directory_at)
            self.tail = f.read()

    def restore(self):
        with open(self.path, "r+b") as f:
            f.truncate(self.directory_at)
            f.seek(self.directory_at)
            f.write(self.tail)
            os.fsync(f.fileno())


def run_counted(command):
    """Wall seconds and bytes sent to the disk by the process."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    if status != 0:
        raise SystemExit(f"{command} failed: {status}")
    return elapsed, usage.ru_oublock * 512


def one_add(vexa, archive, source):
    return run_counted([vexa, "copyin", archive, "added 1 KiB.bin", source])[0]


def python_append(archive, source):
    start = time.perf_counter()
    with zipfile.ZipFile(archive, "a", zipfile.ZIP_DEFLATED) as z:
        z.write(source, "added 1 KiB.bin")
    fsync_path(archive)
    return time.perf_counter() - start


def alternate(runs, left, right):
    lefts, rights = [], []
    for _ in range(runs):
        lefts.append(left())
        rights.append(right())
    return statistics.median(lefts), statistics.median(rights), statistics.median(a / b for a, b in zip(lefts, rights))


def hundred_adds(vexa, archive, sources):
    """100 copyins one after another, as a file manager copies a folder."""
    back = restorer(archive)
    wall, written = 0.0, 0
    for n, source in enumerate(sources):
        elapsed, sent = run_counted([vexa, "copyin", archive, f"copied {n:03d}.txt", source])
        wall += elapsed
        written += sent
    with zipfile.ZipFile(archive) as z:
        directory_after = os.path.getsize(archive) - z.start_dir
    back.restore()
    return wall, written, directory_after


def main(vexa, folder, runs):
    work = os.path.join(folder, "in place")
    os.makedirs(work, exist_ok=True)
    gib = os.path.join(work, "1 GiB.zip")
    mib = os.path.join(work, "1 MiB.zip")
    make_archive(gib, 1024, 1 << 20)
    make_archive(mib, 16, 1 << 16)
    source = os.path.join(work, "1 KiB.bin")
    with open(source, "wb") as out:
        out.write(os.urandom(1024))
    backs = {path: restorer(path) for path in (gib, mib)}

    def add_to(path):
        elapsed = one_add(vexa, path, source)
        backs[path].restore()
        return elapsed

    def append_to(path):
        elapsed = python_append(path, source)
        backs[path].restore()
        return elapsed

    big, small, over_small = alternate(runs, lambda: add_to(gib), lambda: add_to(mib))
    _, python, over_python = alternate(runs, lambda: add_to(gib), lambda: append_to(gib))

    half = os.path.join(work, "500 MiB.zip")
    make_archive(half, 500, 1 << 20)
    sources = []
    for n in range(100):
        path = os.path.join(work, f"text {n:03d}.txt")
        with open(path, "wb") as out:
            out.write((f"line {n} of a small text file\n" * 200)[:4096].encode())
        sources.append(path)
    rounds = max(3, runs // 5)
    walls, smalls, ratios, sent = [], [], [], []
    for _ in range(rounds):
        wall_half, written, directory_after = hundred_adds(vexa, half, sources)
        wall_small, _, _ = hundred_adds(vexa, mib, sources)
        walls.append(wall_half)
        smalls.append(wall_small)
        ratios.append(wall_half / wall_small)
        sent.append(written)
    # What the hundred adds put into the archive: each member and each new
    # central directory, the last one as large as directory_after.
    with zipfile.ZipFile(half) as z:
        directory_before = os.path.getsize(half) - z.start_dir
    member_bytes = 100 * (4096 + 30 + 16 + 9)
    directories = sum(directory_before + (directory_after - directory_before) * (n + 1) / 100 for n in range(100))
    added = member_bytes + directories
    print(json.dumps({
        "big": big, "small": small, "over_small": over_small, "python": python, "over_python": over_python,
        "hundred": statistics.median(walls), "hundred_small": statistics.median(smalls),
        "hundred_ratio": statistics.median(ratios), "written": statistics.median(sent), "added": added,
    }))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]))
