#pragma once

// Checks operating-system user names and passwords through PAM. libpam is not
// linked: it is loaded at run time by name, so the system runs (without
// operating-system log-on) where it is missing. Also writes the product's PAM
// service file when it does not exist.
//
// After InitialiseUserAuthentication has succeeded, LinuxAuthenticate may be
// called from several threads at once. Modules of the system's stacks use the
// C library's non-reentrant user and group look-ups, so no process runs two
// PAM transactions at once: each runs in a helper process (the program
// scada-pam-helper, beside the program or in ../lib/velmarck-scada), a few
// of them side by side, each running one transaction at a time. Where the
// helper cannot be found or started, or its helpers end before they are
// ready (a damaged installation), the transactions run in this process, one
// at a time, each within the helpers' answer bound: a check that has not had
// its turn or its answer by then is refused (a transaction that hangs goes
// on alone and its answer is dropped), and a helper is tried again every
// m_RetryHelperAfter (logged), so that a repaired installation gets its
// helpers back without a restart.
//
// A refused password makes PAM wait a fail delay before it answers (seconds,
// against guessing). A caller that serves many clients asks for the delay
// instead: PAM then records it and returns at once, and the caller delays
// only that client's answer, so that the wait holds no thread.
#include "ZVDynamicLib.h"
#include "ZVPlatformExport.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

class COutputLog;
class ZVPamHelperPool;
class CZVSecureWString;
struct pam_handle;
struct pam_message;
struct pam_response;
struct pam_conv;

class ZVPLATFORM_API ZVUserAuthentication : public ZVDynamicLib {
public:
    // The PAM service name of the product and the folder of PAM service files.
    static constexpr char const* DefaultServiceName = "velmarck-scada";
    static constexpr char const* DefaultPamConfigurationFolder = "/etc/pam.d";

    // What one authentication hands to the conversation function: the user
    // name and password as NUL-terminated UTF-8 on the heap, both wiped
    // before they are freed (UnixClearPamContext).
    struct PamContext {
        uint32_t m_UserLength = 0;
        char* m_pUser = nullptr;
        uint32_t m_PasswordLength = 0;
        char* m_pPassword = nullptr;
        // The fail delay PAM asked for, when the caller waits it itself.
        unsigned m_FailDelayMicroseconds = 0;
    };

    ZVUserAuthentication();
    // Unloads libpam.
    ~ZVUserAuthentication() override;

    // The helper program, looked for beside the running program and in
    // ../lib/velmarck-scada from its folder.
    static constexpr char const* PamHelperProgramName = "scada-pam-helper";
    // The helper processes: how many run side by side, how many checks one
    // runs before it is replaced, and how long a check may take in one before
    // it counts as hung (killed and replaced, the check refused).
    struct PamHelperLimits {
        unsigned m_Helpers = 8;
        unsigned m_ChecksPerHelper = 100;
        std::chrono::milliseconds m_AnswerBound {30000};
        // While the checks run in this process: how long after a helper
        // could not be started one is tried again.
        std::chrono::milliseconds m_RetryHelperAfter {60000};
    };

