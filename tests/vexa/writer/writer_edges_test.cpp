// The writers where users meet them: a drop-box folder, names too long for
// the format, extended attributes and ACLs, long archive names, a writer
// that is stopped, FAT, an append-only folder, and names that unzip
// misreads.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>

#include "write_fixture.hpp"

namespace {

namespace fs = std::filesystem;

using writer_edges = write_fixture;

bool have(const char* command) {
  return run_program({"sh", "-c", std::string("command -v ") + command}).exit_code == 0;
}

std::string output_of(const std::vector<std::string>& argv) {
  const run_result r = run_program(argv);
  EXPECT_EQ(r.exit_code, 0) << argv[0] << ": " << r.err;
  return r.out;
}

// A folder that its user may write and enter but not read: the change is
// made, and the status says so.
TEST_F(writer_edges, a_drop_box_folder_is_written_and_says_so) {
  if (!can_act_as_nobody()) GTEST_SKIP() << "needs root and setpriv, to act as another user";
  ASSERT_EQ(copy_in("kept", "kept"), 0);
  const fs::path box = dir / "box";
  fs::create_directory(box);
  fs::copy_file(archive, box / "a.zip");
  write_file(dir / "source", "new bytes");
  fs::permissions(dir / "source", fs::perms::others_read, fs::perm_options::add);
  ASSERT_EQ(run_program({"chown", "-R", "nobody:nogroup", box.string()}).exit_code, 0);
  for (const fs::perms mode : {fs::perms(0333), fs::perms(0300)}) {
    fs::permissions(box, mode);
    EXPECT_EQ(vexa_as_nobody({"copyin", (box / "a.zip").string(), "new", (dir / "source").string()}).exit_code, 0);
    EXPECT_EQ(vexa_as_nobody({"rm", (box / "a.zip").string(), "kept"}).exit_code, 0);
    EXPECT_EQ(names_in(box / "a.zip"), (std::vector<std::string>{"new"}));
    EXPECT_EQ(vexa_as_nobody({"copyin", (box / "a.zip").string(), "kept", (dir / "source").string()}).exit_code, 0);
    EXPECT_EQ(vexa_as_nobody({"rm", (box / "a.zip").string(), "new"}).exit_code, 0);
    fs::permissions(box, fs::perms(0700));
    EXPECT_EQ(names_in(box / "a.zip"), (std::vector<std::string>{"kept"}));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(box)) ++entries;
    EXPECT_EQ(entries, 1u) << "nothing left beside the archive";
  }
}

// A ZIP name has at most 65,535 bytes; a longer one was stored cut to its
// length modulo 65,536.
TEST_F(writer_edges, a_name_the_format_cannot_hold_gives_2) {
  ASSERT_EQ(copy_in("kept", "kept"), 0);
  const snapshot before = snap(archive);
  write_file(dir / "source", "s");
  for (const std::size_t length : {std::size_t{70000}, std::size_t{65537}, std::size_t{65536}}) {
    EXPECT_EQ(vexa_with({"copyin", "a.zip", std::string(length, 'q'), "source"}).exit_code, 2) << length;
    EXPECT_EQ(snap(archive), before) << length;
  }
  for (const std::size_t length : {std::size_t{65537}, std::size_t{65535}}) {
    EXPECT_EQ(vexa_with({"mkdir", "a.zip", std::string(length, 'r')}).exit_code, 2) << length << " and its '/'";
    EXPECT_EQ(snap(archive), before) << length;
  }
  // The longest names the format holds are past what unzip lists whole:
  // refused as such, not as names the format cannot hold.
  EXPECT_EQ(vexa_with({"copyin", "a.zip", std::string(65535, 'q'), "source"}).exit_code, 255) << "the longest there is";
  EXPECT_EQ(vexa_with({"mkdir", "a.zip", std::string(65534, 'r')}).exit_code, 255) << "the longest, with its '/'";
  EXPECT_EQ(snap(archive), before);
}

