#!/usr/bin/env python3
"""The writing commands, and copyout, on mutated archives of other tools.

Each case makes a valid archive with a real tool (Python's zipfile, Info-ZIP
zip, 7-Zip), perhaps behind leading bytes that its offsets count or do not,
then changes its layout: the directory reordered, a record duplicated onto the
same local header, an offset moved into another member or flipped, a local
header whose lengths run past the file, bytes after the end. Every command then
runs on a fresh copy of it, and must hold:

- a write ends with 0, keeps every member it does not name byte for byte (the
  bytes from its local header to the next one in the file or to the directory,
  and its central header but for the offset), leaves each of them reading as
  before, and leaves `unzip -t` and `7z t` as content as they were; or it ends
  with another status and leaves the archive, and the folder it lies in, as
  they were;
- copyout ends with 0 and DEST holds the member's bytes as zipfile or
  `unzip -p` reads them, or ends with another status.

The archive is read here by zipfile and a little struct code, never by vexa's
own parser. A case is made from the seed and its number alone, so that one
case runs again by itself with --case.

usage: writer_fuzz.py VEXA [--seed N] [--count N] [--case K] [--jobs J] [--keep DIR]
"""

import argparse
import collections
import io
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib
from concurrent.futures import ProcessPoolExecutor
from dataclasses import dataclass, field

CENTRAL = b"PK\x01\x02"
END = b"PK\x05\x06"
END64 = b"PK\x06\x06"
LOCATOR64 = b"PK\x06\x07"
PLAIN_NAME = re.compile(rb"[A-Za-z0-9_.-]+(/[A-Za-z0-9_.-]+)*/?")
LISTING_LINE = re.compile(rb"(\S)\S{9} +\d+ +\S+ +\S+ +\d+ [A-Z][a-z]{2} \d\d \d{4} \d\d:\d\d (.*)")
TIMED_OUT = -1000  # the status of a program that had to be killed
WORDS = ["alpha", "beta", "gamma", "delta", "notes", "data", "read-me", "x_1", "log.old", "v2.0"]


def tool_environment():
    """The tools' environment, without the settings that change what they do."""
    env = dict(os.environ)
    for name in ("UNZIP", "UNZIPOPT", "ZIPINFO", "ZIPINFOOPT", "ZIP", "ZIPOPT", "LC_ALL", "LC_CTYPE",
                 "VEXA_ASKPASS", "SSH_ASKPASS", "DISPLAY"):
        env.pop(name, None)
    env["LANG"] = "C.UTF-8"
    return env


def run(argv, cwd=None, stdout=subprocess.PIPE, timeout=60):
    """Runs a program away from the terminal: no input, its own session,
    which is killed whole where it has not ended within `timeout` seconds."""
    with subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                          env=tool_environment(), start_new_session=True) as child:
        try:
            out, err = child.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(child.pid, signal.SIGKILL)
            out, err = child.communicate()
            return subprocess.CompletedProcess(argv, TIMED_OUT, out, err)
        return subprocess.CompletedProcess(argv, child.returncode, out, err)


# ---------------------------------------------------------------- contents


