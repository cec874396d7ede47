/* Holds a host's writes to the files below one folder while the test wants
 * them held, for the server tests: preloaded (LD_PRELOAD) into a host, a
 * write (write, pwrite, writev, pwritev) to a regular file whose path starts
 * with what ZV_TEST_HOLD_BELOW names waits, before it writes, for as long as
 * the file ZV_TEST_HOLD_FILE names exists. Each write that begins to wait
 * counts one hold, and the count so far is written into ZV_TEST_HOLD_COUNT
 * (the file written anew): the test knows the thread that writes there is
 * held, and so cannot take what waits for it, however fast the machine.
 * The writes of other files, and of those files while the hold file is not
 * there, go on at once.
 *
 * It calls the kernel directly (no libc function it replaces), so it works
 * under a sanitizer runtime that intercepts the same functions. Built
 * without sanitizers. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

static pthread_mutex_t s_CountLock = PTHREAD_MUTEX_INITIALIZER;
static unsigned long s_Holds;

static int Exists(char const* path)
{
    return syscall(SYS_faccessat, AT_FDCWD, path, F_OK, 0) == 0;
}

static int Below(int fd, char const* below)
{
    struct stat st;
    if (syscall(SYS_fstat, fd, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    char link[64];
    char target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    long const n = (long)syscall(SYS_readlinkat, AT_FDCWD, link, target, sizeof target - 1);
    size_t const prefix = strlen(below);
    return n > 0 && (size_t)n >= prefix && strncmp(target, below, prefix) == 0;
}

static void CountHold(void)
{
    char const* path = getenv("ZV_TEST_HOLD_COUNT");
    pthread_mutex_lock(&s_CountLock);
    ++s_Holds;
    if (path != NULL) {
        char text[32];
        int const length = snprintf(text, sizeof text, "%lu\n", s_Holds);
        int const fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            syscall(SYS_write, fd, text, (size_t)length);
            syscall(SYS_close, fd);
        }
    }
    pthread_mutex_unlock(&s_CountLock);
}

static void HoldWhileWanted(int fd)
{
    char const* below = getenv("ZV_TEST_HOLD_BELOW");
    char const* hold = getenv("ZV_TEST_HOLD_FILE");
    if (below == NULL || hold == NULL || !Exists(hold) || !Below(fd, below))
        return;
    CountHold();
    struct timespec const pause = {0, 1000000};
    while (Exists(hold))
        syscall(SYS_nanosleep, &pause, NULL);
}

/* syscall() returns -1 with errno set on failure, as the functions it
 * stands in for do. */
ssize_t write(int fd, void const* data, size_t n)
{
    HoldWhileWanted(fd);
    return syscall(SYS_write, fd, data, n);
}

ssize_t pwrite(int fd, void const* data, size_t n, off_t offset)
{
    HoldWhileWanted(fd);
    return syscall(SYS_pwrite64, fd, data, n, offset);
}

ssize_t pwrite64(int fd, void const* data, size_t n, off_t offset)
{
    return pwrite(fd, data, n, offset);
}

ssize_t writev(int fd, struct iovec const* iov, int count)
{
    HoldWhileWanted(fd);
    return syscall(SYS_writev, fd, iov, count);
}

ssize_t pwritev(int fd, struct iovec const* iov, int count, off_t offset)
{
    HoldWhileWanted(fd);
    return syscall(SYS_pwritev, fd, iov, count, (long)offset, 0L);
}
