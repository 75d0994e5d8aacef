// What every writing command shares, against the installed unzip:
// names taken literally, names outside the tree refused, and no failure,
// interruption or crowd of writers that loses or changes an archive.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <set>
#include <thread>

#include "real_unzip_fixture.hpp"
#include "write_fixture.hpp"

namespace {

namespace fs = std::filesystem;

using archive_update = write_fixture;

// An archive name without a suffix, with a leading '-' or with patterns
// names exactly that archive, as Info-ZIP's tools would not take it.
TEST_F(archive_update, writes_exactly_the_archive_named) {
  // Each round adds a member and a folder and then takes both out, so the last check can ask for
  // the exact bytes of the empty archive the round began with.
  for (const char* name : {"archive", "-x[1].zip", "my archive.jar", "a*?.zip"}) {
    write_file(dir / name, empty_zip);
    write_file(dir / "source", name);
    EXPECT_EQ(vexa_with({"copyin", name, "m", "source"}).exit_code, 0) << name;
    EXPECT_EQ(names_in(dir / name), std::vector<std::string>{"m"}) << name;
    EXPECT_EQ(vexa_with({"mkdir", name, "d"}).exit_code, 0) << name;
    EXPECT_EQ(vexa_with({"rmdir", name, "d"}).exit_code, 0) << name;
    EXPECT_EQ(vexa_with({"rm", name, "m"}).exit_code, 0) << name;
    EXPECT_EQ(read_file(dir / name), empty_zip) << name;
  }
  // zip on its own puts ".zip" after a name without a suffix, so this file would show that the
  // first round had written to another archive than the one named.
  EXPECT_FALSE(fs::exists(dir / "archive.zip"));
}

// One snapshot serves all the requests, because a refused request must leave nothing behind that
// the next one would start from.
TEST_F(archive_update, refuses_names_outside_the_archives_tree) {
  ASSERT_EQ(copy_in("kept", "kept"), 0);
  const snapshot before = snap(archive);
  write_file(dir / "source", "s");
  // "./kept" and "x/../kept" would reach the member if they were resolved first, and they are
  // refused all the same. A trailing slash alone is tried on copyin and rm; the mkdir and rmdir
  // names fail by an empty part, a dot part or a leading slash.
  const std::vector<std::vector<std::string>> requests{{"copyin", "a.zip", "", "source"},
                                                       {"copyin", "a.zip", "/abs", "source"},
                                                       {"copyin", "a.zip", "a//b", "source"},
                                                       {"copyin", "a.zip", "./a", "source"},
                                                       {"copyin", "a.zip", "a/../b", "source"},
                                                       {"copyin", "a.zip", "..", "source"},
                                                       {"copyin", "a.zip", "dir/", "source"},
                                                       {"rm", "a.zip", ""},
                                                       {"rm", "a.zip", "/kept"},
                                                       {"rm", "a.zip", "./kept"},
                                                       {"rm", "a.zip", "x/../kept"},
                                                       {"rm", "a.zip", "kept/"},
                                                       {"mkdir", "a.zip", ""},
                                                       {"mkdir", "a.zip", "/"},
                                                       {"mkdir", "a.zip", "a//"},
                                                       {"mkdir", "a.zip", "../up"},
                                                       {"rmdir", "a.zip", "."},
                                                       {"rmdir", "a.zip", "/abs/"},
                                                       {"rmdir", "a.zip", "a/./b"}};
  for (const auto& request : requests) {
    // Status 2 stands for a name that is refused as such, apart from the 1 given for a well-formed
    // name that conflicts with a member.
    EXPECT_EQ(vexa_with(request).exit_code, 2) << request[0] << " \"" << request[2] << '"';
    EXPECT_EQ(snap(archive), before) << request[0] << " \"" << request[2] << '"';
  }
}

// unzip cannot extract an archive in which one path is both a file and a
// folder ("cannot delete old a"): such a new member is refused with 1.
TEST_F(archive_update, no_path_becomes_both_a_file_and_a_folder) {
  // "a" gets an entry of its own while "g" exists only through "g/h", so both ways in which a
  // folder can be present are tried below.
  ASSERT_EQ(vexa_with({"mkdir", "a.zip", "a"}).exit_code, 0);
  for (const char* name : {"a/b", "f", "g/h"}) ASSERT_EQ(copy_in(name, name), 0) << name;
  struct request {
    std::vector<std::string> args;
    int status;
  };
  // The requests run in this order on one archive. The refused ones come first and leave the
  // starting members alone; the accepted ones then build on each other.
  const std::vector<request> requests{
      {{"copyin", "a.zip", "a", "source"}, 1},      // its folder entry is there
      {{"copyin", "a.zip", "g", "source"}, 1},      // members lie under it
      {{"copyin", "a.zip", "f/x", "source"}, 1},    // a file holds its folder's path
      {{"copyin", "a.zip", "f/x/y", "source"}, 1},  // ... further up
      {{"mkdir", "a.zip", "f"}, 1},                 // a file holds the folder's path
      {{"mkdir", "a.zip", "f/sub"}, 1},
      {{"copyin", "a.zip", "f", "source"}, 0},  // replaced, as always
      {{"copyin", "a.zip", "a/c", "source"}, 0},
      {{"copyin", "a.zip", "ff", "source"}, 0},  // "f" is no folder of "ff"
      {{"mkdir", "a.zip", "g"}, 0},              // the entry of a folder that has members
      {{"mkdir", "a.zip", "a"}, 0},
  };
  write_file(dir / "source", "s");
  for (const request& r : requests) {
    // Taken anew for each request, since the accepted ones change the archive.
    const snapshot before = snap(archive);
    EXPECT_EQ(vexa_with(r.args).exit_code, r.status) << r.args[0] << ' ' << r.args[2];
    if (r.status != 0) {
      EXPECT_EQ(snap(archive), before) << r.args[0] << ' ' << r.args[2];
    }
  }
  // The order shows how each request was carried out: "f" is replaced where it stood, the second
  // mkdir of "a" adds no second entry, and "a/c", "ff" and "g/" follow in the order they were
  // added.
  EXPECT_EQ(names_in(archive), (std::vector<std::string>{"a/", "a/b", "f", "g/h", "a/c", "ff", "g/"}));
  EXPECT_EQ(run_program({"unzip", "-tqq", archive.string()}).exit_code, 0);
}

TEST_F(archive_update, failures_leave_the_archive_as_it_was) {
  ASSERT_EQ(copy_in("kept", "kept"), 0);
  // The snapshot holds the mode too, so a failed write that put back some default in place of 0640
  // would be seen.
  fs::permissions(archive, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_directory(dir / "folder");
  write_file(dir / "not.zip", "this is no zip archive\n");
  // Opening a FIFO for reading waits for a writer; vexa must not.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Here archive is the file that must stay as it was, which for some requests is not.zip and not
  // the fixture's own archive.
  struct failing {
    std::vector<std::string> request;
    fs::path archive;
    int status;
  };
  // A source that cannot be read as a regular file gives 255 and a target that is no ZIP archive
  // gives 9, so the status tells which of the two arguments was at fault.
  std::vector<failing> cases{
      {{"copyin", "a.zip", "new", "missing source"}, archive, 255},
      {{"copyin", "a.zip", "new", "folder"}, archive, 255},
      {{"copyin", "a.zip", "new", "fifo"}, archive, 255},
      // unzip's 9, as list gives: no ZIP archive.
      {{"copyin", "not.zip", "new", "a.zip"}, dir / "not.zip", 9},
      {{"rm", "not.zip", "kept"}, dir / "not.zip", 9},
      {{"mkdir", "not.zip", "d"}, dir / "not.zip", 9},
      {{"rmdir", "not.zip", "d"}, dir / "not.zip", 9},
  };
  // Root reads a file whatever its permission bits say, so this case can fail as expected only for
  // an ordinary user.
  if (::geteuid() != 0) {
    write_file(dir / "unreadable", "u");
    fs::permissions(dir / "unreadable", fs::perms::none);
    cases.push_back({{"copyin", "a.zip", "new", "unreadable"}, archive, 255});
  }
  for (const auto& c : cases) {
    const snapshot before = snap(c.archive);
    // The last index stays in range for both lengths of request: with four parts 3 % 4 is 3, the
    // source, and with three parts 3 % 3 is 0, the command once more.
    EXPECT_EQ(vexa_with(c.request).exit_code, c.status)
        << c.request[0] << ' ' << c.request[1] << ' ' << c.request[3 % c.request.size()];
    EXPECT_EQ(snap(c.archive), before) << c.request[0] << ' ' << c.request[1];
  }
  for (const char* command : {"rm", "mkdir", "rmdir"}) {
    EXPECT_EQ(vexa_with({command, "missing.zip", "m"}).exit_code, 255) << command;
  }
  // The source is a file that exists, so the missing archive is the one reason left for the
  // failure.
  EXPECT_EQ(vexa_with({"copyin", "missing.zip", "m", "a.zip"}).exit_code, 255);
  EXPECT_EQ(vexa_with({"rm", "fifo", "m"}).exit_code, 255) << "a FIFO is no archive";
  EXPECT_FALSE(fs::exists(dir / "missing.zip")) << "vexa creates no archive";
}

// The folder is made unwritable in one of two ways: by its permission bits for an ordinary user,
// or by a read-only bind mount for root, whom the bits do not stop.
TEST_F(archive_update, an_unwritable_folder_gives_255_and_changes_nothing) {
  fs::create_directory(dir / "shelf");
  const fs::path shelved = dir / "shelf" / "a.zip";
  ASSERT_EQ(copy_in("kept", "kept", {}), 0);
  fs::copy_file(archive, shelved);
  write_file(dir / "source", "s");
  if (::geteuid() != 0) {
    // Reading and entering the folder stay allowed, so the archive can still be found and opened;
    // what is refused is a new file beside it.
    fs::permissions(dir / "shelf", fs::perms::owner_read | fs::perms::owner_exec);
    const snapshot before = snap(shelved);
    EXPECT_EQ(vexa_with({"copyin", shelved.string(), "new", "source"}).exit_code, 255);
    EXPECT_EQ(vexa_with({"rm", shelved.string(), "kept"}).exit_code, 255);
    EXPECT_EQ(snap(shelved), before);
    return;
  }
  // root writes anywhere but on a read-only mount.
  const std::string script = R"(mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" "$1" || exit 1
echo mounted
before=$(ls -A "$1"; cksum < "$1/a.zip")
"$2" copyin "$1/a.zip" new "$3"; echo "copyin $?"
"$2" rm "$1/a.zip" kept; echo "rm $?"
after=$(ls -A "$1"; cksum < "$1/a.zip")
[ "$before" = "$after" ] && echo unchanged)";
  // The script ends with 1 before it prints "mounted" if the mounts fail, and a machine that
  // allows no such mount skips the test and does not fail it.
  run_result r;
  if (!in_mount_namespace(script, {(dir / "shelf").string(), VEXA_PATH, (dir / "source").string()}, r))
    GTEST_SKIP() << "no private mount namespace here: " << r.err;
  // "unchanged" is printed only if both the folder's listing and the archive's checksum are the
  // same after the two commands, so a stray file beside the archive fails the test too.
  EXPECT_EQ(r.out, "mounted\ncopyin 255\nrm 255\nunchanged\n") << r.err;
}

// As another user (nobody, through setpriv): only an archive that user may
// open for writing is written; a folder open to all is not enough.
TEST_F(archive_update, writes_only_an_archive_the_user_may_write) {
  if (!can_act_as_nobody()) GTEST_SKIP() << "needs root and setpriv, to act as another user";
  ASSERT_EQ(copy_in("kept", "kept"), 0);
  const fs::path shelf = dir / "shelf";
  fs::create_directory(shelf);
  // The other user has to pass through the test's folder to reach the shelf. Without these bits
  // each command would fail there, before the archive's own mode came into play.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  // In such a folder a user may rename a file over one that belongs to somebody else, so a writer
  // that replaced the archive by a rename would succeed whatever the archive's own mode said.
  fs::permissions(shelf, fs::perms::all);  // 0777, no sticky bit
  write_file(shelf / "source", "new bytes");
  fs::permissions(shelf / "source", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::copy_file(archive, shelf / "roots.zip");
  // Mode 0644 with root as owner: nobody can read this archive in full but may not open it for
  // writing.
  fs::permissions(shelf / "roots.zip",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  for (const char* own : {"read-only.zip", "writable.zip"}) {
    fs::copy_file(archive, shelf / own);
    ASSERT_EQ(run_program({"chown", "nobody", (shelf / own).string()}).exit_code, 0);
  }
  // This one belongs to nobody, yet 0444 gives even its owner no leave to write, so owning the
  // file is shown not to be enough.
  fs::permissions(shelf / "read-only.zip", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Runs one command as nobody with absolute paths and returns its exit status. Only copyin takes
  // a source, so only there is a fourth argument added.
  auto as_nobody = [&](const std::string& command, const std::string& zip, const std::string& name) {
    std::vector<std::string> args{command, (shelf / zip).string(), name};
    if (command == "copyin") args.push_back((shelf / "source").string());
    return vexa_as_nobody(args).exit_code;
  };
  // Owner and inode are kept because a replacement with equal bytes would still be a new file,
  // with another inode and nobody as its owner.
  struct stat roots {};
  ASSERT_EQ(::stat((shelf / "roots.zip").c_str(), &roots), 0);
  for (const std::string zip : {"roots.zip", "read-only.zip"}) {
    const snapshot before = snap(shelf / zip);
    EXPECT_EQ(as_nobody("copyin", zip, "new"), 255) << zip;
    EXPECT_EQ(as_nobody("rm", zip, "kept"), 255) << zip;
    EXPECT_EQ(as_nobody("mkdir", zip, "d"), 255) << zip;
    EXPECT_EQ(snap(shelf / zip), before) << zip;
  }
  struct stat after {};
  ASSERT_EQ(::stat((shelf / "roots.zip").c_str(), &after), 0);
  EXPECT_EQ(after.st_uid, roots.st_uid) << "root's archive is still root's";
  EXPECT_EQ(after.st_ino, roots.st_ino);
  // The counterpart to the refusals: the same user, folder and source succeed here, so it was the
  // archives' modes that stopped the others.
  EXPECT_EQ(as_nobody("copyin", "writable.zip", "new"), 0) << "what nobody may write, nobody writes";
  EXPECT_EQ(names_in(shelf / "writable.zip"), (std::vector<std::string>{"kept", "new"}));
}

// By a new archive (a member large against the archive) and in place (a
// small one, into an archive that nearly fills the disk).
TEST_F(archive_update, a_full_disk_gives_14_and_changes_nothing) {
  ASSERT_EQ(copy_in("kept", "kept"), 0);
  // Random bytes do not shrink when compressed, so 4 MiB cannot fit on the 1 MiB file system
  // however the member is stored.
  write_file(dir / "big", random_bytes(4 << 20));
  write_file(dir / "filler", random_bytes(960 << 10));
  // With -0 the filler is stored as it is, so the archive takes a little over 960 KiB of the 1,024
  // KiB there are.
  ASSERT_EQ(run_program({"zip", "-q", "-0", (dir / "full.zip").string(), "filler"}, in(dir.path())).exit_code, 0);
  // At most 64 KiB are free once full.zip is in place, too little for these 112 KiB.
  write_file(dir / "small", random_bytes(112 << 10));
  // The mount point and the program are put into mnt and vexa because inside try $1 and $2 are the
  // function's own arguments. Each try removes its archive at the end, which gives the second one
  // the whole disk again.
  const std::string script = R"(mount -t tmpfs -o size=1m tmpfs "$1" || exit 1
echo mounted
try() { # $1 the archive, $2 the source
  cp "$1" "$mnt/a.zip"
  before=$(ls -A "$mnt"; cksum < "$mnt/a.zip")
  "$vexa" copyin "$mnt/a.zip" new "$2"; echo "copyin $?"
  after=$(ls -A "$mnt"; cksum < "$mnt/a.zip")
  [ "$before" = "$after" ] && echo unchanged
  rm -f "$mnt/a.zip"
}
mnt=$1 vexa=$2
try "$4" "$3"
try "$5" "$6")";
  fs::create_directory(dir / "tmpfs");
  run_result r;
  if (!in_mount_namespace(script,
                          {(dir / "tmpfs").string(), VEXA_PATH, (dir / "big").string(), archive.string(),
                           (dir / "full.zip").string(), (dir / "small").string()},
                          r))
    GTEST_SKIP() << "no private mount namespace here: " << r.err;
  EXPECT_EQ(r.out, "mounted\ncopyin 14\nunchanged\ncopyin 14\nunchanged\n") << "14: the disk is full\n" << r.err;
}

// Catches a writer in the middle of its work. The source is large enough that copyin is still busy
// when its work file is first seen, and the tests then send a signal and compare the archive and
// its folder with a snapshot taken before the start. start() returns the pid even when no work
// file turned up, so a test has to check work_files() before it sends the signal, and it has to
// wait for the pid itself.
class archive_update_large : public write_fixture {
 protected:
  void SetUp() override {
    write_fixture::SetUp();
    ASSERT_EQ(copy_in("kept", "kept"), 0);
    // 96 MiB of random bytes, which compression cannot make smaller, keep the writer at work long
    // enough to be interrupted.
    write_file(dir / "large", random_bytes(96 << 20));
  }

  // The work files beside the archive.
  std::vector<fs::path> work_files() const {
    // Goes by the prefix alone, so a file such as ".a.zip.vexa-kept" is found as well, which one
    // test makes use of.
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      if (entry.path().filename().string().starts_with(".a.zip.vexa-")) found.push_back(entry.path());
    }
    return found;
  }

  // Starts the large copyin and returns its pid once its work file is there.
  pid_t start() {
    const pid_t vexa = spawn_program(vexa_argv({"copyin", "a.zip", "large", "large"}), clean_options(), 2, 2);
    // Looks again every 250 microseconds, up to 40,000 times, so it waits about ten seconds at the
    // least before it gives up.
    for (int tries = 0; tries < 40000 && work_files().empty(); ++tries)
      std::this_thread::sleep_for(std::chrono::microseconds(250));
    return vexa;
  }

  // The archive and its mode as they were; the folder, but for what `left`
  // may hold, too.
  void expect_unchanged(const snapshot& before, const std::vector<fs::path>& left) {
    // The parts are compared one by one and not as a whole snapshot, so that a leftover the caller
    // allows can first be taken out of the folder's listing.
    snapshot after = snap(archive);
    EXPECT_EQ(after.bytes, before.bytes);
    EXPECT_EQ(after.mode, before.mode);
    for (const fs::path& file : left) std::erase(after.folder, file.string());
    EXPECT_EQ(after.folder, before.folder);
  }
};

TEST_F(archive_update_large, killed_part_way_the_archive_stays_whole) {
  const snapshot before = snap(archive);
  const pid_t vexa = start();
  // Without a work file the signal would come before the write or after it, and an unchanged
  // archive would prove nothing.
  ASSERT_FALSE(work_files().empty()) << "the new archive was never begun";
  ASSERT_EQ(::kill(vexa, SIGKILL), 0);
  EXPECT_EQ(wait_program(vexa).signal, SIGKILL);
  // Nothing runs to clear up after a SIGKILL: a work file may stay, until
  // the next writer clears it.
  const std::vector<fs::path> left = work_files();
  // One writer ran, so more than one leftover would mean that it makes several work files at once.
  EXPECT_LE(left.size(), 1U);
  expect_unchanged(before, left);
  // Two decoys for the clearing: this one has the archive's prefix but only four letters after it,
  // the next has six letters but belongs to b.zip. Both have to survive.
  write_file(dir / ".a.zip.vexa-kept", "no work file: its name is not one");
  write_file(dir / ".b.zip.vexa-ABCDEF", "another archive's");
  ASSERT_EQ(copy_in("next", "next"), 0);
  // work_files() finds names for a.zip only, so a single hit that is the decoy means the killed
  // writer's file is gone. The one for b.zip needs its own check below.
  EXPECT_TRUE(work_files().size() == 1 && work_files().front().filename() == ".a.zip.vexa-kept")
      << "the next write clears exactly its archive's leftovers";
  EXPECT_TRUE(fs::exists(dir / ".b.zip.vexa-ABCDEF"));
  EXPECT_EQ(names_in(archive), (std::vector<std::string>{"kept", "next"}));
}

TEST_F(archive_update_large, an_interrupted_write_ends_by_its_signal_and_leaves_nothing) {
  // The same archive serves all three rounds, since each has to leave it as it was.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    const snapshot before = snap(archive);
    const pid_t vexa = start();
    ASSERT_FALSE(work_files().empty()) << "the new archive was never begun";
    ASSERT_EQ(::kill(vexa, signal), 0);
    // The writer has to die by the signal itself and not exit with some status, so that whoever
    // started it can see it was interrupted.
    EXPECT_EQ(wait_program(vexa).signal, signal);
    // No leftover is allowed here: unlike SIGKILL, these three signals can be caught, which gives
    // the writer the chance to clear up.
    expect_unchanged(before, {});
  }
}

// The status tells the truth about the archive: a SIGTERM before the
// rename, or before a write in place, undoes the write and ends the writer
// by it; one after the rename, or once the write in place is flushed, lets
// the change finish, and the status is 0. A small add goes in place, one
// large against the archive by a rename.
TEST_F(archive_update, a_signal_on_either_side_of_the_change_gives_the_truth) {
  ASSERT_EQ(copy_in("kept", "kept"), 0);
  // Waits until the kernel reports the process as stopped, state T in /proc/<pid>/stat. With
  // 20,000 looks half a millisecond apart it gives up after about ten seconds at the least.
  auto stopped = [](pid_t pid) {
    for (int tries = 0; tries < 20000; ++tries) {
      const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
      // The state follows the command name, which stands in parentheses and may hold some itself,
      // hence the search from the end. In "123 (vexa) T" the last one is at index 9 and the state
      // at 11.
      const std::size_t close = stat.rfind(')');
      // The read may give an empty or a short text, so the position is checked before the letter
      // is looked at.
      if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T') return true;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
  };
  // Pairs a step at which the writer is halted with the outcome a SIGTERM must have there: the
  // change made in full, or not at all.
  struct side {
    const char* step;
    bool changed;
    std::size_t size;  // of the new member
  };
  // 4,096 random bytes are large against an archive that holds only "kept", so those two rounds go
  // by a rename; nine bytes are small enough to go in place.
  for (const side s : {side{"before-rename", false, 4096}, side{"after-rename", true, 4096},
                       side{"after-record", false, 9}, side{"before-record-removal", true, 9}}) {
    // Copied before the snapshot, so that kept.zip is in the folder's listing both before and
    // after.
    fs::copy_file(archive, dir / "kept.zip", fs::copy_options::overwrite_existing);
    write_file(dir / "source", random_bytes(s.size));
    const snapshot before = snap(archive);
    const pid_t vexa = spawn_program(vexa_argv({"copyin", "a.zip", "new", "source"}),
                                     clean_options({std::string("VEXA_TEST_STOP_AT=") + s.step}), 2, 2);
    // The signal may be sent only once the writer has halted; sent earlier, it could arrive on the
    // other side of the step under test.
    ASSERT_TRUE(stopped(vexa)) << s.step;
    // A stopped process does not act on SIGTERM until it is continued, so the signal is already
    // waiting when SIGCONT lets the writer go on. In the opposite order the writer could finish
    // before the SIGTERM came.
    ASSERT_EQ(::kill(vexa, SIGTERM), 0);
    ASSERT_EQ(::kill(vexa, SIGCONT), 0);
    const run_result ended = wait_program(vexa);
    if (s.changed) {
      EXPECT_EQ(ended.exit_code, 0) << s.step;
      EXPECT_EQ(ended.signal, 0) << s.step;
      EXPECT_EQ(names_in(archive), (std::vector<std::string>{"kept", "new"})) << s.step;
    } else {
      EXPECT_EQ(ended.signal, SIGTERM) << s.step;
      EXPECT_EQ(snap(archive), before) << s.step;
    }
    // Holds for both outcomes: whether the change was made or undone, no work file or record may
    // be left in the folder.
    EXPECT_EQ(snap(archive).folder, before.folder) << "nothing beside the archive: " << s.step;
    // The next round needs the archive without "new"; otherwise its copyin would replace a member
    // and not add one.
    fs::copy_file(dir / "kept.zip", archive, fs::copy_options::overwrite_existing);
  }
}

TEST_F(archive_update, keeps_a_linked_archive_a_link_and_the_archives_mode) {
  fs::create_directory(dir / "real");
  const fs::path real = dir / "real" / "a.zip";
  // The archive moves into a folder of its own and a relative link takes its old name, so the
  // command below reaches it only through the link.
  fs::rename(archive, real);
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("real/a.zip", archive);
  // A second name for the old file shows how the write was done: a rename puts a new file under
  // a.zip and leaves the old bytes here, while a write in place would change both names.
  fs::create_hard_link(real, dir / "hard.zip");
  ASSERT_EQ(copy_in("new", "new"), 0);
  EXPECT_TRUE(fs::is_symlink(archive));
  EXPECT_EQ(fs::read_symlink(archive), "real/a.zip");
  EXPECT_EQ(names_in(real), (std::vector<std::string>{"new"}));
  // The replacement is a new file, so the mode 0640 has to be carried over to it on purpose.
  EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(read_file(dir / "hard.zip"), empty_zip) << "a hard link keeps the old archive";
  // The folder of the real file is listed, not that of the link, so a work file made beside the
  // real archive would be found.
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(dir / "real")) beside.push_back(entry.path().filename().string());
  EXPECT_EQ(beside, std::vector<std::string>{"a.zip"}) << "no work folder is left";
}

TEST_F(archive_update, sixteen_writers_at_once_lose_nothing) {
  constexpr int writers = 16;
  run_options options = clean_options();
  // All the writers are started before the first is waited for, so that they compete for the
  // archive.
  std::vector<pid_t> running;
  for (int i = 0; i < writers; ++i) {
    // The sizes run from 20,000 to 20,015 bytes, so no two sources are alike.
    write_file(dir / ("source" + std::to_string(i)), random_bytes(20000 + i));
    running.push_back(spawn_program(
        vexa_argv({"copyin", "a.zip", "member " + std::to_string(i), "source" + std::to_string(i)}), options, 2, 2));
  }
  for (pid_t pid : running) EXPECT_EQ(wait_program(pid).exit_code, 0);
  const auto listed = parse_listing(vexa_with({"list", "a.zip"}).out);
  // The count together with the sixteen names below rules out both a lost member and one too many.
  EXPECT_EQ(listed.size(), static_cast<std::size_t>(writers));
  for (int i = 0; i < writers; ++i) EXPECT_TRUE(listed.count("member " + std::to_string(i))) << i;
  EXPECT_EQ(run_program({"unzip", "-tqq", archive.string()}).exit_code, 0);
}

TEST_F(archive_update, the_users_zip_and_unzip_options_change_nothing) {
  // Each of these changed a stored name, the stored bytes, or rmdir's check.
  const char* const settings[] = {"ZIP=-j", "ZIPOPT=-j", "ZIP=-ll", "ZIPOPT=-D -j", "UNZIP=-C"};
  // The line ends are CR LF because zip's -ll turns them into LF, which would show in the bytes
  // copied out.
  const std::string text = "line\r\nline\r\n";
  // Starts from an empty archive and runs the same five requests under the given settings, then
  // returns statuses, names and bytes together, so that two runs can be compared in one step.
  auto outcome = [&](const std::vector<std::string>& environment) {
    write_file(archive, empty_zip);
    write_file(dir / "source", text);
    std::vector<int> statuses;
    // "docs" and "DOCS/x" differ only in case: unzip's -C would take the member for one inside
    // "docs" and make rmdir find the folder filled. The first name lies two folders deep because
    // zip's -j would cut it down to "t.txt".
    for (const std::vector<std::string>& request :
         {std::vector<std::string>{"copyin", "a.zip", "dir/sub/t.txt", "source"},
          std::vector<std::string>{"mkdir", "a.zip", "docs"},
          std::vector<std::string>{"copyin", "a.zip", "DOCS/x", "source"},
          std::vector<std::string>{"rmdir", "a.zip", "docs"}, std::vector<std::string>{"rm", "a.zip", "DOCS/x"}})
      statuses.push_back(vexa_with(request, environment).exit_code);
    return std::make_tuple(statuses, names_in(archive), copied_out("dir/sub/t.txt"));
  };
  // The run without settings is the measure for the others, so it is first held against fixed
  // values; otherwise results that were wrong in the same way would pass.
  const auto plain = outcome({});
  EXPECT_EQ(std::get<0>(plain), (std::vector<int>{0, 0, 0, 0, 0}));
  EXPECT_EQ(std::get<1>(plain), (std::vector<std::string>{"dir/sub/t.txt"}));
  EXPECT_EQ(std::get<2>(plain), text);
  for (const char* setting : settings) EXPECT_EQ(outcome({setting}), plain) << setting;
}

TEST_F(archive_update, needs_nothing_of_tmpdir) {
  write_file(dir / "source", "s");
  // The first folder does not exist, and the second exists but takes no new files. The second
  // round repeats both requests on the same archive, replacing "d/m" and finding "e/" already
  // there.
  for (const std::string tmpdir : {"/nonexistent", "/proc"}) {
    EXPECT_EQ(vexa_with({"copyin", "a.zip", "d/m", "source"}, {"TMPDIR=" + tmpdir}).exit_code, 0);
    EXPECT_EQ(vexa_with({"mkdir", "a.zip", "e"}, {"TMPDIR=" + tmpdir}).exit_code, 0);
  }
  EXPECT_EQ(names_in(archive), (std::vector<std::string>{"d/m", "e/"}));
}

// A self-extracting archive: a program before the members, the offsets
// counted from the file's start (zip -A), a comment and an encrypted member.
TEST_F(archive_update, keeps_what_precedes_the_members_the_comment_and_encrypted_members) {
  make_archive(dir / "inner.zip", {{"plain.txt", "plain"}, {"other.txt", "other"}});
  write_file(dir / "src/secret.txt", "the secret");
  // The password applies only to the member added here, so the archive holds two plain members
  // and, as the third, an encrypted one.
  ASSERT_EQ(
      run_program({"zip", "-q", "-P", "pw", (dir / "inner.zip").string(), "secret.txt"}, in(dir / "src")).exit_code, 0);
  write_file(dir / "comment", "the archive's comment");
  // In sh -c the first argument after the script becomes $0, which is how the archive's path
  // reaches zip. With -z the comment is read from standard input.
  ASSERT_EQ(
      run_program({"sh", "-c", "zip -q -z \"$0\" < comment", (dir / "inner.zip").string()}, in(dir.path())).exit_code,
      0);
  const std::string stub = "#!/bin/sh\necho a program\n" + random_bytes(4096);
  write_file(archive, stub + read_file(dir / "inner.zip"));
  // Until this runs, the offsets count from the start of inner.zip and are short by the length of
  // the stub.
  ASSERT_EQ(run_program({"zip", "-qA", archive.string()}).exit_code, 0);
  // The members are compared in their stored form, so the encrypted one can be checked without its
  // password.
  const std::vector<std::string> original = stored_members(archive);
  ASSERT_EQ(original.size(), 3U);

  // The check after each step that only adds: the stub in front, the comment at the very end, and
  // members that unzip can read with the password. It also expects plain.txt to be first, so the
  // steps after its removal make their own checks.
  auto expect_kept = [&](const std::string& step) {
    const std::string now = read_file(archive);
    EXPECT_EQ(now.substr(0, stub.size()), stub) << step;
    EXPECT_TRUE(now.ends_with("the archive's comment")) << step;
    const run_result tested = run_program({"unzip", "-tqq", "-P", "pw", archive.string()});
    EXPECT_EQ(tested.exit_code, 0) << step << ": " << tested.out << tested.err;
    EXPECT_EQ(stored_members(archive)[original.size() == 3 ? 0 : 0], original[0]) << step;
  };
  ASSERT_EQ(copy_in("new.txt", "new"), 0);
  expect_kept("copyin");
  EXPECT_EQ(stored_members(archive).at(2), original.at(2)) << "the encrypted member as it was";
  ASSERT_EQ(vexa_with({"mkdir", "a.zip", "d"}).exit_code, 0);
  expect_kept("mkdir");
  // Taking out the first member rewrites every one after it.
  ASSERT_EQ(vexa_with({"rm", "a.zip", "plain.txt"}).exit_code, 0);
  const std::vector<std::string> after = stored_members(archive);
  // Three members at the start, "new.txt" and "d/" added and "plain.txt" taken out leave four, and
  // the old ones move up by one: original[1] is now after[0].
  ASSERT_EQ(after.size(), 4U);
  EXPECT_EQ(after[0], original[1]);
  EXPECT_EQ(after[1], original[2]) << "the encrypted member as it was";
  const std::string now = read_file(archive);
  EXPECT_EQ(now.substr(0, stub.size()), stub);
  for (const char* member : {"other.txt", "secret.txt", "new.txt"})
    ASSERT_EQ(vexa_with({"rm", "a.zip", member}).exit_code, 0) << member;
  ASSERT_EQ(vexa_with({"rmdir", "a.zip", "d"}).exit_code, 0);
  // Empty, it is still the program with an archive after it.
  const std::string emptied = read_file(archive);
  EXPECT_EQ(emptied.substr(0, stub.size()), stub);
  EXPECT_TRUE(emptied.ends_with("the archive's comment"));
  // An end record without its comment is 22 bytes long. The stub has 25 + 4,096 = 4,121 bytes and
  // the comment 21, which makes 4,164, so no byte of a removed member may remain.
  EXPECT_EQ(emptied.size(), stub.size() + 22 + std::string("the archive's comment").size());
  EXPECT_EQ(vexa_with({"list", "a.zip"}).exit_code, 0);
  EXPECT_EQ(run_program({"unzip", "-Z", "-1", archive.string()}).out, "Empty zipfile.\n");
}

// What another file system asks: exFAT (USB sticks) through FUSE, which
// has no symbolic links and no owners.
TEST_F(archive_update, writes_on_exfat) {
  ASSERT_EQ(copy_in("kept", "kept"), 0);
  write_file(dir / "source", "new bytes");
  // Each request is split at its first blank: the front part is the command, and the rest goes
  // unquoted after the archive, so that "new" and the source's path become two arguments.
  const std::string script = R"(command -v mkfs.exfat >/dev/null && command -v mount.exfat-fuse >/dev/null || exit 1
[ -c /dev/fuse ] || exit 1
truncate -s 64M "$1/exfat.img" && mkfs.exfat "$1/exfat.img" >/dev/null 2>&1 || exit 1
loop=$(losetup -f --show "$1/exfat.img" 2>/dev/null) || exit 1
mkdir "$1/stick"
mount.exfat-fuse -o uid=$(id -u),gid=$(id -g) "$loop" "$1/stick" >/dev/null 2>&1 || { losetup -d "$loop"; exit 1; }
echo mounted
cp "$4" "$1/stick/a.zip"
for request in "copyin new $3" "mkdir d" "copyin d/inner $3" "rm d/inner" "rmdir d" "rm kept"; do
  "$2" ${request%% *} "$1/stick/a.zip" ${request#* }; echo "${request%% *} $?"
done
unzip -Z -1 "$1/stick/a.zip"
unzip -p "$1/stick/a.zip" new; echo
ls -A "$1/stick"
umount "$1/stick"; losetup -d "$loop")";
  run_result r;
  if (!in_mount_namespace(script, {dir.path().string(), VEXA_PATH, (dir / "source").string(), archive.string()}, r))
    GTEST_SKIP() << "no exFAT through FUSE on a loop device here (needs root, exfatprogs, exfat-fuse and /dev/fuse): "
                 << r.err;
  // After the six statuses come the one member left, its bytes and the stick's listing, where
  // a.zip alone shows that no work file stayed behind.
  EXPECT_EQ(r.out, "mounted\ncopyin 0\nmkdir 0\ncopyin 0\nrm 0\nrmdir 0\nrm 0\nnew\nnew bytes\na.zip\n") << r.err;
}

// Where the file system clones (XFS with reflink, the default of mkfs.xfs),
// an added member costs the disk what it adds, not what the archive holds:
// it goes in place, the archive keeping its inode and its one extent.
TEST_F(archive_update, an_added_member_shares_the_rest_of_the_archive_where_the_file_system_clones) {
  write_file(dir / "source", random_bytes(1024));
  // The raw string is marked "sh" because the script itself holds a closing parenthesis followed
  // by a quote, which would end a plain one. Free space is kept as text such as "1000 * 4096",
  // blocks times block size, and worked out by the shell; sync comes before each reading so that
  // delayed writes are counted.
  const std::string script = R"sh(command -v mkfs.xfs >/dev/null || exit 1
truncate -s 1G "$1/xfs.img" && mkfs.xfs -q "$1/xfs.img" 2>/dev/null || exit 1
mkdir "$1/shelf"
mount -o loop "$1/xfs.img" "$1/shelf" 2>/dev/null || exit 1
echo mounted
head -c 268435456 /dev/urandom > "$1/shelf/big"
(cd "$1/shelf" && python3 -c "import zipfile; zipfile.ZipFile('a.zip', 'w').write('big')") && rm "$1/shelf/big"
sync
free_before=$(stat -f -c '%a * %S' "$1/shelf")
inode_before=$(stat -c %i "$1/shelf/a.zip")
"$2" copyin "$1/shelf/a.zip" small "$3"; echo "copyin $?"
sync
free_after=$(stat -f -c '%a * %S' "$1/shelf")
echo "used $(( ($free_before - $free_after) / 1048576 )) MiB"
[ "$(stat -c %i "$1/shelf/a.zip")" = "$inode_before" ] && echo "in place"
unzip -tqq "$1/shelf/a.zip" && echo tested
unzip -Z -1 "$1/shelf/a.zip"
umount "$1/shelf")sh";
  run_result r;
  if (!in_mount_namespace(script, {dir.path().string(), VEXA_PATH, (dir / "source").string()}, r))
    GTEST_SKIP() << "no XFS on a loop device here (needs root, xfsprogs and a free loop device): " << r.err;
  // The division drops fractions, so 1 KiB and the file system's own blocks count as 0 MiB as long
  // as they stay below one MiB together.
  EXPECT_EQ(r.out, "mounted\ncopyin 0\nused 0 MiB\nin place\ntested\nbig\nsmall\n")
      << "a copy of the archive would use 256 MiB\n"
      << r.err;
}

}  // namespace
