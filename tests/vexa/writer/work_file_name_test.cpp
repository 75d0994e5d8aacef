// The work file beside an archive: one fixed name, made afresh over a
// leftover, and a leftover of that name removed, and no other file: not
// the work files of earlier writers' naming (a random part and a CRC-32
// check), which the user removes, nor any file of a user's.
#include "vexa/writer/work_file_name.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "run_program.hpp"
#include "vexa/coordination/beside_names.hpp"
#include "vexa/zip/crc32.hpp"

namespace {

namespace fs = std::filesystem;

// An earlier writer's name for a work file of `archive` with `random`.
std::string earlier_name(const std::string& archive, const std::string& random) {
  char check[9];
  std::snprintf(check, sizeof check, "%08x", static_cast<unsigned>(crc32_of(random, crc32_of(archive))));
  return "." + archive + ".vexa-" + random + "-" + check;
}

TEST(work_file_name, is_made_beside_the_archive_under_one_name_mode_0600) {
  temp_dir dir;
  const fs::path archive = dir / "a.zip";
  fs::path path;
  write_file(beside_name(archive, work_file_word), "a leftover");
  write_file(archive, "the archive");
  const unique_fd archive_fd = open_file(archive.c_str(), O_RDONLY);
  struct stat archive_about {};
  ASSERT_EQ(::fstat(archive_fd.get(), &archive_about), 0);
  const unique_fd fd = create_work_file(archive, archive_fd.get(), archive_about, path);
  ASSERT_TRUE(fd);
  EXPECT_EQ(path, beside_name(archive, work_file_word));
  EXPECT_EQ(path.parent_path(), dir.path());
  EXPECT_TRUE(path.filename().native().starts_with(".a.zip.vexa-work-"));
  struct stat about {};
  ASSERT_EQ(::fstat(fd.get(), &about), 0);
  EXPECT_EQ(about.st_mode & 07777, 0600u);
  EXPECT_EQ(about.st_size, 0) << "made afresh over the leftover";

  // A name too long for the file system is cut, never inside a character.
  std::string long_name(120, 'x');
  for (int i = 0; i < 70; ++i) long_name += "é";
  long_name += ".zip";
  const std::string cut = beside_name(dir / long_name, work_file_word).filename().native();
  EXPECT_LE(cut.size(), 255u);
  const std::size_t tag = cut.find(".vexa-work-");
  ASSERT_NE(tag, std::string::npos);
  EXPECT_EQ((tag - 1 - 120) % 2, 0u) << "cut between the two bytes of an é";
}

TEST(work_file_name, only_a_leftover_of_its_own_name_goes) {
  temp_dir dir;
  const fs::path archive = dir / "a.zip";
  const std::vector<std::string> others{earlier_name("a.zip", "Ab3dE9"),              // an earlier writer's
                                        earlier_name("b.zip", "Ab3dE9"),              // another archive's
                                        ".a.zip.vexa-Ab3dE9-00000000",                // a wrong check
                                        beside_name(dir / "b.zip", work_file_word),   // another archive's
                                        beside_name(archive, rollback_record_word)};  // not a work file
  write_file(beside_name(archive, work_file_word), "left by a killed writer");
  for (const std::string& name : others) write_file(dir.path() / fs::path(name).filename(), "another's");
  write_file(archive, "the archive");
  const unique_fd archive_fd = open_file(archive.c_str(), O_RDONLY);
  struct stat about {};
  ASSERT_EQ(::fstat(archive_fd.get(), &about), 0);
  remove_leftover_work_file(archive, archive_fd.get(), about);
  EXPECT_FALSE(fs::exists(beside_name(archive, work_file_word)));
  for (const std::string& name : others) EXPECT_TRUE(fs::exists(dir.path() / fs::path(name).filename())) << name;
}

}  // namespace
