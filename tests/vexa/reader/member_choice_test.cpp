// The member that copyout reads for a shown name where one pass over the
// directory leaves it uncertain, chosen by unzip's own names: the first
// shown under the name, reached through unzip where no member before it
// has the same name of unzip's, and by its entry otherwise.
#include "vexa/reader/member_choice.hpp"

#include <gtest/gtest.h>

#include "real_unzip_fixture.hpp"

namespace {

using member_choice_test = real_unzip;

TEST_F(member_choice_test, takes_the_first_shown_and_knows_whom_unzip_reaches) {
  // unzip renders the box-drawing byte 0xC4 of code page 437 as '-'.
  ASSERT_NO_FATAL_FAILURE(write_raw_archive(dir / "a.zip", {{.name = "a\xc4"
                                                                     "b.txt",
                                                             .bytes = "box"},
                                                            {.name = "a-b.txt", .bytes = "hyphen"}}));
  const archive_argument archive = find_archive((dir / "a.zip").string(), archive_naming::by_descriptor);

  // Under C both show as a-b.txt: the first is meant, and unzip reaches it
  // first, then the second.
  const member_choice in_c = choose_member(archive, "a-b.txt", name_reading_for("C", ""));
  ASSERT_TRUE(in_c.chosen);
  EXPECT_TRUE(in_c.chosen->reachable);
  EXPECT_EQ(in_c.chosen->stored_name,
            "a\xc4"
            "b.txt");
  EXPECT_EQ(in_c.chosen->holders.count, 2u);
  EXPECT_EQ(in_c.chosen->holders.first.size, 3u);

  // Under a UTF-8 locale the first shows as a─b.txt: a-b.txt is the
  // second, which unzip cannot be given alone.
  const member_choice in_utf8 = choose_member(archive, "a-b.txt", name_reading_for("C.UTF-8", ""));
  ASSERT_TRUE(in_utf8.chosen);
  EXPECT_FALSE(in_utf8.chosen->reachable);
  EXPECT_EQ(in_utf8.chosen->stored_name, "a-b.txt");
  EXPECT_EQ(in_utf8.chosen->member.size, 6u);
  const member_choice box = choose_member(archive, "a─b.txt", name_reading_for("C.UTF-8", ""));
  ASSERT_TRUE(box.chosen);
  EXPECT_TRUE(box.chosen->reachable);
  EXPECT_EQ(box.chosen->stored_name,
            "a\xc4"
            "b.txt");

  // A name no member shows: the members stored under it, none here.
  const member_choice none = choose_member(archive, "other.txt", name_reading_for("C.UTF-8", ""));
  EXPECT_FALSE(none.chosen);
  ASSERT_TRUE(none.stored);
  EXPECT_EQ(none.stored->count, 0u);
}

}  // namespace
