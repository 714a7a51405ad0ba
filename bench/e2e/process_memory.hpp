#pragma once
// The memory of a process and all its descendants, from the kernel's
// smaps_rollup: what the program costs with its web processes.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ProcessMemory {
  pid_t pid = 0;
  std::string name;
  std::uint64_t rss_kib = 0;
  std::uint64_t pss_kib = 0;
};

struct MemoryFigures {
  std::uint64_t rss_kib = 0;
  std::uint64_t pss_kib = 0;
  int processes = 0;
  std::vector<ProcessMemory> each;
};

// `root` and every process below it, except those in `skip` (and theirs).
MemoryFigures tree_memory(pid_t root, const std::vector<pid_t>& skip = {});

// The `count` largest mappings of `pid` by PSS, grouped by what backs them
// (a file, "[heap]", "[anon]", a shared memory segment): where the memory goes.
std::vector<std::pair<std::string, std::uint64_t>> largest_mappings(pid_t pid, std::size_t count);
