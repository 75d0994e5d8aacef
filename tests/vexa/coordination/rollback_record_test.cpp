// The rollback record as a file: its head, the bytes it holds and its
// CRC, byte for byte; the old bytes put back from it; and the checks that
// keep a record from being read, or from going back into a file it was
// not made of. The records' part in whole writes is in
// tests/vexa/writer/rollback_record_test.cpp.
#include "vexa/coordination/rollback_record.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "lib/unique_fd.hpp"
#include "run_program.hpp"
#include "vexa/coordination/reading_lock.hpp"
#include "vexa/zip/crc32.hpp"
#include "vexa/zip/zip_fields.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t old_size = 200'000;
constexpr std::uint64_t from = 150'000;

std::string random_text(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

class rollback_record : public testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VEXA_TEST_LOCK_WAIT_MS", "0", 1);
    old_bytes = random_text(old_size, 1);
    write_file(archive, old_bytes);
    fd = open_file(archive.c_str(), O_RDWR);
    ASSERT_TRUE(fd);
    ASSERT_EQ(::fstat(fd.get(), &about), 0);
  }
  void TearDown() override { ::unsetenv("VEXA_TEST_LOCK_WAIT_MS"); }

  // A record of the archive from `from` on, closed.
  void make_record() { ASSERT_TRUE(write_rollback_record(record, fd.get(), about, from, -1)); }

  // What a write in place leaves before it is done: new bytes from `from`
  // on, and a longer file.
  void write_over() {
    const std::string changed = random_text(80'000, 2);
    ASSERT_EQ(::pwrite(fd.get(), changed.data(), changed.size(), from), static_cast<ssize_t>(changed.size()));
  }

  rollback roll_back_now() {
    struct stat now {};
    EXPECT_EQ(::fstat(fd.get(), &now), 0);
    return roll_back(record, fd.get(), now, -1);
  }

  temp_dir dir;
  const fs::path archive = dir / "a.zip";
  const fs::path record = dir / ".a.zip.vexa-undo-00000000";
  std::string old_bytes;
  unique_fd fd;
  struct stat about {};
};

TEST_F(rollback_record, holds_a_head_the_bytes_from_the_first_changed_one_and_a_crc) {
  ASSERT_NO_FATAL_FAILURE(make_record());
  const std::string bytes = read_file(record);
  ASSERT_EQ(bytes.size(), rollback_bytes_at + (old_size - from) + 4);
  EXPECT_EQ(bytes.substr(0, 16), std::string("vexa rollback 2\n"));
  const auto field = [&](std::size_t n) { return little_endian(bytes, 16 + 8 * n, 8); };
  EXPECT_EQ(field(0), static_cast<std::uint64_t>(about.st_ino));
  EXPECT_LE(field(2), 1u) << "whether the file system gives a generation";
  if (field(2) == 0) {
    EXPECT_EQ(field(1), 0u) << "no generation where there is none";
  }
  EXPECT_EQ(field(3), old_size);
  EXPECT_EQ(field(4), from);
  const std::string_view old(old_bytes);
  const std::uint32_t kept = crc32_of(old.substr(from - 65536, 65536), crc32_of(old.substr(0, 65536)));
  EXPECT_EQ(field(5), kept) << "the CRC of the first 64 KiB and of the 64 KiB before the first changed byte";
  EXPECT_EQ(bytes.substr(rollback_bytes_at, old_size - from), old_bytes.substr(from));
  EXPECT_EQ(little_endian(bytes, bytes.size() - 4, 4), crc32_of(std::string_view(bytes).substr(0, bytes.size() - 4)));
  struct stat record_about {};
  ASSERT_EQ(::stat(record.c_str(), &record_about), 0);
  EXPECT_EQ(record_about.st_mode & 07777, (0600 | (about.st_mode & 0044)) & 07777u) << "no more open than the archive";
}

TEST_F(rollback_record, is_never_made_over_a_file_that_lies_there) {
  write_file(record, "a user's");
  EXPECT_FALSE(write_rollback_record(record, fd.get(), about, from, -1));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(read_file(record), "a user's");
}

TEST_F(rollback_record, puts_the_old_bytes_back_and_goes) {
  ASSERT_NO_FATAL_FAILURE(make_record());
  ASSERT_NO_FATAL_FAILURE(write_over());
  EXPECT_EQ(roll_back_now(), rollback::restored);
  EXPECT_EQ(read_file(archive), old_bytes);
  EXPECT_FALSE(fs::exists(record));
  EXPECT_EQ(roll_back_now(), rollback::none) << "nothing left to do";
}

