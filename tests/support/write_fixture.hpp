// What the tests of the writing commands share: an empty archive to start
// from, the snapshot that a failed write must leave as it was, and helpers
// that run vexa and look into the archive.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "real_unzip_fixture.hpp"

inline const std::string empty_zip = std::string("PK\x05\x06", 4) + std::string(18, '\0');

// What a failed write must leave exactly as it was.
struct snapshot {
  std::string bytes;
  std::filesystem::perms mode;
  std::vector<std::string> folder;  // every name beside the archive
  bool operator==(const snapshot&) const = default;
};

inline std::string random_bytes(std::size_t size) {
  std::mt19937_64 random(11);
  std::string bytes(size, '\0');
  for (std::size_t at = 0; at + 8 <= size; at += 8) {
    const std::uint64_t word = random();
    std::memcpy(bytes.data() + at, &word, 8);
  }
  return bytes;
}

// The processes whose parent is `parent`.
inline std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> children;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_file(entry.path() / "stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
      children.push_back(std::stoi(name));
  }
  return children;
}

class write_fixture : public real_unzip {
 protected:
  void SetUp() override { write_file(archive, empty_zip); }

  // copyin of `bytes` from a file of the test's, under the name `member`.
  int copy_in(const std::string& member, const std::string& bytes, const std::filesystem::path& into = {}) {
    write_file(dir / "source", bytes);
    return vexa_with({"copyin", (into.empty() ? archive : into).string(), member, (dir / "source").string()}).exit_code;
  }

