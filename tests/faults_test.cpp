// Hostile listings: whatever unzip writes, vexa neither crashes nor grows
// with it.
#include <random>

#include "vexa_fixture.hpp"

namespace {

constexpr long input_mib = 128;

using fault_test = fake_unzip_test;

TEST_F(fault_test, random_bytes_give_an_ordinary_end_and_bounded_memory) {
  std::mt19937 random(7);
  std::string chunk(1 << 20, '\0');
  for (char& c : chunk) c = static_cast<char>(random());
  unzip_writes("Archive:  a.zip\nZip file size: 1 bytes, number of entries: 1\n" + chunk);
  settings.push_back("FAKE_UNZIP_REPEAT=" + std::to_string(input_mib));
  const run_result r = vexa({"list", "a.zip"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_LT(r.peak_kib, input_mib * 1024 / 4);
  std::size_t at = 0;
  while (at < r.out.size()) {
    const std::size_t lf = r.out.find('\n', at);
    ASSERT_NE(lf, std::string::npos) << "every line ends in LF";
    ASSERT_TRUE(lf == at || r.out[lf - 1] != '\r') << "no CR before it";
    at = lf + 1;
  }
}

TEST_F(fault_test, one_line_without_end_is_dropped_in_bounded_memory) {
  unzip_writes(std::string(1 << 20, 'a') + " " + std::string(1 << 10, 'b') + "   ");
  settings.push_back("FAKE_UNZIP_REPEAT=" + std::to_string(input_mib));
  const run_result r = vexa({"list", "a.zip"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_LT(r.peak_kib, input_mib * 1024 / 4);
}

}  // namespace
