// unzip's caret notation read back into control characters.
#include "caret_notation.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(caret_notation, turns_unzips_caret_pairs_back_into_control_characters) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"a^Ib", "a\tb"},       {"^J", "\n"},
      {"^[[1m", "\x1b[1m"},   {"^A^_^?", "\x01\x1f\x7f"},
      {"x^^y", "x\x1ey"},     {"^^I", "\x1eI"},
      {"a^I^", "a\t^"},       {"plain", std::nullopt},
      {"^", std::nullopt},    {"a^ib", std::nullopt},
      {"a^`b", std::nullopt}, {"a^ b", std::nullopt},
      {"a^@b", std::nullopt}, {"a^Ib^@", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [listed, name] : cases) EXPECT_EQ(caret_decoded(listed), name) << listed;
}

}  // namespace
