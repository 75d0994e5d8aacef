// Every command of vexa's, started with descriptor 0, 1 or 2 closed, as a
// careless parent may start it: the next file vexa opens must not take the
// closed one's place.
#include <gtest/gtest.h>

#include "write_fixture.hpp"

namespace {

using standard_streams = write_fixture;

TEST_F(standard_streams, every_command_works_with_a_standard_descriptor_closed) {
  write_file(dir / "source", "the bytes");
  for (const int closed : {0, 1, 2}) {
    SCOPED_TRACE("descriptor " + std::to_string(closed) + " closed");
    run_options options = clean_options();
    options.closed_streams = {closed};
    const auto vexa_closed = [&](const std::vector<std::string>& args) {
      return run_program(vexa_argv(args), options);
    };
    EXPECT_EQ(vexa_closed({"copyin", "a.zip", "m.txt", "source"}).exit_code, 0);
    EXPECT_EQ(vexa_closed({"mkdir", "a.zip", "d"}).exit_code, 0);
    const run_result listed = vexa_closed({"list", "a.zip"});
    EXPECT_EQ(listed.exit_code, 0);
    if (closed != 1) {
      EXPECT_EQ(parse_listing(listed.out).size(), 2u) << listed.out;
    }
    write_file(dir / "out", "earlier");
    EXPECT_EQ(vexa_closed({"copyout", "a.zip", "m.txt", "out"}).exit_code, 0);
    EXPECT_EQ(read_file(dir / "out"), "the bytes");
    EXPECT_EQ(vexa_closed({"rmdir", "a.zip", "d"}).exit_code, 0);
    EXPECT_EQ(vexa_closed({"rm", "a.zip", "m.txt"}).exit_code, 0);
    EXPECT_EQ(names_in(archive), std::vector<std::string>{});
    EXPECT_EQ(run_program({"unzip", "-tqq", archive.string()}).exit_code, 1) << "an empty archive";
  }
}

}  // namespace
