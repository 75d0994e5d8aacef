// The bound of every lock wait, and the polling that keeps to it: a lock
// taken at once, one refused at once, one held by another tried until the
// bound, and an interruption that ends the wait.
#include "vexa/coordination/lock_wait.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>

#include "lib/interruption.hpp"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

// VEXA_TEST_LOCK_WAIT_MS as `value` (unset for nullopt) for the test's
// while.
class wait_bound_set {
 public:
  explicit wait_bound_set(const std::optional<std::string>& value) {
    if (value)
      ::setenv("VEXA_TEST_LOCK_WAIT_MS", value->c_str(), 1);
    else
      ::unsetenv("VEXA_TEST_LOCK_WAIT_MS");
  }
  ~wait_bound_set() { ::unsetenv("VEXA_TEST_LOCK_WAIT_MS"); }
  wait_bound_set(const wait_bound_set&) = delete;
  wait_bound_set& operator=(const wait_bound_set&) = delete;
};

TEST(lock_wait, the_bound_is_ten_seconds_unless_a_test_sets_a_number_of_milliseconds) {
  const struct {
    std::optional<std::string> value;
    std::chrono::milliseconds bound;
  } cases[] = {
      {std::nullopt, 10s}, {"250", 250ms}, {"0", 0ms},
      {"", 10s},           {"ten", 10s},   {"-5", 10s},
      {"12x", 10s},        {" 12", 10s},   {"99999999999999999999", 10s},
  };
  for (const auto& c : cases) {
    const wait_bound_set set(c.value);
    const auto before = clock_type::now();
    const auto deadline = lock_wait_deadline();
    const auto after = clock_type::now();
    EXPECT_GE(deadline, before + c.bound) << c.value.value_or("(unset)");
    EXPECT_LE(deadline, after + c.bound) << c.value.value_or("(unset)");
  }
}

TEST(lock_wait, a_lock_taken_or_refused_ends_the_wait_at_once) {
  for (const lock_try outcome : {lock_try::taken, lock_try::refused}) {
    int tries = 0;
    const lock_wait waited = wait_for_lock(
        [&] {
          ++tries;
          return outcome;
        },
        clock_type::now() + 10s, 1ms);
    EXPECT_EQ(waited, outcome == lock_try::taken ? lock_wait::taken : lock_wait::refused);
    EXPECT_EQ(tries, 1);
  }
}

TEST(lock_wait, a_lock_held_is_tried_again_until_it_is_taken_or_the_deadline_passes) {
  int tries = 0;
  const auto taken_third = [&] { return ++tries < 3 ? lock_try::held : lock_try::taken; };
  EXPECT_EQ(wait_for_lock(taken_third, clock_type::now() + 10s, 1ms), lock_wait::taken);
  EXPECT_EQ(tries, 3);

  tries = 0;
  const auto deadline = clock_type::now() + 30ms;
  const lock_wait waited = wait_for_lock(
      [&] {
        ++tries;
        return lock_try::held;
      },
      deadline, 1ms);
  EXPECT_EQ(waited, lock_wait::timed_out);
  EXPECT_GE(clock_type::now(), deadline);
  EXPECT_GT(tries, 1) << "tried again before it gave up";
}

// In a child of its own, since an interruption stays received for the
// rest of the process.
TEST(lock_wait, an_interruption_ends_the_wait) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    catch_interruptions();
    int tries = 0;
    const lock_wait waited = wait_for_lock(
        [&] {
          if (++tries == 2) ::raise(SIGTERM);
          return lock_try::held;
        },
        clock_type::now() + 10s, 1ms);
    std::_Exit(waited == lock_wait::interrupted && tries == 2 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the wait went on past the interruption";
}

}  // namespace
