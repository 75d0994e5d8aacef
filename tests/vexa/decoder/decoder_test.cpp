// vexa-decoder --entry-at: the member whose central header lies at the
// offset given, and no other bytes for any other offset.
#include <gtest/gtest.h>

#include "real_unzip_fixture.hpp"

namespace {

namespace fs = std::filesystem;

using decoder = real_unzip;

std::string decoder_path() { return (fs::path(VEXA_PATH).parent_path().parent_path() / "libexec/vexa/vexa-decoder"); }

TEST_F(decoder, reads_the_member_whose_central_header_lies_at_the_offset_and_no_other) {
  static constexpr const char* script = R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('a.txt', b'deflated ' * 100, zipfile.ZIP_DEFLATED)
    z.writestr('b.txt', b'stored')
data = open(sys.argv[1], 'rb').read()
first = data.find(b'PK\x01\x02')
print(first, data.find(b'PK\x01\x02', first + 4), len(data)))";
  const run_result made = run_program({"python3", "-c", script, (dir / "a.zip").string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  std::istringstream offsets(made.out);
  std::uint64_t first = 0, second = 0, size = 0;
  offsets >> first >> second >> size;
  std::string deflated;
  for (int i = 0; i < 100; ++i) deflated += "deflated ";

  const auto decode = [&](std::uint64_t at) {
    return run_program({decoder_path(), "--entry-at", std::to_string(at), (dir / "a.zip").string()});
  };
  EXPECT_EQ(decode(first).out, deflated);
  EXPECT_EQ(decode(second).out, "stored");
  // a local header, the middle of a central one, the end records, past the end
  for (const std::uint64_t at : {std::uint64_t{0}, first + 1, second + 46, size - 22, size + 100}) {
    const run_result r = decode(at);
    EXPECT_EQ(r.exit_code, 1) << at;
    EXPECT_EQ(r.out, "") << at;
  }
  EXPECT_EQ(run_program({decoder_path(), "--entry-at", "12x", (dir / "a.zip").string()}).exit_code, 5);
}

}  // namespace