    // Loads libpam (libpam.so, else libpam.so.0), finds its functions and
    // writes the PAM service file when missing; true only when all succeed.
    // Then starts the first PAM helper; where there is none, or it cannot
    // start, says so and checks in this process. Progress and failures go to
    // log (may be null), which must outlive the checks: a helper that hangs
    // or ends during a check is logged there.
    bool InitialiseUserAuthentication(COutputLog* log);
    // Before InitialiseUserAuthentication: the helper program to run (empty:
    // none, the checks run in this process) in place of the one looked for,
    // and the helpers' limits.
    void SetPamHelperProgram(std::string const& path);
    // After it, only the answer bound and the retry time change (for the
    // checks that start from then on).
    void SetPamHelperLimits(PamHelperLimits const& limits);
    // The helper program found beside the running program, or empty.
    static std::string FindPamHelperProgram();
    // The helper program in use, empty when the checks run in this process.
    std::string PamHelperProgram() const;
    // How many checks run side by side: the helpers', 1 when the checks run
    // in this process (one PAM transaction of the process at a time).
    unsigned ChecksSideBySide() const;
    // For tests: the process ids of the helpers that run, and the checks
    // waiting for a free helper.
    std::vector<pid_t> PamHelperPids() const;
    unsigned ChecksWaitingForAPamHelper() const;
    // Looks up pam_start, pam_authenticate, pam_acct_mgmt, pam_end,
    // pam_strerror and pam_set_item; the first missing one is logged and
    // gives false.
    bool FindPamFunctions(COutputLog* log);
    // Logs the formatted text, ": " and the loader's error text (or
    // "No error"), cut to 255 bytes.
    void ReportDLError(COutputLog* log, char const* format, ...) __attribute__((format(printf, 3, 4)));
    // Writes <folder>/<service name> when it does not exist (an existing file
    // is never changed); false when it cannot be written.
    bool GeneratePamConfigurationFile(COutputLog* log);

    // Authenticates user with password through PAM and then checks the
    // account (expired, locked or disabled accounts are refused). On failure
    // errorCode is PAM's result and errorText (errorTextSize bytes,
    // terminated) its text; -1 when PAM is not loaded or the user name or
    // password contains a NUL byte. Empty passwords are never accepted.
    // Without failDelayMicroseconds a refusal returns after PAM's fail delay;
    // with it, a refusal returns at once and the delay the caller must still
    // wait before it answers goes there (0 after a success).
    // A check waiting for a free helper (or, in this process, for the one
    // transaction at a time) goes by priority (higher first), then in the
    // order they came. priority 0 takes the priority the calling thread set
    // (ScopedPamPriority). A helper that hangs or ends during the check
    // refuses it (errorCode -1, errorText saying so).
    bool LinuxAuthenticate(CZVSecureWString const& user, CZVSecureWString const& password,
                           int& errorCode, char* errorText, unsigned int errorTextSize,
                           unsigned* failDelayMicroseconds = nullptr, int priority = 0) const;

    // While it lives, the PAM transactions the thread starts without a
    // priority of their own wait with this one: a caller that runs checks
    // for others (the server's logon check pool) sets it around a check whose
    // call chain does not carry it.
    class ZVPLATFORM_API ScopedPamPriority {
    public:
        explicit ScopedPamPriority(int priority);
        ~ScopedPamPriority();
        ScopedPamPriority(ScopedPamPriority const&) = delete;
        ScopedPamPriority& operator=(ScopedPamPriority const&) = delete;
        // The priority the calling thread set, 0 when none.
        static int Current();

    private:
        int m_Previous;
    };

    // The PAM conversation function; context is a PamContext. Answers every
    // message: the password to echo-off prompts, the user name to echo-on
    // prompts, no text to information and error messages.
    static int PamCallback(int count, pam_message const** messages, pam_response** responses,
                           void* context);
    // PAM's fail-delay function (PAM_FAIL_DELAY); context is a PamContext.
    // Records the delay of a refusal instead of waiting it.
    static void RecordFailDelay(int result, unsigned microseconds, void* context);
    // Wipes and frees the password, then the user name.
    void UnixClearPamContext(PamContext& context) const;

    // The PAM service name (default "velmarck-scada") and the folder its
    // service file is written to (default "/etc/pam.d"). A name that is empty
    // or contains "/" is refused (false, nothing changes).
    bool SetServiceName(char const* name);
    void SetPamConfigurationFolder(char const* folder) { m_PamFolder = folder != nullptr ? folder : ""; }
    std::string const& GetServiceName() const { return m_ServiceName; }
    // <folder>/<service name>.
    std::string GetPamConfigurationFilePath() const;