class writer_attributes : public write_fixture {
 protected:
  void SetUp() override {
    write_fixture::SetUp();
    if (!have("setfattr") || !have("setfacl")) GTEST_SKIP() << "needs setfattr and setfacl (attr, acl)";
    const fs::path probe = dir / "probe";
    write_file(probe, "");
    if (run_program({"setfattr", "-n", "user.probe", "-v", "1", probe.string()}).exit_code != 0 ||
        run_program({"setfacl", "-m", "u:nobody:r", probe.string()}).exit_code != 0)
      GTEST_SKIP() << "this file system keeps no user attributes or ACLs";
  }
  std::string attributes(const fs::path& file) {
    return output_of({"getfattr", "-d", "--absolute-names", file.string()});
  }
  std::string acl(const fs::path& file) { return output_of({"getfacl", "-cp", file.string()}); }
};

TEST_F(writer_attributes, a_write_keeps_the_archives_attributes_and_acl) {
  ASSERT_EQ(copy_in("kept", "kept"), 0);
  fs::permissions(archive, fs::perms(0640));
  ASSERT_EQ(run_program({"setfattr", "-n", "user.tag", "-v", "keepme", archive.string()}).exit_code, 0);
  ASSERT_EQ(run_program({"setfacl", "-m", "u:nobody:rw", archive.string()}).exit_code, 0);
  const std::string tags = attributes(archive);
  const std::string access = acl(archive);
  ASSERT_NE(tags.find("user.tag=\"keepme\""), std::string::npos) << tags;
  EXPECT_EQ(copy_in("new.txt", "x"), 0);
  EXPECT_EQ(vexa_with({"rm", "a.zip", "kept"}).exit_code, 0);
  EXPECT_EQ(attributes(archive), tags);
  EXPECT_EQ(acl(archive), access) << "group r--, the mask rw-, nobody rw-";
  if (can_act_as_nobody()) {
    fs::permissions(dir.path(), fs::perms::others_all, fs::perm_options::add);
    write_file(dir / "source", "theirs");
    fs::permissions(dir / "source", fs::perms::others_read, fs::perm_options::add);
    ASSERT_EQ(run_program({"chown", "nobody", archive.string()}).exit_code, 0);
    const std::string theirs = acl(archive);
    EXPECT_EQ(vexa_as_nobody({"copyin", archive.string(), "by-nobody", (dir / "source").string()}).exit_code, 0);
    EXPECT_EQ(attributes(archive), tags) << "as another user too";
    EXPECT_EQ(acl(archive), theirs);
  }
  const std::vector<std::string> written =
      can_act_as_nobody() ? std::vector<std::string>{"new.txt", "by-nobody"} : std::vector<std::string>{"new.txt"};
  EXPECT_EQ(names_in(archive), written);
}

// A folder's default ACL must not reach an archive that had none: it would
// let in a user whom the archive's mode kept out.
TEST_F(writer_attributes, a_folders_default_acl_grants_nothing_new) {
  const fs::path shared = dir / "shared";
  fs::create_directory(shared);
  ASSERT_EQ(run_program({"setfacl", "-d", "-m", "u:nobody:rwx", shared.string()}).exit_code, 0);
  write_file(dir / "source", "s");
  ASSERT_EQ(vexa_with({"copyin", "a.zip", "kept", "source"}).exit_code, 0);
  fs::copy_file(archive, shared / "a.zip");
  ASSERT_EQ(run_program({"setfacl", "-b", (shared / "a.zip").string()}).exit_code, 0);
  fs::permissions(shared / "a.zip", fs::perms(0640));
  const std::string before = acl(shared / "a.zip");
  EXPECT_EQ(vexa_with({"copyin", (shared / "a.zip").string(), "new", "source"}).exit_code, 0);
  EXPECT_EQ(acl(shared / "a.zip"), before);
  EXPECT_EQ(fs::status(shared / "a.zip").permissions(), fs::perms(0640));
}

