// System calls made to fail with a seccomp filter, for a test's child process: the kernel's
// own answer of a device or file system that the machine does not have. Header only.
#pragma once

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

// One system call that fails: `number` answers `error`, where its argument `argument` (0 to 5)
// is `value`, or always when `argument` is -1.
struct FailingCall {
  int number;
  int error;
  int argument = -1;
  uint32_t value = 0;
};

// Installs the filter in the calling process (and what it executes), for good; every other
// call goes through. False where no filter can be installed.
inline bool failSystemCalls(std::initializer_list<FailingCall> calls) {
  std::vector<sock_filter> program;
  for (const FailingCall& call : calls) {
    const sock_filter fail =
        BPF_STMT(BPF_RET | BPF_K,
                 SECCOMP_RET_ERRNO | (static_cast<uint32_t>(call.error) & SECCOMP_RET_DATA));
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    if (call.argument < 0) {
      program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(call.number), 0, 1));
      program.push_back(fail);
      continue;
    }
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(call.number), 0, 3));
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                               static_cast<uint32_t>(offsetof(seccomp_data, args) +
                                                     8 * static_cast<size_t>(call.argument))));
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call.value, 0, 1));
    program.push_back(fail);
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}
