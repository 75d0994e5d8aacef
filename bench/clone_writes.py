#!/usr/bin/env python3
"""The cost of one copyin where the file system clones: run as root in a
private mount namespace (bench/run starts it so), it makes an XFS image,
mounts it, and adds a 1 KiB member in turn to an archive of 1 GiB (4
members) and to one of 1 MiB, then prints the medians as JSON.

    clone_writes.py VEXA FOLDER RUNS
"""
import contextlib
import json
import os
import statistics
import subprocess
import sys
import time
import zipfile

WHEN = (2026, 12, 21, 14, 5, 0)


def make_archive(path, members, size):
    block = os.urandom(1 << 20)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED, allowZip64=True) as archive:
        for i in range(members):
            info = zipfile.ZipInfo(f"member {i}.bin", WHEN)
            with archive.open(info, "w", force_zip64=True) as member:
                for _ in range(max(1, size // members // len(block))):
                    member.write(block)


def fsync_path(path):
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def python_append(path, name, data):
    start = time.perf_counter()
    with zipfile.ZipFile(path, "a", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr(name, data)
    fsync_path(path)
    return time.perf_counter() - start


def free_bytes(folder):
    about = os.statvfs(folder)
    return about.f_bavail * about.f_frsize


@contextlib.contextmanager
def xfs_mounted(folder, name, size, allocated=False):
    """An XFS image of `size` bytes in `folder`, mounted at folder/name
    (as root, in a private mount namespace) for the while, then gone.
    `allocated`: the image's blocks found up front, so that its own file
    system finding them on the first write into each part is not timed."""
    image, mount = os.path.join(folder, name + ".img"), os.path.join(folder, name)
    os.makedirs(mount, exist_ok=True)
    with open(image, "wb") as out:
        if allocated:
            os.posix_fallocate(out.fileno(), 0, size)
        else:
            out.truncate(size)
    subprocess.run(["mkfs.xfs", "-q", "-f", image], check=True)
    subprocess.run(["mount", "-o", "loop", image, mount], check=True)
    try:
        yield mount
    finally:
        subprocess.run(["umount", mount], check=False)
        os.remove(image)


def main(vexa, folder, runs):
    with xfs_mounted(folder, "xfs", 4 << 30) as mount:
        big, small = os.path.join(mount, "big.zip"), os.path.join(mount, "small.zip")
        make_archive(big, 4, 1 << 30)
        make_archive(small, 4, 1 << 20)
        source = os.path.join(mount, "source")
        with open(source, "wb") as out:
            out.write(os.urandom(1024))
        subprocess.run(["sync"], check=True)
        big_times, small_times, ratios, python_times, used = [], [], [], [], []
        for run in range(runs):
            before = free_bytes(mount)
            big_times.append(timed([vexa, "copyin", big, f"added {run}", source]))
            subprocess.run(["sync"], check=True)
            used.append(before - free_bytes(mount))
            small_times.append(timed([vexa, "copyin", small, f"added {run}", source]))
            ratios.append(big_times[-1] / small_times[-1])
            python_times.append(python_append(big, f"python {run}", b"x" * 1024))
        tested = subprocess.run(["unzip", "-tqq", big], stdout=subprocess.DEVNULL, check=False).returncode
        print(json.dumps({"big": statistics.median(big_times), "small": statistics.median(small_times),
                          "ratio": statistics.median(ratios), "python": statistics.median(python_times),
                          "used": statistics.median(used), "tested": tested}))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]))
