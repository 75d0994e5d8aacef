#include "command_table.hpp"

command_handler find_command(std::span<const command_entry> table, std::span<const std::string_view> args) {
  if (args.size() < 2) return nullptr;
  for (const command_entry& entry : table) {
    if (entry.word == args[1] && entry.arguments == args.size() - 2) return entry.handler;
  }
  return nullptr;
}
