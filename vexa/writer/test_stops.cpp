/*
 * Raises SIGSTOP in the process where an environment variable names the step reached.
 */
#include "test_stops.hpp"

#include <csignal>
#include <cstdlib>

void stop_for_test_at(std::string_view step) {
  const char* wanted = std::getenv("VEXA_TEST_STOP_AT");
  if (wanted != nullptr && step == wanted) ::raise(SIGSTOP);
}
