#include "parallel_deflate.hpp"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <vector>

#include "deflate_block.hpp"
#include "lib/interruption.hpp"
#include "lib/positioned_io.hpp"
#include "member_encoding.hpp"

namespace {

constexpr std::size_t block_size = 512 << 10;
constexpr std::size_t dictionary_size = 32 << 10;  // deflate's window
// With a block's input and output each, 64 blocks take some 66 MiB, and 32
// threads' deflate states 17 MiB more.
constexpr std::size_t most_blocks_in_flight = 64;
constexpr unsigned most_threads = most_blocks_in_flight / 2;

// One block on its way: read, deflated or found not to compress, then
// written by the caller's thread.
struct block_slot {
  std::uint64_t index = 0;
  bool done = false;
  std::vector<char> input;  // the dictionary, then the block
  std::size_t dictionary = 0;
  std::vector<char> output;  // the deflated block, where `deflated`: its first `deflated_size` bytes
  std::size_t deflated_size = 0;
  bool deflated = false;
  std::uint32_t crc = 0;
  int error = 0;

  std::span<char> data() { return {input.data() + dictionary, input.size() - dictionary}; }
};

std::uint64_t block_count(std::uint64_t size) { return (size + block_size - 1) / block_size; }

// Reads block `index` and makes what it becomes: with the stream that
// deflated the block before, where `continued`, which then needs no
// dictionary, and no trial either, since the block's own result still
// decides.
void encode_block(const block_deflate_request& request, block_deflaters& deflaters, std::uint64_t index, bool continued,
                  block_slot& slot) {
  const std::uint64_t start = index * block_size;
  const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(block_size, request.size - start));
  slot.index = index;
  slot.error = 0;
  slot.deflated = false;
  slot.dictionary = static_cast<std::size_t>(std::min<std::uint64_t>(dictionary_size, start));
  slot.input.resize(slot.dictionary + size);
  errno = 0;
  if (!read_exactly_at(request.source, slot.input.data(), slot.input.size(), start - slot.dictionary)) {
    slot.error = errno != 0 ? errno : EIO;  // an early end: the source is shorter than it said
    return;
  }
  const std::span<char> data = slot.data();
  slot.crc = static_cast<std::uint32_t>(crc32(0, zlib_bytes(data.data()), static_cast<uInt>(data.size())));
  if (start + size <= request.stored_prefix) return;
  if (!deflaters.block.ready || !deflaters.trial.ready) return;
  if (!continued && !trial_pays(deflaters.trial.stream, data)) return;
  const bool last = start + size == request.size;
  const std::span<const char> dictionary(slot.input.data(), slot.dictionary);
  if (!deflate_block(deflaters.block.stream, !continued, dictionary, data, last, slot.output, slot.deflated_size))
    return;
  slot.deflated = slot.deflated_size < framed_size(size);
}

// The blocks in flight: threads take the next block to read while it is
// within reach of the one the caller writes, and the caller takes them
// back in order. One thread: the caller encodes each block itself, with
// one stream that goes on from block to block while they deflate, so that
// one core spends no more than a stream of zlib's own would.
class block_pipeline {
 public:
  block_pipeline(const block_deflate_request& request, unsigned threads)
      : request_(request), blocks_(block_count(request.size)) {
    const std::size_t in_flight =
        threads <= 1 ? 1 : std::min<std::size_t>(most_blocks_in_flight, std::size_t{threads} * 2);
    slots_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(in_flight, blocks_)));
    if (threads <= 1) {
      own_.emplace();
      return;
    }
    // The threads start with the interruptions held, and keep them so:
    // the caller's thread alone handles them.
    const interruptions_held held;
    for (unsigned n = 0; n < threads; ++n) {
      try {
        threads_.emplace_back([this](std::stop_token stop) { work(stop); });
      } catch (const std::system_error&) {
        break;
      }
    }
    if (threads_.empty()) own_.emplace();
  }
  block_pipeline(const block_pipeline&) = delete;
  block_pipeline& operator=(const block_pipeline&) = delete;

  // Block `index`, the next in order, once it is made.
  block_slot& wait_for(std::uint64_t index) {
    block_slot& slot = slots_[index % slots_.size()];
    if (own_) {
      encode_block(request_, *own_, index, own_continues_, slot);
      own_continues_ = slot.deflated;
      return slot;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return slot.done && slot.index == index; });
    return slot;
  }

  // Its place, for a block further on.
  void release(block_slot& slot) {
    if (own_) return;
    {
      const std::lock_guard lock(mutex_);
      slot.done = false;
      ++released_;
    }
    changed_.notify_all();
  }

 private:
  void work(std::stop_token stop) {
    block_deflaters deflaters;
    for (;;) {
      std::uint64_t index = 0;
      {
        std::unique_lock lock(mutex_);
        const bool go =
            changed_.wait(lock, stop, [&] { return taken_ >= blocks_ || taken_ < released_ + slots_.size(); });
        if (!go || taken_ >= blocks_) return;
        index = taken_++;
      }
      block_slot& slot = slots_[index % slots_.size()];
      encode_block(request_, deflaters, index, false, slot);
      {
        const std::lock_guard lock(mutex_);
        slot.done = true;
      }
      changed_.notify_all();
    }
  }

  const block_deflate_request& request_;
  const std::uint64_t blocks_;
  std::vector<block_slot> slots_;
  std::optional<block_deflaters> own_;
  bool own_continues_ = false;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::uint64_t taken_ = 0;
  std::uint64_t released_ = 0;
  // Last, so that the threads are stopped and joined before what they use
  // goes.
  std::vector<std::jthread> threads_;
};

}  // namespace

block_deflate_result deflate_in_blocks(const block_deflate_request& request, const deflate_sink& sink) {
  const std::uint64_t blocks = block_count(request.size);
  const auto threads = static_cast<unsigned>(std::min<std::uint64_t>(std::min(request.threads, most_threads), blocks));
  block_pipeline pipeline(request, threads);
  block_deflate_result result;
  bool unframed = request.unframed_start && request.stored_prefix == 0;
  std::uint64_t written = 0;
  std::vector<char> framed;
  for (std::uint64_t index = 0; index < blocks; ++index) {
    block_slot& slot = pipeline.wait_for(index);
    if (slot.error != 0) {
      errno = slot.error;
      return result;
    }
    const std::span<char> data = slot.data();
    result.crc = static_cast<std::uint32_t>(crc32_combine(result.crc, slot.crc, static_cast<z_off_t>(data.size())));
    std::span<char> out;
    if (unframed && !slot.deflated) {
      out = data;
    } else if (unframed && index > 0) {
      result.end = block_deflate_end::reframe;
      result.unframed = index * block_size;
      return result;
    } else if (slot.deflated) {
      unframed = false;
      out = std::span<char>(slot.output.data(), slot.deflated_size);
    } else {
      frame_stored(data, index + 1 == blocks, framed);
      out = framed;
    }
    written += out.size();
    if (!unframed && written >= request.size) {
      result.end = block_deflate_end::not_smaller;
      return result;
    }
    if (!sink(out)) return result;
    pipeline.release(slot);
  }
  result.end = unframed ? block_deflate_end::stored : block_deflate_end::deflated;
  return result;
}
