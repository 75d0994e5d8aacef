// Lines per second of the listing conversion alone, on one core, over
// member lines shaped like those of a large archive.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vexa/unzip/listing_line.hpp"

namespace {

std::vector<std::string> member_lines(std::size_t count) {
  std::vector<std::string> lines;
  lines.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string size = std::to_string(i * 7919 % 100000000);
    // Sizes are padded on the left to eight columns: member 1 gets four spaces and 7919.
    lines.push_back("-rw-r--r--  3.0 unx " + std::string(size.size() < 8 ? 8 - size.size() : 0, ' ') + size + " tx  " +
                    std::to_string(i % 99999) + " defN 26-Dec-21 14:05 project " + std::to_string(i / 1000) +
                    "/sub folder/file number " + std::to_string(i) + ".txt");
  }
  return lines;
}

void convert_member_lines(benchmark::State& state) {
  // Built before the timed loop, so that making the lines is not measured.
  const std::vector<std::string> lines = member_lines(4096);
  std::string out;
  out.reserve(1 << 20);
  std::size_t converted = 0;
  for (auto _ : state) {
    for (const std::string& line : lines) append_member_line(line, date_order::year_first, out);
    benchmark::DoNotOptimize(out.data());
    // Clearing keeps the capacity, so later rounds append into the same buffer instead of
    // allocating again.
    out.clear();
    converted += lines.size();
  }
  // Counts lines, not rounds, so the rate reported is lines per second.
  state.SetItemsProcessed(static_cast<std::int64_t>(converted));
}
BENCHMARK(convert_member_lines);

}  // namespace

BENCHMARK_MAIN();
