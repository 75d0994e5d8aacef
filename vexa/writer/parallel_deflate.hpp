// A large source deflated in blocks on several cores at once, as one raw
// deflate stream: each block deflated on its own, primed with the 32 KiB
// before it, so that it loses next to nothing to the cut, and ended on a
// byte boundary, so that the blocks join as they are; the last one ends
// the stream. A block that does not compress goes out as stored blocks of
// the stream, its bytes copied, never searched for matches.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

// Where the stream goes, in its order, from the caller's thread; the bytes
// are the callee's to change (encrypt) in place. false, with errno set,
// ends the pass.
using deflate_sink = std::function<bool(std::span<char>)>;

struct block_deflate_request {
  int source = -1;  // read from offset 0 with pread(2), by every thread
  std::uint64_t size = 0;
  // Threads that deflate; 1 deflates on the caller's thread alone.
  unsigned threads = 1;
  // Leading bytes known not to compress, framed as stored without a trial.
  std::uint64_t stored_prefix = 0;
  // Whether leading blocks that do not compress go out as they are, not
  // framed: where the whole source turns out so, it has been written
  // stored, the member's own method, at the cost of one copy.
  bool unframed_start = false;
};

enum class block_deflate_end {
  deflated,     // the stream, whole
  stored,       // every block went out unframed: the source as it is
  reframe,      // `unframed` leading bytes went out unframed, then one compressed
  not_smaller,  // the stream reached the source's size before its end
  failed,       // errno says why
};

struct block_deflate_result {
  block_deflate_end end = block_deflate_end::failed;
  std::uint32_t crc = 0;       // of what was read, deflated or stored
  std::uint64_t unframed = 0;  // for `reframe`: the bytes to ask for as `stored_prefix`
};

// The memory this holds stays under 128 MiB, whatever the source's size and
// the count of threads: as many blocks are read ahead of the one written as
// the threads can keep busy, and no more than a fixed number.
block_deflate_result deflate_in_blocks(const block_deflate_request& request, const deflate_sink& sink);
