/*
 * Measures memory by reading the text files under /proc. For a process tree, it takes one snapshot
 * of parent links, climbs from each process towards the root, and sums the figures of those that
 * reach it. The breakdown by mapping is a separate path that reads one process's full smaps.
 * Processes may exit between these reads, so an entry that cannot be read is left out of the
 * totals.
 */
#include "process_memory.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

// The parent of every process now running.
std::map<pid_t, pid_t> parents() {
  std::map<pid_t, pid_t> out;
  std::error_code ec;
  // With the error code, failing to open /proc gives an empty loop instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The command may hold spaces and brackets: the fields start after the last ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    // Skips the bracket and the space: "12 (a b) S 1" leaves "S 1", the state and the parent.
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    out[static_cast<pid_t>(std::atoi(name.c_str()))] = ppid;
  }
  return out;
}

void add_rollup(pid_t pid, MemoryFigures& total) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  std::uint64_t value;
  std::string unit;
  bool any = false;
  ProcessMemory one;
  one.pid = pid;
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::getline(comm, one.name);
  while (in >> key) {
    if (key == "Rss:" && in >> value >> unit) {
      one.rss_kib = value;
      any = true;
    } else if (key == "Pss:" && in >> value >> unit) {
      one.pss_kib = value;
    } else {
      // Drops the rest of the header or of an unwanted field, so the next read starts at a key.
      // Whole keys are compared, so "Pss_Anon:" does not count as "Pss:".
      std::string skip_line;
      std::getline(in, skip_line);
    }
  }
  // Without an Rss figure the process adds nothing, not even to the count.
  if (!any) return;
  // Summed RSS counts a shared page once per process; PSS splits it among its users, so its sum
  // does not.
  total.rss_kib += one.rss_kib;
  total.pss_kib += one.pss_kib;
  ++total.processes;
  total.each.push_back(std::move(one));
}

}  // namespace

MemoryFigures tree_memory(pid_t root, const std::vector<pid_t>& skip) {
  const auto parent = parents();
  MemoryFigures total;
  for (const auto& [pid, ppid] : parent) {
    // Walk up to the root, stopping at a skipped process.
    pid_t at = pid;
    bool inside = false;
    // The cap ends the climb even if reused pids make the snapshot circular. With root 100, child
    // 200 and grandchild 300, skipping 200 also drops 300, whose climb stops there.
    for (int depth = 0; depth < 64 && at > 1; ++depth) {
      if (std::find(skip.begin(), skip.end(), at) != skip.end()) break;
      if (at == root) {
        inside = true;
        break;
      }
      auto it = parent.find(at);
      if (it == parent.end()) break;
      at = it->second;
    }
    (void)ppid;
    if (inside) add_rollup(pid, total);
  }
  return total;
}

std::vector<std::pair<std::string, std::uint64_t>> largest_mappings(pid_t pid, std::size_t count) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::map<std::string, std::uint64_t> by_name;
  std::string line, current;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // A mapping's header starts with its address range; its fields start with a capital.
    if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
      std::istringstream head(line);
      std::string range, perms, offset, dev, inode;
      head >> range >> perms >> offset >> dev >> inode;
      // Takes the remainder of the line, so a path containing spaces stays whole.
      std::getline(head, current);
      current.erase(0, current.find_first_not_of(' '));
      if (current.empty()) current = "[anon]";
    } else if (line.rfind("Pss:", 0) == 0) {
      // Mappings with the same name add up, such as the several segments of one library.
      by_name[current] += std::strtoull(line.c_str() + 4, nullptr, 10);
    }
  }
  std::vector<std::pair<std::string, std::uint64_t>> out(by_name.begin(), by_name.end());
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (out.size() > count) out.resize(count);
  return out;
}