// The work file adds to the archive's name; an archive whose name is long
// is written all the same, and the sweep removes only what a writer made.
TEST_F(writer_edges, long_archive_names_are_written_and_only_leftovers_swept) {
  std::string name;
  for (int i = 0; i < 40; ++i) name += "\xe5\x86\x99\xe7\x9c\x9f";  // 写真
  name += ".zip";
  ASSERT_EQ(name.size(), 244u);
  const fs::path photos = dir / name;
  write_file(photos, empty_zip);
  for (const char* member : {"one", "two"}) EXPECT_EQ(copy_in(member, member, photos), 0) << member;
  EXPECT_EQ(vexa_with({"rm", photos.string(), "one"}).exit_code, 0);
  EXPECT_EQ(names_in(photos), (std::vector<std::string>{"two"}));
  EXPECT_TRUE(parse_listing(vexa_with({"list", photos.string()}).out).count("two"));

  // A writer killed before its rename leaves its work file; the next write
  // sweeps it, and a user's own files of a like name stay.
  for (const char* own : {".a.zip.vexa-backup", ".a.zip.vexa-ABCDEF-00000000", ".a.zip.vexa-"})
    write_file(dir / own, "the user's");
  write_file(dir / "big", random_bytes(1 << 20));
  run_options stopping = clean_options({"VEXA_TEST_STOP_AT=before-rename"});
  const pid_t stopped = spawn_program(vexa_argv({"copyin", "a.zip", "big", "big"}), stopping, 2, 2);
  int wait_status = 0;
  ASSERT_EQ(::waitpid(stopped, &wait_status, WUNTRACED), stopped);
  ASSERT_TRUE(WIFSTOPPED(wait_status));
  ::kill(stopped, SIGKILL);
  wait_program(stopped);
  std::vector<std::string> leftovers;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string file = entry.path().filename().string();
    if (file.starts_with(".a.zip.vexa-") && read_file(entry.path()) != "the user's") leftovers.push_back(file);
  }
  ASSERT_EQ(leftovers.size(), 1u) << "the killed writer's work file";
  EXPECT_EQ(copy_in("small", "small"), 0);
  EXPECT_FALSE(fs::exists(dir / leftovers.front())) << leftovers.front();
  for (const char* own : {".a.zip.vexa-backup", ".a.zip.vexa-ABCDEF-00000000", ".a.zip.vexa-"})
    EXPECT_EQ(read_file(dir / own), "the user's") << own;
}

// A write looks up the names it computes beside the archive, and never
// reads the folder, which would make a folder of many files cost every
// write: each command, by rename and in place, under strace.
TEST_F(writer_edges, a_write_never_reads_the_folder) {
  if (!have("strace")) GTEST_SKIP() << "needs strace, to see what the writer asks";
  write_file(dir / "big", random_bytes(4096));
  write_file(dir / "small", "x");
  // LeakSanitizer, which a sanitized build runs at exit, cannot work under
  // ptrace: the traced runs go without it.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const std::string no_leak_check = std::string("ASAN_OPTIONS=") +
                                    (sanitizer != nullptr && *sanitizer != '\0' ? std::string(sanitizer) + ":" : "") +
                                    "detect_leaks=0";
  const std::vector<std::vector<std::string>> commands{{"mkdir", "a.zip", "folder"},
                                                       {"copyin", "a.zip", "big", "big"},
                                                       {"copyin", "a.zip", "small", "small"},
                                                       {"rm", "a.zip", "big"},
                                                       {"rmdir", "a.zip", "folder"}};
  for (const std::vector<std::string>& command : commands) {
    std::vector<std::string> argv{
        "strace", "-f", "-qq", "-e", "trace=getdents,getdents64", "-e", "signal=none", "-o", (dir / "calls").string()};
    const std::vector<std::string> vexa = vexa_argv(command);
    argv.insert(argv.end(), vexa.begin(), vexa.end());
    const run_result r = run_program(argv, clean_options({no_leak_check}));
    EXPECT_EQ(r.exit_code, 0) << command[0] << ": " << r.err;
    EXPECT_EQ(read_file(dir / "calls"), "") << command[0] << " " << command[2];
  }
  EXPECT_EQ(names_in(archive), std::vector<std::string>{"small"});
}

