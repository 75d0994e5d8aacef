#include "secret.hpp"

#include <sys/mman.h>
#include <sys/prctl.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr std::size_t room = 4096;

void wipe(char* bytes) noexcept {
  if (bytes == nullptr) return;
  ::explicit_bzero(bytes, room);
  ::munlock(bytes, room);
  ::munmap(bytes, room);
}

}  // namespace

// A page of its own, so that locking it (which may fail under a small
// RLIMIT_MEMLOCK, and then only the swap is not ruled out) and leaving it
// out of dumps touch nothing else.
secret::secret() {
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  void* page = ::mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return;
  ::mlock(page, room);
  ::madvise(page, room, MADV_DONTDUMP);
  bytes_ = static_cast<char*>(page);
}

secret::~secret() { wipe(bytes_); }

secret::secret(secret&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)), size_(std::exchange(other.size_, 0)) {}

secret& secret::operator=(secret&& other) noexcept {
  if (this != &other) {
    wipe(bytes_);
    bytes_ = std::exchange(other.bytes_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void secret::resize(std::size_t size) noexcept { size_ = bytes_ == nullptr ? 0 : std::min(size, longest_password); }

void secret::assign(std::string_view bytes) noexcept {
  if (bytes_ == nullptr) return;
  const std::size_t size = std::min(bytes.size(), longest_password);
  std::memcpy(bytes_, bytes.data(), size);
  size_ = size;
}
