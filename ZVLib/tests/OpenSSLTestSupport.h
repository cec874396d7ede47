#pragma once

// Helpers of the TLS and certificate tests: running the openssl command-line
// tool (bounded in time), a quick EC key, and an `openssl s_server` child
// process listening on a free port of 127.0.0.1.
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zvtest {

// Runs a shell command under a 60-second limit; returns its exit status and
// sets output to what it wrote to stdout and stderr.
inline int RunCommand(std::string const& command, std::string& output)
{
    output.clear();
    std::string line = "timeout 60 " + command + " 2>&1";
    FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A P-256 key (fast to make); the caller frees it.
inline EVP_PKEY* MakeECKey()
{
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr);
    if (context != nullptr && EVP_PKEY_keygen_init(context) > 0 &&
        EVP_PKEY_CTX_set_ec_paramgen_curve_nid(context, NID_X9_62_prime256v1) > 0)
        EVP_PKEY_keygen(context, &key);
    EVP_PKEY_CTX_free(context);
    return key;
}

// `openssl s_server` on 127.0.0.1 and a port the system chooses, killed by
// Stop or the destructor.
class OpenSSLServerProcess {
public:
    OpenSSLServerProcess() = default;
    ~OpenSSLServerProcess() { Stop(); }
    OpenSSLServerProcess(OpenSSLServerProcess const&) = delete;
    OpenSSLServerProcess& operator=(OpenSSLServerProcess const&) = delete;

    // Starts the server with the extra arguments and waits (at most 10 s)
    // for its "ACCEPT 127.0.0.1:<port>" line. False when it did not start.
    bool Start(std::vector<std::string> const& extra)
    {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return false;
        std::vector<std::string> args = {"openssl", "s_server", "-accept", "127.0.0.1:0"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        int rc = ::posix_spawnp(&m_Pid, "openssl", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            m_Pid = -1;
            ::close(out[0]);
            return false;
        }
        m_Output = out[0];
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            size_t at = m_Text.find("ACCEPT 127.0.0.1:");
            if (at != std::string::npos && m_Text.find('\n', at) != std::string::npos) {
                m_Port = std::atoi(m_Text.c_str() + at + 17);
                return m_Port > 0;
            }
            if (!ReadOutput(100))
                break;
        }
        return false;
    }

    // Reads what the server printed (waiting up to ms); false at its end.
    bool ReadOutput(int ms)
    {
        if (m_Output < 0)
            return false;
        pollfd p{m_Output, POLLIN, 0};
        int n = ::poll(&p, 1, ms);
        if (n <= 0)
            return n == 0;
        char buffer[1024];
        ssize_t got = ::read(m_Output, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        m_Text.append(buffer, static_cast<size_t>(got));
        return true;
    }

    // Kills the server at once (no TLS close) and reaps it.
    void Kill() { Signal(SIGKILL); }
    void Stop() { Signal(SIGTERM); }

    int GetPort() const { return m_Port; }
    std::string const& GetOutput() const { return m_Text; }

private:
    void Signal(int signal)
    {
        if (m_Pid > 0) {
            ::kill(m_Pid, signal);
            int status;
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (::waitpid(m_Pid, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ::kill(m_Pid, SIGKILL);
                    ::waitpid(m_Pid, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            m_Pid = -1;
        }
        if (m_Output >= 0) {
            ::close(m_Output);
            m_Output = -1;
        }
    }

    pid_t m_Pid = -1;
    int m_Output = -1;
    int m_Port = 0;
    std::string m_Text;
};

} // namespace zvtest
