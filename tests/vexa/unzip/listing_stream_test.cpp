// Reading the listing from a descriptor, in-process.
#include "vexa/unzip/listing_stream.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

TEST(listing_stream, reports_a_read_that_fails) {
  const int folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // read(2) gives EISDIR
  ASSERT_GE(folder, 0);
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), std::fclose);
  EXPECT_FALSE(convert_listing(folder, out.get(), out.get()));
  EXPECT_EQ(std::ftell(out.get()), 0);
  ::close(folder);
}

}  // namespace
