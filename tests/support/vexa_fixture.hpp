// Runs the built vexa with a stand-in unzip first on PATH, and reads back
// what the stand-in was given.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_program.hpp"

// The command line of the built vexa with these arguments.
inline std::vector<std::string> vexa_argv(const std::vector<std::string>& args) {
  std::vector<std::string> argv{VEXA_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// How the stand-in ends (a status, or a signal when one is given) and the
// status vexa must then end with.
struct unzip_end_case {
  int unzip_status;
  int signal;
  int vexa_status;
};

inline void PrintTo(const unzip_end_case& c, std::ostream* os) {
  *os << "unzip status " << c.unzip_status << ", signal " << c.signal;
}

class fake_unzip_test : public testing::Test {
 protected:
  fake_unzip_test() {
    std::filesystem::create_directory(dir / "bin");
    std::filesystem::create_symlink(FAKE_UNZIP_PATH, dir / "bin" / "unzip");
  }

  // What unzip writes to standard output.
  void unzip_writes(std::string_view bytes) {
    write_file(dir / "unzip.out", bytes);
    settings.push_back("FAKE_UNZIP_STDOUT=" + (dir / "unzip.out").string());
  }
  void unzip_writes_to_stderr(std::string_view bytes) {
    write_file(dir / "unzip.err", bytes);
    settings.push_back("FAKE_UNZIP_STDERR=" + (dir / "unzip.err").string());
  }
  void unzip_ends_with(int status) { settings.push_back("FAKE_UNZIP_STATUS=" + std::to_string(status)); }
  void unzip_ends_by_signal(int signal) { settings.push_back("FAKE_UNZIP_SIGNAL=" + std::to_string(signal)); }

  run_result vexa(const std::vector<std::string>& args, run_options options = {}) {
    return run_program(vexa_argv(args), with_fake(std::move(options)));
  }

  run_options with_fake(run_options options) const {
    options.environment.push_back("PATH=" + (dir / "bin").string());
    options.environment.push_back("FAKE_UNZIP_ARGS=" + (dir / "unzip.args").string());
    options.environment.push_back("FAKE_UNZIP_FDS=" + (dir / "unzip.fds").string());
    options.environment.insert(options.environment.end(), settings.begin(), settings.end());
    if (options.working_directory.empty()) options.working_directory = dir.path();
    return options;
  }

  bool unzip_ran() const { return std::filesystem::exists(dir / "unzip.args"); }
  // The arguments unzip was started with, after its own name.
  std::vector<std::string> unzip_args() const { return lines_of(dir / "unzip.args"); }
  std::vector<std::string> unzip_fds() const { return lines_of(dir / "unzip.fds"); }

  static std::vector<std::string> lines_of(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  temp_dir dir;
  std::vector<std::string> settings;
};
