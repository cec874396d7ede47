#pragma once

// A temporary local user with a password, and a PAM service that checks it
// with pam_unix alone, for the tests that log on through PAM (run as root).
// Users are named "zvt<pid>_<n>_<tag>" and their groups "zvg<pid>_<n>_<tag>...";
// those left behind by a test program that crashed are removed once their
// process is gone.
#include <sys/wait.h>
#include <unistd.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ZVUserAuthentication.h"

// True when the system's libpam can be loaded.
inline bool ZVTestPamLibraryPresent()
{
    void* handle = dlopen("libpam.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr)
        handle = dlopen("libpam.so.0", RTLD_LAZY);
    if (handle == nullptr)
        return false;
    dlclose(handle);
    return true;
}

// Why a test cannot log a throw-away account on through PAM here, or empty
// when it can.
inline std::string ZVTestPamUnavailableReason()
{
    if (geteuid() != 0)
        return "creating a test account needs root";
    if (!ZVTestPamLibraryPresent())
        return "libpam is not installed";
    return "";
}

// Skips the running test (from its body or its fixture's SetUp) when no
// throw-away account can log on through PAM here.
#define ZV_PAM_OR_SKIP()                                                                               \
    if (std::string const zvPamUnavailable = ZVTestPamUnavailableReason(); !zvPamUnavailable.empty()) \
    GTEST_SKIP() << zvPamUnavailable

// Runs an account tool (useradd, chpasswd...) with input on its standard
// input. Tests run in parallel and the tools lock the user database, so a
// busy lock is waited for (up to 30 s: on a busy machine other tests may
// hold it a while).
inline bool ZVTestRunAccountTool(std::string const& command, char const* input = nullptr)
{
    for (int attempt = 0; attempt < 300; ++attempt) {
        FILE* pipe = popen((command + " >/dev/null 2>&1").c_str(), "w");
        if (pipe == nullptr)
            return false;
        if (input != nullptr)
            std::fputs(input, pipe);
        int const status = pclose(pipe);
        if (status == 0)
            return true;
        // The tools exit with 1 when the user database is locked; any other
        // failure will not go away by waiting.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 1)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Removes the test users and groups, and the users' service files, of test
// programs that are no longer running.
inline void ZVTestRemoveStaleAccounts()
{
    struct Database {
        char const* file;
        char const* format;
        char const* remove;
        bool users;
    };
    Database const databases[] = {
        {"/etc/passwd", "zvt%u_%*u_%*x:%n", "userdel ", true},
        {"/etc/group", "zvg%u_%*u_%*x%*c:%n", "groupdel ", false},
    };
    for (Database const& database : databases) {
        std::ifstream in(database.file);
        std::string line;
        std::vector<std::string> stale;
        while (std::getline(in, line)) {
            unsigned pid = 0;
            int used = 0;
            if (std::sscanf(line.c_str(), database.format, &pid, &used) < 1 || used == 0)
                continue;
            if (pid != unsigned(getpid()) && access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0)
                stale.push_back(line.substr(0, size_t(used) - 1));
        }
        for (std::string const& name : stale) {
            ZVTestRunAccountTool(database.remove + name);
            if (database.users)
                std::remove(
                    (std::string(ZVUserAuthentication::DefaultPamConfigurationFolder) + "/zvtest-" + name).c_str());
        }
    }
}

// Names the user, picks its password and writes the service "zvtest-<user>"
// ("nodelay": a failed check returns at once) into the system's PAM folder;
// CreateUser then adds the user. The user, the groups created through it and
// the service file are removed again when the object goes.
class ZVTestPamAccount {
public:
    // nullOk: the service, like the system's common stack, lets accounts
    // without a password pass pam_unix.
    explicit ZVTestPamAccount(bool nullOk = false)
    {
        ZVTestRemoveStaleAccounts();
        static std::atomic<unsigned> counter{0};
        std::random_device random;
        char tag[40];
        std::snprintf(tag, sizeof tag, "%u_%u_%04x", unsigned(getpid()), counter++, random() & 0xFFFF);
        m_Tag = tag;
        m_User = "zvt" + m_Tag;
        m_Password = "Pw-" + std::to_string(random()) + "!x";
        m_Service = "zvtest-" + m_User;
        m_ServiceFile = std::string(ZVUserAuthentication::DefaultPamConfigurationFolder) + "/" + m_Service;

        std::ofstream(m_ServiceFile) << "auth     required pam_unix.so nodelay" << (nullOk ? " nullok" : "")
                                     << "\naccount  required pam_unix.so\n";
        std::ifstream written(m_ServiceFile, std::ios::binary);
        m_bServiceWritten = std::istreambuf_iterator<char>(written) != std::istreambuf_iterator<char>();
    }
    ~ZVTestPamAccount()
    {
        if (m_bUserCreated)
            ZVTestRunAccountTool("userdel " + m_User);
        for (auto it = m_Groups.rbegin(); it != m_Groups.rend(); ++it)
            ZVTestRunAccountTool("groupdel " + *it);
        if (m_bServiceWritten)
            std::remove(m_ServiceFile.c_str());
    }
    ZVTestPamAccount(ZVTestPamAccount const&) = delete;
    ZVTestPamAccount& operator=(ZVTestPamAccount const&) = delete;

    // "groupadd <options> <name>"; the group is removed with the account.
    bool CreateGroup(std::string const& name, std::string const& options = "")
    {
        if (!ZVTestRunAccountTool("groupadd " + (options.empty() ? "" : options + " ") + name))
            return false;
        m_Groups.push_back(name);
        return true;
    }
    // Adds the user without a home folder or login shell (useradd options
    // added to that), then sets its password. Ready after that succeeded
    // and the service file was written.
    bool CreateUser(std::string const& options = "")
    {
        m_bUserCreated = ZVTestRunAccountTool("useradd -M -s /usr/sbin/nologin " +
                                              (options.empty() ? "" : options + " ") + m_User);
        m_bReady = m_bServiceWritten && m_bUserCreated &&
                   ZVTestRunAccountTool("chpasswd", (m_User + ":" + m_Password + "\n").c_str());
        return m_bReady;
    }

    bool Ready() const { return m_bReady; }
    // Stores the password with a cheap hash (SHA-512 of 1000 rounds) in
    // place of the system's default (yescrypt, about a tenth of a second of
    // CPU time a check): for tests that check hundreds of passwords on a busy
    // machine and look at the order of the answers, not at the hashing.
    bool UseCheapHash()
    {
        return m_bReady &&
               ZVTestRunAccountTool("chpasswd -c SHA512 -s 1000", (m_User + ":" + m_Password + "\n").c_str());
    }
    // Stores the password with the system's default hash again, as
    // CreateUser did.
    bool UseSystemHash()
    {
        return m_bReady && ZVTestRunAccountTool("chpasswd", (m_User + ":" + m_Password + "\n").c_str());
    }
    // Sets the account's expiry date to 1970-01-02.
    bool Expire() { return ZVTestRunAccountTool("chage -E 1 " + m_User); }
    // Removes the password: anyone may log on with an empty one.
    bool DeletePassword() { return ZVTestRunAccountTool("passwd -d " + m_User); }
    // Makes a failed check of the service wait the delay (pam_faildelay,
    // as a system's common stack does) before it answers.
    bool SetFailDelay(unsigned microseconds)
    {
        if (!m_bServiceWritten)
            return false;
        std::ofstream service(m_ServiceFile, std::ios::trunc);
        service << "auth     optional pam_faildelay.so delay=" << microseconds
                << "\nauth     required pam_unix.so nodelay\naccount  required pam_unix.so\n";
        return static_cast<bool>(service.flush());
    }

    // "<pid>_<n>_<tag>", the part of the name that makes it unique; test
    // groups are named "zvg" + tag + a suffix.
    std::string m_Tag;
    std::string m_User;
    std::string m_Password;
    std::string m_Service;

private:
    std::string m_ServiceFile;
    std::vector<std::string> m_Groups;
    bool m_bServiceWritten = false;
    bool m_bUserCreated = false;
    bool m_bReady = false;
};