// A writer that is stopped holds the lock; the next one waits its while
// (300 ms here, 10 seconds without VEXA_TEST_LOCK_WAIT_MS), then gives up
// with 75, the archive as it was: one stopped before its rename (an add
// large against the archive) and one before its write in place (a small
// add).
TEST_F(writer_edges, a_stopped_writer_holds_no_other_for_good) {
  ASSERT_EQ(copy_in("kept", "kept"), 0);
  for (const auto& [step, size] : {std::pair{"before-rename", 4096}, std::pair{"after-record", 1}}) {
    write_file(dir / "source", random_bytes(static_cast<std::size_t>(size)));
    const pid_t stopped = spawn_program(vexa_argv({"copyin", "a.zip", "new", "source"}),
                                        clean_options({std::string("VEXA_TEST_STOP_AT=") + step}), 2, 2);
    int wait_status = 0;
    ASSERT_EQ(::waitpid(stopped, &wait_status, WUNTRACED), stopped) << step;
    const snapshot before = snap(archive);
    const auto started = std::chrono::steady_clock::now();
    const pid_t waiting =
        spawn_program(vexa_argv({"rm", "a.zip", "kept"}), clean_options({"VEXA_TEST_LOCK_WAIT_MS=300"}), 2, 2);
    const std::optional<run_result> ended = wait_program_for(waiting, std::chrono::seconds(30));
    ::kill(stopped, SIGKILL);
    wait_program(stopped);
    ASSERT_TRUE(ended) << "the second writer waited for good: " << step;
    EXPECT_EQ(ended->exit_code, 75) << step;
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300))
        << "it waited its while first";
    EXPECT_EQ(snap(archive).bytes, before.bytes) << step;
  }
  EXPECT_EQ(vexa_with({"rm", "a.zip", "kept"}).exit_code, 0) << "once the holder is gone";
  EXPECT_EQ(names_in(archive), std::vector<std::string>{}) << "the killed write in place undone";
}

// FAT stores no modes: fchmod fails there, and the write goes in all the
// same, never more open than the archive was.
TEST_F(writer_edges, writes_on_fat) {
  if (!have("mkfs.vfat")) GTEST_SKIP() << "needs mkfs.vfat (dosfstools)";
  ASSERT_EQ(copy_in("kept", "kept"), 0);
  ASSERT_EQ(run_program({"mkfs.vfat", "-C", (dir / "fat.img").string(), "4096"}).exit_code, 0);
  write_file(dir / "source", "new bytes");
  const std::string script = R"sh(mode_of() { stat -c %a "$1"; }
try() { # $1 how mounted
  cp "$4" "$1/a.zip" || exit 1
  before=$(mode_of "$1/a.zip")
  "$2" copyin "$1/a.zip" new "$3"; echo "copyin $?"
  "$2" rm "$1/a.zip" kept; echo "rm $?"
  [ "$(mode_of "$1/a.zip")" = "$before" ] && echo "mode kept"
  unzip -tqq "$1/a.zip" && echo tested
  ls -A "$1"
}
mkdir -p "$1" || exit 1
if command -v fusefat >/dev/null && fusefat -o rw+ "$5" "$1" 2>/dev/null; then
  echo mounted; try "$1" "$2" "$3" "$4"; fusermount -u "$1" 2>/dev/null || umount "$1"
else
  echo mounted; echo "no fusefat"
fi
if mount -o loop "$5" "$1" 2>/dev/null; then
  try "$1" "$2" "$3" "$4"; umount "$1"
else
  echo "no vfat"
fi)sh";
  run_result r;
  if (!in_mount_namespace(
          script,
          {(dir / "mnt").string(), VEXA_PATH, (dir / "source").string(), archive.string(), (dir / "fat.img").string()},
          r))
    GTEST_SKIP() << "no private mount namespace here: " << r.err;
  const std::string each = "copyin 0\nrm 0\nmode kept\ntested\na.zip\n";
  std::string expected = r.out;
  for (const char* missing : {"no fusefat\n", "no vfat\n"})
    if (const std::size_t at = expected.find(missing); at != std::string::npos)
      expected.erase(at, std::strlen(missing));
  if (expected == "mounted\n") GTEST_SKIP() << "neither fusefat nor the kernel's vfat here";
  EXPECT_TRUE(expected == "mounted\n" + each || expected == "mounted\n" + each + each)
      << "through fusefat, then the kernel's vfat\n"
      << r.out << r.err;
}

