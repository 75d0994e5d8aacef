// Rollback records after a killed add in place: one goes back into the
// file it was made of and into no other, wherever that file is mounted
// next; a file under the record's name that nobody who may write the
// archive left is never read; and a reader that waited for the killed
// writer puts the old bytes back before unzip reads.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "lib/unique_fd.hpp"
#include "vexa/coordination/beside_names.hpp"
#include "vexa/zip/crc32.hpp"
#include "write_fixture.hpp"

namespace {

namespace fs = std::filesystem;

bool have(const std::string& program) {
  return run_program({"sh", "-c", "command -v \"$0\" >/dev/null", program}).exit_code == 0;
}

std::string stripped(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// An ext4 image of the test's, attached to a loop device and mounted; let
// go of, whatever the test found.
class loop_mount {
 public:
  loop_mount(const fs::path& image, const fs::path& at) : image_(image), at_(at) { fs::create_directories(at); }
  ~loop_mount() {
    unmount();
    for (const std::string& device : devices_) run_program({"losetup", "-d", device});
  }
  loop_mount(const loop_mount&) = delete;
  loop_mount& operator=(const loop_mount&) = delete;

  // Attaches the image to a loop device that none of its earlier ones is,
  // and mounts it there; false where this machine lends none.
  bool mount_anew() {
    unmount();
    const run_result attached = run_program({"losetup", "-f", "--show", image_.string()});
    if (attached.exit_code != 0) return false;
    devices_.push_back(stripped(attached.out));
    if (run_program({"mount", devices_.back(), at_.string()}).exit_code != 0) return false;
    mounted_ = true;
    // The earlier device goes only now, so that the new one is another.
    while (devices_.size() > 1) {
      run_program({"losetup", "-d", devices_.front()});
      devices_.erase(devices_.begin());
    }
    return true;
  }

 private:
  void unmount() {
    if (mounted_) run_program({"umount", at_.string()});
    mounted_ = false;
  }
  fs::path image_;
  fs::path at_;
  std::vector<std::string> devices_;
  bool mounted_ = false;
};

class rollback_records : public write_fixture {
 protected:
  void SetUp() override {
    write_file(dir / "kept.txt", "kept\n");
    write_file(dir / "big.bin", random_bytes(20000));
    ASSERT_EQ(run_program({"zip", "-q", archive.string(), "kept.txt", "big.bin"}, in(dir.path())).exit_code, 0);
    write_file(dir / "source", "the new member\n");
    old_bytes = read_file(archive);
  }

  static fs::path record_of(const fs::path& zip) { return beside_name(zip, rollback_record_word); }

  // An add of a small member into `zip`, in place, killed at `stop`, its
  // record still beside the archive: by default once its bytes are out but
  // for its last, which is changed, as where a crash kept the last block
  // from the disk; the archive is then no longer the old one nor the one
  // the record plans, and only the record holds the old directory.
  // "after-record": before any of its bytes. Not `torn`, its bytes whole.
  void killed_add(const fs::path& zip, std::vector<std::string> prefix = {},
                  const std::string& stop = "before-record-removal", bool torn = true) {
    const std::vector<std::string> add = vexa_argv({"copyin", zip.string(), "new.txt", (dir / "source").string()});
    prefix.insert(prefix.end(), add.begin(), add.end());
    const pid_t writer = spawn_program(prefix, clean_options({"VEXA_TEST_STOP_AT=" + stop}), 2, 2);
    int wait_status = 0;
    ASSERT_EQ(::waitpid(writer, &wait_status, WUNTRACED), writer);
    ASSERT_TRUE(WIFSTOPPED(wait_status));
    ::kill(writer, SIGKILL);
    wait_program(writer);
    ASSERT_TRUE(fs::exists(record_of(zip)));
    if (stop != "after-record") {
      ASSERT_NE(read_file(zip), old_bytes);
    }
    if (stop != "after-record" && torn) {
      const std::string bytes = read_file(zip);
      const char last = static_cast<char>(bytes.back() ^ 0x55);
      const unique_fd out = open_file(zip.c_str(), O_WRONLY);
      ASSERT_TRUE(out);
      ASSERT_EQ(::pwrite(out.get(), &last, 1, static_cast<off_t>(bytes.size() - 1)), 1);
      // On the disk, as the writer's own bytes are: a test that mounts the
      // disk anew must find it there.
      ASSERT_EQ(::fsync(out.get()), 0);
    }
  }

  std::string old_bytes;
};

TEST_F(rollback_records, a_record_finds_its_archive_on_another_device_number) {
  if (::geteuid() != 0 || !have("losetup") || !have("mkfs.ext4")) GTEST_SKIP() << "needs root, losetup and mkfs.ext4";
  const fs::path image = dir / "disk.img";
  ASSERT_EQ(run_program({"truncate", "-s", "16M", image.string()}).exit_code, 0);
  ASSERT_EQ(run_program({"mkfs.ext4", "-q", image.string()}).exit_code, 0);
  const fs::path mounted = dir / "mnt";
  loop_mount disk(image, mounted);
  if (!disk.mount_anew()) GTEST_SKIP() << "no loop device to be had here";
  const fs::path zip = mounted / "a.zip";
  fs::copy_file(archive, zip);
  killed_add(zip);
  struct stat before {};
  ASSERT_EQ(::stat(zip.c_str(), &before), 0);
  ASSERT_TRUE(disk.mount_anew());
  struct stat after {};
  ASSERT_EQ(::stat(zip.c_str(), &after), 0);
  ASSERT_NE(after.st_dev, before.st_dev) << "the archive comes back under another device number";
  const run_result listed = vexa_with({"list", zip.string()});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_TRUE(read_file(zip) == old_bytes) << "the old archive, byte for byte";
  EXPECT_FALSE(fs::exists(record_of(zip))) << "the record gone";
}

// Another tool writes a new archive under the name after the kill, on the
// same inode where it can: the record is stale, goes, and the new archive
// is left as it is.
TEST_F(rollback_records, a_record_leaves_another_tools_archive_on_the_same_inode) {
  write_file(dir / "other.bin", random_bytes(90000));
  const fs::path other = dir / "other.zip";
  ASSERT_EQ(run_program({"zip", "-q", "-0", other.string(), "other.bin", "kept.txt"}, in(dir.path())).exit_code, 0);
  const std::string other_bytes = read_file(other);
  struct writing {
    const char* how;
    std::vector<std::string> argv;
  };
  const std::vector<writing> ways{
      {"cp", {"cp", other.string(), archive.string()}},
      {"python 'w'",
       {"python3", "-c",
        "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    z.writestr('other.bin', open(sys.argv[2], 'rb').read())\n    z.writestr('kept.txt', 'kept')",
        archive.string(), (dir / "other.bin").string()}},
      {"rm, then a new file", {"sh", "-c", "rm \"$1\" && cat \"$2\" > \"$1\"", "sh", archive.string(), other.string()}},
  };
  for (const writing& way : ways) {
    write_file(archive, old_bytes);
    killed_add(archive);
    ASSERT_EQ(run_program(way.argv).exit_code, 0) << way.how;
    const std::string written = read_file(archive);
    const run_result listed = vexa_with({"list", "a.zip"});
    EXPECT_EQ(listed.exit_code, 0) << way.how << ": " << listed.err;
    EXPECT_TRUE(read_file(archive) == written) << way.how << ": the other tool's archive, byte for byte";
    const auto members = parse_listing(listed.out);
    EXPECT_TRUE(members.count("other.bin") && members.count("kept.txt")) << way.how << ": " << listed.out;
    EXPECT_FALSE(fs::exists(record_of(archive))) << way.how << ": the stale record gone";
    if (std::string(way.how) == "cp") {
      EXPECT_TRUE(written == other_bytes);
    }
  }
}

// Another tool grows the archive in place after the kill, its member
// written where the killed add's directory ends: the inode, the size the
// add kept and every byte before its directory are the record's still,
// yet the file is no longer the one the record was made of. Rolling it
// back would drop a member that tool reported written.
TEST_F(rollback_records, a_record_leaves_an_archive_another_tool_grew_in_place) {
  write_file(dir / "report.txt", "the report, added by another tool\n");
  struct growing {
    const char* how;
    std::vector<std::string> argv;
  };
  const std::vector<growing> ways{
      {"zip -g", {"zip", "-q", "-g", archive.string(), "report.txt"}},
      {"python 'a'",
       {"python3", "-c",
        "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'a') as z:\n"
        "    z.writestr('report.txt', open(sys.argv[2], 'rb').read())",
        archive.string(), (dir / "report.txt").string()}},
  };
  // Killed before its first byte reached the archive, or after its last.
  for (const growing& way : ways)
    for (const char* stop : {"after-record", "before-record-removal"}) {
      SCOPED_TRACE(stop);
      write_file(archive, old_bytes);
      killed_add(archive, {}, stop, false);
      struct stat killed {};
      ASSERT_EQ(::stat(archive.c_str(), &killed), 0);
      ASSERT_EQ(run_program(way.argv, in(dir.path())).exit_code, 0) << way.how;
      struct stat grown {};
      ASSERT_EQ(::stat(archive.c_str(), &grown), 0);
      ASSERT_EQ(grown.st_ino, killed.st_ino) << way.how << " grows the archive in place";
      const std::string written = read_file(archive);
      const run_result listed = vexa_with({"list", "a.zip"});
      EXPECT_EQ(listed.exit_code, 0) << way.how << ": " << listed.err;
      EXPECT_TRUE(read_file(archive) == written) << way.how << ": the grown archive, byte for byte";
      EXPECT_TRUE(parse_listing(listed.out).count("report.txt")) << way.how << ": " << listed.out;
    }
}

// An unzip that starts late, once the archive's name leads elsewhere: a
// new archive renamed into place, an add in place into that new file
// still at work, another program's file. list reads the file it opened
// and locked, whatever the name holds by then.
TEST_F(rollback_records, list_reads_the_file_it_locked_whatever_the_name_holds_later) {
  const std::string real_unzip = stripped(run_program({"sh", "-c", "command -v unzip"}).out);
  if (real_unzip.empty()) GTEST_SKIP() << "needs unzip";
  fs::create_directory(dir / "bin");
  write_file(dir / "bin" / "unzip",
             "#!/bin/sh\n: > started\nwhile [ ! -e go ]; do sleep 0.01; done\nexec " + real_unzip + " \"$@\"\n");
  fs::permissions(dir / "bin" / "unzip", fs::perms::owner_all);
  const std::vector<std::string> late = {"PATH=" + (dir / "bin").string() + ":/usr/bin:/bin"};
  struct meanwhile {
    const char* what;
    bool add_in_place;  // into the new archive, held at work until list is done
  };
  // A list of the old archive, its unzip held until "go" is written.
  const auto start_late_list = [&] {
    write_file(archive, old_bytes);
    fs::remove(dir / "started");
    fs::remove(dir / "go");
    const unique_fd listing = open_file((dir / "listing").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t lister = spawn_program(vexa_argv({"list", "a.zip"}), clean_options(late), listing.get(), 2);
    for (int look = 0; look < 1000 && !fs::exists(dir / "started"); ++look)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return lister;
  };
  for (const meanwhile& m : {meanwhile{"a write by rename", false}, meanwhile{"and an add in place into it", true}}) {
    const pid_t lister = start_late_list();
    ASSERT_TRUE(fs::exists(dir / "started")) << m.what;
    ASSERT_EQ(vexa_with({"copyin", "a.zip", "kept.txt", "kept.txt"}).exit_code, 0) << m.what;
    pid_t adder = 0;
    if (m.add_in_place) {
      adder = spawn_program(vexa_argv({"copyin", "a.zip", "new.txt", "source"}),
                            clean_options({"VEXA_TEST_STOP_AT=before-record-removal"}), 2, 2);
      int wait_status = 0;
      ASSERT_EQ(::waitpid(adder, &wait_status, WUNTRACED), adder) << m.what;
    }
    write_file(dir / "go", "");
    EXPECT_EQ(wait_program(lister).exit_code, 0) << m.what;
    const auto members = parse_listing(read_file(dir / "listing"));
    EXPECT_EQ(members.size(), 2u) << m.what << ": the archive that list opened";
    EXPECT_TRUE(members.count("kept.txt") && members.count("big.bin")) << m.what;
    if (adder > 0) {
      ::kill(adder, SIGCONT);
      EXPECT_EQ(wait_program(adder).exit_code, 0) << m.what;
    }
  }
  // Another program's file, no archive, renamed over the name.
  const pid_t lister = start_late_list();
  write_file(dir / "garbage", "no archive at all");
  fs::rename(dir / "garbage", archive);
  write_file(dir / "go", "");
  EXPECT_EQ(wait_program(lister).exit_code, 0) << "another program's file";
  EXPECT_EQ(parse_listing(read_file(dir / "listing")).size(), 2u);
}

// Users of the system for the tests that need another's groups: made once,
// and kept, since other runs of the suite may use them at the same time.
bool user_exists(const std::string& name) { return run_program({"id", "-u", name}).exit_code == 0; }

bool ensure_user(const std::string& name, const std::vector<std::string>& options = {}) {
  if (user_exists(name)) return true;
  std::vector<std::string> argv{"useradd", "--no-create-home", "--shell", "/usr/sbin/nologin"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(name);
  run_program(argv);
  return user_exists(name);
}

class shared_folder : public rollback_records {
 protected:
  void SetUp() override {
    rollback_records::SetUp();
    if (::geteuid() != 0 || !have("setpriv") || !have("useradd"))
      GTEST_SKIP() << "needs root, setpriv and useradd, to act as other users";
    if (!ensure_user(owner) || !ensure_user(member, {"-G", owner}) || !ensure_user(stranger))
      GTEST_SKIP() << "cannot make this machine's test users";
    fs::permissions(dir.path(), fs::perms::others_exec, fs::perm_options::add);
    fs::create_directory(shared);
    for (const fs::path& source : {dir / "source", dir / "kept.txt"})
      fs::permissions(source, fs::perms::others_read, fs::perm_options::add);
  }

  // vexa as `user`, with the groups the user database gives that user.
  run_result vexa_as_user(const std::string& user, const std::vector<std::string>& args) {
    (void)vexa_as(user, user, {"--version"});  // lays out the tools where the user reaches them
    std::vector<std::string> argv = as_user(user);
    argv.push_back((dir / "tools" / "bin" / "vexa").string());
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, clean_options());
  }
  static std::vector<std::string> as_user(const std::string& user) {
    return {"setpriv", "--reuid=" + user, "--regid=" + stripped(run_program({"id", "-g", user}).out), "--init-groups"};
  }

  void give(const fs::path& path, const std::string& user, const std::string& mode) {
    ASSERT_EQ(run_program({"chown", user + ":" + owner, path.string()}).exit_code, 0);
    ASSERT_EQ(run_program({"chmod", mode, path.string()}).exit_code, 0);
  }

  // A whole record of the archive, by vexa's own format, whose bytes are
  // another's: where it were trusted, they would go into the archive.
  std::string forged_record(const fs::path& zip) {
    const std::string kept = read_file(zip);
    const fs::path scratch = dir / "scratch.zip";
    write_file(scratch, kept);
    // The writer makes a genuine record of the file; its bytes are then
    // replaced, and its CRC made right again.
    const fs::path record = record_of(scratch);
    const pid_t writer = spawn_program(vexa_argv({"copyin", scratch.string(), "x", (dir / "source").string()}),
                                       clean_options({"VEXA_TEST_STOP_AT=after-record"}), 2, 2);
    int wait_status = 0;
    EXPECT_EQ(::waitpid(writer, &wait_status, WUNTRACED), writer);
    std::string bytes = read_file(record);
    ::kill(writer, SIGKILL);
    wait_program(writer);
    fs::remove(record);
    fs::remove(scratch);
    EXPECT_GT(bytes.size(), 68u);
    for (std::size_t at = 64; at + 4 < bytes.size(); ++at) bytes[at] = 'B';
    const std::uint32_t crc = crc32_of(std::string_view(bytes).substr(0, bytes.size() - 4));
    for (int n = 0; n < 4; ++n) bytes[bytes.size() - 4 + n] = static_cast<char>((crc >> (8 * n)) & 0xff);
    return bytes;
  }

  const std::string owner = "vexa-test-owner";
  const std::string member = "vexa-test-member";
  const std::string stranger = "vexa-test-stranger";
  const fs::path shared = dir / "shared";
};

// What a planted file is, without reading a sparse one's 4 GiB: its
// size, its time of change and its first bytes.
std::string fingerprint(const fs::path& path) {
  struct stat about {};
  if (::stat(path.c_str(), &about) != 0) return "gone";
  std::string head(4096, '\0');
  const unique_fd fd = open_file(path.c_str(), O_RDONLY);
  const ssize_t got = fd ? ::read(fd.get(), head.data(), head.size()) : -1;
  head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return std::to_string(about.st_size) + " " + std::to_string(about.st_mtim.tv_sec) + "." +
         std::to_string(about.st_mtim.tv_nsec) + " " + head;
}

// Each read of a file under the watch: none, for a file vexa must refuse
// by its status alone.
class read_watch {
 public:
  explicit read_watch(const fs::path& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    ::inotify_add_watch(fd_, path.c_str(), IN_ACCESS);
  }
  ~read_watch() { ::close(fd_); }
  read_watch(const read_watch&) = delete;
  read_watch& operator=(const read_watch&) = delete;
  int reads() const {
    int count = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;)
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        count += (event->mask & IN_ACCESS) != 0;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    return count;
  }

 private:
  int fd_;
};

// A sticky folder open to all, a.zip the owner's and writable by its group
// only: a stranger plants files under the record's name. None is read; the
// archive and every file linked from there stay as they were; the owner's
// list and write give 0.
TEST_F(shared_folder, planted_records_are_never_read_and_never_block) {
  fs::permissions(shared, fs::perms(01777));
  const fs::path zip = shared / "a.zip";
  const fs::path record = record_of(zip);
  const fs::path owners_file = shared / "owners file";
  struct planting {
    const char* what;
    std::function<void()> plant;
    fs::path watched;  // the file the name leads to
  };
  const std::vector<planting> plantings{
      {"a hard link to the owner's file",
       [&] {
         write_file(owners_file, forged_record(zip));
         give(owners_file, owner, "0666");
         fs::create_hard_link(owners_file, record);
       },
       owners_file},
      {"a file of a user who may not write the archive",
       [&] {
         write_file(record, forged_record(zip));
         give(record, stranger, "0644");
       },
       record},
      {"a sparse record claiming 4 GiB",
       [&] {
         std::string head = forged_record(zip).substr(0, 64);
         for (int n = 0; n < 8; ++n) head[16 + 24 + n] = n == 4 ? 1 : 0;  // the old size: 4 GiB
         for (int n = 0; n < 8; ++n) head[16 + 32 + n] = 0;               // the bytes from 0
         write_file(record, head);
         fs::resize_file(record, 64 + (std::uint64_t{1} << 32) + 4);
         give(record, stranger, "0644");
       },
       record},
      {"a symbolic link to the owner's file",
       [&] {
         write_file(owners_file, forged_record(zip));
         give(owners_file, owner, "0644");
         fs::create_symlink(owners_file, record);
         ASSERT_EQ(run_program({"chown", "-h", stranger, record.string()}).exit_code, 0);
       },
       owners_file},
  };
  for (const planting& p : plantings) {
    for (const fs::path& path : {zip, record, owners_file}) fs::remove(path);
    write_file(zip, old_bytes);
    give(zip, owner, "0664");
    p.plant();
    const std::string planted = fingerprint(p.watched);
    const read_watch watch(p.watched);
    const run_result listed = vexa_as_user(owner, {"list", zip.string()});
    EXPECT_EQ(listed.exit_code, 0) << p.what << ": " << listed.err;
    EXPECT_EQ(parse_listing(listed.out).size(), 2u) << p.what;
    const run_result by_root = vexa_with({"list", zip.string()});
    EXPECT_EQ(by_root.exit_code, 0) << p.what << ": " << by_root.err;
    EXPECT_EQ(watch.reads(), 0) << p.what << ": the planted file is read";
    EXPECT_TRUE(read_file(zip) == old_bytes) << p.what;
    const run_result added = vexa_as_user(owner, {"copyin", zip.string(), "new.txt", (dir / "source").string()});
    EXPECT_EQ(added.exit_code, 0) << p.what << ": a write beside it";
    EXPECT_EQ(names_in(zip), (std::vector<std::string>{"kept.txt", "big.bin", "new.txt"})) << p.what;
    EXPECT_TRUE(fingerprint(p.watched) == planted) << p.what << ": the planted file as it was";
    EXPECT_TRUE(fs::exists(fs::symlink_status(record))) << p.what << ": left where it is";
  }
}

// The same sticky folder: a stranger plants a file, or a symbolic link,
// under the work file's name, which the owner may not remove. A write by a
// new archive (rm, a copyin that replaces) must not end with 255 for as
// long as the stranger pleases: it writes its new archive anyway, and the
// planted file stays as it was.
TEST_F(shared_folder, a_planted_work_file_never_blocks_the_owners_writes) {
  fs::permissions(shared, fs::perms(01777));
  const fs::path zip = shared / "a.zip";
  const fs::path work = beside_name(zip, work_file_word);
  const fs::path owners_file = shared / "owners file";
  struct planting {
    const char* what;
    std::function<void()> plant;
  };
  const std::vector<planting> plantings{
      {"a file of a stranger's",
       [&] {
         write_file(work, "planted\n");
         give(work, stranger, "0644");
       }},
      {"a stranger's symbolic link to the owner's file",
       [&] {
         write_file(owners_file, "the owner's own\n");
         give(owners_file, owner, "0644");
         fs::create_symlink(owners_file, work);
         ASSERT_EQ(run_program({"chown", "-h", stranger, work.string()}).exit_code, 0);
       }},
  };
  for (const planting& p : plantings) {
    for (const fs::path& path : {zip, work, owners_file}) fs::remove(path);
    write_file(zip, old_bytes);
    give(zip, owner, "0644");
    p.plant();
    const std::string planted = fs::is_symlink(work) ? fs::read_symlink(work).string() : read_file(work);
    const run_result removed = vexa_as_user(owner, {"rm", zip.string(), "big.bin"});
    EXPECT_EQ(removed.exit_code, 0) << p.what << ": " << removed.err;
    EXPECT_EQ(names_in(zip), (std::vector<std::string>{"kept.txt"})) << p.what;
    const run_result replaced = vexa_as_user(owner, {"copyin", zip.string(), "kept.txt", (dir / "source").string()});
    EXPECT_EQ(replaced.exit_code, 0) << p.what << ": " << replaced.err;
    EXPECT_TRUE((fs::is_symlink(work) ? fs::read_symlink(work).string() : read_file(work)) == planted)
        << p.what << ": the planted file as it was";
    if (fs::exists(owners_file)) {
      EXPECT_EQ(read_file(owners_file), "the owner's own\n") << p.what;
    }
  }
}

// A user who may write the archive, by its group or by an ACL entry, is
// killed in an add in place (which goes in place, since a new file could
// not be the owner's): the owner's next list puts the old bytes back.
TEST_F(shared_folder, a_killed_add_of_another_writer_is_rolled_back_by_the_owner) {
  const bool acls = have("setfacl");
  fs::permissions(shared, fs::perms(0777));
  const fs::path zip = shared / "a.zip";
  for (const char* how : {"group", "acl"}) {
    if (std::string(how) == "acl" && !acls) continue;
    fs::remove(zip);
    fs::remove(record_of(zip));
    write_file(zip, old_bytes);
    if (std::string(how) == "group") {
      give(zip, owner, "0664");
    } else {
      give(zip, owner, "0644");
      if (run_program({"setfacl", "-m", "u:" + stranger + ":rw", zip.string()}).exit_code != 0) continue;
    }
    const std::string writer = std::string(how) == "group" ? member : stranger;
    (void)vexa_as_user(writer, {"--version"});
    killed_add(zip, as_user(writer));
    struct stat record_about {};
    ASSERT_EQ(::stat(record_of(zip).c_str(), &record_about), 0) << how;
    ASSERT_EQ(std::to_string(record_about.st_uid), stripped(run_program({"id", "-u", writer}).out)) << how;
    const run_result listed = vexa_as_user(owner, {"list", zip.string()});
    EXPECT_EQ(listed.exit_code, 0) << how << ": " << listed.err;
    EXPECT_TRUE(read_file(zip) == old_bytes) << how << ": the old bytes back";
    EXPECT_FALSE(fs::exists(record_of(zip))) << how;
    EXPECT_EQ(vexa_as_user(owner, {"copyin", zip.string(), "new.txt", (dir / "source").string()}).exit_code, 0) << how;
  }
}

// Descendants of `parent`, and the first of them stopped whose command is
// `command`.
pid_t stopped_descendant(pid_t parent, const std::string& command) {
  for (const pid_t child : children_of(parent)) {
    const std::string stat = read_file("/proc/" + std::to_string(child) + "/stat");
    const std::size_t close = stat.rfind(')');
    const char state = close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
    if ((state == 't' || state == 'T') && stripped(read_file("/proc/" + std::to_string(child) + "/comm")) == command)
      return child;
    if (const pid_t deeper = stopped_descendant(child, command); deeper > 0) return deeper;
  }
  return 0;
}

// An add in place held at its one write to the archive, which the test
// then makes half done, as a SIGKILL inside that write leaves it (the
// kernel ends a write to a file at a page once a fatal signal is pending),
// and the writer killed, with a list and a copyout waiting for its lock:
// each gives 0 and reads the old archive, which is left byte for byte.
TEST_F(rollback_records, readers_that_waited_for_a_killed_writer_read_the_old_archive) {
  if (!have("strace")) GTEST_SKIP() << "needs strace, to hold a writer at its write";
  const std::string member = random_bytes(1500);
  write_file(dir / "source", member);
  // The record's head, bytes and CRC are its first three writes; the
  // fourth is the archive's.
  std::vector<std::string> argv{"strace", "-f", "-o", "/dev/null", "-e", "inject=pwrite64:signal=STOP:when=4"};
  const std::vector<std::string> add = vexa_argv({"copyin", archive.string(), "new.txt", (dir / "source").string()});
  argv.insert(argv.end(), add.begin(), add.end());
  const pid_t tracer = spawn_program(argv, clean_options(), 2, 2);
  // A traced process shows as stopped at each of its system calls too:
  // only one that stays stopped, its record made, is held at the write.
  pid_t writer = 0;
  for (int look = 0, held = 0; look < 1000 && held < 5; ++look) {
    const pid_t stopped = fs::exists(record_of(archive)) ? stopped_descendant(tracer, "vexa-writer") : 0;
    held = stopped != 0 && stopped == writer ? held + 1 : 0;
    writer = stopped;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(writer, 0) << "the writer never stopped at its write";
  ASSERT_TRUE(fs::exists(record_of(archive)));
  // Where the directory begins: the end record's offset field.
  const std::string end_record = old_bytes.substr(old_bytes.size() - 22);
  std::uint32_t directory_at = 0;
  for (int n = 3; n >= 0; --n) directory_at = directory_at << 8 | static_cast<unsigned char>(end_record[16 + n]);
  {
    const unique_fd half = open_file(archive.c_str(), O_WRONLY);
    ASSERT_TRUE(half);
    ASSERT_EQ(::pwrite(half.get(), member.data(), 1024, directory_at), 1024);
  }
  ASSERT_NE(run_program({"unzip", "-tqq", archive.string()}, clean_options()).exit_code, 0) << "half written";
  const unique_fd nowhere = open_file("/dev/null", O_WRONLY);
  const pid_t lister = spawn_program(vexa_argv({"list", "a.zip"}), clean_options(), nowhere.get(), 2);
  const pid_t copier =
      spawn_program(vexa_argv({"copyout", "a.zip", "big.bin", "copied"}), clean_options(), nowhere.get(), 2);
  // Let both reach their wait for the lock; they must be right either way.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(writer, SIGKILL);
  wait_program(tracer);
  EXPECT_EQ(wait_program(lister).exit_code, 0);
  EXPECT_EQ(wait_program(copier).exit_code, 0);
  EXPECT_TRUE(read_file(dir / "copied") == read_file(dir / "big.bin")) << "copyout gives the member whole";
  EXPECT_TRUE(read_file(archive) == old_bytes) << "the old archive, byte for byte";
  EXPECT_FALSE(fs::exists(record_of(archive)));
}

}  // namespace
