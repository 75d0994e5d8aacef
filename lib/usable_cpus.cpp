#include "usable_cpus.hpp"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

struct cpu_set_free {
  void operator()(cpu_set_t* set) const noexcept { CPU_FREE(set); }
};

// The CPUs of the affinity mask. A machine of more CPUs than glibc's
// default set holds makes the call fail with EINVAL: it is made again with
// a set twice the size.
std::optional<unsigned> affinity_cpus() {
  for (int count = CPU_SETSIZE; count <= (1 << 20); count *= 2) {
    const std::unique_ptr<cpu_set_t, cpu_set_free> set(CPU_ALLOC(count));
    if (!set) return std::nullopt;
    const std::size_t size = CPU_ALLOC_SIZE(count);
    CPU_ZERO_S(size, set.get());
    if (::sched_getaffinity(0, size, set.get()) == 0) return static_cast<unsigned>(CPU_COUNT_S(size, set.get()));
    if (errno != EINVAL) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> number_at(std::string_view& text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end == text.data()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

// The process's cgroup v2 path: the "0::PATH" line of /proc/self/cgroup.
std::optional<std::string> own_cgroup() {
  std::ifstream in("/proc/self/cgroup");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("0::")) return line.substr(3);
  }
  return std::nullopt;
}

// The tightest quota from the process's cgroup up to the root, whose own
// file does not exist: a parent's quota binds every cgroup below it.
std::optional<unsigned> quota_cpus() {
  const std::optional<std::string> cgroup = own_cgroup();
  if (!cgroup || !cgroup->starts_with('/')) return std::nullopt;
  const std::string root = "/sys/fs/cgroup";
  std::string at = root + *cgroup;
  while (at.size() > root.size() && at.back() == '/') at.pop_back();
  std::optional<unsigned> tightest;
  for (;;) {
    std::ifstream in(at + "/cpu.max");
    std::string line;
    if (in && std::getline(in, line)) {
      const std::optional<unsigned> cpus = cpus_of_quota(line);
      if (cpus && (!tightest || *cpus < *tightest)) tightest = cpus;
    }
    if (at.size() <= root.size()) break;
    at.erase(at.rfind('/'));
  }
  return tightest;
}

}  // namespace

std::optional<unsigned> cpus_of_quota(std::string_view cpu_max) {
  const std::optional<std::uint64_t> quota = number_at(cpu_max);
  if (!quota || !cpu_max.starts_with(' ')) return std::nullopt;
  cpu_max.remove_prefix(1);
  const std::optional<std::uint64_t> period = number_at(cpu_max);
  if (!period || *period == 0 || *quota == 0) return std::nullopt;
  if (!cpu_max.empty() && cpu_max != "\n") return std::nullopt;
  const std::uint64_t cpus = (*quota + *period - 1) / *period;
  return static_cast<unsigned>(std::min<std::uint64_t>(cpus, 1u << 20));
}

unsigned usable_cpus() {
  unsigned cpus = affinity_cpus().value_or(std::thread::hardware_concurrency());
  if (const std::optional<unsigned> quota = quota_cpus()) cpus = std::min(cpus, *quota);
  return std::max(cpus, 1u);
}
