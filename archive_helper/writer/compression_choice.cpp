/*
 * Feeds the file through one zlib stream in blocks of 64 KiB and adds up the output, which goes
 * into the same buffer over and over.
 */
#include "compression_choice.hpp"

#include <unistd.h>
#include <zlib.h>

#include <vector>

#include "shared/interruption.hpp"
#include "shared/positioned_io.hpp"

namespace {

// Raw deflate, as a member holds it.
constexpr int raw_window_bits = -15;
constexpr int memory_level = 8;

struct deflate_stream {
  // Zeroed before `ready` is set, since members are initialised in this order: deflateInit2 reads
  // the allocator fields, and null there means zlib's own.
  z_stream stream{};
  bool ready =
      deflateInit2(&stream, deflate_level, Z_DEFLATED, raw_window_bits, memory_level, Z_DEFAULT_STRATEGY) == Z_OK;
  ~deflate_stream() {
    if (ready) deflateEnd(&stream);
  }
};

// Deflates what `stream` holds as input; the count of bytes it gave.
std::uint64_t drain(z_stream& stream, int flush, std::vector<unsigned char>& out) {
  std::uint64_t produced = 0;
  // A full buffer may mean that more output waits, so deflate is called again until it leaves
  // room.
  do {
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, flush);
    produced += out.size() - stream.avail_out;
  } while (stream.avail_out == 0);
  return produced;
}

}  // namespace

bool deflate_makes_smaller(int fd, std::uint64_t size) {
  deflate_stream deflater;
  if (!deflater.ready) return false;
  std::vector<unsigned char> in(1 << 16);
  std::vector<unsigned char> out(1 << 16);
  std::uint64_t read = 0;
  std::uint64_t produced = 0;
  while (read < size && !interruption_received()) {
    const ssize_t got = read_at(fd, in.data(), in.size(), read);
    if (got <= 0) return false;
    read += static_cast<std::uint64_t>(got);
    deflater.stream.next_in = in.data();
    deflater.stream.avail_in = static_cast<uInt>(got);
    produced += drain(deflater.stream, Z_NO_FLUSH, out);
    // What deflate has given it cannot take back.
    if (produced >= size) return false;
  }
  // Deflate holds output back until told to finish, so only now is the count whole. An empty file
  // still gives a few bytes here, which is not below 0, and so is stored.
  produced += drain(deflater.stream, Z_FINISH, out);
  return produced < size;
}
