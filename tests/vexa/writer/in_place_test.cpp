// Writes in place: an add after the last member, and every write that a
// new file could not make the archive owner's. A crash or a kill at any
// moment leaves the old archive or the new one, byte for byte, once the
// next run of vexa's has looked; readers never see one half-written; and
// another user's write hands the archive to nobody else.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>

#include "write_fixture.hpp"

namespace {

namespace fs = std::filesystem;

bool on_path(const std::string& program) {
  return run_program({"sh", "-c", "command -v \"$0\" >/dev/null", program}).exit_code == 0;
}

class in_place : public write_fixture {
 protected:
  void SetUp() override {
    // An archive of Info-ZIP's, against which a small member is small.
    write_file(dir / "kept.txt", "kept\n");
    write_file(dir / "big.bin", random_bytes(20000));
    ASSERT_EQ(run_program({"zip", "-q", archive.string(), "kept.txt", "big.bin"}, in(dir.path())).exit_code, 0);
    write_file(dir / "source", "the new member\n");
    old_bytes = read_file(archive);
    const fs::path reference = dir / "reference.zip";
    fs::copy_file(archive, reference);
    ASSERT_EQ(vexa_with({"copyin", reference.string(), "new.txt", "source"}).exit_code, 0);
    new_bytes = read_file(reference);
    ASSERT_NE(new_bytes, old_bytes);
  }

  std::vector<std::string> add_argv() { return vexa_argv({"copyin", archive.string(), "new.txt", "source"}); }

  // What a file manager finds next: a listing, which first undoes a write
  // that did not finish; then the archive must be the old one or the new.
  void expect_old_or_new(const std::string& what) {
    const run_result listed = vexa_with({"list", "a.zip"});
    EXPECT_EQ(listed.exit_code, 0) << what << ": " << listed.err;
    const std::string bytes = read_file(archive);
    EXPECT_TRUE(bytes == old_bytes || bytes == new_bytes) << what;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      EXPECT_FALSE(entry.path().filename().string().starts_with(".a.zip.vexa-")) << what << ": " << entry.path();
  }

  void expect_next_write_whole(const std::string& what) {
    ASSERT_EQ(vexa_with({"copyin", "a.zip", "new.txt", "source"}).exit_code, 0) << what;
    EXPECT_EQ(read_file(archive), new_bytes) << what;
    write_file(archive, old_bytes);
  }

