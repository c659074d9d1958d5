/* nopidfd: runs a command on which waitid() of a pidfd (P_PIDFD) fails with
 * EINVAL, as on a kernel without pidfds (Linux before 5.4, the terminal's).
 *
 *   nopidfd COMMAND [ARGS...]
 *
 * bench/emulated/run starts the emulated suite with it. qemu-user 7.2 hands
 * waitid() to this machine's kernel, which has pidfds, but refuses clone()
 * with CLONE_PIDFD; Qt's QProcess takes the first as the sign that it may
 * use the second, and when the clone fails it goes on with the process id
 * -1, which QProcess::kill() then signals: every process the user may
 * signal. Without pidfds Qt starts processes with a plain fork.
 *
 * A seccomp filter (x86-64 system calls): inherited by every process the
 * command starts, kept across exec.
 */
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: nopidfd COMMAND [ARGS...]\n");
        return 2;
    }
    struct sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_waitid, 0, 3),
        /* The id type, an int: the low half of the first argument. */
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, P_PIDFD, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog prog = {sizeof code / sizeof code[0], code};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0) {
        fprintf(stderr, "nopidfd: cannot install the filter: %s\n", strerror(errno));
        return 127;
    }
    execvp(argv[1], argv + 1);
    fprintf(stderr, "nopidfd: cannot run %s: %s\n", argv[1], strerror(errno));
    return 127;
}
