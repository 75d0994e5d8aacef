// For the tests, which must signal a writer on either side of each step
// that changes what lies on the disk: VEXA_TEST_STOP_AT names the step at
// which the writer stops itself (SIGSTOP) until it is continued. The
// tests' other hook, VEXA_TEST_LOCK_WAIT_MS, bounds every lock wait
// (vexa/coordination/lock_wait.hpp).
#pragma once

#include <string_view>

// Stops the writer where `step` is the one VEXA_TEST_STOP_AT names.
void stop_for_test_at(std::string_view step);