  std::string old_bytes;
  std::string new_bytes;
};

TEST_F(in_place, an_add_writes_after_the_last_member_and_keeps_the_inode) {
  struct stat before {};
  ASSERT_EQ(::stat(archive.c_str(), &before), 0);
  ASSERT_EQ(vexa_with({"copyin", "a.zip", "new.txt", "source"}).exit_code, 0);
  ASSERT_EQ(vexa_with({"mkdir", "a.zip", "folder"}).exit_code, 0);
  struct stat after {};
  ASSERT_EQ(::stat(archive.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "written in place, not renamed";
  EXPECT_EQ(read_file(archive).substr(0, old_bytes.size() - 200), old_bytes.substr(0, old_bytes.size() - 200))
      << "the members stay where they were";
  EXPECT_EQ(names_in(archive), (std::vector<std::string>{"kept.txt", "big.bin", "new.txt", "folder/"}));
  EXPECT_EQ(run_program({"unzip", "-tqq", archive.string()}, clean_options()).exit_code, 0);
  EXPECT_EQ(
      run_program({"python3", "-c", "import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)",
                   archive.string()})
          .exit_code,
      0);
  if (on_path("bsdtar")) {
    EXPECT_EQ(run_program({"bsdtar", "-xOf", archive.string()}).exit_code, 0);
  }
  if (on_path("7z")) {
    EXPECT_EQ(run_program({"7z", "t", "-bd", "-bso0", archive.string()}).exit_code, 0);
  }
}

// SIGKILL where the writer stops itself for the tests: before the record,
// once it is flushed, and once the new bytes are flushed but the record is
// still there, as a crash leaves a removal that was never flushed: the
// record then proves the write whole, and the new archive stays. Then at
// the first few of each system call that changes a file, through strace.
TEST_F(in_place, a_kill_at_every_step_leaves_the_old_archive_or_the_new) {
  for (const std::string step : {"before-record", "after-record", "before-record-removal"}) {
    const pid_t writer = spawn_program(add_argv(), clean_options({"VEXA_TEST_STOP_AT=" + step}), 2, 2);
    int wait_status = 0;
    ASSERT_EQ(::waitpid(writer, &wait_status, WUNTRACED), writer) << step;
    ASSERT_TRUE(WIFSTOPPED(wait_status)) << step;
    ::kill(writer, SIGKILL);
    wait_program(writer);
    expect_old_or_new(step);
    if (step == "before-record-removal") {
      EXPECT_EQ(read_file(archive), new_bytes) << step << ": the whole write stays";
      write_file(archive, old_bytes);
    } else {
      EXPECT_EQ(read_file(archive), old_bytes) << step << ": the record undoes the write";
    }
    expect_next_write_whole(step);
  }
  if (!on_path("strace")) GTEST_SKIP() << "needs strace for the kills inside system calls";
  for (const char* call : {"pwrite64", "fsync", "ftruncate", "unlink"}) {
    for (int nth = 1; nth <= 6; ++nth) {
      const std::string what = std::string(call) + " #" + std::to_string(nth);
      std::vector<std::string> argv{
          "strace",    "-f", "-o",
          "/dev/null", "-e", "inject=" + std::string(call) + ":signal=KILL:when=" + std::to_string(nth)};
      const std::vector<std::string> add = add_argv();
      argv.insert(argv.end(), add.begin(), add.end());
      const run_result killed = run_program(argv, clean_options());
      expect_old_or_new(what);
      expect_next_write_whole(what);
      if (killed.exit_code == 0) break;  // the write made fewer such calls
    }
  }
}

TEST_F(in_place, random_kills_leave_the_old_archive_or_the_new) {
  std::mt19937 random(7);
  for (int run = 0; run < 150; ++run) {
    const pid_t writer = spawn_program(add_argv(), clean_options(), 2, 2);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
    ::kill(writer, SIGKILL);
    wait_program(writer);
    expect_old_or_new("run " + std::to_string(run));
    write_file(archive, old_bytes);
  }
}

// A loop of listings and copyouts beside 120 adds in place, then 150
// writes by rename (a held name replaced): every one succeeds, and shows
// every member that no write touches. Readers that took no reading lock
// met some twenty half-done adds in 120; a reader that removed the work
// file of a writer at work failed some fifteen of 30 renames.
TEST_F(in_place, readers_never_see_a_write_half_done) {
  constexpr int adds = 120;
  constexpr int renames = 150;
  std::atomic<bool> writing{true};
  std::atomic<int> reads{0};
  std::mutex faults_lock;
  std::vector<std::string> faults;
  const auto fault = [&](const std::string& what) {
    const std::lock_guard<std::mutex> held(faults_lock);
    faults.push_back(what);
  };
  // unzip takes a listed archive's size by name and opens it again: four
  // readers meet a rename between the two often enough to show it.
  std::vector<std::thread> readers;
  for (int n = 0; n < 4; ++n) {
    readers.emplace_back([&, n] {
      const std::string out = "out" + std::to_string(n);
      while (writing) {
        const run_result listed = vexa_with({"list", "a.zip"});
        const auto members = parse_listing(listed.out);
        if (listed.exit_code != 0 || !members.count("kept.txt") || !members.count("big.bin"))
          fault("list " + std::to_string(listed.exit_code) + ": " + listed.out + listed.err);
        if (n == 0) {
          const run_result copied = vexa_with({"copyout", "a.zip", "big.bin", out});
          if (copied.exit_code != 0 || read_file(dir / out) != read_file(dir / "big.bin"))
            fault("copyout " + std::to_string(copied.exit_code));
        }
        ++reads;
      }
    });
  }
  for (int n = 0; n < adds; ++n)
    EXPECT_EQ(vexa_with({"copyin", "a.zip", "added " + std::to_string(n), "source"}).exit_code, 0) << n;
  for (int n = 0; n < renames; ++n) EXPECT_EQ(vexa_with({"copyin", "a.zip", "kept.txt", "kept.txt"}).exit_code, 0) << n;
  writing = false;
  for (std::thread& reader : readers) reader.join();
  EXPECT_GT(reads.load(), 100);
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first: " << faults.front();
  EXPECT_EQ(names_in(archive).size(), static_cast<std::size_t>(adds + 2));
}

// g.zip is 0640 4242:4242 with an ACL entry that lets user 4343 write it:
// a new file could be neither 4242's nor of group 4242, so each write of
// 4343's goes in place, and the archive keeps its inode and all it says of
// who may read it.
TEST_F(in_place, another_users_write_keeps_owner_group_mode_and_acl) {
  if (!can_act_as_nobody() || !on_path("setfacl")) GTEST_SKIP() << "needs root, setpriv and setfacl";
  const fs::path shared = dir / "shared";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all);
  const fs::path zip = shared / "g.zip";
  fs::copy_file(archive, zip);
  for (const fs::path& source : {dir / "source", dir / "kept.txt"})
    fs::permissions(source, fs::perms::others_read, fs::perm_options::add);
  ASSERT_EQ(run_program({"chown", "4242:4242", zip.string()}).exit_code, 0);
  ASSERT_EQ(run_program({"chmod", "0640", zip.string()}).exit_code, 0);
  if (run_program({"setfacl", "-m", "u:4343:rw", zip.string()}).exit_code != 0)
    GTEST_SKIP() << "this file system has no ACLs";
  const auto who = [&] {
    return run_program({"stat", "-c", "%i %a %u:%g", zip.string()}).out +
           run_program({"getfacl", "-c", "-p", zip.string()}).out;
  };
  const std::string before = who();
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> steps{
      {{"copyin", zip.string(), "new.txt", (dir / "source").string()}, {"kept.txt", "big.bin", "new.txt"}},
      {{"copyin", zip.string(), "kept.txt", (dir / "kept.txt").string()}, {"kept.txt", "big.bin", "new.txt"}},
      {{"mkdir", zip.string(), "folder"}, {"kept.txt", "big.bin", "new.txt", "folder/"}},
      {{"rm", zip.string(), "big.bin"}, {"kept.txt", "new.txt", "folder/"}},
      {{"rmdir", zip.string(), "folder"}, {"kept.txt", "new.txt"}},
  };
  for (const auto& [args, names] : steps) {
    const run_result r = vexa_as("4343", "4343", args);
    EXPECT_EQ(r.exit_code, 0) << args[0] << ": " << r.err;
    EXPECT_EQ(who(), before) << args[0];
    EXPECT_EQ(names_in(zip), names) << args[0];
    EXPECT_EQ(run_program({"unzip", "-tqq", zip.string()}, clean_options()).exit_code, 0) << args[0];
  }
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(shared)) ++entries;
  EXPECT_EQ(entries, 1u) << "nothing left beside the archive";
}

// In a drop box (mode 0333) its user cannot list the folder: what a killed
// writer leaves (its work file, its rollback record) goes at the next
// write all the same, since its name follows from the archive's.
TEST_F(in_place, a_killed_writer_in_a_drop_box_leaves_nothing_after_the_next_write) {
  if (!can_act_as_nobody()) GTEST_SKIP() << "needs root and setpriv, to act as another user";
  const fs::path box = dir / "box";
  fs::create_directory(box);
  fs::copy_file(archive, box / "a.zip");
  write_file(dir / "large", random_bytes(8192));
  for (const fs::path& source : {dir / "source", dir / "large"})
    fs::permissions(source, fs::perms::others_read, fs::perm_options::add);
  ASSERT_EQ(run_program({"chown", "-R", "nobody:nogroup", box.string()}).exit_code, 0);
  fs::permissions(box, fs::perms(0333));
  ASSERT_EQ(vexa_as_nobody({"list", (box / "a.zip").string()}).exit_code, 0);  // lays out the tools
  // A large member goes by a new archive, a small one in place.
  for (const auto& [step, source] : {std::pair{"before-rename", "large"}, std::pair{"after-record", "source"}}) {
    const std::vector<std::string> argv{"setpriv",
                                        "--reuid=nobody",
                                        "--regid=nogroup",
                                        "--clear-groups",
                                        (dir / "tools" / "bin" / "vexa").string(),
                                        "copyin",
                                        (box / "a.zip").string(),
                                        "new",
                                        (dir / source).string()};
    const pid_t writer = spawn_program(argv, clean_options({std::string("VEXA_TEST_STOP_AT=") + step}), 2, 2);
    int wait_status = 0;
    ASSERT_EQ(::waitpid(writer, &wait_status, WUNTRACED), writer) << step;
    ::kill(writer, SIGKILL);
    wait_program(writer);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(box)) ++entries;
    EXPECT_EQ(entries, 2u) << step << ": the killed writer's leftover";
    EXPECT_EQ(vexa_as_nobody({"copyin", (box / "a.zip").string(), "other", (dir / "source").string()}).exit_code, 0)
        << step;
    entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(box)) ++entries;
    EXPECT_EQ(entries, 1u) << step << ": nothing left beside the archive";
    EXPECT_EQ(names_in(box / "a.zip"), (std::vector<std::string>{"kept.txt", "big.bin", "other"})) << step;
    ASSERT_EQ(vexa_as_nobody({"rm", (box / "a.zip").string(), "other"}).exit_code, 0);
  }
}

}  // namespace