  // The members' names exactly as stored, in the archive's order.
  std::vector<std::string> names_in(const std::filesystem::path& zip) {
    static constexpr const char* script = R"(import sys, zipfile
for info in zipfile.ZipFile(sys.argv[1]).infolist():
    sys.stdout.buffer.write(info.filename.encode('utf-8' if info.flag_bits & 0x800 else 'cp437') + b'\0'))";
    const run_result r = run_program({"python3", "-c", script, zip.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> names;
    for (std::size_t at = 0, nul; (nul = r.out.find('\0', at)) != std::string::npos; at = nul + 1)
      names.push_back(r.out.substr(at, nul - at));
    return names;
  }
  std::set<std::string> name_set(const std::filesystem::path& zip) {
    const auto names = names_in(zip);
    return {names.begin(), names.end()};
  }

  std::string copied_out(const std::string& member) { return copied_out_of("a.zip", member); }
  std::string copied_out_of(const std::string& zip, const std::string& member) {
    write_file(dir / "out", "earlier");
    EXPECT_EQ(vexa_with({"copyout", zip, member, "out"}).exit_code, 0) << member;
    return read_file(dir / "out");
  }

  // What each member is as stored, one line a member in the archive's
  // order: the name's bytes, the CRC, the method, the time, the extra
  // fields and a digest of the compressed bytes.
  std::vector<std::string> stored_members(const std::filesystem::path& zip) {
    static constexpr const char* script = R"(import hashlib, struct, sys, zipfile
with open(sys.argv[1], 'rb') as f:
    for info in zipfile.ZipFile(sys.argv[1]).infolist():
        f.seek(info.header_offset)
        header = f.read(30)
        f.seek(info.header_offset + 30 + struct.unpack('<H', header[26:28])[0] + struct.unpack('<H', header[28:30])[0])
        raw = hashlib.sha256(f.read(info.compress_size)).hexdigest()
        name = info.filename.encode('utf-8' if info.flag_bits & 0x800 else 'cp437')
        print(name.hex(), info.CRC, info.compress_type, info.date_time, info.extra.hex(), raw))";
    const run_result r = run_program({"python3", "-c", script, zip.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream stream(r.out);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
  }

  // Each member of `before` that `after` holds too, as the bytes it keeps
  // there: from its local header to the next member or the central
  // directory (a data descriptor, fields only the local header holds), and
  // its central header as stored but for the offset, wherever that lies
  // (in a ZIP64 field that the new offset needed, say). One line for each
  // member whose bytes differ, and one for each member of `after` that
  // `before` lacks, but for those named in `added`.
  std::string kept_bytes_differ(const std::filesystem::path& before, const std::filesystem::path& after,
                                const std::vector<std::string>& added = {}) {
    static constexpr const char* script = R"(import os, struct, sys, zipfile
def members(path):
    fd = os.open(path, os.O_RDONLY)
    with zipfile.ZipFile(path) as z:
        infos, at, start_dir = z.infolist(), z.start_dir, z.start_dir
    starts = sorted({i.header_offset for i in infos})
    found = []
    for info in infos:
        fixed = os.pread(fd, 46, at)
        assert fixed[:4] == b'PK\x01\x02', path
        n, m, k = struct.unpack('<HHH', fixed[28:34])
        whole = 46 + n + m + k
        record = bytearray(os.pread(fd, whole, at))
        name = bytes(record[46:46 + n])
        usize, csize, offset = (struct.unpack('<I', record[f:f + 4])[0] for f in (24, 20, 42))
        # The offset taken out, from the ZIP64 field where it lies there,
        # and the field with it where it held nothing else.
        if offset == 0xffffffff:
            e = 46 + n
            while e + 4 <= 46 + n + m:
                fid, size = struct.unpack('<HH', record[e:e + 4])
                if fid == 1:
                    skip = (8 if usize == 0xffffffff else 0) + (8 if csize == 0xffffffff else 0)
                    del record[e + 4 + skip:e + 12 + skip]
                    if size == 8:
                        del record[e:e + 4]
                        m -= 12
                    else:
                        record[e + 2:e + 4] = struct.pack('<H', size - 8)
                        m -= 8
                    record[30:32] = struct.pack('<H', m)
                    break
                e += 4 + size
        record[42:46] = bytes(4)
        nxt = next((s for s in starts if s > info.header_offset), start_dir)
        found.append((name, bytes(record), (fd, info.header_offset, nxt - info.header_offset)))
        at += whole
    return found
def next_data(fd, at):
    try:
        return os.lseek(fd, at, os.SEEK_DATA)
    except OSError:
        return 1 << 62
# Byte for byte, but for stretches that are holes in both files.
def same(a, b):
    (fa, a0, n), (fb, b0, nb) = a, b
    if n != nb:
        return False
    pos = 0
    while pos < n:
        both_holes_to = min(next_data(fa, a0 + pos) - a0, next_data(fb, b0 + pos) - b0)
        if both_holes_to > pos:
            pos = min(both_holes_to, n)
            continue
        k = min(16 << 20, n - pos)
        if os.pread(fa, k, a0 + pos) != os.pread(fb, k, b0 + pos):
            return False
        pos += k
    return True
old = {}
for name, record, local in members(sys.argv[1]):
    old.setdefault(name, []).append((record, local))
added = {os.fsencode(a) for a in sys.argv[3:]}
for name, record, local in members(sys.argv[2]):
    if name in added:
        continue
    if name not in old or not old[name]:
        print('new', name)
        continue
    was_record, was_local = old[name].pop(0)
    if record != was_record:
        print('central', name)
    if not same(local, was_local):
        print('local', name, local[2], was_local[2]))";
    std::vector<std::string> argv{"python3", "-c", script, before.string(), after.string()};
    argv.insert(argv.end(), added.begin(), added.end());
    const run_result r = run_program(argv);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  }

  snapshot snap(const std::filesystem::path& zip) const {
    snapshot s{read_file(zip), std::filesystem::status(zip).permissions(), {}};
    for (const auto& entry : std::filesystem::directory_iterator(zip.parent_path()))
      s.folder.push_back(entry.path().string());
    std::sort(s.folder.begin(), s.folder.end());
    return s;
  }

  // Runs `script` as root of a private mount namespace, so that it may
  // mount; false when this machine allows no such namespace.
  bool in_mount_namespace(const std::string& script, const std::vector<std::string>& args, run_result& result) {
    std::vector<std::string> argv{"unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    result = run_program(argv, clean_options());
    return result.out.starts_with("mounted\n");
  }

  // Whether the tests may act as another user: as root, with setpriv.
  static bool can_act_as_nobody() {
    return ::geteuid() == 0 && run_program({"sh", "-c", "command -v setpriv"}).exit_code == 0;
  }

  // vexa as the user nobody. The build may lie where nobody cannot reach
  // (under /root): vexa and its writer are copied out, in the layout in
  // which vexa finds the writer.
  run_result vexa_as_nobody(const std::vector<std::string>& args) { return vexa_as("nobody", "nogroup", args); }

  // vexa as the user `user` of group `group`, names or numbers.
  run_result vexa_as(const std::string& user, const std::string& group, const std::vector<std::string>& args) {
    namespace fs = std::filesystem;
    const fs::path tools = dir / "tools";
    if (!fs::exists(tools)) {
      const fs::path built = fs::path(VEXA_PATH).parent_path();
      const fs::path helpers = fs::weakly_canonical(built / ".." / "libexec" / "vexa");
      fs::create_directories(tools / "bin");
      fs::create_directories(tools / "libexec" / "vexa");
      fs::copy_file(VEXA_PATH, tools / "bin" / "vexa");
      for (const char* helper : {"vexa-writer", "vexa-decoder"})
        fs::copy_file(helpers / helper, tools / "libexec" / "vexa" / helper);
      for (const fs::path& folder : {tools, tools / "bin", tools / "libexec", tools / "libexec" / "vexa"})
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    }
    // The test's own folder must be passable for nobody to reach the tools.
    fs::permissions(dir.path(), fs::perms::others_exec, fs::perm_options::add);
    std::vector<std::string> argv{"setpriv", "--reuid=" + user, "--regid=" + group, "--clear-groups",
                                  (tools / "bin" / "vexa").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, clean_options());
  }

  const std::filesystem::path archive = dir / "a.zip";
};