    // pam_start to pam_end in this process, one transaction of the process
    // at a time by priority, without a time limit; the fail delay of a
    // refusal is recorded, never waited. What a helper process runs for each
    // check.
    bool RunPamTransaction(CZVSecureWString const& user, CZVSecureWString const& password, int& errorCode,
                           char* errorText, unsigned int errorTextSize, unsigned& failDelayMicroseconds,
                           int priority) const;

private:
    // Starts the pool of PAM helpers, or says why the checks run in this
    // process.
    void StartPamHelpers(COutputLog* log);

    using PamStartFunction = int (*)(char const*, char const*, pam_conv const*, pam_handle**);
    using PamHandleFlagsFunction = int (*)(pam_handle*, int);
    using PamStrErrorFunction = char const* (*)(pam_handle*, int);
    using PamSetItemFunction = int (*)(pam_handle*, int, void const*);

    // What one transaction calls, copied for a thread that may outlive this
    // object (a check in this process that hangs).
    struct PamFunctions {
        PamStartFunction m_pStart = nullptr;
        PamHandleFlagsFunction m_pAuthenticate = nullptr;
        PamHandleFlagsFunction m_pAcctMgmt = nullptr;
        PamHandleFlagsFunction m_pEnd = nullptr;
        PamStrErrorFunction m_pStrError = nullptr;
        PamSetItemFunction m_pSetItem = nullptr;
        std::string m_Service;
    };
    PamFunctions Functions() const;
    // One transaction (its turn already taken); context holds the user name
    // and password, which are wiped and freed before it returns.
    static bool PamTransaction(PamFunctions const& pam, PamContext& context, int& errorCode, char* errorText,
                               unsigned int errorTextSize, unsigned& failDelayMicroseconds);
    // A check in this process within the answer bound, on a thread of its
    // own: refused (errorCode -1, logged) when it has not had its turn or
    // its answer within the bound.
    bool RunBoundedPamTransaction(CZVSecureWString const& user, CZVSecureWString const& password, int& errorCode,
                                  char* errorText, unsigned int errorTextSize, unsigned& failDelayMicroseconds,
                                  int priority) const;
    // The helpers a check goes to (null, or a pool that gave up: the check
    // runs in this process). While the checks run in this process, a new
    // pool is tried once m_RetryHelperAfter has passed (by one check; the
    // others meanwhile run in this process).
    std::shared_ptr<ZVPamHelperPool> HelpersForCheck() const;

    PamStartFunction m_pPamStart;
    PamHandleFlagsFunction m_pPamAuthenticate;
    PamHandleFlagsFunction m_pPamAcctMgmt;
    PamHandleFlagsFunction m_pPamEnd;
    PamStrErrorFunction m_pPamStrError;
    PamSetItemFunction m_pPamSetItem;
    std::string m_ServiceName;
    std::string m_PamFolder;
    // The helper program set before initialisation; m_bHelperProgramSet
    // when set (else the one found is used).
    std::string m_HelperProgram;
    bool m_bHelperProgramSet = false;
    PamHelperLimits m_HelperLimits;
    // Of m_HelperLimits, what changes after initialisation (any thread).
    std::atomic<long long> m_AnswerBoundMs {30000};
    std::atomic<long long> m_RetryHelperAfterMs {60000};
    COutputLog* m_pLog = nullptr;
    // A helper could not be started for a check, which ran in this process:
    // said once in the log.
    mutable std::atomic<bool> m_bInProcessSaid {false};
    // Under m_HelpersLock: null when the checks run in this process; when a
    // pool was last tried (the checks have run in this process since then:
    // due), and whether a check tries one now.
    mutable std::mutex m_HelpersLock;
    mutable std::shared_ptr<ZVPamHelperPool> m_pHelpers;
    mutable std::chrono::steady_clock::time_point m_LastHelperTry {};
    mutable bool m_bHelperTryDue = false;
    mutable bool m_bTryingHelper = false;
    // Checks in this process whose transaction has not ended (a hung one
    // among them): libpam stays loaded while there are any.
    std::shared_ptr<std::atomic<int>> m_pTransactionsRunning = std::make_shared<std::atomic<int>>(0);
};
