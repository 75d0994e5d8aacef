// The command words, their argument counts, and the exit status.
#include "vexa/reader/vexa.hpp"

#include "vexa/status.hpp"
#include "vexa_fixture.hpp"

namespace {

TEST(dispatch_exit_status, keeps_0_to_255_and_makes_the_rest_255) {
  // A process passes on just the low 8 bits of its status, so 256, 512 and -256 would look like
  // success and 257 like 1. Hence they all become 255.
  const std::pair<int, int> cases[] = {{0, 0},      {1, 1},           {11, 11},        {255, 255},
                                       {-1, 255},   {256, 255},       {257, 255},      {512, 255},
                                       {-256, 255}, {INT32_MIN, 255}, {INT32_MAX, 255}};
  for (auto [handler, process] : cases) EXPECT_EQ(exit_status(handler), process) << handler;
}

// A command line, the status it must end with, and whether unzip may be started on the way.
struct dispatch_case {
  std::vector<std::string> args;
  int status;
  bool starts_unzip;
};

void PrintTo(const dispatch_case& c, std::ostream* os) {
  // The quotes tell "list " from "list" and make an empty word visible.
  for (const auto& arg : c.args) *os << '"' << arg << "\" ";
}

class dispatch : public fake_unzip_test, public testing::WithParamInterface<dispatch_case> {};

TEST_P(dispatch, does_what_the_command_line_names) {
  const dispatch_case& c = GetParam();
  // Both files exist, so a refusal comes from the words or their count and not from a missing
  // file. Their contents are compared afterwards because a refused or failed command must leave
  // them as they were.
  write_file(dir / "A", "archive");
  write_file(dir / "F", "source");
  const run_result r = vexa(c.args);
  EXPECT_EQ(r.exit_code, c.status);
  EXPECT_EQ(unzip_ran(), c.starts_unzip);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir / "A"), "archive");
  EXPECT_EQ(read_file(dir / "F"), "source");
  if (!c.starts_unzip) {
    EXPECT_FALSE(std::filesystem::exists(dir / "D")) << "no destination is created";
  }
}

using args = std::vector<std::string>;
// Command words match exactly, so another case, a trailing blank or a shortened word ends with 2,
// as does one argument too few or too many. In these cases unzip is not started. The two that end
// with 255 have valid words and fail later, after unzip has run.
INSTANTIATE_TEST_SUITE_P(
    command_lines, dispatch,
    testing::Values(dispatch_case{{}, 2, false}, dispatch_case{{"list"}, 2, false},
                    dispatch_case{{"list", "A", "B"}, 2, false}, dispatch_case{{"LIST", "A"}, 2, false},
                    dispatch_case{{"list ", "A"}, 2, false}, dispatch_case{{"lis", "A"}, 2, false},
                    dispatch_case{{"copyout", "A", "M"}, 2, false},
                    dispatch_case{{"copyout", "A", "M", "D", "E"}, 2, false},
                    dispatch_case{{"Copyout", "A", "M", "D"}, 2, false}, dispatch_case{{"copyin", "A", "M"}, 2, false},
                    dispatch_case{{"copyin", "A", "M", "F", "G"}, 2, false}, dispatch_case{{"rm", "A"}, 2, false},
                    dispatch_case{{"rm", "A", "M", "N"}, 2, false}, dispatch_case{{"RM", "A", "M"}, 2, false},
                    dispatch_case{{"mkdir", "A"}, 2, false}, dispatch_case{{"mkdir", "A", "D", "E"}, 2, false},
                    dispatch_case{{"rmdir", "A"}, 2, false},
                    // The stand-in unzip lists A, whose central directory the writer cannot read.
                    dispatch_case{{"copyin", "A", "M", "F"}, 255, true}, dispatch_case{{"rm", "A", "M"}, 255, true},
                    dispatch_case{{"unknown", "A", "M", "F"}, 2, false}, dispatch_case{{"", "A"}, 2, false},
                    dispatch_case{{"list", "A"}, 0, true}));

}  // namespace
