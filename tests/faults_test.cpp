// Hostile listings: whatever unzip writes, vexa neither crashes nor grows
// with it.
#include <random>

#include "vexa_fixture.hpp"

namespace {

constexpr long input_mib = 128;
// The most that vexa may grow by from a listing of 1 MiB to one of 128.
constexpr long growth_kib = 8 * 1024;

// A spawned child's peak is at least its parent's resident size at the
// spawn (the kernel keeps the high-water mark across exec), and a test
// runner under the sanitizers is large: so the peak for the long listing is
// weighed against the peak for a short one.
class fault_test : public fake_unzip_test {
 protected:
  run_result list_repeated(long times) {
    std::vector<std::string> saved = settings;
    settings.push_back("FAKE_UNZIP_REPEAT=" + std::to_string(times));
    run_result r = vexa({"list", "a.zip"});
    settings = std::move(saved);
    return r;
  }
  long growth_of_peak() { return list_repeated(input_mib).peak_kib - list_repeated(1).peak_kib; }
};

TEST_F(fault_test, random_bytes_give_an_ordinary_end_and_bounded_memory) {
  std::mt19937 random(7);
  std::string chunk(1 << 20, '\0');
  for (char& c : chunk) c = static_cast<char>(random());
  unzip_writes("Archive:  a.zip\nZip file size: 1 bytes, number of entries: 1\n" + chunk);
  const run_result r = list_repeated(input_mib);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_LT(growth_of_peak(), growth_kib);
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
  const run_result r = list_repeated(input_mib);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_LT(growth_of_peak(), growth_kib);
}

}  // namespace
