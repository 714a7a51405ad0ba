#include "borvix/common/stack_overflow.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace borvix {

namespace {

// The watched thread's guard: the addresses just below its lowest stack
// address, where a fault means the stack ran out. The kernel keeps a gap of
// 256 pages below a growing main stack.
std::uintptr_t g_guard_low = 0;
std::uintptr_t g_guard_high = 0;
char g_line[96];
std::size_t g_line_size = 0;
struct sigaction g_previous_segv {};
struct sigaction g_previous_bus {};

void on_fault(int signal, siginfo_t* info, void*) {
  // Raised by a faulting instruction, not sent by a process (whose signal carries no address).
  const bool faulted = info->si_code > 0;
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (faulted && address >= g_guard_low && address < g_guard_high) {
    ssize_t written = ::write(STDERR_FILENO, g_line, g_line_size);
    (void)written;
  }
  // Back to what was there before; the faulting instruction runs again and
  // ends the process the way it would have without us.
  ::sigaction(signal, signal == SIGBUS ? &g_previous_bus : &g_previous_segv, nullptr);
  // A signal sent by a process has no instruction to run again: send it anew,
  // to arrive once this handler returns.
  if (!faulted) ::raise(signal);
}

}  // namespace

void install_stack_overflow_handler() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void* stack_low = nullptr;
  std::size_t stack_size = 0;
  const bool known = pthread_attr_getstack(&attr, &stack_low, &stack_size) == 0;
  pthread_attr_destroy(&attr);
  if (!known || !stack_low) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t gap = 256 * page;
  g_guard_high = reinterpret_cast<std::uintptr_t>(stack_low) + page;
  g_guard_low = g_guard_high > gap + page ? g_guard_high - gap - page : 0;

  char name[32] = "main";
  pthread_getname_np(pthread_self(), name, sizeof name);
  const char* parts[] = {"borvix: thread '", name, "' has overflowed its stack\n"};
  for (const char* part : parts) {
    const std::size_t n = std::min(std::strlen(part), sizeof g_line - g_line_size);
    std::memcpy(g_line + g_line_size, part, n);
    g_line_size += n;
  }

  // The handler cannot run on the stack that ran out.
  const long minimum = ::sysconf(_SC_SIGSTKSZ);
  const std::size_t size = std::max<std::size_t>(kStackOverflowReserve, minimum > 0 ? std::size_t(minimum) : 0);
  static char* alternate = new char[size];
  stack_t ss{};
  ss.ss_sp = alternate;
  ss.ss_size = size;
  if (::sigaltstack(&ss, nullptr) != 0) return;

  struct sigaction action {};
  action.sa_sigaction = on_fault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGSEGV, &action, &g_previous_segv);
  ::sigaction(SIGBUS, &action, &g_previous_bus);
}

}  // namespace borvix
