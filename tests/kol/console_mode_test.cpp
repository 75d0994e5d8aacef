// set_console_size through a recording stand-in for the video services.
#include "kol/console_mode.hpp"

#include <gtest/gtest.h>

#include <cstddef>

#include "recording_video.hpp"

namespace {

// Checked at compile time, since padding before one of these fields would move it away from the
// offset the structure must have.
static_assert(offsetof(VIOMODEINFO, col) == 4 && offsetof(VIOMODEINFO, row) == 6 &&
              offsetof(VIOMODEINFO, buf_addr) == 14 && offsetof(VIOMODEINFO, ext_data_addr) == 30);

// A mode whose every byte is distinct, so a stray write shows.
VIOMODEINFO patterned_mode(std::uint16_t columns, std::uint16_t rows) {
  VIOMODEINFO mode;
  auto* bytes = reinterpret_cast<unsigned char*>(&mode);
  // Counts up from 0xA0, so in a 34-byte structure the last byte is 0xC1 and no value repeats; the
  // real fields are then laid over the pattern.
  for (std::size_t i = 0; i < sizeof mode; ++i) bytes[i] = static_cast<unsigned char>(0xA0 + i);
  mode.cb = 34;
  mode.col = columns;
  mode.row = rows;
  return mode;
}

// The sizes asked for are 32 bits wide, while the cell count and the sizes set are 16, so a case
// can state what is left after the cut.
struct mode_case {
  std::uint16_t current_columns, current_rows;
  std::int32_t columns, lines;
  std::uint16_t blanked;
  std::uint16_t set_columns, set_rows;
};

// GoogleTest finds this by argument-dependent lookup and names a failing case by its sizes instead
// of its raw bytes.
void PrintTo(const mode_case& c, std::ostream* os) {
  *os << c.current_columns << "x" << c.current_rows << " to " << c.columns << "x" << c.lines;
}

class console_mode : public testing::TestWithParam<mode_case> {};

TEST_P(console_mode, queries_blanks_the_current_screen_then_sets_the_new_size) {
  const mode_case c = GetParam();
  recording_video video;
  video.current = patterned_mode(c.current_columns, c.current_rows);
  // An arbitrary value, to show that the result of the last call is returned unchanged.
  video.set_result = 0x1234;

  EXPECT_EQ(set_console_size(video, c.columns, c.lines), 0x1234);
  // Must hold before calls[0] to calls[2] are read below.
  ASSERT_EQ(video.services(), (std::vector<std::string>{"VioGetMode", "VioWrtNChar", "VioSetMode"}));

  const video_call& query = video.calls[0];
  EXPECT_EQ(query.mode.cb, 34);
  EXPECT_EQ(query.handle, 0);

  const video_call& blank = video.calls[1];
  EXPECT_EQ(blank.character, ' ');
  // The count comes from the size before the change, not from the one asked for.
  EXPECT_EQ(blank.count, c.blanked);
  EXPECT_EQ(blank.row, 0);
  EXPECT_EQ(blank.column, 0);
  EXPECT_EQ(blank.handle, 0);

  const video_call& set = video.calls[2];
  VIOMODEINFO expected = video.current;
  expected.col = c.set_columns;
  expected.row = c.set_rows;
  EXPECT_TRUE(same_bytes(set.mode, expected)) << "only col and row change";
  EXPECT_EQ(set.handle, 0);
}

// Blanked is current columns times rows, modulo 65536: 80 x 25 gives 2000, 256 x 256 wraps to 0
// and 300 x 300 to 24464. The new size keeps its low 16 bits: 65668 becomes 132, 0x7fffffff
// becomes 0xffff and 65576 becomes 40.
INSTANTIATE_TEST_SUITE_P(modes, console_mode,
                         testing::Values(mode_case{80, 25, 132, 50, 2000, 132, 50},
                                         mode_case{80, 50, 80, 25, 4000, 80, 25},
                                         mode_case{256, 256, 80, 25, 0, 80, 25},
                                         mode_case{300, 300, 80, 25, static_cast<std::uint16_t>(90000 % 65536), 80, 25},
                                         mode_case{80, 25, 65668, 50, 2000, 132, 50},
                                         mode_case{80, 25, 80, 25, 2000, 80, 25},
                                         mode_case{80, 25, 0x7fffffff, 65536 + 40, 2000, 0xffff, 40}));

// The two failures differ so that they can be told apart: the 7 from the blanking neither stops
// the sequence nor is reported, and the 9 from setting the mode is returned.
TEST(console_mode_failures, a_refused_mode_follows_the_blanking_and_is_returned) {
  recording_video video;
  video.current = patterned_mode(80, 25);
  video.write_result = 7;
  video.set_result = 9;
  EXPECT_EQ(set_console_size(video, 132, 50), 9);
  EXPECT_EQ(video.services(), (std::vector<std::string>{"VioGetMode", "VioWrtNChar", "VioSetMode"}));
}

// Without the current mode there is no cell count to blank and nothing to base the new mode on, so
// the query's error is returned at once.
TEST(console_mode_failures, a_failed_query_blanks_nothing_and_sets_nothing) {
  recording_video video;
  video.get_result = 5;
  EXPECT_EQ(set_console_size(video, 132, 50), 5);
  EXPECT_EQ(video.services(), (std::vector<std::string>{"VioGetMode"}));
}

}  // namespace
