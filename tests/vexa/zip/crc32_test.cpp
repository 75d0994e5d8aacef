// Built into the reader's suite and the writer's, so that both ways of
// computing the CRC (vexa's table, zlib's in the writer) are held to it.
#include "vexa/zip/crc32.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

TEST(crc32, continues_over_every_split_of_its_bytes_empty_pieces_too) {
  const std::string_view check = "123456789";
  EXPECT_EQ(crc32_of(check), 0xcbf43926u);
  EXPECT_EQ(crc32_of(""), 0u);
  std::string bytes;
  for (int n = 0; n < 100000; ++n) bytes += static_cast<char>(n * 7 + n / 251);
  const std::uint32_t whole = crc32_of(bytes);
  for (const std::size_t split : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, bytes.size()}) {
    const std::string_view view(bytes);
    std::uint32_t crc = crc32_of(view.substr(0, split));
    crc = crc32_of(std::string_view(), crc);
    crc = crc32_of(view.substr(split, 0), crc);
    EXPECT_EQ(crc32_of(view.substr(split), crc), whole) << "split at " << split;
  }
}
