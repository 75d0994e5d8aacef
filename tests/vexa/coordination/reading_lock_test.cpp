// The lock between vexa's readers and a write in place: readers share it,
// a write in place holds it alone, each gives up on the other after the
// bound, and a write in place that waits keeps new readers out, so that a
// stream of readers cannot keep it out for good. Each holder opens the
// file anew: the locks belong to an open file description.
#include "vexa/coordination/reading_lock.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "lib/unique_fd.hpp"
#include "run_program.hpp"

namespace {

using namespace std::chrono_literals;

class reading_lock : public testing::Test {
 protected:
  void SetUp() override {
    write_file(archive, "an archive's bytes");
    // Each try is a single one: a lock held by another is held at once.
    ::setenv("VEXA_TEST_LOCK_WAIT_MS", "0", 1);
  }
  void TearDown() override { ::unsetenv("VEXA_TEST_LOCK_WAIT_MS"); }

  // A reader's descriptor; a write in place's is open for writing, as
  // an exclusive lock needs.
  unique_fd opened() const { return open_file(archive.c_str(), O_RDONLY); }
  unique_fd opened_to_write() const { return open_file(archive.c_str(), O_RDWR); }

  temp_dir dir;
  const std::filesystem::path archive = dir / "a.zip";
};

TEST_F(reading_lock, readers_share_it_and_a_write_in_place_holds_it_alone) {
  const unique_fd one = opened();
  const unique_fd two = opened();
  const unique_fd writer = opened_to_write();
  EXPECT_EQ(take_reading_lock(one.get()), lock_outcome::taken);
  EXPECT_EQ(take_reading_lock(two.get()), lock_outcome::taken) << "readers share";
  EXPECT_EQ(take_in_place_lock(writer.get()), lock_outcome::held) << "while readers read";
  let_go_of_reading_lock(one.get());
  EXPECT_EQ(take_in_place_lock(writer.get()), lock_outcome::held) << "while one reader reads";
  let_go_of_reading_lock(two.get());
  EXPECT_EQ(take_in_place_lock(writer.get()), lock_outcome::taken) << "once readers are gone";
  EXPECT_EQ(take_reading_lock(one.get()), lock_outcome::held) << "while a write in place writes";
  const unique_fd other_writer = opened_to_write();
  EXPECT_EQ(take_in_place_lock(other_writer.get()), lock_outcome::held);
  let_go_of_reading_lock(writer.get());
  EXPECT_EQ(take_reading_lock(one.get()), lock_outcome::taken) << "once it is done";
}

// The reader's share and the write in place's lock keep each other out,
// whichever comes first.
TEST_F(reading_lock, the_readers_share_and_the_write_in_places_lock_keep_each_other_out) {
  const unique_fd reader = opened();
  const unique_fd writer = opened_to_write();
  EXPECT_EQ(take_reading_lock(reader.get()), lock_outcome::taken);
  EXPECT_EQ(take_in_place_lock(writer.get()), lock_outcome::held);
  let_go_of_reading_lock(reader.get());
  EXPECT_EQ(take_in_place_lock(writer.get()), lock_outcome::taken);
  EXPECT_EQ(take_reading_lock(reader.get()), lock_outcome::held);
}

TEST_F(reading_lock, each_waits_its_bound_for_the_other) {
  ::setenv("VEXA_TEST_LOCK_WAIT_MS", "100", 1);
  const unique_fd reader = opened();
  const unique_fd writer = opened_to_write();
  ASSERT_EQ(take_reading_lock(reader.get()), lock_outcome::taken);
  // The reader goes halfway through the write's wait.
  std::thread leaving([&] {
    std::this_thread::sleep_for(50ms);
    let_go_of_reading_lock(reader.get());
  });
  EXPECT_EQ(take_in_place_lock(writer.get()), lock_outcome::taken) << "it waited for the reader";
  leaving.join();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(take_reading_lock(reader.get()), lock_outcome::held);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms) << "the reader waited its bound first";
}

// A write in place in a child of its own, waiting (two seconds at most)
// for a reader of the parent's: readers that come meanwhile wait behind
// it, and it takes the lock once that reader is gone.
TEST_F(reading_lock, a_write_in_place_that_waits_keeps_new_readers_out) {
  const unique_fd first = opened();
  ASSERT_EQ(take_reading_lock(first.get()), lock_outcome::taken);
  int to_parent[2];
  int to_child[2];
  ASSERT_EQ(::pipe(to_parent), 0);
  ASSERT_EQ(::pipe(to_child), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(to_parent[0]);
    ::close(to_child[1]);
    ::setenv("VEXA_TEST_LOCK_WAIT_MS", "2000", 1);
    const unique_fd own = opened_to_write();
    const char taken = take_in_place_lock(own.get()) == lock_outcome::taken ? 't' : 'h';
    char done = 0;
    std::_Exit(::write(to_parent[1], &taken, 1) == 1 && ::read(to_child[0], &done, 1) == 1 ? 0 : 1);
  }
  ::close(to_parent[1]);
  ::close(to_child[0]);
  // A new reader is let in until the write in place announces itself.
  const unique_fd next = opened();
  bool kept_out = false;
  for (int look = 0; look < 1000 && !kept_out; ++look) {
    kept_out = take_reading_lock(next.get()) == lock_outcome::held;
    if (!kept_out) {
      let_go_of_reading_lock(next.get());
      std::this_thread::sleep_for(1ms);
    }
  }
  EXPECT_TRUE(kept_out) << "new readers went on past the waiting write in place";
  let_go_of_reading_lock(first.get());
  char taken = 0;
  EXPECT_EQ(::read(to_parent[0], &taken, 1), 1);
  EXPECT_EQ(taken, 't') << "the write in place took the lock once the reader was gone";
  EXPECT_EQ(take_reading_lock(next.get()), lock_outcome::held);
  const char done = 'd';
  EXPECT_EQ(::write(to_child[1], &done, 1), 1);
  ::close(to_child[1]);
  ::close(to_parent[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(take_reading_lock(next.get()), lock_outcome::taken) << "once the write in place is gone";
}

}  // namespace
