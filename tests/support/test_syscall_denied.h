// test_syscall_denied.h: makes one system call fail with a chosen errno for the rest of the
// calling process (a seccomp filter), so that a test can run code on a kernel without that call.
// Irreversible: call it only in a child process made for the test. False when the filter cannot
// be installed (a kernel without seccomp), and the test should then be skipped.
#ifndef FRAGMERGE_TESTS_SUPPORT_TEST_SYSCALL_DENIED_H
#define FRAGMERGE_TESTS_SUPPORT_TEST_SYSCALL_DENIED_H

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>

#include <cstddef>

namespace checkpoint {

inline bool deny_syscall(long number, int error) {
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(number), 0, 1),
      BPF_STMT(BPF_RET | BPF_K,
               SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

}  // namespace checkpoint

#endif
