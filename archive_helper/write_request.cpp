// The command lines that change an archive, which vexa's writer serves.
#include "write_request.hpp"

bool is_write_request(std::span<const std::string_view> args) {
  if (args.size() <= 1) return false;
  const std::string_view command = args[1];
  if (command == "copyin") return args.size() == 5;
  return (command == "rm" || command == "mkdir" || command == "rmdir") && args.size() == 4;
}
