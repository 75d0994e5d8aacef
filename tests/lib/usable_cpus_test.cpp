// The CPUs a process may keep busy: its affinity, and a cgroup's quota
// read from its cpu.max line.
#include "lib/usable_cpus.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <optional>
#include <string_view>
#include <utility>

namespace {

TEST(usable_cpus, reads_a_quota_rounded_up) {
  // Each line is a quota and a period, and the expected count is their quotient rounded up: 150000
  // over 100000 is 1.5 and gives 2, and 1 over 100000 still gives 1. No limit, a zero in either
  // place, a missing period, a sign or trailing text gives nullopt.
  const std::pair<std::string_view, std::optional<unsigned>> cases[] = {{"max 100000", std::nullopt},
                                                                        {"max 100000\n", std::nullopt},
                                                                        {"200000 100000", 2u},
                                                                        {"150000 100000\n", 2u},
                                                                        {"50000 100000", 1u},
                                                                        {"1 100000", 1u},
                                                                        {"800000 100000", 8u},
                                                                        {"0 100000", std::nullopt},
                                                                        {"100000 0", std::nullopt},
                                                                        {"100000", std::nullopt},
                                                                        {"", std::nullopt},
                                                                        {"100000 100000 x", std::nullopt},
                                                                        {"-100000 100000", std::nullopt}};
  for (const auto& [line, cpus] : cases) EXPECT_EQ(cpus_of_quota(line), cpus) << line;
}

// The affinity is the calling thread's: narrowed to one CPU, one is usable.
TEST(usable_cpus, follows_the_affinity) {
  // Kept for the upper bound below and for restoring the mask at the end.
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  EXPECT_GE(usable_cpus(), 1u);
  // Only a bound, since a cgroup quota may allow fewer CPUs than the affinity does.
  EXPECT_LE(usable_cpus(), static_cast<unsigned>(CPU_COUNT(&before)));
  // CPU 0 may lie outside the mask: with CPUs 2 and 3 allowed, the search stops at 2.
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  // Exact even under a quota, which rounds up to at least 1. EXPECT lets a failure still reach the
  // restore.
  EXPECT_EQ(usable_cpus(), 1u);
  ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
}

}  // namespace
