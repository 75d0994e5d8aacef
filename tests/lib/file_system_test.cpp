// The kind of file system a descriptor's file lies on, as coreutils' stat
// names its type, for the file systems this machine has at hand.
#include "lib/file_system.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "lib/unique_fd.hpp"
#include "run_program.hpp"

namespace {

// The kind that the type `stat -f -c %t` prints stands for.
file_system_kind expected_kind(const std::string& hex_type) {
  static const std::map<std::string, file_system_kind> kinds{
      {"58465342", file_system_kind::cloning},   {"9123683e", file_system_kind::cloning},
      {"ca451a4e", file_system_kind::cloning},   {"2fc12fc1", file_system_kind::cloning},
      {"6969", file_system_kind::network},       {"517b", file_system_kind::network},
      {"fe534d42", file_system_kind::network},   {"ff534d42", file_system_kind::network},
      {"65735546", file_system_kind::user_space}};
  const auto found = kinds.find(hex_type);
  return found == kinds.end() ? file_system_kind::plain : found->second;
}

TEST(file_system, names_the_kind_of_each_file_system_at_hand) {
  temp_dir dir;
  write_file(dir / "file", "bytes");
  for (const std::filesystem::path& file : {dir / "file", std::filesystem::path("/proc/self/status"),
                                            std::filesystem::path("/dev/null"), std::filesystem::path("/")}) {
    const run_result type = run_program({"stat", "-f", "-c", "%t", file.string()});
    ASSERT_EQ(type.exit_code, 0) << type.err;
    const std::string hex = type.out.substr(0, type.out.find('\n'));
    const unique_fd fd = open_file(file.c_str(), O_RDONLY);
    ASSERT_TRUE(fd) << file;
    EXPECT_EQ(file_system_of(fd.get()), expected_kind(hex)) << file << ": " << hex;
    EXPECT_EQ(on_network_file_system(fd.get()), expected_kind(hex) == file_system_kind::network) << file;
  }
}

TEST(file_system, is_unknown_where_the_kernel_will_not_say) {
  EXPECT_EQ(file_system_of(-1), file_system_kind::unknown);
  EXPECT_FALSE(on_network_file_system(-1));
}

}  // namespace
