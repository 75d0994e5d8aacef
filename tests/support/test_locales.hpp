// Locales as a user's machine has them, compiled by localedef from the
// sources of Debian's `locales` into a folder of the build, which LOCPATH
// names: unzip then reads its names in them as it does on that machine.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "run_program.hpp"

// The folder for LOCPATH that holds `locale` (such as "ru_RU.UTF-8"),
// compiled there on first use; empty where localedef cannot make it. Each
// is made under a name of its own and renamed into place, so that suites
// that run at once may ask for the same locale.
inline std::filesystem::path compiled_locale(const std::string& locale) {
  const std::filesystem::path folder = TEST_LOCALE_DIR;
  if (std::filesystem::exists(folder / locale / "LC_CTYPE")) return folder;
  const std::size_t dot = locale.find('.');
  const std::string charmap = locale.substr(dot + 1);
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  const std::filesystem::path part = folder / (locale + ".part" + std::to_string(::getpid()));
  run_program({"localedef", "-c", "-i", locale.substr(0, dot), "-f", charmap, part.string()});
  if (!std::filesystem::exists(part / "LC_CTYPE")) {
    std::filesystem::remove_all(part, ignored);
    return {};
  }
  std::filesystem::rename(part, folder / locale, ignored);
  std::filesystem::remove_all(part, ignored);
  return std::filesystem::exists(folder / locale / "LC_CTYPE") ? folder : std::filesystem::path();
}