def contents(rng):
    """A member's bytes: empty, text that deflates well, or random bytes."""
    kind = rng.random()
    if kind < 0.1:
        return b""
    if kind < 0.97:
        size = rng.choice([rng.randrange(1, 64), rng.randrange(64, 4096), rng.randrange(4096, 40000)])
    else:
        size = rng.randrange(1 << 20, 3 << 20)  # past the writer's 1 MiB blocks
    if rng.random() < 0.5:
        words = " ".join(rng.choice(WORDS) for _ in range(size // 5 + 1)).encode()
        return words[:size]
    return rng.randbytes(size)


def tree_names(rng):
    """Member names in file order: files, some in folders, and folders, some empty."""
    names, used = [], set()
    folders = [f"{rng.choice(WORDS)}{i}/" for i in range(rng.randrange(0, 3))]
    for i in range(rng.randrange(2, 7)):
        folder = rng.choice(folders + [""] * 2) if folders else ""
        name = f"{folder}{rng.choice(WORDS)}{i}.{rng.choice(['txt', 'bin', 'c'])}"
        if name not in used:
            used.add(name)
            names.append(name)
    if rng.random() < 0.2:
        names.append("caf\u00e9-\u043f\u0430\u043f\u043a\u0430.txt")  # not plain: never named
    for folder in folders:
        names.insert(rng.randrange(0, len(names) + 1), folder)
    if rng.random() < 0.5:
        names.append(f"empty{rng.randrange(10)}/")
    return names


# ---------------------------------------------------------------- makers


class Unseekable:
    """A file zipfile cannot seek in, so that it writes data descriptors."""

    def __init__(self):
        self.bytes = bytearray()

    def write(self, data):
        self.bytes += data
        return len(data)

    def flush(self):
        pass


def by_zipfile(rng, names, work):
    zip64, streamed = rng.random() < 0.3, rng.random() < 0.3
    method = rng.choice([zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED, zipfile.ZIP_DEFLATED, zipfile.ZIP_BZIP2,
                         zipfile.ZIP_LZMA])
    out = Unseekable() if streamed else io.BytesIO()
    with zipfile.ZipFile(out, "w", method) as z:
        for name in names:
            if name.endswith("/"):
                z.mkdir(name)
                continue
            with z.open(zipfile.ZipInfo(name, (2026, 5, 17, 12, 30, 0)), "w", force_zip64=zip64) as member:
                member.write(contents(rng))
        if rng.random() < 0.2:
            z.comment = b"a comment"
    data = bytes(out.bytes) if streamed else out.getvalue()
    return data, f"zipfile(method={method}, zip64={zip64}, streamed={streamed})"


def write_tree(rng, names, tree):
    """The files and folders for a tool to archive, all of one date, so that
    a case makes the same archive on every run."""
    for name in names:
        path = os.path.join(tree, name)
        if name.endswith("/"):
            os.makedirs(path, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(path) or tree, exist_ok=True)
            with open(path, "wb") as f:
                f.write(contents(rng))
    for folder, _, files in os.walk(tree):
        for path in [folder] + [os.path.join(folder, f) for f in files]:
            os.utime(path, (1779021000, 1779021000))


def by_info_zip(rng, names, work):
    tree = os.path.join(work, "tree")
    write_tree(rng, names, tree)
    zip64, streamed = rng.random() < 0.3, rng.random() < 0.3
    level = rng.choice(["-0", "-6", "-9"])
    options = ["-q", "-X", level] + (["-fz"] if zip64 else [])
    target = os.path.join(work, "made.zip")
    if streamed:
        # Written to a pipe, zip cannot go back to a header: each member
        # gets a data descriptor.
        with open(target, "wb") as out:
            made = run(["zip"] + options + ["-"] + names, cwd=tree, stdout=out)
    else:
        made = run(["zip"] + options + [target] + names, cwd=tree)
    if made.returncode != 0:
        raise RuntimeError(f"zip: {made.stderr.decode(errors='replace')}")
    with open(target, "rb") as f:
        return f.read(), f"zip({level}, fz={zip64}, streamed={streamed})"


def by_7zip(rng, names, work):
    tree = os.path.join(work, "tree")
    write_tree(rng, names, tree)
    method = rng.choice(["-mm=Deflate", "-mm=Deflate", "-mx=0", "-mm=BZip2", "-mm=LZMA", "-mm=PPMd", "-mm=xz",
                         "-mm=Deflate64"])
    target = os.path.join(work, "made.zip")
    top = sorted({name.split("/")[0] + ("/" if "/" in name else "") for name in names})
    made = run(["7z", "a", "-tzip", "-bd", "-bso0", "-bsp0", method, target] + [t.rstrip("/") for t in top], cwd=tree)
    if made.returncode != 0:
        raise RuntimeError(f"7z: {made.stderr.decode(errors='replace')}")
    with open(target, "rb") as f:
        return f.read(), f"7z({method})"


def with_leading_bytes(rng, data, work):
    """Bytes before the archive, as a self-extractor has them; `zip -A` makes
    the offsets count them."""
    stub = b"#!/bin/sh\nexit 0\n" + bytes(rng.randrange(0, 300))
    path = os.path.join(work, "leading.zip")
    with open(path, "wb") as f:
        f.write(stub + data)
    if rng.random() < 0.5 and run(["zip", "-q", "-A", path]).returncode == 0:
        with open(path, "rb") as f:
            return f.read(), f"{len(stub)} leading bytes, counted"
    return stub + data, f"{len(stub)} leading bytes, not counted"


# ---------------------------------------------------------------- layout


@dataclass
class Entry:
    record: bytes  # the central header as stored
    name: bytes
    offset: int  # of the local header in the file, as zipfile found it
    info: zipfile.ZipInfo


@dataclass
class Layout:
    entries: list
    start_dir: int  # where the directory lies in the file
    end_dir: int
    zip: zipfile.ZipFile = field(repr=False)


def read_layout(data):
    """The archive's directory as zipfile reads it, each record's bytes beside."""
    z = zipfile.ZipFile(io.BytesIO(data))
    entries, at = [], z.start_dir
    for info in z.infolist():
        if data[at:at + 4] != CENTRAL:
            raise zipfile.BadZipFile("records do not follow one another")
        n, m, k = struct.unpack("<HHH", data[at + 28:at + 34])
        record = data[at:at + 46 + n + m + k]
        entries.append(Entry(record, record[46:46 + n], info.header_offset, info))
        at += len(record)
    return Layout(entries, z.start_dir, at, z)


def without_offset(record):
    """A central header with its offset taken out, from a ZIP64 field too
    (and the field with it where it held nothing else)."""
    record = bytearray(record)
    n, m = struct.unpack("<HH", record[28:32])
    usize, csize, offset = (struct.unpack("<I", record[f:f + 4])[0] for f in (24, 20, 42))
    if offset == 0xFFFFFFFF:
        e = 46 + n
        while e + 4 <= 46 + n + m:
            fid, size = struct.unpack("<HH", record[e:e + 4])
            if fid == 1:
                skip = (8 if usize == 0xFFFFFFFF else 0) + (8 if csize == 0xFFFFFFFF else 0)
                del record[e + 4 + skip:e + 12 + skip]
                if size == 8:
                    del record[e:e + 4]
                    m -= 12
                else:
                    record[e + 2:e + 4] = struct.pack("<H", size - 8)
                    m -= 8
                record[30:32] = struct.pack("<H", m)
                break
            e += 4 + size
    record[42:46] = bytes(4)
    return bytes(record)


def extent(data, layout, offset):
    """A member's bytes: from its local header to the next one in the file,
    or to the directory. An offset at or past the directory leads to no
    member's bytes, and ends none."""
    if offset >= layout.start_dir:
        return b""
    later = [e.offset for e in layout.entries if offset < e.offset < layout.start_dir]
    return data[offset:min(later, default=layout.start_dir)]


def read_member(z, info):
    try:
        with z.open(info) as f:
            return f.read()
    except Exception:  # any way of not reading it is not reading it
        return None


def with_records(data, layout, records):
    """The archive with its directory made of `records`, the end records told."""
    grown = sum(map(len, records)) - (layout.end_dir - layout.start_dir)
    tail = bytearray(data[layout.end_dir:])
    at = tail.rfind(END)
    count, size = struct.unpack("<HI", tail[at + 10:at + 16])
    if count != 0xFFFF:
        tail[at + 8:at + 12] = struct.pack("<HH", len(records), len(records))
    if size != 0xFFFFFFFF:
        tail[at + 12:at + 16] = struct.pack("<I", size + grown)
    if tail.startswith(END64):
        tail[24:48] = struct.pack("<QQQ", len(records), len(records), struct.unpack("<Q", tail[40:48])[0] + grown)
    locator = tail.rfind(LOCATOR64, 0, at)
    if locator >= 0:
        tail[locator + 8:locator + 16] = struct.pack("<Q", struct.unpack("<Q", tail[locator + 8:locator + 16])[0] + grown)
    return data[:layout.start_dir] + b"".join(records) + bytes(tail)


def recorded_offset(layout):
    """What stored offsets lack of the real ones: leading bytes they do not count."""
    first = layout.entries[movable(layout)[0]]
    return first.offset - struct.unpack("<I", first.record[42:46])[0]


def with_offset(record, offset):
    return record[:42] + struct.pack("<I", offset) + record[46:]


def renamed(record, name):
    n = struct.unpack("<H", record[28:30])[0]
    return record[:28] + struct.pack("<H", len(name)) + record[30:46] + name + record[46 + n:]


# ---------------------------------------------------------------- mutations
# Each takes the archive and returns it changed and a description, or None
# where it cannot apply.


def reorder_directory(rng, data, layout):
    if len(layout.entries) < 2:
        return None
    order = list(range(len(layout.entries)))
    while order == sorted(order):
        rng.shuffle(order)
    return with_records(data, layout, [layout.entries[i].record for i in order]), f"directory order {order}"


def duplicate_record(rng, data, layout):
    """A second entry on one local header: under the same name, or another."""
    records = [e.record for e in layout.entries]
    chosen = rng.randrange(len(records))
    copy = records[chosen]
    if rng.random() < 0.5:
        copy = renamed(copy, b"twin%d" % chosen + (b"/" if layout.entries[chosen].name.endswith(b"/") else b".txt"))
    how = f"entry {chosen} twice" + (" renamed" if copy != records[chosen] else "")
    records.insert(rng.randrange(len(records) + 1), copy)
    return with_records(data, layout, records), how


def movable(layout):
    return [i for i, e in enumerate(layout.entries) if struct.unpack("<I", e.record[42:46])[0] != 0xFFFFFFFF]


def offset_inside_member(rng, data, layout):
    """An entry whose offset lies in another member's data."""
    hosts = [e for e in layout.entries if e.info.compress_size > 1]
    moved = movable(layout)
    if not hosts or not moved:
        return None
    host, mover = rng.choice(hosts), rng.choice(moved)
    n, m = struct.unpack("<HH", data[host.offset + 26:host.offset + 30])
    inside = host.offset + 30 + n + m + rng.randrange(1, host.info.compress_size)
    records = [e.record for e in layout.entries]
    records[mover] = with_offset(records[mover], inside - recorded_offset(layout))
    return with_records(data, layout, records), f"entry {mover} at {inside}, inside {host.name!r}"


def flip_offset(rng, data, layout):
    moved = movable(layout)
    if not moved:
        return None
    mover = rng.choice(moved)
    records = [e.record for e in layout.entries]
    offset = struct.unpack("<I", records[mover][42:46])[0] ^ (1 << rng.randrange(0, max(1, len(data).bit_length())))
    records[mover] = with_offset(records[mover], offset)
    return with_records(data, layout, records), f"entry {mover} offset flipped to {offset}"


def header_past_file(rng, data, layout):
    """The last local header in the file with a name or extra length past its end."""
    last = max(layout.entries, key=lambda e: e.offset).offset
    if data[last:last + 4] != b"PK\x03\x04" or last + 30 > len(data):
        return None  # an offset flipped before: no header there to stretch
    n, m = struct.unpack("<HH", data[last + 26:last + 30])
    for n2, m2 in rng.sample([(n, 0xFFFF), (0xFFFF, m), (0xFFFF, 0xFFFF)], 3):
        if last + 30 + n2 + m2 > len(data):
            changed = data[:last + 26] + struct.pack("<HH", n2, m2) + data[last + 30:]
            return changed, f"local header at {last} runs past the file ({n2}, {m2})"
    return None


def trailing_bytes(rng, data, layout):
    return data + b"\0trailing" * rng.randrange(1, 40), "trailing bytes"


def offset_to_zip64(rng, data, layout):
    """An entry whose offset moves into a ZIP64 field of its own, as a
    writer that makes every entry ZIP64 stores it: at its true place, or
    inside another member."""
    moved = movable(layout)
    if not moved:
        return None
    mover = rng.choice(moved)
    record = layout.entries[mover].record
    n, m, k = struct.unpack("<HHH", record[28:34])
    extra = record[46 + n:46 + n + m]
    at = 0
    while at + 4 <= len(extra):
        if struct.unpack("<H", extra[at:at + 2])[0] == 1:
            return None  # a ZIP64 field already: its layout is the maker's
        at += 4 + struct.unpack("<H", extra[at + 2:at + 4])[0]
    offset = struct.unpack("<I", record[42:46])[0]
    how = "at its place"
    if rng.random() < 0.3:
        hosts = [e for e in layout.entries if e.info.compress_size > 1]
        if hosts:
            host = rng.choice(hosts)
            hn, hm = struct.unpack("<HH", data[host.offset + 26:host.offset + 30])
            offset = host.offset + 30 + hn + hm + rng.randrange(1, host.info.compress_size) - recorded_offset(layout)
            how = f"inside {host.name!r}"
    field = struct.pack("<HHQ", 1, 8, offset)
    changed = record[:30] + struct.pack("<H", m + len(field)) + record[32:42] + b"\xff\xff\xff\xff" + \
        record[46:46 + n + m] + field + record[46 + n + m:]
    records = [e.record for e in layout.entries]
    records[mover] = changed
    return with_records(data, layout, records), f"entry {mover}'s offset {offset} in a ZIP64 field, {how}"


def backslash_name(rng, data, layout):
    """A name with '/' spelled '\\' as Windows tools store it, in the directory
    alone or in the local header too; perhaps beside its '/' twin on one header."""
    slashed = [i for i, e in enumerate(layout.entries) if b"/" in e.name.rstrip(b"/")]
    if not slashed:
        return None
    chosen = rng.choice(slashed)
    entry = layout.entries[chosen]
    records = [e.record for e in layout.entries]
    changed = renamed(entry.record, entry.name.replace(b"/", b"\\"))
    if rng.random() < 0.5:
        records.insert(chosen + 1, changed)
        return with_records(data, layout, records), f"entry {chosen} twice, once with '\\'"
    records[chosen] = changed
    out = with_records(data, layout, records)
    if rng.random() < 0.5:
        n = struct.unpack("<H", data[entry.offset + 26:entry.offset + 28])[0]
        local = data[entry.offset + 30:entry.offset + 30 + n]
        out = out[:entry.offset + 30] + local.replace(b"/", b"\\") + out[entry.offset + 30 + n:]
        return out, f"entry {chosen} named with '\\', local header too"
    return out, f"entry {chosen} named with '\\' in the directory"


def local_name_differs(rng, data, layout):
    """A local header whose name is not its entry's, as a jar's or a
    renaming tool's may be: kept as it is by every write."""
    entry = rng.choice(layout.entries)
    n = struct.unpack("<H", data[entry.offset + 26:entry.offset + 28])[0]
    if n == 0 or entry.offset + 30 + n > layout.start_dir:
        return None
    at = entry.offset + 30 + rng.randrange(n)
    return data[:at] + b"Q" + data[at + 1:], f"local name of {entry.name!r} changed at {at}"


def longer_local_extra(rng, data, layout):
    """A local header whose extra field is longer than its entry's, as an
    aligning tool's padding or a field that only the local header keeps:
    the bytes after it move, the directory's offsets told. The last member
    in the file is the likeliest, since an add reads its header alone."""
    if any(e.offset >= layout.start_dir or e.record[42:46] == b"\xff" * 4 for e in layout.entries):
        return None
    tail = data[layout.end_dir:]
    if tail.startswith(END64) or tail.rfind(LOCATOR64) >= 0:
        return None
    by_place = sorted({e.offset for e in layout.entries})
    place = by_place[-1] if rng.random() < 0.6 else rng.choice(by_place)
    n, m = struct.unpack("<HH", data[place + 26:place + 30])
    if place + 30 + n + m > layout.start_dir:
        return None
    grow = rng.choice([4, 8, 64, 1000, 40000])
    field = (bytes(grow) if rng.random() < 0.3 else struct.pack("<HH", 0xCAFE, grow - 4) + bytes(rng.getrandbits(8) for _ in range(grow - 4)))
    if m + grow > 0xFFFF:
        return None
    at = place + 30 + n + m
    delta = recorded_offset(layout)
    records = [e.record if e.offset <= place else with_offset(e.record, e.offset - delta + grow) for e in layout.entries]
    out = bytearray(data[:place + 28] + struct.pack("<H", m + grow) + data[place + 30:at] + field + data[at:layout.start_dir])
    body = b"".join(records)
    end = bytearray(tail)
    e = end.rfind(END)
    struct.pack_into("<I", end, e + 16, struct.unpack("<I", end[e + 16:e + 20])[0] + grow)
    return bytes(out) + body + bytes(end), f"local extra at {place} longer by {grow}"


MUTATIONS = [reorder_directory, duplicate_record, offset_inside_member, flip_offset, header_past_file, trailing_bytes,
             offset_to_zip64, backslash_name, local_name_differs, longer_local_extra]


# ---------------------------------------------------------------- a case


@dataclass
class Case:
    data: bytes
    story: list  # how it was made, for the report


def make_case(seed, index, work):
    rng = random.Random(f"{seed}:{index}")
    makers = [by_zipfile, by_zipfile, by_info_zip, by_info_zip]
    if shutil.which("7z"):
        makers.append(by_7zip)
    data, made = rng.choice(makers)(rng, tree_names(rng), work)
    story = [made]
    if rng.random() < 0.25:
        data, how = with_leading_bytes(rng, data, work)
        story.append(how)
    for mutation in rng.sample(MUTATIONS, rng.choice([0, 1, 1, 1, 2])):
        changed = mutation(rng, data, read_layout(data))
        if changed is None:
            continue
        try:
            read_layout(changed[0])
        except Exception:  # zipfile cannot read it at all: nothing to keep
            continue
        data = changed[0]
        story.append(changed[1])
    return Case(data, story)


def plain_members(layout, listed):
    """The members that can be named without doubt: a plain ASCII name that
    no other entry holds (a folder's with or without its '/'), listed so, a
    file as a file and a folder as a folder."""
    names = [e.name for e in layout.entries]
    stems = [n.rstrip(b"/") for n in names]
    plain = [n for n in names if PLAIN_NAME.fullmatch(n) and stems.count(n.rstrip(b"/")) == 1]
    return [n for n in plain if listed is None or listed.get(n) == (b"d" if n.endswith(b"/") else b"-")]


def listed_names(vexa, archive):
    """Each name as `vexa list` shows it, to the first letter of its mode."""
    listing = run([vexa, "list", archive])
    if listing.returncode != 0:
        return None
    return {m.group(2): m.group(1) for m in map(LISTING_LINE.fullmatch, listing.stdout.split(b"\n")) if m}


def test_status(program, archive):
    """How content a tester is: 0 whole, 1 with warnings, 2 with errors, 3
    when it never finishes."""
    if program == "7z":
        if not shutil.which("7z"):
            return 0
        argv = ["7z", "t", "-bd", "-bso0", "-bse0", "-bsp0", archive]
    else:
        argv = ["unzip", "-tqq", archive]
    status = run(argv).returncode
    return 3 if status == TIMED_OUT else min(status, 2)


def folder_of(path):
    return sorted(os.listdir(os.path.dirname(path)))


@dataclass
class Before:
    data: bytes
    layout: Layout
    reads: list  # each entry's bytes as zipfile reads them, or None
    tests: dict  # tester to status


def look_before(data, archive):
    layout = read_layout(data)
    reads = [read_member(layout.zip, e.info) for e in layout.entries]
    return Before(data, layout, reads, {t: test_status(t, archive) for t in ("unzip", "7z")})


def kept_faults(before, after_data, after, named, added):
    """What a write lost of the members it does not name, and how many
    entries hold the names it names or adds."""
    faults, old = [], {}
    for i, e in enumerate(before.layout.entries):
        if e.name != named:
            old.setdefault(e.name, []).append((e, before.reads[i]))
    new_count = 0
    for e in after.entries:
        if e.name in (named, added):
            new_count += 1
            continue
        if not old.get(e.name):
            faults.append(f"an entry from nowhere: {e.name!r}")
            continue
        was, was_read = old[e.name].pop(0)
        if without_offset(e.record) != without_offset(was.record):
            faults.append(f"central header of {e.name!r} changed")
        if extent(after_data, after, e.offset) != extent(before.data, before.layout, was.offset):
            faults.append(f"local bytes of {e.name!r} changed")
        if was_read is not None and read_member(after.zip, e.info) != was_read:
            faults.append(f"{e.name!r} no longer reads as it did")
    faults += [f"lost {name!r}" for name, left in old.items() for _ in left]
    return faults, new_count


def source_faults(after, name, source):
    """The member a copyin wrote reads as its source."""
    held = [e for e in after.entries if e.name == name]
    if len(held) != 1:
        return [f"{len(held)} entries named {name!r}"]
    if read_member(after.zip, held[0].info) != source:
        return [f"{name!r} does not read as the source"]
    return []


def write_faults(vexa, before, args, named, added, source, archive):
    """Runs one write on a fresh copy, and what went against the invariant."""
    with open(archive, "wb") as f:
        f.write(before.data)
    done = run([vexa] + args)
    faults = process_faults(done)
    with open(archive, "rb") as f:
        after_data = f.read()
    if folder_of(archive) != ["a.zip"]:
        faults.append(f"left beside the archive: {folder_of(archive)}")
    if done.returncode != 0:
        if after_data != before.data:
            faults.append(f"status {done.returncode} and the archive changed")
        return done.returncode, faults
    try:
        after = read_layout(after_data)
    except Exception as error:  # whatever zipfile stumbles on
        return 0, faults + [f"zipfile cannot read the result: {error}"]
    lost, new_count = kept_faults(before, after_data, after, named, added)
    faults += lost
    if args[0] in ("rm", "rmdir") and new_count:
        faults.append(f"{named!r} is still there")
    if args[0] == "copyin":
        faults += source_faults(after, named or added, source)
    if args[0] == "mkdir" and new_count != 1:
        faults.append(f"{new_count} entries named {added!r}")
    for tester, was in before.tests.items():
        now = test_status(tester, archive)
        if now > was:
            faults.append(f"{tester} tests it {now}, before {was}")
    return 0, faults


def process_faults(done):
    if done.returncode == TIMED_OUT:
        return ["did not end within a minute"]
    if done.returncode < 0:
        return [f"ended by signal {-done.returncode}"]
    if b"Sanitizer" in done.stderr or b"runtime error:" in done.stderr:
        return ["sanitizer: " + done.stderr.decode(errors="replace")[:2000]]
    return []


def readers_bytes(before, archive, name):
    """The member's bytes as each reader that reads it has them."""
    accepted = []
    for i, e in enumerate(before.layout.entries):
        if e.name == name and before.reads[i] is not None:
            accepted.append(before.reads[i])
    shown = run(["unzip", "-p", archive, name.decode()])
    if shown.returncode <= 1:  # 1: a warning, such as leading bytes
        accepted.append(shown.stdout)
    return accepted


def copyout_faults(vexa, before, name, archive, dest):
    with open(archive, "wb") as f:
        f.write(before.data)
    with open(dest, "wb") as f:
        f.write(b"earlier")
    done = run([vexa, "copyout", archive, name.decode(), dest])
    faults = process_faults(done)
    with open(archive, "rb") as f:
        if f.read() != before.data:
            faults.append("copyout changed the archive")
    if done.returncode == 0:
        accepted = readers_bytes(before, archive, name)
        with open(dest, "rb") as f:
            got = f.read()
        if accepted and got not in accepted:
            faults.append(f"status 0 and DEST holds {len(got)} bytes that neither reader reads "
                          f"(crc {zlib.crc32(got):08x}; readers: {[len(a) for a in accepted]})")
    return done.returncode, faults


def commands(rng, layout, plain):
    """Each command this case runs: its word, the name it is given, the
    member it names (replaces, removes, copies out) and the one it adds."""
    files = [n for n in plain if not n.endswith(b"/")]
    folders = [n for n in plain if n.endswith(b"/")]
    taken = {e.name for e in layout.entries}
    new_file = next(b"new%d.txt" % i for i in range(100) if b"new%d.txt" % i not in taken)
    new_folder = next(b"newdir%d" % i for i in range(100) if b"newdir%d/" % i not in taken and b"newdir%d" % i not in taken)
    chosen = [("copyin", new_file, None, new_file), ("mkdir", new_folder, None, new_folder + b"/")]
    for word in ("rm", "copyin", "copyout") if files else ():
        name = rng.choice(files)
        chosen.append((word, name, name, None))
    if folders:
        folder = rng.choice(folders)
        chosen.append(("rmdir", folder.rstrip(b"/"), folder, None))
    return chosen


def run_case(vexa, seed, index, keep):
    """The faults of one case, each a line of the report."""
    with tempfile.TemporaryDirectory(prefix="writer-fuzz-") as work:
        case = make_case(seed, index, work)
        os.makedirs(os.path.join(work, "archive"))
        archive = os.path.join(work, "archive", "a.zip")
        with open(archive, "wb") as f:
            f.write(case.data)
        before = look_before(case.data, archive)
        listed = listed_names(vexa, archive)
        rng = random.Random(f"{seed}:{index}:commands")
        source = rng.randbytes(rng.randrange(0, 3000)) if rng.random() < 0.5 else b"new bytes\n" * 40
        source_path = os.path.join(work, "source")
        with open(source_path, "wb") as f:
            f.write(source)
        lines, statuses = [], []
        for word, name, named, added in commands(rng, before.layout, plain_members(before.layout, listed)):
            if word == "copyout":
                status, faults = copyout_faults(vexa, before, name, archive, os.path.join(work, "dest"))
            else:
                args = [word, archive, name.decode()] + ([source_path] if word == "copyin" else [])
                status, faults = write_faults(vexa, before, args, named, added, source, archive)
            statuses.append(f"{word} {status}")
            if faults:
                lines.append(f"case {index} ({'; '.join(case.story)}): vexa {word} {name.decode()} "
                             f"gave {status}: {'; '.join(faults)}")
        if lines and keep:
            os.makedirs(keep, exist_ok=True)
            with open(os.path.join(keep, f"seed{seed}-case{index}.zip"), "wb") as f:
                f.write(case.data)
        return lines, statuses


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("vexa", help="the built vexa")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=300, help="how many cases")
    parser.add_argument("--case", type=int, help="run this case of the seed alone")
    parser.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1))
    parser.add_argument("--keep", help="a folder to keep each failing case's archive in")
    args = parser.parse_args()
    vexa = os.path.abspath(args.vexa)
    indices = [args.case] if args.case is not None else range(args.count)
    failed, ends = 0, collections.Counter()
    with ProcessPoolExecutor(args.jobs) as pool:
        for lines, statuses in pool.map(run_case, *zip(*[(vexa, args.seed, i, args.keep) for i in indices])):
            failed += bool(lines)
            ends.update(statuses)
            for line in lines:
                print(line, flush=True)
    print("writer_fuzz: commands by status:", ", ".join(f"{k}: {v}" for k, v in sorted(ends.items())))
    print(f"writer_fuzz: seed {args.seed}, {len(indices)} cases, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
