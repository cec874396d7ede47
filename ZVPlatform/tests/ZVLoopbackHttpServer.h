#pragma once

// Runs the loopback HTTP server script of the fixtures folder for one test:
// it binds 127.0.0.1 on a port of the system's choice and serves the files of
// a folder, delays, request headers and echoes of request bodies (see the
// script). The server ends when this object closes its standard input, is
// killed by the destructor, and in any case ends by itself after two minutes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

extern char** environ;

class ZVLoopbackHttpServer {
public:
    // Starts the server over folder; Port() is 0 when it did not come up
    // within the time limit.
    explicit ZVLoopbackHttpServer(std::string const& folder, int startMs = 10000)
    {
        int input[2] = {-1, -1};
        int output[2] = {-1, -1};
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
            CloseAll(input, output);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        std::string const script = std::string(ZV_TEST_FIXTURES) + "/url_transfer/loopback_http_server.py";
        char const* argv[] = {"/usr/bin/python3", script.c_str(), folder.c_str(), nullptr};
        int const result =
            posix_spawn(&m_Pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        close(output[1]);
        m_Stdin = input[1];
        if (result != 0) {
            m_Pid = -1;
            close(output[0]);
            return;
        }
        m_Port = ReadPort(output[0], startMs);
        close(output[0]);
    }

    ~ZVLoopbackHttpServer()
    {
        if (m_Stdin != -1)
            close(m_Stdin);
        if (m_Pid > 0) {
            kill(m_Pid, SIGKILL);
            int status = 0;
            waitpid(m_Pid, &status, 0);
        }
    }

    ZVLoopbackHttpServer(ZVLoopbackHttpServer const&) = delete;
    ZVLoopbackHttpServer& operator=(ZVLoopbackHttpServer const&) = delete;

    unsigned short Port() const { return m_Port; }
    // "http://127.0.0.1:<port><path>".
    std::string Url(std::string const& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_Port) + path;
    }

private:
    static void CloseAll(int const (&a)[2], int const (&b)[2])
    {
        for (int fd : {a[0], a[1], b[0], b[1]}) {
            if (fd != -1)
                close(fd);
        }
    }

    // The first line of the server's output, read within ms.
    static unsigned short ReadPort(int fd, int ms)
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        std::string line;
        for (;;) {
            auto const left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd ready {fd, POLLIN, 0};
            if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                return 0;
            char c = 0;
            if (read(fd, &c, 1) != 1)
                return 0;
            if (c == '\n')
                break;
            line += c;
        }
        long const port = std::strtol(line.c_str(), nullptr, 10);
        return port > 0 && port < 65536 ? static_cast<unsigned short>(port) : 0;
    }

    pid_t m_Pid = -1;
    int m_Stdin = -1;
    unsigned short m_Port = 0;
};
