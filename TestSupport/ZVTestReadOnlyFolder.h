#pragma once

// Runs work with a folder that the caller may not change (no new, renamed or
// removed entries) and returns its result (0 to 253). Root ignores folder
// permissions, so as root the folder is made 0755 and work runs in a child
// process (fork, no exec) as "nobody", whose exit code is the result (255:
// the child could not become nobody; -1: the child did not end normally);
// otherwise the folder is made 0500 for the call and 0700 again after it.
// The caller runs no other thread while it calls this.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

inline int ZVTestRunWithReadOnlyFolder(std::string const& folder, std::function<int()> const& work)
{
    if (::geteuid() != 0) {
        if (::chmod(folder.c_str(), 0500) != 0)
            return -1;
        int const result = work();
        ::chmod(folder.c_str(), 0700);
        return result;
    }
    if (::chmod(folder.c_str(), 0755) != 0)
        return -1;
    pid_t const child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(255);
        ::_exit(work());
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