// fusefat reads zeros back from a file it is writing and loses a write back
// into its middle: a write that must put a Unicode Path field's ID back in
// place then fails, and leaves the archive as it was, never with a stand-in.
TEST_F(writer_edges, a_lost_header_fix_fails_the_write) {
  if (!have("mkfs.vfat") || !have("fusefat")) GTEST_SKIP() << "needs mkfs.vfat and fusefat";
  write_raw_archive(archive, {{.name = "r\x82sum\x82.txt", .bytes = "field\n", .unicode_path = "Résumé.txt"},
                              {.name = "plain.txt", .bytes = "plain\n"}});
  ASSERT_EQ(run_program({"mkfs.vfat", "-C", (dir / "fat.img").string(), "4096"}).exit_code, 0);
  const std::string script = R"sh(mkdir -p "$1" && fusefat -o rw+ "$4" "$1" 2>/dev/null || exit 1
echo mounted
cp "$3" "$1/a.zip" || exit 1
"$2" rm "$1/a.zip" plain.txt; echo "rm $?"
cmp -s "$3" "$1/a.zip" && echo "as it was"
unzip -tqq "$1/a.zip" && echo tested
fusermount -u "$1" 2>/dev/null || umount "$1")sh";
  run_result r;
  if (!in_mount_namespace(script, {(dir / "mnt").string(), VEXA_PATH, archive.string(), (dir / "fat.img").string()}, r))
    GTEST_SKIP() << "fusefat does not mount here: " << r.err;
  // Where a later fusefat keeps such writes, the write may go in whole.
  EXPECT_TRUE(r.out == "mounted\nrm 255\nas it was\ntested\n" || r.out == "mounted\nrm 0\ntested\n") << r.out;
}

// An append-only or immutable folder refuses the rename and the work file's
// removal: found out before anything is written.
TEST_F(writer_edges, an_append_only_folder_is_refused_with_nothing_left) {
  if (!have("chattr")) GTEST_SKIP() << "needs chattr";
  ASSERT_EQ(copy_in("kept", "kept"), 0);
  const fs::path locked = dir / "locked";
  fs::create_directory(locked);
  fs::copy_file(archive, locked / "a.zip");
  write_file(dir / "source", "s");
  for (const char* flag : {"+a", "+i"}) {
    if (run_program({"chattr", flag, locked.string()}).exit_code != 0)
      GTEST_SKIP() << "this file system has no chattr " << flag;
    const snapshot before = snap(locked / "a.zip");
    for (int attempt = 0; attempt < 3; ++attempt) {
      EXPECT_EQ(vexa_with({"copyin", (locked / "a.zip").string(), "new", "source"}).exit_code, 255) << flag;
      EXPECT_EQ(vexa_with({"rm", (locked / "a.zip").string(), "kept"}).exit_code, 255) << flag;
    }
    EXPECT_EQ(snap(locked / "a.zip"), before) << flag << ": nothing left beside it";
    run_program({"chattr", std::string("-") + (flag + 1), locked.string()});
  }
}

// unzip lists an empty name as the name before it: a write removes or
// replaces only the member whose shown name was given.
TEST_F(writer_edges, a_write_touches_only_the_member_it_names) {
  static constexpr const char* script = R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for name in ['\u00e9.txt', 'keep.txt', '', 'z.txt']:
        z.writestr(zipfile.ZipInfo(name), name or 'empty'))";
  ASSERT_EQ(run_program({"python3", "-c", script, archive.string()}).exit_code, 0);
  const std::string full = read_file(archive);
  EXPECT_EQ(vexa_with({"rm", "a.zip", "keep.txt"}).exit_code, 0);
  EXPECT_EQ(names_in(archive), (std::vector<std::string>{"\xc3\xa9.txt", "", "z.txt"}));
  write_file(archive, full);
  write_file(dir / "f", "replaced");
  EXPECT_EQ(vexa_with({"copyin", "a.zip", "keep.txt", "f"}).exit_code, 0);
  EXPECT_EQ(names_in(archive), (std::vector<std::string>{"\xc3\xa9.txt", "keep.txt", "", "z.txt"}));
  EXPECT_EQ(copied_out("keep.txt"), "replaced");
}