TEST_F(rollback_record, put_back_leaves_the_record) {
  ASSERT_NO_FATAL_FAILURE(make_record());
  ASSERT_NO_FATAL_FAILURE(write_over());
  const unique_fd held = open_file(record.c_str(), O_RDONLY);
  ASSERT_TRUE(held);
  EXPECT_TRUE(put_back(held.get(), fd.get()));
  EXPECT_EQ(read_file(archive), old_bytes);
  EXPECT_TRUE(fs::exists(record));
}

// A record that is not whole (a crash while it was written: no write
// followed), or that is not of this archive, is removed, the archive left
// alone.
TEST_F(rollback_record, one_not_whole_or_of_another_file_is_removed_and_the_archive_left) {
  const auto flip_at = [&](std::uint64_t at) {
    return [this, at] {
      std::string bytes = read_file(record);
      bytes[at] = static_cast<char>(bytes[at] ^ 1);
      write_file(record, bytes);
    };
  };
  const struct {
    const char* what;
    std::function<void()> spoil;
  } cases[] = {
      {"cut short", [&] { fs::resize_file(record, fs::file_size(record) - 1); }},
      {"a byte of those held", flip_at(rollback_bytes_at + 10)},
      {"its CRC", flip_at(rollback_bytes_at + (old_size - from) + 1)},
      {"another format's tag", flip_at(14)},
      {"another file's of the same bytes",
       [&] {
         fs::remove(record);
         write_file(dir / "other.zip", old_bytes);
         const unique_fd other = open_file((dir / "other.zip").c_str(), O_RDONLY);
         struct stat other_about {};
         ASSERT_EQ(::fstat(other.get(), &other_about), 0);
         ASSERT_TRUE(write_rollback_record(record, other.get(), other_about, from, -1));
       }},
      {"the archive's first bytes changed", [&] { ASSERT_EQ(::pwrite(fd.get(), "X", 1, 100), 1); }},
      {"the bytes before the first changed one changed", [&] { ASSERT_EQ(::pwrite(fd.get(), "X", 1, from - 1), 1); }},
      {"an archive shorter than its first changed byte",
       [&] { ASSERT_EQ(::ftruncate(fd.get(), static_cast<off_t>(from - 1)), 0); }},
  };
  for (const auto& c : cases) {
    ASSERT_NO_FATAL_FAILURE(make_record()) << c.what;
    c.spoil();
    const std::string before = read_file(archive);
    EXPECT_EQ(roll_back_now(), rollback::discarded) << c.what;
    EXPECT_EQ(read_file(archive), before) << c.what;
    EXPECT_FALSE(fs::exists(record)) << c.what;
    write_file(archive, old_bytes);
  }
}

// What cannot be a record of vexa's is never read, and stays.
TEST_F(rollback_record, what_is_no_regular_file_of_one_link_is_left_unread) {
  const fs::path made = dir / "made";
  const struct {
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"a symbolic link", [&] { fs::create_symlink(made, record); }},
      {"a hard link", [&] { fs::create_hard_link(made, record); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0); }},
      {"a folder", [&] { fs::create_directory(record); }},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(write_rollback_record(made, fd.get(), about, from, -1)) << c.what;
    ASSERT_NO_FATAL_FAILURE(write_over());
    c.plant();
    const std::string before = read_file(archive);
    EXPECT_EQ(roll_back_now(), rollback::untrusted) << c.what;
    EXPECT_EQ(read_file(archive), before) << c.what;
    EXPECT_TRUE(fs::exists(fs::symlink_status(record))) << c.what;
    fs::remove(record);
    fs::remove(made);
    write_file(archive, old_bytes);
  }
}

// The bytes go back under the write in place's lock: a reader that holds
// its share keeps them out, and the record stays for the next run.
TEST_F(rollback_record, waits_for_readers_before_it_puts_bytes_back) {
  ASSERT_NO_FATAL_FAILURE(make_record());
  ASSERT_NO_FATAL_FAILURE(write_over());
  const std::string written = read_file(archive);
  const unique_fd reader = open_file(archive.c_str(), O_RDONLY);
  ASSERT_EQ(take_reading_lock(reader.get()), lock_outcome::taken);
  EXPECT_EQ(roll_back_now(), rollback::failed);
  EXPECT_EQ(read_file(archive), written);
  EXPECT_TRUE(fs::exists(record));
  let_go_of_reading_lock(reader.get());
  EXPECT_EQ(roll_back_now(), rollback::restored);
  EXPECT_EQ(read_file(archive), old_bytes);
}

}  // namespace
