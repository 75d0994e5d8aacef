/*
 * Finds a command by its word and its exact number of arguments.
 */
#include "command_table.hpp"

const command_entry* find_command(std::span<const std::string_view> args) {
  // Keeps args[1] in range and size() - 2 from wrapping.
  if (args.size() < 2) return nullptr;
  for (const command_entry& entry : command_table) {
    if (entry.word == args[1] && entry.arguments == args.size() - 2) return &entry;
  }
  return nullptr;
}
