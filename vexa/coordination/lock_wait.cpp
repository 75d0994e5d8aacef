#include "lock_wait.hpp"

#include <charconv>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "lib/interruption.hpp"

namespace {

constexpr std::chrono::milliseconds usual_wait{std::chrono::seconds(10)};

// The tests' bound, which spares them the usual one in each wait they
// make; the usual one where the variable is unset or holds no number.
std::chrono::milliseconds wait_bound() {
  const char* given = std::getenv("VEXA_TEST_LOCK_WAIT_MS");
  if (given == nullptr) return usual_wait;
  const std::string_view text(given);
  unsigned milliseconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), milliseconds);
  if (error != std::errc{} || end != text.data() + text.size()) return usual_wait;
  return std::chrono::milliseconds(milliseconds);
}

}  // namespace

std::chrono::steady_clock::time_point lock_wait_deadline() { return std::chrono::steady_clock::now() + wait_bound(); }

lock_wait wait_for_lock(const std::function<lock_try()>& attempt, std::chrono::steady_clock::time_point deadline,
                        std::chrono::milliseconds poll) {
  for (;;) {
    const lock_try tried = attempt();
    if (tried == lock_try::taken) return lock_wait::taken;
    if (tried == lock_try::refused) return lock_wait::refused;
    if (interruption_received()) return lock_wait::interrupted;
    if (std::chrono::steady_clock::now() >= deadline) return lock_wait::timed_out;
    // A pause cut short by a signal is only a shorter pause.
    const timespec pause{0, std::chrono::nanoseconds(poll).count()};
    ::nanosleep(&pause, nullptr);
  }
}
