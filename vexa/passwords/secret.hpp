// A password held in memory that is never swapped out, never written into
// a core dump, and wiped when it goes.
#pragma once

#include <cstddef>
#include <string_view>

// The longest password taken: more than any dialog gives, few enough to
// hold in one locked page.
inline constexpr std::size_t longest_password = 1024;

class secret {
 public:
  // A process that holds a secret is no longer dumpable, from then on: no
  // core file, and no other process of the user's may read its memory.
  secret();
  ~secret();
  secret(secret&& other) noexcept;
  secret& operator=(secret&& other) noexcept;
  secret(const secret&) = delete;
  secret& operator=(const secret&) = delete;

  std::string_view view() const noexcept { return {bytes_, size_}; }
  bool empty_room() const noexcept { return bytes_ == nullptr; }
  // Room for longest_password bytes; `resize` sets how many hold it.
  char* data() noexcept { return bytes_; }
  void resize(std::size_t size) noexcept;
  void assign(std::string_view bytes) noexcept;

 private:
  char* bytes_ = nullptr;
  std::size_t size_ = 0;
};