// list shows as folders a member with the DOS folder attribute and one
// with a directory's mode, neither with a '/': every command takes them so.
TEST_F(writer_edges, a_member_listed_as_a_folder_is_one_to_every_command) {
  make_zipfile_archive(
      archive, {{"dosdir", "", 0, 0x10}, {"unixdir", "", 3, 040755ul << 16}, {"kept", "k", 3, 0100644ul << 16}});
  for (const auto& [name, member] : parse_listing(vexa_with({"list", "a.zip"}).out))
    EXPECT_EQ(member.directory, name != "kept") << name;
  write_file(dir / "source", "");
  const snapshot before = snap(archive);
  for (const char* folder : {"dosdir", "unixdir", "dosdir/", "unixdir/"}) {
    EXPECT_EQ(vexa_with({"mkdir", "a.zip", folder}).exit_code, 0) << folder << " is there";
    EXPECT_EQ(snap(archive), before) << folder << ": nothing written";
    EXPECT_EQ(vexa_with({"rm", "a.zip", folder}).exit_code, std::string(folder).ends_with('/') ? 2 : 12) << folder;
    EXPECT_EQ(copy_in(folder, "a file over a folder"), std::string(folder).ends_with('/') ? 2 : 1) << folder;
    EXPECT_EQ(snap(archive), before) << folder;
  }
  for (const char* folder : {"dosdir", "unixdir"}) {
    EXPECT_EQ(copy_in(std::string(folder) + "/inner.txt", "inside"), 0) << folder;
    EXPECT_EQ(vexa_with({"rmdir", "a.zip", folder}).exit_code, 1) << folder << ": a member lies under it";
    EXPECT_EQ(vexa_with({"rm", "a.zip", std::string(folder) + "/inner.txt"}).exit_code, 0) << folder;
    EXPECT_EQ(vexa_with({"rmdir", "a.zip", folder}).exit_code, 0) << folder;
  }
  EXPECT_EQ(names_in(archive), (std::vector<std::string>{"kept"}));
  EXPECT_EQ(run_program({"unzip", "-tqq", archive.string()}).exit_code, 0);
}

// The stored times of a new member, as Python reads them: the DOS date and
// time, and the extended timestamp field's UTC seconds (none, -1).
std::pair<std::string, long long> stored_times(const fs::path& zip, const std::string& member) {
  static constexpr const char* script = R"(import struct, sys, zipfile
info = zipfile.ZipFile(sys.argv[1]).getinfo(sys.argv[2])
seconds, extra = -1, info.extra
while len(extra) >= 4:
    kind, size = struct.unpack('<HH', extra[:4])
    if kind == 0x5455 and extra[4] & 1:
        seconds = struct.unpack('<I', extra[5:9])[0]
    extra = extra[4 + size:]
print('%04d-%02d-%02d %02d:%02d:%02d' % info.date_time, seconds))";
  const run_result r = run_program({"python3", "-c", script, zip.string(), member});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::size_t blank = r.out.rfind(' ');
  return {r.out.substr(0, blank), std::stoll(r.out.substr(blank + 1))};
}

