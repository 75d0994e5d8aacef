// The shown names of a member table: vexa's own, the stored ASCII, and
// unzip's for the rest.
#include "vexa/names/member_table.hpp"

#include <gtest/gtest.h>

namespace {

TEST(shown_names_of, are_vexas_own_then_stored_ascii_then_unzips) {
  const std::vector<std::string_view> stored{
      "\x81"
      "ber",
      "plain", "a\tb", ""};
  const shown_names shown{.entries = 4, .overrides = {{0, "über"}}};
  // unzip lists an empty name as the name before it.
  const std::vector<std::string> unzips{
      "\xfc"
      "ber",
      "plain", "a^Ib", "a^Ib"};
  EXPECT_EQ(shown_names_of(stored, shown, &unzips, c1_controls::utf8),
            (std::vector<std::string>{"über", "plain", "a^Ib", ""}));
  const std::vector<std::string> short_of_one(unzips.begin(), unzips.end() - 1);
  EXPECT_EQ(shown_names_of(stored, shown, &short_of_one, c1_controls::utf8), std::nullopt);
  EXPECT_EQ(shown_names_of(stored, shown, nullptr, c1_controls::utf8), std::nullopt);
  const std::vector<std::string_view> own_alone{
      "\x81"
      "ber",
      "plain"};
  EXPECT_EQ(shown_names_of(own_alone, {.entries = 2, .overrides = {{0, "über"}}}, nullptr, c1_controls::utf8),
            (std::vector<std::string>{"über", "plain"}));
}

}  // namespace
