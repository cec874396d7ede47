/* What a power cut would lose, for the host tests: preloaded (LD_PRELOAD)
 * into a host, it notes each file below the folder ZV_TEST_SYNC_BELOW names
 * that is written (write, pwrite, writev, pwritev, ftruncate) and each such
 * file put on the disk again (fsync or fdatasync of any descriptor of the
 * file, sync, syncfs), as lines appended to the file ZV_TEST_SYNC_LOG names:
 *
 *   unsynced <device> <inode> <path>   the file's first write since its last sync
 *   synced <device> <inode>            the file synced after such a write
 *   synced all                         sync or syncfs
 *
 * A file whose last line is "unsynced" holds writes a power cut may lose.
 * It calls the kernel directly (no libc function it replaces), so it works
 * under a sanitizer runtime that intercepts the same functions. Built
 * without sanitizers: every child of the host inherits it. */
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
#include <unistd.h>

enum { kMaxUnsynced = 4096 };

struct UnsyncedFile {
    dev_t device;
    ino_t inode;
};

static struct UnsyncedFile s_Unsynced[kMaxUnsynced];
static int s_nUnsynced;
static pthread_mutex_t s_UnsyncedLock = PTHREAD_MUTEX_INITIALIZER;

static void Note(char const* line, size_t n)
{
    char const* path = getenv("ZV_TEST_SYNC_LOG");
    if (path == NULL)
        return;
    int const fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    syscall(SYS_write, fd, line, n);
    syscall(SYS_close, fd);
}

static int Find(struct stat const* st)
{
    for (int i = 0; i < s_nUnsynced; ++i)
        if (s_Unsynced[i].device == st->st_dev && s_Unsynced[i].inode == st->st_ino)
            return i;
    return -1;
}

static void Written(int fd)
{
    char const* below = getenv("ZV_TEST_SYNC_BELOW");
    struct stat st;
    if (below == NULL || syscall(SYS_fstat, fd, &st) != 0 || !S_ISREG(st.st_mode))
        return;
    pthread_mutex_lock(&s_UnsyncedLock);
    if (Find(&st) < 0 && s_nUnsynced < kMaxUnsynced) {
        char link[64];
        char target[4096];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        long const n = (long)syscall(SYS_readlinkat, AT_FDCWD, link, target, sizeof target - 1);
        size_t const prefix = strlen(below);
        if (n > 0 && (size_t)n >= prefix && strncmp(target, below, prefix) == 0) {
            target[n] = '\0';
            s_Unsynced[s_nUnsynced].device = st.st_dev;
            s_Unsynced[s_nUnsynced].inode = st.st_ino;
            ++s_nUnsynced;
            char line[4200];
            int const length = snprintf(line, sizeof line, "unsynced %llu %llu %s\n", (unsigned long long)st.st_dev,
                                        (unsigned long long)st.st_ino, target);
            if (length > 0)
                Note(line, (size_t)length < sizeof line ? (size_t)length : sizeof line - 1);
        }
    }
    pthread_mutex_unlock(&s_UnsyncedLock);
}

static void Synced(int fd)
{
    struct stat st;
    if (syscall(SYS_fstat, fd, &st) != 0)
        return;
    pthread_mutex_lock(&s_UnsyncedLock);
    int const i = Find(&st);
    if (i >= 0) {
        s_Unsynced[i] = s_Unsynced[--s_nUnsynced];
        char line[96];
        int const length = snprintf(line, sizeof line, "synced %llu %llu\n", (unsigned long long)st.st_dev,
                                    (unsigned long long)st.st_ino);
        if (length > 0)
            Note(line, (size_t)length);
    }
    pthread_mutex_unlock(&s_UnsyncedLock);
}

static void SyncedAll(void)
{
    pthread_mutex_lock(&s_UnsyncedLock);
    if (s_nUnsynced != 0)
        Note("synced all\n", 11);
    s_nUnsynced = 0;
    pthread_mutex_unlock(&s_UnsyncedLock);
}

/* syscall() returns -1 with errno set on failure, as the functions it
 * stands in for do. */
ssize_t write(int fd, void const* data, size_t n)
{
    long const result = syscall(SYS_write, fd, data, n);
    if (result > 0)
        Written(fd);
    return result;
}

ssize_t pwrite(int fd, void const* data, size_t n, off_t offset)
{
    long const result = syscall(SYS_pwrite64, fd, data, n, offset);
    if (result > 0)
        Written(fd);
    return result;
}

ssize_t pwrite64(int fd, void const* data, size_t n, off_t offset)
{
    return pwrite(fd, data, n, offset);
}

ssize_t writev(int fd, struct iovec const* iov, int count)
{
    long const result = syscall(SYS_writev, fd, iov, count);
    if (result > 0)
        Written(fd);
    return result;
}

ssize_t pwritev(int fd, struct iovec const* iov, int count, off_t offset)
{
    long const result = syscall(SYS_pwritev, fd, iov, count, (long)offset, 0L);
    if (result > 0)
        Written(fd);
    return result;
}

int ftruncate(int fd, off_t length)
{
    long const result = syscall(SYS_ftruncate, fd, length);
    if (result == 0)
        Written(fd);
    return (int)result;
}

int ftruncate64(int fd, off_t length)
{
    return ftruncate(fd, length);
}

int fsync(int fd)
{
    long const result = syscall(SYS_fsync, fd);
    if (result == 0)
        Synced(fd);
    return (int)result;
}

int fdatasync(int fd)
{
    long const result = syscall(SYS_fdatasync, fd);
    if (result == 0)
        Synced(fd);
    return (int)result;
}

void sync(void)
{
    syscall(SYS_sync);
    SyncedAll();
}

int syncfs(int fd)
{
    long const result = syscall(SYS_syncfs, fd);
    if (result == 0)
        SyncedAll();
    return (int)result;
}
