// A large source deflated in blocks on several threads: one stream that
// zlib inflates to the source, the same whatever the count of threads;
// what does not compress copied, unframed where the whole source is so;
// and through copyin, members that unzip, 7-Zip and Python read back,
// stored where deflate does not pay.
#include "vexa/writer/parallel_deflate.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <sstream>

#include "lib/unique_fd.hpp"
#include "write_fixture.hpp"

namespace {

namespace fs = std::filesystem;

std::string text_bytes(std::size_t size) {
  std::string text;
  for (std::uint64_t line = 0; text.size() < size; ++line)
    text += "line " + std::to_string(line) + " of a text, word " + std::to_string(line * 7919 % 1000) + "\n";
  // The loop stops at the first line that reaches the size; the surplus of that line is cut, so
  // the text may end in the middle of a line.
  text.resize(size);
  return text;
}

constexpr std::size_t mib = 1 << 20;

// The sources, each of some blocks: its name and bytes.
std::vector<std::pair<std::string, std::string>> sources() {
  // The tails of 12345 and 77 bytes make two sources end off any power of two, and the 1000 puts
  // the seam between random and text off one too.
  return {{"text", text_bytes(9 * mib)},
          {"random", random_bytes(7 * mib + 12345)},
          {"random, then text", random_bytes(3 * mib + 1000) + text_bytes(6 * mib)},
          {"text, random, text", text_bytes(2 * mib) + random_bytes(3 * mib) + text_bytes(2 * mib + 77)}};
}

// Inflates raw deflate data in one go and holds it to be exactly one complete stream. The length
// must fit zlib's uInt, which these sources of a few MiB do.
std::string inflated(const std::string& deflated) {
  z_stream stream{};
  // Negative window bits mean raw deflate, as a zip member holds it: no zlib header or checksum,
  // and a window of 32 KiB.
  EXPECT_EQ(inflateInit2(&stream, -15), Z_OK);
  std::string out;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  stream.avail_in = static_cast<uInt>(deflated.size());
  int status = Z_OK;
  char buffer[1 << 16];
  // Cut-off input cannot make this loop for ever: once inflate can make no progress it returns
  // Z_BUF_ERROR, which the check after the loop reports.
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  EXPECT_EQ(status, Z_STREAM_END);
  EXPECT_EQ(stream.avail_in, 0u) << "nothing after the stream's end";
  inflateEnd(&stream);
  return out;
}

std::uint32_t crc_of(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

class parallel_deflate : public ::testing::Test {
 protected:
  temp_dir dir;

  // The passes copyin makes of `bytes`: the one that starts unframed, and
  // where that asks, the one that frames the start it found.
  std::pair<block_deflate_result, std::string> passes(const std::string& bytes, unsigned threads,
                                                      std::vector<block_deflate_end>& ends) {
    // The second pass reads the same file through the same descriptor as the first.
    write_file(dir / "source", bytes);
    const unique_fd source(::open((dir / "source").c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(source);
    block_deflate_request request{
        .source = source.get(), .size = bytes.size(), .threads = threads, .stored_prefix = 0, .unframed_start = true};
    // Two passes at most: the second has unframed_start off, so whatever its end is, it is
    // returned.
    for (;;) {
      // Empty again for each pass, so that the caller gets the output of the last pass alone, not
      // the unframed start of the one before it.
      std::string out;
      const block_deflate_result result = deflate_in_blocks(request, [&out](std::span<char> piece) {
        out.append(piece.data(), piece.size());
        return true;
      });
      // Added to, never cleared: a caller that compares the ends must hand in an empty vector.
      ends.push_back(result.end);
      if (result.end != block_deflate_end::reframe || !request.unframed_start) return {result, out};
      request.stored_prefix = result.unframed;
      request.unframed_start = false;
    }
  }
};

TEST_F(parallel_deflate, gives_one_stream_of_the_source_whatever_the_threads) {
  using end = block_deflate_end;
  // Only a source that starts with random bytes and then turns to text needs the second pass: its
  // start went out unframed, and a deflate stream cannot follow that.
  const std::map<std::string, std::vector<end>> expected{{"text", {end::deflated}},
                                                         {"random", {end::stored}},
                                                         {"random, then text", {end::reframe, end::deflated}},
                                                         {"text, random, text", {end::deflated}}};
  for (const auto& [name, bytes] : sources()) {
    std::string first;
    // One thread comes first, since its output is what the other counts are compared with.
    for (const unsigned threads : {1u, 2u, 7u}) {
      std::vector<end> ends;
      const auto [result, out] = passes(bytes, threads, ends);
      EXPECT_EQ(ends, expected.at(name)) << name << ", " << threads << " threads";
      EXPECT_EQ(result.crc, crc_of(bytes)) << name << ", " << threads << " threads";
      if (result.end == end::stored) {
        // Compared inside EXPECT_TRUE, as a failing EXPECT_EQ would print megabytes of both
        // strings.
        EXPECT_TRUE(out == bytes) << name << ": the source as it is";
      } else {
        EXPECT_TRUE(inflated(out) == bytes) << name << ", " << threads << " threads";
        EXPECT_LT(out.size(), bytes.size()) << name;
      }
      if (threads == 1) first = out;
      EXPECT_TRUE(out == first) << name << ": " << threads << " threads give what one does";
    }
  }
}

// What does not compress is copied, not deflated: the random part of a
// source costs the five bytes of a stored block's head every 64 KiB, and
// the text after it, which cannot reach back past it, a few bytes more.
TEST_F(parallel_deflate, frames_what_does_not_compress_as_stored_blocks) {
  const std::string random = random_bytes(3 * mib);
  const std::string bytes = text_bytes(mib) + random + text_bytes(mib);
  std::vector<block_deflate_end> ends;
  const auto [result, out] = passes(bytes, 4, ends);
  ASSERT_EQ(result.end, block_deflate_end::deflated);
  const std::size_t text_alone = passes(text_bytes(mib) + text_bytes(mib), 4, ends).second.size();
  // For 3 MiB of random bytes the heads come to 3145728 / 65535 = 48 blocks of 5 bytes, 240 in
  // all; the 8192 are slack for the seams.
  EXPECT_LE(out.size(), text_alone + random.size() + random.size() / 65535 * 5 + 8192);
  EXPECT_GE(out.size(), text_alone + random.size());
}

TEST_F(parallel_deflate, stops_at_a_source_shorter_than_it_said) {
  write_file(dir / "source", text_bytes(3 * mib));
  // Opened once for both counts and not rewound here, so the second run must not depend on the
  // file position the first one left.
  const unique_fd source(::open((dir / "source").c_str(), O_RDONLY | O_CLOEXEC));
  for (const unsigned threads : {1u, 4u}) {
    const block_deflate_request request{
        .source = source.get(), .size = 5 * mib, .threads = threads, .stored_prefix = 0, .unframed_start = true};
    std::size_t written = 0;
    // Cleared each time round, or the EIO of the first run could pass for that of the second.
    errno = 0;
    const block_deflate_result result = deflate_in_blocks(request, [&written](std::span<char> piece) {
      written += piece.size();
      return true;
    });
    EXPECT_EQ(result.end, block_deflate_end::failed) << threads;
    EXPECT_EQ(errno, EIO) << threads;
    EXPECT_GT(written, 0u) << threads << ": the blocks before the end went out";
  }
}

// Through copyin, on one core (the affinity of taskset) and on all.
class large_copyin : public write_fixture {
 protected:
  struct member_facts {
    // Stays -1 where Python printed nothing, which matches neither 0 (stored) nor 8 (deflated).
    int method = -1;
    std::uint64_t compressed = 0;
  };

  member_facts facts_of(const std::string& member) {
    const run_result r = run_program({"python3", "-c",
                                      "import sys, zipfile\ni = zipfile.ZipFile(sys.argv[1]).getinfo(sys.argv[2])\n"
                                      "print(i.compress_type, i.compress_size)",
                                      archive.string(), member});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    member_facts facts;
    std::istringstream(r.out) >> facts.method >> facts.compressed;
    return facts;
  }

  // zipfile checks the member's CRC as it reads and raises on a mismatch; the output then falls
  // short, and the caller's comparison fails.
  std::string read_by_python(const std::string& member) {
    return run_program({"python3", "-c",
                        "import sys, zipfile\nsys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))",
                        archive.string(), member})
        .out;
  }
};

TEST_F(large_copyin, every_reader_reads_back_the_source) {
  const bool taskset = run_program({"sh", "-c", "command -v taskset >/dev/null"}).exit_code == 0;
  int n = 0;
  for (const auto& [name, bytes] : sources()) {
    write_file(dir / "source", bytes);
    for (const bool one_core : {false, true}) {
      if (one_core && !taskset) continue;
      // A new name for each run makes every copyin an add, so the archive grows to eight members,
      // or four without taskset.
      const std::string member = "member " + std::to_string(++n);
      std::vector<std::string> argv = vexa_argv({"copyin", archive.string(), member, (dir / "source").string()});
      if (one_core) argv.insert(argv.begin(), {"taskset", "-c", "0"});
      const std::string what = name + (one_core ? ", one core" : ", every core");
      ASSERT_EQ(run_program(argv, clean_options()).exit_code, 0) << what;
      const member_facts facts = facts_of(member);
      if (name == "random") {
        EXPECT_EQ(facts.method, 0) << what << ": stored, deflate does not pay";
        EXPECT_EQ(facts.compressed, bytes.size()) << what;
      } else {
        EXPECT_EQ(facts.method, 8) << what;
        EXPECT_LT(facts.compressed, bytes.size()) << what;
      }
      // unzip takes the name as a pattern; "member 1" and its like hold no wildcard, so each
      // reaches one member.
      EXPECT_TRUE(run_program({"unzip", "-p", archive.string(), member}).out == bytes) << what;
      EXPECT_TRUE(read_by_python(member) == bytes) << what;
      EXPECT_TRUE(copied_out(member) == bytes) << what;
    }
  }
  // Once more over the whole archive, since the checks in the loop read each member before the
  // later ones were added.
  const run_result tested = run_program({"unzip", "-t", "-qq", archive.string()});
  EXPECT_EQ(tested.exit_code, 0) << tested.out << tested.err;
  const run_result seven = run_program({"7z", "t", archive.string()});
  EXPECT_EQ(seven.exit_code, 0) << seven.out;
}

}  // namespace
