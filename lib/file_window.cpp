/*
 * Serves reads from one held buffer, refilled when a request is not wholly inside it.
 */
#include "file_window.hpp"

#include <algorithm>

#include "positioned_io.hpp"

std::string_view file_window::bytes(std::uint64_t at, std::size_t length) {
  // Subtracting avoids a sum that could wrap around and pass the check.
  if (at > size_ || length > size_ - at) return {};
  const bool far = at > last_at_ + window || at < last_at_;
  last_at_ = at;
  if (at < held_at_ || at + length > held_at_ + held_.size()) {
    const std::size_t ahead = far ? glimpse : window;
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(std::max(length, ahead), size_ - at));
    held_at_ = at;
    held_.resize(wanted);
    if (!read_exactly_at(fd_, held_.data(), wanted, start_ + at)) {
      // Emptied, so that no later call takes the failed read's bytes for held ones.
      held_.clear();
      return {};
    }
  }
  return std::string_view(held_).substr(static_cast<std::size_t>(at - held_at_), length);
}
