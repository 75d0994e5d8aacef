/*
 * Picks a handler by word and exact argument count, then runs it or reports a usage error.
 */
#include "command_table.hpp"

#include "status.hpp"

command_handler find_command(std::span<const command_entry> table, std::span<const std::string_view> args) {
  if (args.size() < 2) return nullptr;
  for (const command_entry& entry : table) {
    // The size check above keeps this subtraction from wrapping below zero.
    if (entry.word == args[1] && entry.arguments == args.size() - 2) return entry.handler;
  }
  return nullptr;
}

int run_command(std::span<const command_entry> table, std::span<const std::string_view> args) {
  const command_handler handler = find_command(table, args);
  return handler == nullptr ? status::usage : handler(args);
}
