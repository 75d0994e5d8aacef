#!/usr/bin/env python3
"""Makes the benchmark's archives in a folder, unless they are there already.

many.zip   300,000 members whose paths hold blanks
write.zip  100,000 members of the same shape: what copyin and rm rewrite
few.zip    1,000 members of the same shape
tiny.zip   5 members: the latency of a small listing
million.zip 1,000,000 members of the same shape: a write at that size
cp866.zip  1,000,000 members named in Russian in code page 866, as a DOS
           or Windows zip stores them: names of vexa's own at that size
huge.zip   one stored member of 1 GiB
lzma.zip   one LZMA member of 1 GiB, as 7-Zip writes it (only where 7z is)
"""
import os
import shutil
import subprocess
import sys
import zipfile

WHEN = (2026, 12, 21, 14, 5, 0)
REGULAR_FILE = 0o100644 << 16


def member_name(i):
    return f"project {i // 1000:03d}/sub folder/file number {i:06d}.txt"


def make_listing_archive(path, count):
    with zipfile.ZipFile(path + ".part", "w", zipfile.ZIP_STORED) as archive:
        for i in range(count):
            info = zipfile.ZipInfo(member_name(i), WHEN)
            info.external_attr = REGULAR_FILE
            archive.writestr(info, b"x" * (i % 7))
    os.replace(path + ".part", path)


class code_page_866_info(zipfile.ZipInfo):
    """A member named as a Russian Windows stores it: its OEM page, no
    UTF-8 flag, made on host 0."""

    def _encodeFilenameFlags(self):
        return self.filename.encode("cp866"), self.flag_bits


def code_page_member_name(i):
    return f"проект {i // 1000:03d}/подпапка/файл номер {i:06d}.txt"


def make_code_page_archive(path, count):
    with zipfile.ZipFile(path + ".part", "w", zipfile.ZIP_STORED) as archive:
        for i in range(count):
            info = code_page_866_info(code_page_member_name(i), WHEN)
            info.create_system = 0
            info.external_attr = 0x20
            archive.writestr(info, b"x" * (i % 7))
    os.replace(path + ".part", path)


def make_huge_archive(path, size):
    block = os.urandom(1 << 20)
    info = zipfile.ZipInfo("huge member.bin", WHEN)
    info.external_attr = REGULAR_FILE
    with zipfile.ZipFile(path + ".part", "w", zipfile.ZIP_STORED) as archive:
        with archive.open(info, "w", force_zip64=True) as member:
            for _ in range(size // len(block)):
                member.write(block)
    os.replace(path + ".part", path)


def make_lzma_archive(path, size):
    """Half of each MiB random, half text: LZMA works at both."""
    source = os.path.join(os.path.dirname(path), "lzma member.bin")
    text = b"".join(member_name(i).encode() + b"\n" for i in range(12_000))[: 1 << 19]
    with open(source, "wb") as out:
        for _ in range(size >> 20):
            out.write(os.urandom(1 << 19) + text)
    if os.path.exists(path + ".part"):
        os.remove(path + ".part")
    subprocess.run(["7z", "a", "-tzip", "-mm=LZMA", "-mx=1", "-bd", "-bso0", path + ".part", source],
                   cwd=os.path.dirname(path), check=True)
    os.remove(source)
    os.replace(path + ".part", path)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    for name, count in (("many.zip", 300_000), ("write.zip", 100_000), ("few.zip", 1_000), ("tiny.zip", 5),
                        ("million.zip", 1_000_000)):
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            print(f"making {path}", file=sys.stderr)
            make_listing_archive(path, count)
    path = os.path.join(folder, "cp866.zip")
    if not os.path.exists(path):
        print(f"making {path}", file=sys.stderr)
        make_code_page_archive(path, 1_000_000)
    path = os.path.join(folder, "huge.zip")
    if not os.path.exists(path):
        print(f"making {path}", file=sys.stderr)
        make_huge_archive(path, 1 << 30)
    path = os.path.join(folder, "lzma.zip")
    if not os.path.exists(path) and shutil.which("7z"):
        print(f"making {path}", file=sys.stderr)
        make_lzma_archive(path, 1 << 30)


if __name__ == "__main__":
    main(sys.argv[1])
