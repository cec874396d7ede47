/* A wall clock the host tests can move, for one process alone: preloaded
 * (LD_PRELOAD) into a host, it adds to what clock_gettime gives for the
 * real-time clocks, and to gettimeofday and time, the number of seconds
 * (signed, decimal) written in the file ZV_TEST_WALL_CLOCK_SHIFT_FILE names.
 * A missing or unreadable file shifts nothing. The monotonic clocks are left
 * as they are: a system clock set back or forward, as an operator or a time
 * service sets it, seen by that process only.
 *
 * It calls the kernel directly (no vDSO, no libc function it replaces), so
 * it works under a sanitizer runtime that intercepts the same functions and
 * in a process that has no sanitizer. The file is read again at most every
 * 10 ms of the monotonic clock. Built without sanitizers: every child of the
 * host (the PAM helper) inherits it. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

static atomic_llong s_ShiftSeconds;
static atomic_llong s_ReadAtNs = -1;

static long long MonotonicNs(void)
{
    struct timespec ts;
    if (syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &ts) != 0)
        return 0;
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

/* Parses "[-+]digits"; anything else shifts nothing. */
static long long ParseShift(char const* text, long n)
{
    long i = 0;
    int negative = 0;
    long long value = 0;
    while (i < n && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i < n && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

static long long ShiftSeconds(void)
{
    long long const now = MonotonicNs();
    long long const readAt = atomic_load(&s_ReadAtNs);
    if (readAt >= 0 && now - readAt < 10000000LL)
        return atomic_load(&s_ShiftSeconds);
    long long shift = 0;
    char const* path = getenv("ZV_TEST_WALL_CLOCK_SHIFT_FILE");
    if (path != NULL) {
        int const fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            char text[32];
            long const n = (long)syscall(SYS_read, fd, text, sizeof text);
            syscall(SYS_close, fd);
            if (n > 0)
                shift = ParseShift(text, n);
        }
    }
    atomic_store(&s_ShiftSeconds, shift);
    atomic_store(&s_ReadAtNs, now);
    return shift;
}

static int IsWallClock(clockid_t id)
{
    return id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE || id == CLOCK_TAI;
}

int clock_gettime(clockid_t id, struct timespec* ts)
{
    int const result = (int)syscall(SYS_clock_gettime, id, ts);
    if (result == 0 && ts != NULL && IsWallClock(id))
        ts->tv_sec += (time_t)ShiftSeconds();
    return result;
}

int gettimeofday(struct timeval* tv, void* zone)
{
    int const result = (int)syscall(SYS_gettimeofday, tv, zone);
    if (result == 0 && tv != NULL)
        tv->tv_sec += (time_t)ShiftSeconds();
    return result;
}

time_t time(time_t* out)
{
    struct timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0)
        return (time_t)-1;
    if (out != NULL)
        *out = ts.tv_sec;
    return ts.tv_sec;
}
