#pragma once

// A helper program for one test: started with its standard input on a pipe
// that this object holds (closing it tells a well-behaved peer to end) and
// its standard output on a pipe read line by line with a time limit. The
// destructor closes the input, kills the process by its id and reaps it, so
// nothing outlives the test. Also: finding a program on PATH, running a
// tool to completion with a time limit, and shell commands.
//
// When a test finds that the process did not do what it should (a host that
// never reported its port), Diagnosis() says how it ended (exit status or
// signal) with its last lines of output and of standard error, so that a
// failure on a CI machine explains itself.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

extern char** environ;

class ZVTestProcess {
public:
    ZVTestProcess() = default;
    ~ZVTestProcess()
    {
        Kill();
        CloseFd(m_Stderr);
    }
    ZVTestProcess(ZVTestProcess const&) = delete;
    ZVTestProcess& operator=(ZVTestProcess const&) = delete;

    // True when name (a path, or a program searched on PATH) can be run.
    static bool FindProgram(std::string const& name)
    {
        if (name.find('/') != std::string::npos)
            return access(name.c_str(), X_OK) == 0;
        char const* path = std::getenv("PATH");
        std::string const dirs = path ? path : "/usr/bin:/bin";
        size_t start = 0;
        while (start <= dirs.size()) {
            size_t end = dirs.find(':', start);
            if (end == std::string::npos)
                end = dirs.size();
            if (access((dirs.substr(start, end - start) + "/" + name).c_str(), X_OK) == 0)
                return true;
            start = end + 1;
        }
        return false;
    }

