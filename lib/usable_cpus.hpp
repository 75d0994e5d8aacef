// How many CPUs a process may keep busy at once: those its affinity lets
// it run on, no more than its cgroup's CPU quota pays for.
#pragma once

#include <optional>
#include <string_view>

// At least 1. The quota is cgroup v2's, the tightest of the process's
// cgroup and those above it; under cgroup v1, or where the files cannot be
// read, the affinity alone counts.
unsigned usable_cpus();

// The CPUs that a cgroup v2 `cpu.max` ("QUOTA PERIOD", or "max PERIOD")
// allows: the quota over the period, rounded up, since a quota of 1.5 CPUs
// keeps two threads busy for three quarters of the time each. nullopt for
// no quota, or for what is not such a line.
std::optional<unsigned> cpus_of_quota(std::string_view cpu_max);
