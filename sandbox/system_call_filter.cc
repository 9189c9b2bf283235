#include "sandbox/system_call_filter.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <tuple>

namespace sandbox::detail {
namespace {

#if defined(__x86_64__)
constexpr std::uint32_t kMachine = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kMachine = AUDIT_ARCH_AARCH64;
#elif defined(__arm__)
constexpr std::uint32_t kMachine = AUDIT_ARCH_ARM;
#else
#error "the system calls of this machine are not listed"
#endif

// What a check calls: traced on x86-64 on every path a check takes (plain
// HTTP, proxies, redirects to HTTPS, look-ups in the hosts file and over
// DNS, the time limits and the backstop, failures), with the calls the same
// C library functions make on the ARM machines beside them; a name a
// machine lacks is left out there.
constexpr int kAllowed[] = {
    // Reading answers and files, writing the status line.
    SYS_read,
    SYS_write,
    SYS_readv,
    SYS_writev,
    SYS_close,
    SYS_openat,
#ifdef SYS_open
    SYS_open,
#endif
    SYS_lseek,
#ifdef SYS__llseek
    SYS__llseek,
#endif
    SYS_fstat,
#ifdef SYS_newfstatat
    SYS_newfstatat,
#endif
#ifdef SYS_stat
    SYS_stat,
#endif
#ifdef SYS_fstat64
    SYS_fstat64,
    SYS_stat64,
    SYS_fstatat64,
#endif
    SYS_statx,
#ifdef SYS_access
    SYS_access,
#endif
    SYS_faccessat,
    SYS_faccessat2,
    SYS_getdents64,
    SYS_fcntl,
#ifdef SYS_fcntl64
    SYS_fcntl64,
#endif
    // Memory.
    SYS_brk,
#ifdef SYS_mmap
    SYS_mmap,
#endif
#ifdef SYS_mmap2
    SYS_mmap2,
#endif
    SYS_munmap,
    SYS_mremap,
    SYS_mprotect,
    SYS_madvise,
    // The time limits and the backstop.
    SYS_rt_sigaction,
    SYS_rt_sigprocmask,
    SYS_rt_sigreturn,
#ifdef SYS_sigreturn
    SYS_sigreturn,
#endif
#ifdef SYS_alarm
    SYS_alarm,
#endif
    SYS_setitimer,
    SYS_clock_gettime,
#ifdef SYS_clock_gettime64
    SYS_clock_gettime64,
#endif
    SYS_gettimeofday,
    SYS_getrandom,
    // OpenSSL's locks and once-only initialisation.
    SYS_futex,
#ifdef SYS_futex_time64
    SYS_futex_time64,
#endif
    // The resolver asks for the host's name; the C library's sort (in
    // OpenSSL) for the size of memory.
    SYS_uname,
    SYS_sysinfo,
    // Ending, and the C library's abort.
    SYS_exit,
    SYS_exit_group,
    SYS_getpid,
    SYS_gettid,
    SYS_tgkill,
    // Waiting for sockets and timers.
    SYS_epoll_create1,
    SYS_epoll_ctl,
    SYS_epoll_pwait,
#ifdef SYS_epoll_wait
    SYS_epoll_wait,
#endif
    SYS_ppoll,
#ifdef SYS_ppoll_time64
    SYS_ppoll_time64,
#endif
#ifdef SYS_poll
    SYS_poll,
#endif
    SYS_eventfd2,
    SYS_timerfd_create,
    SYS_timerfd_settime,
#ifdef SYS_timerfd_settime64
    SYS_timerfd_settime64,
#endif
    SYS_pipe2,
    // Talking to the device, a proxy and the name servers (socket and
    // ioctl are checked below).
    SYS_connect,
    SYS_getsockopt,
    SYS_setsockopt,
    SYS_getsockname,
    SYS_getpeername,
    SYS_sendto,
    SYS_recvfrom,
    SYS_sendmsg,
    SYS_recvmsg,
    SYS_shutdown,
#ifdef SYS_send
    SYS_send,
    SYS_recv,
#endif
};

// Calls allowed only with certain values of one argument (its low 32 bits:
// all three machines are little-endian).
struct ArgumentRule {
  int call;
  std::uint32_t argument;
  std::array<std::uint32_t, 2> values;
};
constexpr ArgumentRule kArgumentRules[] = {
    // The device, a proxy and the name servers are reached over IPv4 or
    // IPv6: no other socket family.
    {SYS_socket, 0, {AF_INET, AF_INET6}},
    // Sockets are made non-blocking; no other control of any file.
    {SYS_ioctl, 1, {FIONBIO, FIONBIO}},
};

constexpr sock_filter statement(std::uint16_t code, std::uint32_t k) {
  return {code, 0, 0, k};
}

constexpr sock_filter load(std::size_t offset) {
  return statement(BPF_LD | BPF_W | BPF_ABS, static_cast<std::uint32_t>(offset));
}

// A jump from `from` to `to` (further on) if the loaded value compares as
// `code` says with `value`; on to the next instruction otherwise.
constexpr sock_filter jumpIf(std::uint16_t code, std::uint32_t value, std::size_t from,
                             std::size_t to) {
  if (to <= from || to - from - 1 > 255) throw "a jump reaches at most 255 instructions";
  return {static_cast<std::uint16_t>(BPF_JMP | code | BPF_K),
          static_cast<std::uint8_t>(to - from - 1), 0, value};
}

constexpr std::uint32_t kRefuse = SECCOMP_RET_ERRNO | EPERM;
constexpr std::size_t kRules = std::size(kArgumentRules);
constexpr std::size_t kCalls = std::size(kAllowed) + kRules;
constexpr std::size_t kRuleSize = 2 + std::tuple_size_v<decltype(ArgumentRule::values)>;

// A call number and where the search sends it: kAllowTarget, or the index
// of its argument rule.
struct Entry {
  std::uint32_t call;
  std::size_t target;
};
constexpr std::size_t kAllowTarget = kRules;

constexpr std::array<Entry, kCalls> sortedEntries() {
  std::array<Entry, kCalls> entries{};
  for (std::size_t i = 0; i < std::size(kAllowed); ++i) {
    entries[i] = {static_cast<std::uint32_t>(kAllowed[i]), kAllowTarget};
  }
  for (std::size_t r = 0; r < kRules; ++r) {
    entries[std::size(kAllowed) + r] = {static_cast<std::uint32_t>(kArgumentRules[r].call), r};
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.call < b.call; });
  return entries;
}
constexpr std::array<Entry, kCalls> kEntries = sortedEntries();

// The call number is found by a binary search over the sorted numbers, down
// to a few compared in turn: the kernel runs the filter, and at load time
// tries every call number through it, in a handful of steps instead of
// dozens.
constexpr std::size_t kLeaf = 4;

constexpr std::size_t searchSize(std::size_t first, std::size_t last) {
  const std::size_t count = last - first;
  if (count <= kLeaf) return count + 1;
  const std::size_t middle = first + count / 2;
  return 1 + searchSize(first, middle) + searchSize(middle, last);
}

// Load the machine, refuse any other; load the call number; refuse the x32
// calls of x86-64 (numbers with bit 30 set), which would pass for others.
// Then the search, the refusal, the argument rules (load, compare, refuse)
// and the allowance.
constexpr std::size_t kHead = 4;
constexpr std::size_t kRefuseAt = kHead + searchSize(0, kCalls);
constexpr std::size_t kRulesAt = kRefuseAt + 1;
constexpr std::size_t kAllowAt = kRulesAt + kRules * kRuleSize;
using Program = std::array<sock_filter, kAllowAt + 1>;

constexpr std::size_t targetAt(std::size_t target) {
  return target == kAllowTarget ? kAllowAt : kRulesAt + target * kRuleSize;
}

// Writes the search over kEntries[first, last) from `at`; returns where it ends.
constexpr std::size_t writeSearch(Program& program, std::size_t at, std::size_t first,
                                  std::size_t last) {
  const std::size_t count = last - first;
  if (count <= kLeaf) {
    for (std::size_t i = first; i < last; ++i, ++at) {
      program[at] = jumpIf(BPF_JEQ, kEntries[i].call, at, targetAt(kEntries[i].target));
    }
    program[at] = statement(BPF_RET | BPF_K, kRefuse);
    return at + 1;
  }
  const std::size_t middle = first + count / 2;
  const std::size_t upper = at + 1 + searchSize(first, middle);
  program[at] = jumpIf(BPF_JGE, kEntries[middle].call, at, upper);
  writeSearch(program, at + 1, first, middle);
  return writeSearch(program, upper, middle, last);
}

constexpr Program makeFilter() {
  Program program{};
  program[0] = load(offsetof(seccomp_data, arch));
  program[1] = {BPF_JMP | BPF_JEQ | BPF_K, 0, static_cast<std::uint8_t>(kRefuseAt - 2), kMachine};
  program[2] = load(offsetof(seccomp_data, nr));
  program[3] = jumpIf(BPF_JGE, 0x40000000, 3, kRefuseAt);
  writeSearch(program, kHead, 0, kCalls);
  program[kRefuseAt] = statement(BPF_RET | BPF_K, kRefuse);
  for (std::size_t r = 0; r < kRules; ++r) {
    const ArgumentRule& rule = kArgumentRules[r];
    std::size_t at = kRulesAt + r * kRuleSize;
    program[at++] = load(offsetof(seccomp_data, args) + 8 * rule.argument);
    for (std::uint32_t value : rule.values) {
      program[at] = jumpIf(BPF_JEQ, value, at, kAllowAt);
      ++at;
    }
    program[at] = statement(BPF_RET | BPF_K, kRefuse);
  }
  program[kAllowAt] = statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  return program;
}

constexpr Program kFilter = makeFilter();
static_assert(kRefuseAt - 2 <= 255, "the machine test reaches the refusal");

}  // namespace

bool filterSystemCalls() {
  const sock_fprog program{static_cast<unsigned short>(kFilter.size()),
                           const_cast<sock_filter*>(kFilter.data())};
  // prctl rather than seccomp(2): emulators refuse it cleanly (qemu-user
  // answers EINVAL instead of filtering its own calls).
  return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
}

}  // namespace sandbox::detail