    // True when the shell command, its output discarded, exits with status 0.
    static bool ShellSucceeds(std::string const& command)
    {
        int const status = std::system((command + " >/dev/null 2>&1").c_str());
        return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // The text as one word of a shell command, whatever it holds.
    static std::string ShellQuoted(std::string const& text)
    {
        std::string quoted = "'";
        for (char c : text)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    }

    // Starts argv (argv[0] a path or a name on PATH). Standard error goes to
    // a memory file that Diagnosis() reads unless keepStderr (then it is the
    // test's own). False with error set when it cannot start.
    bool Start(std::vector<std::string> const& argv, std::string& error, bool keepStderr = false)
    {
        Kill();
        CloseFd(m_Stderr);
        m_RecentLines.clear();
        m_Status = -1;
        int input[2] = {-1, -1};
        int output[2] = {-1, -1};
        if (argv.empty() || pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
            error = argv.empty() ? "no program" : std::string("pipe: ") + std::strerror(errno);
            CloseFds({input[0], input[1], output[0], output[1]});
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        if (!keepStderr) {
            m_Stderr = memfd_create("zv-test-stderr", MFD_CLOEXEC);
            if (m_Stderr >= 0)
                posix_spawn_file_actions_adddup2(&actions, m_Stderr, 2);
            else
                posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        }
        std::vector<char*> args;
        for (auto const& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        int const rc = posix_spawnp(&m_Pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        CloseFds({input[0], output[1]});
        if (rc != 0) {
            m_Pid = -1;
            CloseFds({input[1], output[0]});
            error = argv[0] + ": " + std::strerror(rc);
            return false;
        }
        m_Stdin = input[1];
        m_Stdout = output[0];
        return true;
    }

    // The next line of standard output (without the newline) within ms;
    // false at the end of the output or when the time runs out.
    bool ReadLine(std::string& line, int ms)
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            size_t const newline = m_Pending.find('\n');
            if (newline != std::string::npos) {
                line = m_Pending.substr(0, newline);
                m_Pending.erase(0, newline + 1);
                Remember(line);
                return true;
            }
            if (!ReadMore(deadline))
                return false;
        }
    }

    // Everything the process writes until it closes its output, within ms;
    // false when the time runs out first.
    bool ReadAll(std::string& out, int ms)
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (ReadMore(deadline)) {
        }
        for (size_t start = 0; start < m_Pending.size();) {
            size_t end = m_Pending.find('\n', start);
            if (end == std::string::npos)
                end = m_Pending.size();
            Remember(m_Pending.substr(start, end - start));
            start = end + 1;
        }
        out.swap(m_Pending);
        m_Pending.clear();
        return m_bEof;
    }

    // The exit status after the process ended within ms (-1 when it was
    // killed for running longer, or ended by a signal).
    int Wait(int ms)
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (m_Pid > 0) {
            int status = 0;
            pid_t const done = waitpid(m_Pid, &status, WNOHANG);
            if (done == m_Pid) {
                m_Pid = -1;
                m_Status = status;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (done < 0 || std::chrono::steady_clock::now() > deadline)
                break;
            usleep(5000);
        }
        Kill();
        return -1;
    }

    // True (and reaped) when the process has ended.
    // Once HasEnded: the exit code, -1 when ended by a signal.
    int ExitCode() const { return m_Pid <= 0 && WIFEXITED(m_Status) ? WEXITSTATUS(m_Status) : -1; }
    bool HasEnded()
    {
        if (m_Pid <= 0)
            return true;
        int status = 0;
        if (waitpid(m_Pid, &status, WNOHANG) != m_Pid)
            return false;
        m_Pid = -1;
        m_Status = status;
        return true;
    }

    // How the process stands ("still running", "exited with status 1",
    // "ended by signal 6 (Aborted)") and its last lines of standard output
    // read so far and of standard error, for a test's failure message.
    std::string Diagnosis()
    {
        HasEnded();
        std::string text;
        if (m_Pid > 0)
            text = "still running";
        else if (m_Status == -1)
            text = "not started";
        else if (WIFEXITED(m_Status))
            text = "exited with status " + std::to_string(WEXITSTATUS(m_Status));
        else if (WIFSIGNALED(m_Status))
            text = "ended by signal " + std::to_string(WTERMSIG(m_Status)) + " (" + strsignal(WTERMSIG(m_Status)) + ")";
        text += "; last output lines:";
        for (std::string const& line : m_RecentLines)
            text += "\n  | " + line;
        if (!m_Pending.empty())
            text += "\n  | " + m_Pending;
        std::string const errors = StderrTail();
        if (!errors.empty())
            text += "\nlast standard error:\n" + errors;
        return text;
    }

    // Sends sig to the process (SIGINT asks a capture to finish its file).
    void Signal(int sig)
    {
        if (m_Pid > 0)
            kill(m_Pid, sig);
    }
    void CloseInput() { CloseFd(m_Stdin); }
    // Writes text and a newline to the process's standard input; false when
    // it could not all be written.
    bool WriteLine(std::string const& text)
    {
        std::string const line = text + "\n";
        size_t done = 0;
        while (m_Stdin >= 0 && done < line.size()) {
            ssize_t const n = write(m_Stdin, line.data() + done, line.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return done == line.size();
    }
    pid_t Pid() const { return m_Pid; }

    // Closes both pipes, kills the process and reaps it.
    void Kill()
    {
        CloseFd(m_Stdin);
        if (m_Pid > 0) {
            kill(m_Pid, SIGKILL);
            int status = 0;
            waitpid(m_Pid, &status, 0);
            m_Status = status;
            m_Pid = -1;
        }
        CloseFd(m_Stdout);
        m_Pending.clear();
        m_bEof = false;
    }

    // Runs argv to completion within ms and returns its exit status (-1 when
    // it could not start, ran too long or was ended by a signal), with its
    // standard output in out.
    static int Run(std::vector<std::string> const& argv, std::string& out, int ms = 60000)
    {
        ZVTestProcess process;
        std::string error;
        if (!process.Start(argv, error)) {
            out = error;
            return -1;
        }
        process.CloseInput();
        process.ReadAll(out, ms);
        return process.Wait(ms);
    }

private:
    static constexpr size_t RecentLineCount = 20;
    static constexpr off_t StderrTailBytes = 4096;

    void Remember(std::string const& line)
    {
        m_RecentLines.push_back(line);
        if (m_RecentLines.size() > RecentLineCount)
            m_RecentLines.pop_front();
    }

    // The last StderrTailBytes of what the process wrote to standard error.
    std::string StderrTail() const
    {
        if (m_Stderr < 0)
            return "";
        off_t const size = lseek(m_Stderr, 0, SEEK_END);
        if (size <= 0)
            return "";
        off_t const from = size > StderrTailBytes ? size - StderrTailBytes : 0;
        std::string tail(static_cast<size_t>(size - from), '\0');
        ssize_t const n = pread(m_Stderr, tail.data(), tail.size(), from);
        tail.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return tail;
    }

    bool ReadMore(std::chrono::steady_clock::time_point deadline)
    {
        if (m_Stdout == -1 || m_bEof)
            return false;
        auto const left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready {m_Stdout, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char buffer[4096];
        ssize_t const n = read(m_Stdout, buffer, sizeof(buffer));
        if (n <= 0) {
            m_bEof = true;
            return false;
        }
        m_Pending.append(buffer, static_cast<size_t>(n));
        return true;
    }

    static void CloseFds(std::initializer_list<int> fds)
    {
        for (int fd : fds) {
            if (fd != -1)
                close(fd);
        }
    }
    static void CloseFd(int& fd)
    {
        if (fd != -1)
            close(fd);
        fd = -1;
    }

    pid_t m_Pid = -1;
    int m_Stdin = -1;
    int m_Stdout = -1;
    int m_Stderr = -1;  // memory file holding the process's standard error
    int m_Status = -1;  // wait status once reaped
    std::string m_Pending;
    std::deque<std::string> m_RecentLines;
    bool m_bEof = false;
};
