// Waiting for a lock that another process holds: a writer for another
// writer, a reader and a write in place for each other. A process that is
// stopped (SIGSTOP, a debugger, a hung NFS server) holds its lock for good,
// and a file manager waits on every request: so each waits a bound while,
// trying again every few milliseconds, since neither flock nor an open
// file description lock can be waited for with a time limit.
#pragma once

#include <chrono>
#include <functional>

// When a wait that begins now gives up: 10 seconds on, or, for the tests,
// VEXA_TEST_LOCK_WAIT_MS milliseconds on where that holds a number.
std::chrono::steady_clock::time_point lock_wait_deadline();

// What one try at a lock, one that does not wait, found.
enum class lock_try {
  taken,
  held,     // by another
  refused,  // the lock cannot be had at all
};

enum class lock_wait {
  taken,
  refused,      // as the try said
  interrupted,  // the process was, while it waited
  timed_out,    // another held the lock all the while
};

// Tries `attempt` until it takes the lock, every `poll`, up to `deadline`.
lock_wait wait_for_lock(const std::function<lock_try()>& attempt, std::chrono::steady_clock::time_point deadline,
                        std::chrono::milliseconds poll);