TEST_F(writer_edges, a_members_time_is_the_same_in_every_time_zone) {
  write_file(dir / "source", "s");
  ASSERT_EQ(run_program({"touch", "-d", "2026-01-02 12:34:00 UTC", (dir / "source").string()}).exit_code, 0);
  ASSERT_EQ(vexa_with({"copyin", "a.zip", "when.txt", "source"}, {"TZ=UTC"}).exit_code, 0);
  EXPECT_EQ(stored_times(archive, "when.txt"), (std::pair<std::string, long long>{"2026-01-02 12:34:00", 1767357240}));
  for (const auto& [zone, shown] :
       {std::pair{"TZ=UTC", "12:34"}, std::pair{"TZ=Asia/Tokyo", "21:34"}, std::pair{"TZ=America/New_York", "07:34"}}) {
    const std::string listing = vexa_with({"list", "a.zip"}, {zone}).out;
    EXPECT_NE(listing.find(std::string(shown) + " when.txt"), std::string::npos) << zone << ": " << listing;
  }
  // The DOS time is clamped, never wrapped; the field holds what 32 bits can.
  const std::tuple<const char*, const char*, long long> cases[] = {
      {"2150-01-01 12:00 UTC", "2107-12-31 23:59:58", -1},        {"2108-06-01 12:00 UTC", "2107-12-31 23:59:58", -1},
      {"1975-03-01 12:00 UTC", "1980-01-01 00:00:00", 162907200}, {"1960-01-01 12:00 UTC", "1980-01-01 00:00:00", -1},
      {"2107-12-31 23:59:59 UTC", "2107-12-31 23:59:58", -1},
  };
  for (const auto& [when, dos, seconds] : cases) {
    ASSERT_EQ(run_program({"touch", "-d", when, (dir / "source").string()}).exit_code, 0);
    ASSERT_EQ(vexa_with({"copyin", "a.zip", "when.txt", "source"}, {"TZ=UTC"}).exit_code, 0) << when;
    EXPECT_EQ(stored_times(archive, "when.txt"), (std::pair<std::string, long long>{dos, seconds})) << when;
  }
  ASSERT_EQ(vexa_with({"mkdir", "a.zip", "folder"}).exit_code, 0);
  EXPECT_GT(stored_times(archive, "folder/").second, 0) << "a folder's time too";
  EXPECT_EQ(run_program({"unzip", "-tqq", archive.string()}).exit_code, 0);
}

// Archives that unzip reads are written too: bytes before them that their
// offsets do not count (cat stub a.zip, the same before ZIP64 end records,
// a jmod's header), and bytes after the end record. The leading bytes stay
// in front and the new offsets count them; the trailing ones go.
TEST_F(writer_edges, archives_behind_or_before_other_bytes_are_written) {
  make_archive(dir / "plain.zip", {{"test.txt", "This is a test text file.\n"}, {"other.bin", "other"}});
  ASSERT_EQ(run_program({"sh", "-c", "printf 'zip64 member' > z.txt && zip -q -fz zip64.zip z.txt"}, clean_options())
                .exit_code,
            0);
  const std::string stub(43, 'p');
  const std::pair<std::string, std::string> shapes[] = {
      {"prefixed.zip", stub + read_file(dir / "plain.zip")},
      {"prefixed64.zip", stub + read_file(dir / "zip64.zip")},
      {"a.jmod", "JM\x01\x00" + read_file(dir / "plain.zip")},
      {"trailing.zip", read_file(dir / "plain.zip") + "trailing bytes"},
  };
  write_file(dir / "source", "new");
  for (const auto& [name, bytes] : shapes) {
    write_file(dir / name, bytes);
    const std::string leading = name.starts_with("prefixed") ? stub : name == "a.jmod" ? "JM\x01\x00" : "";
    EXPECT_EQ(vexa_with({"copyin", name, "new.txt", "source"}).exit_code, 0) << name;
    EXPECT_EQ(vexa_with({"rm", name, name == "prefixed64.zip" ? "z.txt" : "test.txt"}).exit_code, 0) << name;
    EXPECT_EQ(vexa_with({"mkdir", name, "folder"}).exit_code, 0) << name;
    const run_result tested = run_program({"unzip", "-t", (dir / name).string()});
    EXPECT_EQ(tested.exit_code, 0) << name << ": no warning of extra bytes either\n" << tested.out;
    const std::string after = read_file(dir / name);
    EXPECT_TRUE(after.starts_with(leading)) << name << ": the leading bytes in front";
    EXPECT_FALSE(after.ends_with("trailing bytes")) << name;
    EXPECT_EQ(copied_out_of(name, "new.txt"), "new") << name;
  }
}

}  // namespace
