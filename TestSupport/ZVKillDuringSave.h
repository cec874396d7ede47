#pragma once

// Crash-safety check of a save: a child process (fork, no exec) saves in a
// loop and is killed with SIGKILL at random moments; after each kill the
// parent checks that what is on disk is sound (the last complete save, or
// the one before). The child reports each save it starts on a pipe, so every
// kill lands after a save has begun; the moment within the save is random.
//
// Call it from a test thread while the process runs no other thread (the
// child inherits only the caller). The child ends only by the kill, and is
// reaped before the next round, so nothing outlives the call.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <random>
#include <string>

namespace ZVKillDuringSave {

struct Options {
    unsigned m_Rounds = 25;
    // The kill comes this many microseconds at most after a save began.
    unsigned m_MaxDelayMicroseconds = 4000;
    // Saves the child starts before the round's kill becomes possible. The
    // child's first save is slow (its pages are copied as it writes them), so
    // a kill during it mostly lands before the file is touched.
    unsigned m_SavesBeforeKill = 2;
    unsigned m_Seed = 0x5EED;
};

// save: one whole save (runs in the child). check: the state on disk after a
// kill; an empty text when sound, else what is wrong. Returns an empty text
// when every round was sound, else the round and the first fault.
inline std::string Run(std::function<void()> const& save, std::function<std::string()> const& check,
                       Options const& options = Options())
{
    std::mt19937 random(options.m_Seed);
    std::uniform_int_distribution<unsigned> delay(0, options.m_MaxDelayMicroseconds);
    for (unsigned round = 0; round < options.m_Rounds; ++round) {
        int progress[2];
        if (pipe(progress) != 0)
            return "pipe failed";
        pid_t const child = fork();
        if (child < 0) {
            close(progress[0]);
            close(progress[1]);
            return "fork failed";
        }
        if (child == 0) {
            close(progress[0]);
            for (;;) {
                char const started = 's';
                if (write(progress[1], &started, 1) != 1)
                    _exit(2);
                save();
            }
        }
        close(progress[1]);
        bool saving = true;
        for (unsigned seen = 0; seen < options.m_SavesBeforeKill && saving;) {
            char byte;
            ssize_t const n = read(progress[0], &byte, 1);
            if (n == 1)
                ++seen;
            else if (!(n < 0 && errno == EINTR))
                saving = false;
        }
        if (saving)
            usleep(delay(random));
        kill(child, SIGKILL);
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        close(progress[0]);
        if (!saving)
            return "round " + std::to_string(round) + ": the child ended before it was killed";
        std::string const fault = check();
        if (!fault.empty())
            return "round " + std::to_string(round) + ": " + fault;
    }
    return std::string();
}

} // namespace ZVKillDuringSave
