// Fuzz target: any bytes, taken as unzip's listing. Every line goes through
// the conversion in both date orders; a line that converts gives exactly one
// line ending in a single LF with no CR before it, one that does not stays
// silent. Each line sits in a buffer of its own size, so that a read past
// it is caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_target.hpp"
#include "vexa/unzip/listing_line.hpp"

namespace {

void require(bool holds) {
  if (!holds) std::abort();
}

void check_line(std::string_view line, date_order order) {
  const std::vector<char> exact(line.begin(), line.end());
  std::string out = "|";
  const bool converted = append_member_line({exact.data(), exact.size()}, order, out);
  if (!converted) return require(out == "|");
  const std::string_view written = std::string_view(out).substr(1);
  require(written.size() >= 2 && written.back() == '\n' && written[written.size() - 2] != '\r');
  require(written.find('\n') == written.size() - 1);
  require(written.starts_with("drwxr-xr-x   1 0        0        ") ||
          written.starts_with("-rw-r--r--   1 0        0        "));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  date_order order = date_order::day_first;
  for (std::size_t start = 0; start <= input.size();) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view line = input.substr(start, end - start);
    check_line(line, date_order::day_first);
    check_line(line, date_order::year_first);
    order = date_order_after(line, order);
    start = end + 1;
  }
  return 0;
}
