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
// at a time.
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
    // After it, only the answer bound changes (for the checks that start
    // from then on).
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
    // at a time by priority; the fail delay of a refusal is recorded, never
    // waited. What a helper process runs for each check.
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

    // errorCode = code, errorText = PAM's text for it.
    void SetPamError(pam_handle* handle, int code, int& errorCode, char* errorText,
                     unsigned int errorTextSize) const;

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
    COutputLog* m_pLog = nullptr;
    // A helper could not be started for a check, which ran in this process:
    // said once in the log.
    mutable std::atomic<bool> m_bInProcessSaid {false};
    // Null when the checks run in this process.
    std::unique_ptr<ZVPamHelperPool> m_pHelpers;
};
