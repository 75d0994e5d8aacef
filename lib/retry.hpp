// A system call made again for as long as a signal cuts it short (EINTR).
#pragma once

#include <cerrno>
#include <utility>

// `call` returns -1 with errno set when it fails, as a system call does.
template <typename Call>
auto retry_on_eintr(Call&& call) {
  for (;;) {
    const auto result = call();
    if (!(result == -1 && errno == EINTR)) return result;
  }
}
