/*
 * Runs unzip as a child with its option variables removed from the environment, and hands its
 * output to a callback through a pipe. The exit status is read only after the callback has
 * returned. Member names are escaped separately, so callers pass patterns in themselves.
 */
#include "info_zip.hpp"

#include "lib/pipe_reading.hpp"
#include "lib/unique_fd.hpp"
#include "vexa/status.hpp"

extern char** environ;

namespace {

// unzip reads UNZIP and UNZIPOPT, and as zipinfo (-Z) ZIPINFO and
// ZIPINFOOPT.
constexpr std::string_view option_variables[] = {"UNZIP", "UNZIPOPT", "ZIPINFO", "ZIPINFOOPT"};

bool is_option_variable(std::string_view entry) {
  // Without a '=' the whole entry is the name; UNZIPX=1 gives UNZIPX, which is kept.
  const std::string_view name = entry.substr(0, entry.find('='));
  for (std::string_view dropped : option_variables)
    if (name == dropped) return true;
  return false;
}

}  // namespace

std::vector<char*> unzip_environment(char* const* environment) {
  std::vector<char*> kept;
  for (char* const* entry = environment; entry && *entry; ++entry)
    if (!is_option_variable(*entry)) kept.push_back(*entry);
  kept.push_back(nullptr);
  return kept;
}

child_process start_unzip(std::span<const std::string> arguments, const child_streams& streams) {
  std::vector<std::string> argv{"unzip"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const std::vector<char*> environment = unzip_environment(environ);
  return start_program(argv, streams, environment.data());
}

int run_unzip_reading(std::span<const std::string> arguments, child_streams streams,
                      const std::function<bool(int)>& read) {
  pipe_ends output = make_pipe();
  if (!output.read) return status::failure;
  widen_pipe(output.read.get());
  streams.standard_output = output.write.get();
  child_process unzip = start_unzip(arguments, streams);
  // Only the child may hold the write end, or the pipe would never end.
  output.write.reset();
  if (!unzip.started()) return status::failure;
  const bool read_whole = read(output.read.get());
  // Closed before the wait: if `read` stopped early, an unzip still writing would otherwise block
  // on a full pipe and never end.
  output.read.reset();
  const child_outcome outcome = unzip.wait();
  if (outcome.how == child_outcome::end::not_started || !read_whole) return status::failure;
  return status_of(outcome);
}

std::string unzip_pattern(std::string_view member) {
  std::string pattern;
  pattern.reserve(member.size() + 8);
  // A leading '-' would read as an option, so -x becomes \-x.
  if (member.starts_with('-')) pattern += '\\';
  for (char c : member) {
    // Escaped so that unzip matches them literally: a[1].txt becomes a\[1\].txt.
    if (c == '\\' || c == '*' || c == '?' || c == '[' || c == ']') pattern += '\\';
    pattern += c;
  }
  return pattern;
}
