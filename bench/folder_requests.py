#!/usr/bin/env python3
"""What a file manager's copy of a folder costs, one request per file and
per folder: 1,000 files of 1-20 KiB and 100 folders copied into an empty
archive, by vexa against one Python process that appends each with
zipfile and an fsync after each; and 1,000 members of a 5,000-member
archive copied out one by one, by vexa against unzip -p of each, and
against WRAPPER (bench/unzip_wrapper.cpp), the least program that runs
unzip -p and waits for it. With --xfs (as root, in a private mount
namespace) the copy in is made on an XFS image. Prints the medians of
alternated runs as JSON.

    folder_requests.py VEXA FOLDER RUNS [--xfs] [--wrapper WRAPPER]
"""
import json
import os
import random
import shutil
import sys
import time
import zipfile

from clone_writes import fsync_path, xfs_mounted
from in_place_adds import alternate

WHEN = (2026, 12, 21, 14, 5, 0)
WORDS = [b"alpha", b"beta", b"gamma", b"delta", b"file", b"data", b"report", b"notes"]


def make_tree(root):
    chooser = random.Random(3)
    for folder in range(100):
        os.makedirs(os.path.join(root, f"folder {folder:03d}"), exist_ok=True)
    for number in range(1000):
        size = chooser.randint(1024, 20 * 1024)
        words = b" ".join(chooser.choice(WORDS) + b"%d" % chooser.randint(0, 99999) for _ in range(size // 6))
        with open(os.path.join(root, f"folder {number % 100:03d}", f"file {number:04d}.txt"), "wb") as out:
            out.write(words[:size])


def request(argv, stdout=None):
    """One request as a file manager makes it: posix_spawn and a wait,
    without subprocess's own work per child (a pipe for its errors, the
    close of every descriptor), which would count as the program's time."""
    actions = [(os.POSIX_SPAWN_DUP2, stdout.fileno(), 1)] if stdout else []
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
    _, wait_status = os.waitpid(pid, 0)
    if os.waitstatus_to_exitcode(wait_status) != 0:
        raise RuntimeError(f"{argv} ended with {wait_status}")


def requests(root):
    folders = sorted(name for name in os.listdir(root))
    files = sorted(os.path.join(folder, name) for folder in folders for name in os.listdir(os.path.join(root, folder)))
    return folders, files


def empty_archive(path):
    if os.path.exists(path):
        os.remove(path)
    with zipfile.ZipFile(path, "w"):
        pass


def copy_in_by_vexa(vexa, root, target):
    empty_archive(target)
    folders, files = requests(root)
    start = time.perf_counter()
    for folder in folders:
        request([vexa, "mkdir", target, folder])
    for name in files:
        request([vexa, "copyin", target, name, os.path.join(root, name)])
    return time.perf_counter() - start


def copy_in_by_python(root, target):
    empty_archive(target)
    folders, files = requests(root)
    start = time.perf_counter()
    for folder in folders:
        with zipfile.ZipFile(target, "a") as archive:
            archive.writestr(folder + "/", b"")
        fsync_path(target)
    for name in files:
        with zipfile.ZipFile(target, "a", zipfile.ZIP_DEFLATED) as archive:
            archive.write(os.path.join(root, name), name)
        fsync_path(target)
    return time.perf_counter() - start


def make_many(path):
    chooser = random.Random(5)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for number in range(5000):
            info = zipfile.ZipInfo(f"folder {number // 100:02d}/file {number:04d}.txt", WHEN)
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, b" ".join(chooser.choice(WORDS) for _ in range(chooser.randint(200, 3000))))


def copy_out(command_of, names, dest):
    """Each member into `dest`, opened here where the command writes to its
    standard output (dest given), by the command itself otherwise."""
    start = time.perf_counter()
    for name in names:
        if dest is None:
            request(command_of(name))
            continue
        with open(dest, "wb") as out:
            request(command_of(name), out)
    return time.perf_counter() - start


def measure(vexa, place, runs, xfs, wrapper):
    figures = {}
    root = os.path.join(place, "tree")
    make_tree(root)
    target = os.path.join(place, "copied.zip")
    vexa_time, python_time, ratio = alternate(runs, lambda: copy_in_by_vexa(vexa, root, target),
                                              lambda: copy_in_by_python(root, target))
    figures["in"] = {"vexa": vexa_time, "python": python_time, "ratio": ratio}
    if not xfs:
        many = os.path.join(place, "five thousand.zip")
        make_many(many)
        names = [f"folder {number // 100:02d}/file {number:04d}.txt" for number in range(0, 5000, 5)]
        dest = os.path.join(place, "copied.out")
        vexa_time, unzip_time, ratio = alternate(
            runs, lambda: copy_out(lambda name: [vexa, "copyout", many, name, dest], names, dest),
            lambda: copy_out(lambda name: ["unzip", "-p", many, name], names, dest))
        figures["out"] = {"vexa": vexa_time, "unzip": unzip_time, "ratio": ratio}
        if wrapper:
            _, wrapper_time, floor_ratio = alternate(
                runs, lambda: copy_out(lambda name: [vexa, "copyout", many, name, dest], names, dest),
                lambda: copy_out(lambda name: [wrapper, dest, many, name], names, None))
            figures["floor"] = {"wrapper": wrapper_time, "ratio": floor_ratio,
                                "wrapper_ratio": wrapper_time / unzip_time}
        os.remove(many)
    shutil.rmtree(root)
    os.remove(target)
    return figures


def main(vexa, folder, runs, xfs, wrapper):
    if not xfs:
        print(json.dumps(measure(vexa, folder, runs, xfs, wrapper)))
        return
    with xfs_mounted(folder, "requests-xfs", 1 << 30) as place:
        print(json.dumps(measure(vexa, place, runs, xfs, wrapper)))


if __name__ == "__main__":
    options = sys.argv[4:]
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]), "--xfs" in options,
         options[options.index("--wrapper") + 1] if "--wrapper" in options else None)
