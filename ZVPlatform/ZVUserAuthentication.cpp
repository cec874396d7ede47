/*
 * Checks a user name and password with PAM, whose library is loaded at run time.
 * InitialiseUserAuthentication comes first: it finds the functions, writes the service file if it
 * is absent and tries to start a pool of helper processes. LinuxAuthenticate gives a check to the
 * pool, or runs it on a thread of this process when no helper takes it. Checks inside the process
 * share one turn, taken by priority, and the caller stops waiting at the answer bound.
 * PamTransaction makes the PAM calls, while PamCallback answers the prompts from a PamContext
 * whose texts are wiped afterwards.
 */
#include "ZVUserAuthentication.h"

#include "OutputLog.h"
#include "TextOutputFile.h"
#include "ZVFilePath.h"
#include "ZVSecureWString.h"
#include "ZVString.h"
#include "detail/ZVPamHelperPool.h"
#include "detail/ZVPamTypes.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>
#include <thread>

namespace {

// The lines of the generated PAM service file. Authentication and account
// checks come from the system's common stacks, so an expired, locked or
// disabled account is refused as it is for any other log-on.
char const* const g_PamConfigurationLines[] = {
    "# PAM configuration for the Velmarck SCADA Server",
    "",
    "auth         sufficient     pam_ldap.so",
    "@include common-auth",
    "",
    "account      required       pam_nologin.so",
    "@include common-account",
    "",
};

void SetText(char* buf, unsigned size, char const* text)
{
    // A null or zero-sized buffer is skipped, so callers that want no error text may pass one.
    if (buf != nullptr && size > 0)
        zv_strcpy(buf, size, text != nullptr ? text : "");
}

// Copies len bytes into a new NUL-terminated heap buffer.
char* CopySecret(char const* text, unsigned len)
{
    // One byte more than the text, for the NUL: an 8-byte password takes 9 bytes. WipeAndDelete
    // counts on this when it wipes length + 1 bytes.
    char* copy = new char[size_t(len) + 1];
    std::memcpy(copy, text, len);
    copy[len] = '\0';
    return copy;
}

// Takes pointer and length by reference and resets both, so a second call on the same context
// finds null and does nothing. The length must still be that of the allocation when it is called.
void WipeAndDelete(char*& buffer, uint32_t& length)
{
    if (buffer != nullptr) {
        explicit_bzero(buffer, size_t(length) + 1);
        delete[] buffer;
        buffer = nullptr;
    }
    length = 0;
}

// Frees the responses made so far, wiping their texts.
void DropResponses(pam_response* responses, int count)
{
    for (int i = 0; i < count; ++i) {
        // The array comes from calloc, so entries that were never answered are null and the full
        // count can be passed at any stage.
        if (responses[i].resp != nullptr) {
            explicit_bzero(responses[i].resp, std::strlen(responses[i].resp));
            // free matches the strdup in PamCallback; the text is wiped first because it may be
            // the password.
            std::free(responses[i].resp);
        }
    }
    std::free(responses);
}

} // namespace

// The function pointers stay null until FindPamFunctions sets them, and LinuxAuthenticate refuses
// checks while one of them is null.
ZVUserAuthentication::ZVUserAuthentication()
    : m_pPamStart(nullptr),
      m_pPamAuthenticate(nullptr),
      m_pPamAcctMgmt(nullptr),
      m_pPamEnd(nullptr),
      m_pPamStrError(nullptr),
      m_pPamSetItem(nullptr),
      m_ServiceName(DefaultServiceName),
      m_PamFolder(DefaultPamConfigurationFolder)
{
}

ZVUserAuthentication::~ZVUserAuthentication()
{
    {
        std::lock_guard<std::mutex> lock(m_HelpersLock);
        m_pHelpers.reset();
    }
    // A transaction of this process that hangs still runs in libpam's code
    // (or a module's): the library stays loaded for it.
    if (m_pTransactionsRunning->load() == 0)
        UnloadLibrary();
}

void ZVUserAuthentication::SetPamHelperProgram(std::string const& path)
{
    // The path is read when StartPamHelpers or a later retry chooses a program. Once it is set,
    // FindPamHelperProgram is no longer asked, so an empty path turns the helpers off.
    m_HelperProgram = path;
    m_bHelperProgramSet = true;
}

void ZVUserAuthentication::SetPamHelperLimits(PamHelperLimits const& limits)
{
    // Both times are also kept in atomics, so a check can read them without m_HelpersLock.
    m_AnswerBoundMs = limits.m_AnswerBound.count();
    m_RetryHelperAfterMs = limits.m_RetryHelperAfter.count();
    std::lock_guard<std::mutex> lock(m_HelpersLock);
    m_HelperLimits = limits;
    // A pool already at work takes over only the new answer bound. The other limits apply to the
    // next pool that is built.
    if (m_pHelpers != nullptr)
        m_pHelpers->SetAnswerBound(limits.m_AnswerBound);
}

std::string ZVUserAuthentication::FindPamHelperProgram()
{
    // Where the host finds its plug-ins: an installation keeps the helper in
    // <prefix>/lib/velmarck-scada, a build tree beside the program.
    CZVFilePath program;
    program.SetToModuleFileName();
    CZVFilePath folder;
    program.GetDirectory(folder);
    if (folder.IsEmpty())
        return "";
    // The installed place is tried first. For a program in /opt/x/bin that is
    // /opt/x/bin/../lib/velmarck-scada, then /opt/x/bin itself; the first entry this process may
    // execute wins.
    for (char const* sub : {"../lib/velmarck-scada", ""}) {
        CZVFilePath candidate(folder);
        if (*sub != '\0')
            candidate.AppendFileName(sub);
        candidate.AppendFileName(PamHelperProgramName);
        if (access(candidate.GetPathCStr(), X_OK) == 0)
            return candidate.GetPath();
    }
    return "";
}

std::string ZVUserAuthentication::PamHelperProgram() const
{
    std::lock_guard<std::mutex> lock(m_HelpersLock);
    return m_pHelpers != nullptr ? m_pHelpers->Program() : std::string();
}

unsigned ZVUserAuthentication::ChecksSideBySide() const
{
    std::lock_guard<std::mutex> lock(m_HelpersLock);
    // Never below 1: a limit of 4 gives 4 and a limit of 0 gives 1. Without a pool, checks take
    // turns in this process, which is also 1.
    return m_pHelpers != nullptr ? std::max(1u, m_HelperLimits.m_Helpers) : 1u;
}

std::vector<pid_t> ZVUserAuthentication::PamHelperPids() const
{
    std::shared_ptr<ZVPamHelperPool> helpers;
    {
        std::lock_guard<std::mutex> lock(m_HelpersLock);
        // The pool is copied out under the lock and asked after it is released. The copy keeps the
        // pool alive if another thread replaces it meanwhile, and a slow answer does not hold up
        // checks that need m_HelpersLock.
        helpers = m_pHelpers;
    }
    return helpers != nullptr ? helpers->HelperPids() : std::vector<pid_t>();
}

unsigned ZVUserAuthentication::ChecksWaitingForAPamHelper() const
{
    std::shared_ptr<ZVPamHelperPool> helpers;
    {
        std::lock_guard<std::mutex> lock(m_HelpersLock);
        // Copied out first for the same reason as in PamHelperPids.
        helpers = m_pHelpers;
    }
    return helpers != nullptr ? helpers->Waiting() : 0;
}

bool ZVUserAuthentication::SetServiceName(char const* name)
{
    // The name selects a file in the PAM folder.
    if (name == nullptr || *name == '\0' || std::strchr(name, '/') != nullptr)
        return false;
    m_ServiceName = name;
    return true;
}

std::string ZVUserAuthentication::GetPamConfigurationFilePath() const
{
    CZVFilePath path(m_PamFolder);
    path.AppendFileName(m_ServiceName);
    return path.GetPath();
}

bool ZVUserAuthentication::InitialiseUserAuthentication(COutputLog* log)
{
    if (log != nullptr)
        log->Print("Find libpam...");
    // A repeated call keeps the loaded library and looks up its functions again.
    if (GetDynamicLibAddress() == nullptr) {
        char errorText[256];
        if (!LoadOSLibrary("pam", 0, errorText, sizeof errorText)) {
            if (log != nullptr)
                log->PrintError("...failed: %s", errorText);
            return false;
        }
    }
    // Both steps run whatever the other gives, so a missing function does not keep the service
    // file from being written. The helpers depend only on the functions, and so may be running
    // although the result is false.
    bool const found = FindPamFunctions(log);
    bool const generated = GeneratePamConfigurationFile(log);
    if (found)
        StartPamHelpers(log);
    return found && generated;
}

void ZVUserAuthentication::StartPamHelpers(COutputLog* log)
{
    m_pLog = log;
    m_bInProcessSaid = false;
    // Held until the first helper has started or failed, so a check that arrives meanwhile waits
    // in HelpersForCheck and then sees the final state.
    std::lock_guard<std::mutex> lock(m_HelpersLock);
    m_pHelpers.reset();
    // Should no helper start now, one is tried again later.
    m_bHelperTryDue = true;
    // The waiting time for the next try counts from here, so a failure below is not followed by
    // another attempt at once.
    m_LastHelperTry = std::chrono::steady_clock::now();
    std::string const program = m_bHelperProgramSet ? m_HelperProgram : FindPamHelperProgram();
    if (program.empty()) {
        if (log != nullptr)
            log->PrintWarning("No PAM helper program (%s beside the program or in ../lib/velmarck-scada): password "
                              "checks run in this process, one at a time",
                              PamHelperProgramName);
        return;
    }
    // The pool stays local until one helper has proved that it starts. On a failure it is dropped
    // here, and m_pHelpers remains null.
    auto pool = std::make_shared<ZVPamHelperPool>(program, m_HelperLimits, log);
    std::string reason;
    if (!pool->StartOne(reason)) {
        if (log != nullptr)
            log->PrintWarning("Cannot start the PAM helper %s: password checks run in this process, one at a time",
                              reason.c_str());
        return;
    }
    if (log != nullptr)
        log->Print("Password checks run in up to %u PAM helper processes (%s)", pool->Size(), program.c_str());
    m_pHelpers = std::move(pool);
    m_bHelperTryDue = false;
}

// Returns the pool for one check and, when there is none that works, lets one caller at a time try
// to build a new one. The result may be null or a pool that has given up; LinuxAuthenticate then
// falls back to this process.
std::shared_ptr<ZVPamHelperPool> ZVUserAuthentication::HelpersForCheck() const
{
    std::unique_lock<std::mutex> lock(m_HelpersLock);
    auto const now = std::chrono::steady_clock::now();
    std::chrono::milliseconds const retry(m_RetryHelperAfterMs.load());
    if (m_pHelpers != nullptr && !m_pHelpers->GaveUp())
        return m_pHelpers;
    // The first check to see that the pool gave up only starts the clock. With a retry time of 60
    // s, checks in the next 60 s get the old pool back, and the first one after that makes the
    // attempt.
    if (!m_bHelperTryDue) {
        // The pool has just given up: its checks run in this process from
        // now on, until the next try.
        m_bHelperTryDue = true;
        m_LastHelperTry = now;
        return m_pHelpers;
    }
    // While one thread tries, the others do not wait for it but go on with what there is.
    if (m_bTryingHelper || now - m_LastHelperTry < retry)
        return m_pHelpers;
    // A helper given explicitly as none ("") is never tried.
    std::string const program = m_bHelperProgramSet ? m_HelperProgram : FindPamHelperProgram();
    // Stamped before the attempt, so a missing program also has to wait a full interval before it
    // is looked for again.
    m_LastHelperTry = now;
    if (program.empty())
        return m_pHelpers;
    // This flag stands in for the lock during the attempt: it must be set before the unlock and
    // cleared only after the lock is held again, or two threads could start helpers together.
    m_bTryingHelper = true;
    PamHelperLimits limits = m_HelperLimits;
    limits.m_AnswerBound = std::chrono::milliseconds(m_AnswerBoundMs.load());
    // Starting a process can take long, so it happens unlocked. Everything needed from the guarded
    // members, such as the limits, has been copied before this point.
    lock.unlock();
    if (m_pLog != nullptr)
        m_pLog->Print("Password checks run in this process: trying the PAM helper %s again", program.c_str());
    auto pool = std::make_shared<ZVPamHelperPool>(program, limits, m_pLog);
    std::string reason;
    bool const started = pool->StartOne(reason);
    lock.lock();
    m_bTryingHelper = false;
    if (!started) {
        if (m_pLog != nullptr)
            m_pLog->PrintWarning("Cannot start the PAM helper %s: password checks stay in this process, one at a "
                                 "time; the helper is tried again in %lld s",
                                 reason.c_str(), static_cast<long long>(retry.count() / 1000));
        return m_pHelpers;
    }
    if (m_pLog != nullptr)
        m_pLog->Print("Password checks run in up to %u PAM helper processes again (%s)", pool->Size(),
                      program.c_str());
    // Checks that still hold the old pool keep it alive through their own shared pointers; it goes
    // away with the last of them.
    m_pHelpers = std::move(pool);
    m_bHelperTryDue = false;
    // Lets the warning about checks in this process appear again if the new pool fails later.
    m_bInProcessSaid = false;
    return m_pHelpers;
}

bool ZVUserAuthentication::FindPamFunctions(COutputLog* log)
{
    if (log != nullptr)
        log->Print("Locate PAM functions...");
    // The lookups stop at the first missing function. After a failed first run, that pointer and
    // the ones behind it are null, which LinuxAuthenticate reports as PAM not being available.
    m_pPamStart = reinterpret_cast<PamStartFunction>(FindFunction("pam_start"));
    if (m_pPamStart == nullptr) {
        ReportDLError(log, "Find pam_start()");
        return false;
    }
    m_pPamAuthenticate = reinterpret_cast<PamHandleFlagsFunction>(FindFunction("pam_authenticate"));
    if (m_pPamAuthenticate == nullptr) {
        ReportDLError(log, "Find pam_authenticate()");
        return false;
    }
    m_pPamAcctMgmt = reinterpret_cast<PamHandleFlagsFunction>(FindFunction("pam_acct_mgmt"));
    if (m_pPamAcctMgmt == nullptr) {
        ReportDLError(log, "Find pam_acct_mgmt()");
        return false;
    }
    m_pPamEnd = reinterpret_cast<PamHandleFlagsFunction>(FindFunction("pam_end"));
    if (m_pPamEnd == nullptr) {
        ReportDLError(log, "Find pam_end()");
        return false;
    }
    m_pPamStrError = reinterpret_cast<PamStrErrorFunction>(FindFunction("pam_strerror"));
    if (m_pPamStrError == nullptr) {
        ReportDLError(log, "Find pam_strerror()");
        return false;
    }
    m_pPamSetItem = reinterpret_cast<PamSetItemFunction>(FindFunction("pam_set_item"));
    if (m_pPamSetItem == nullptr) {
        ReportDLError(log, "Find pam_set_item()");
        return false;
    }
    if (log != nullptr)
        log->Print("... all functions found");
    return true;
}

void ZVUserAuthentication::ReportDLError(COutputLog* log, char const* format, ...)
{
    // Read even without a log and before any other call: dlerror gives the latest error once and
    // clears it, so a stale one cannot show up in a later report.
    char const* loaderError = dlerror();
    if (log == nullptr)
        return;
    char text[COutputLog::MessageBufferSize];
    va_list args;
    va_start(args, format);
    zv_vsprintf_with_elipsis(text, sizeof text, format, args);
    va_end(args);
    log->PrintError("%s: %s", text, loaderError != nullptr ? loaderError : "No error");
}

bool ZVUserAuthentication::GeneratePamConfigurationFile(COutputLog* log)
{
    CZVFilePath path(GetPamConfigurationFilePath());
    if (log != nullptr)
        log->Print("Find '%s'...", path.GetPathCStr());
    // An existing file is left as it is, whatever it holds, so changes made by an administrator
    // survive a restart.
    if (path.FileExists()) {
        if (log != nullptr)
            log->Print("...%s already exists", path.GetPathCStr());
        return true;
    }
    if (log != nullptr)
        log->Print("Generate '%s'...", path.GetPathCStr());

    CTextOutputFile file;
    file.SetLineTermination(TextLineTerminationLF);
    file.SetEncoding(TextEncodingUtf8);
    char errorText[256];
    if (!file.OpenTextFileForWrite(path)) {
        if (log != nullptr)
            log->PrintError("...Failed: %s", file.GetLastErrorString(errorText, sizeof errorText));
        return false;
    }
    bool ok = true;
    // After the first failure ok stays false and the short circuit skips the remaining writes.
    for (char const* line : g_PamConfigurationLines)
        ok = ok && file.WriteString(line, unsigned(std::strlen(line))) && file.WriteNewLine();
    // Checked like a write, because an error in storing the data may show only when the file is
    // closed. The file is closed before it may be erased below.
    if (!file.CloseFile())
        ok = false;
    if (!ok) {
        // A partial file would count as existing and never be completed.
        if (log != nullptr)
            log->PrintError("...Failed: %s", file.GetLastErrorString(errorText, sizeof errorText));
        if (!path.EraseFile() && log != nullptr)
            log->PrintError("...cannot remove '%s': %s", path.GetPathCStr(),
                            path.GetLastErrorString(errorText, sizeof errorText));
        return false;
    }
    return true;
}

namespace {

// The turn of one PAM transaction: the process runs one at a time; waiting
// ones go by priority (higher first), then in the order they came.
class PamTransactionTurn {
public:
    // Without a deadline Take can only return true, so its result needs no test and the destructor
    // always has a turn to give back.
    explicit PamTransactionTurn(int priority) { Take(priority, nullptr); }
    ~PamTransactionTurn() { Give(); }
    PamTransactionTurn(PamTransactionTurn const&) = delete;
    PamTransactionTurn& operator=(PamTransactionTurn const&) = delete;

    // Waits for the turn, until the deadline when there is one; false when
    // it passed first (the turn is not taken).
    static bool Take(int priority, std::chrono::steady_clock::time_point const* deadline)
    {
        std::unique_lock<std::mutex> lock(s_Mutex);
        // Pairs sort by the negated priority, then by arrival. Priorities 0, 5, 5 arriving in this
        // order get (0,0), (-5,1), (-5,2), so the two fives go first, in the order they came. The
        // cast comes before the minus sign so that even the smallest int can be negated.
        Ticket const ticket {-static_cast<long long>(priority), s_nNextArrival++};
        s_Waiting.insert(ticket);
        // A waiter goes on only when nobody has the turn and its own ticket is the first in the
        // set.
        auto const mine = [&] { return !s_bBusy && *s_Waiting.begin() == ticket; };
        if (deadline == nullptr) {
            s_Turn.wait(lock, mine);
        } else if (!s_Turn.wait_until(lock, *deadline, mine)) {
            // A ticket left behind would stay first with no thread to use it, and all those after
            // it would wait for ever.
            s_Waiting.erase(ticket);
            // The one after it may be first now.
            lock.unlock();
            s_Turn.notify_all();
            return false;
        }
        s_Waiting.erase(ticket);
        // From here on the turn is held, even beyond the life of the calling thread, and needs
        // exactly one Give to end it.
        s_bBusy = true;
        return true;
    }
    // Ends the turn taken (by whichever thread).
    static void Give()
    {
        {
            std::lock_guard<std::mutex> lock(s_Mutex);
            s_bBusy = false;
        }
        // All are woken because only the thread with the first ticket may go on. Waking a single
        // one could pick another, which would sleep again and leave the turn unused.
        s_Turn.notify_all();
    }

private:
    using Ticket = std::pair<long long, unsigned long long>;
    // Static, so all ZVUserAuthentication objects of the process share one queue.
    static inline std::mutex s_Mutex;
    static inline std::condition_variable s_Turn;
    static inline std::set<Ticket> s_Waiting;
    static inline unsigned long long s_nNextArrival = 0;
    static inline bool s_bBusy = false;
};

// A check in this process that runs on a thread of its own: shared by its
// caller, which waits for it within the answer bound, and its thread, which
// outlives the caller when the transaction hangs.
struct BoundedCheck {
    std::mutex m_Lock;
    std::condition_variable m_Ended;
    // The result fields below count only once this is true; both sides touch them under m_Lock.
    bool m_bEnded = false;
    bool m_bOk = false;
    int m_ErrorCode = 0;
    char m_ErrorText[256] = {};
    unsigned m_FailDelay = 0;
};

// The priority used on this thread for checks whose caller passes 0.
thread_local int t_PamPriority = 0;

} // namespace

// Keeps the earlier value so that scopes can nest: with 2 outside and 7 inside, checks use 7 until
// the inner one ends and then 2 again. As the value belongs to the thread, the object must end on
// the thread that made it.
ZVUserAuthentication::ScopedPamPriority::ScopedPamPriority(int priority) : m_Previous(t_PamPriority)
{
    t_PamPriority = priority;
}

ZVUserAuthentication::ScopedPamPriority::~ScopedPamPriority()
{
    t_PamPriority = m_Previous;
}

int ZVUserAuthentication::ScopedPamPriority::Current()
{
    return t_PamPriority;
}

// Tries the helper pool first and this process second, and reports the outcome the same way for
// both. The outputs are reset before anything can fail, so they never carry values from an earlier
// check.
bool ZVUserAuthentication::LinuxAuthenticate(CZVSecureWString const& user, CZVSecureWString const& password,
                                             int& errorCode, char* errorText, unsigned int errorTextSize,
                                             unsigned* failDelayMicroseconds, int priority) const
{
    errorCode = 0;
    SetText(errorText, errorTextSize, "");
    if (failDelayMicroseconds != nullptr)
        *failDelayMicroseconds = 0;
    if (m_pPamStart == nullptr || m_pPamAuthenticate == nullptr || m_pPamAcctMgmt == nullptr ||
        m_pPamEnd == nullptr || m_pPamStrError == nullptr || m_pPamSetItem == nullptr) {
        // -1 marks a refusal made here, before PAM was asked.
        errorCode = -1;
        SetText(errorText, errorTextSize, "PAM is not available");
        return false;
    }
    // PAM sees NUL-terminated texts: a NUL inside the name would check a
    // different user than the caller asked for.
    if (std::memchr(user.Get(), '\0', user.Length()) != nullptr ||
        std::memchr(password.Get(), '\0', password.Length()) != nullptr) {
        errorCode = -1;
        SetText(errorText, errorTextSize, "Invalid user name or password");
        return false;
    }

    // The pointer also decides who serves the fail delay. With one, the delay is only reported and
    // the caller has to wait it out; without one, this call sleeps before it returns.
    bool const callerWaits = failDelayMicroseconds != nullptr;
    unsigned recordedDelay = 0;
    int const turn = priority != 0 ? priority : ScopedPamPriority::Current();
    bool ok = false;
    bool checked = false;
    // The shared pointer keeps the pool alive for the whole check, even when another thread swaps
    // it.
    std::shared_ptr<ZVPamHelperPool> const helpers = HelpersForCheck();
    if (helpers != nullptr) {
        std::string text;
        ZVPamHelperPool::Outcome const outcome =
            helpers->Check(m_ServiceName, user, password, turn, ok, errorCode, text, recordedDelay);
        // Only NotStarted leads to a second try in this process. Any other outcome is final, so a
        // password refused by a helper is not checked again and does not count as two failed
        // log-ons.
        if (outcome != ZVPamHelperPool::Outcome::NotStarted) {
            SetText(errorText, errorTextSize, text.c_str());
            // exchange lets only the first check that falls back write the warning. The flag is
            // cleared once a helper has answered again.
            checked = true;
        } else if (!m_bInProcessSaid.exchange(true) && m_pLog != nullptr) {
            m_pLog->PrintWarning("%s: password checks run in this process, one at a time%s", text.c_str(),
                                 helpers->GaveUp() ? "" : ", until a helper starts");
        }
    }
    if (!checked)
        ok = RunBoundedPamTransaction(user, password, errorCode, errorText, errorTextSize, recordedDelay, turn);
    else
        m_bInProcessSaid.store(false, std::memory_order_relaxed);
    // The turn has already been given back, so sleeping here delays this caller alone. A recorded
    // delay of 2000000 holds a refused log-on for two seconds.
    if (callerWaits)
        *failDelayMicroseconds = recordedDelay;
    else if (recordedDelay != 0)
        std::this_thread::sleep_for(std::chrono::microseconds(recordedDelay));
    return ok;
}

ZVUserAuthentication::PamFunctions ZVUserAuthentication::Functions() const
{
    // Copied by value, service name included, so that a detached thread can use the set after this
    // object is gone.
    return PamFunctions {m_pPamStart, m_pPamAuthenticate, m_pPamAcctMgmt, m_pPamEnd,
                         m_pPamStrError, m_pPamSetItem, m_ServiceName};
}

bool ZVUserAuthentication::RunPamTransaction(CZVSecureWString const& user, CZVSecureWString const& password,
                                             int& errorCode, char* errorText, unsigned int errorTextSize,
                                             unsigned& failDelayMicroseconds, int priority) const
{
    // Modules of the system's stacks are not all safe to run in two
    // transactions at once (Debian's common-auth ends with pam_cap, which
    // reads the user and group databases through getpwnam and getgrgid and
    // their static buffers): one transaction of the process at a time, in
    // the order of their priority, then of their arrival. The fail delay is
    // only recorded in it, so no refused check holds the others up for it.
    PamTransactionTurn const turn(priority != 0 ? priority : ScopedPamPriority::Current());
    // The plain copies of name and password are made only after the turn is taken, so they do not
    // lie in memory while the check queues. PamTransaction wipes them on each of its return paths,
    // before the turn ends.
    PamContext context;
    context.m_UserLength = user.Length();
    context.m_pUser = CopySecret(user.Get(), user.Length());
    context.m_PasswordLength = password.Length();
    context.m_pPassword = CopySecret(password.Get(), password.Length());
    return PamTransaction(Functions(), context, errorCode, errorText, errorTextSize, failDelayMicroseconds);
}

// Runs the transaction on a detached thread and waits for it no longer than the answer bound. PAM
// offers no way to stop a module that hangs, so the caller leaves and the thread keeps the turn
// until its transaction ends.
bool ZVUserAuthentication::RunBoundedPamTransaction(CZVSecureWString const& user, CZVSecureWString const& password,
                                                    int& errorCode, char* errorText, unsigned int errorTextSize,
                                                    unsigned& failDelayMicroseconds, int priority) const
{
    errorCode = 0;
    SetText(errorText, errorTextSize, "");
    failDelayMicroseconds = 0;
    long long const boundMs = m_AnswerBoundMs.load();
    // One deadline covers both the queue and the transaction: with a bound of 30000 ms and 12000
    // ms spent waiting for the turn, 18000 ms remain for PAM.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    // Returns false so that each timeout can fill the outputs, log and leave in one statement.
    auto const refuse = [&](char const* what, char const* more) {
        char text[200];
        zv_sprintf(text, sizeof text, "the password check in this process %s within %lld ms%s", what, boundMs, more);
        errorCode = -1;
        SetText(errorText, errorTextSize, text);
        if (m_pLog != nullptr)
            m_pLog->PrintError("*** %s: the check is refused", text);
        return false;
    };
    // One transaction of the process at a time, as RunPamTransaction.
    if (!PamTransactionTurn::Take(priority, &deadline))
        return refuse("had no turn", " (the one before it has not ended)");
    // Held by the caller and by the thread, so whichever ends last frees it.
    auto check = std::make_shared<BoundedCheck>();
    PamContext context;
    context.m_UserLength = user.Length();
    context.m_pUser = CopySecret(user.Get(), user.Length());
    context.m_PasswordLength = password.Length();
    context.m_pPassword = CopySecret(password.Get(), password.Length());
    std::shared_ptr<std::atomic<int>> const running = m_pTransactionsRunning;
    // Counted before the thread exists. Otherwise the destructor could see zero and unload libpam
    // just as the thread enters it.
    ++*running;
    try {
        // What the thread needs it holds itself: it may end after this
        // object.
        std::thread([check, running, pam = Functions(), context]() mutable {
            // The thread writes to variables of its own, because the caller's buffers may be gone
            // when a late transaction ends.
            int code = 0;
            char text[256] = "";
            unsigned delay = 0;
            // This call also wipes and frees the copied name and password. The captured context
            // points to the same buffers as the caller's, so the caller must not touch them once
            // the thread has started.
            bool const ok = PamTransaction(pam, context, code, text, sizeof text, delay);
            // Given back by this thread, not by the caller: after a timeout the transaction is
            // still inside PAM, and a second one must not begin beside it.
            PamTransactionTurn::Give();
            {
                // The result is written under the lock, so the caller cannot test m_bEnded and
                // then miss the notification, nor read half of the result.
                std::lock_guard<std::mutex> lock(check->m_Lock);
                check->m_bEnded = true;
                check->m_bOk = ok;
                check->m_ErrorCode = code;
                std::memcpy(check->m_ErrorText, text, sizeof text);
                check->m_FailDelay = delay;
            }
            check->m_Ended.notify_all();
            // Comes after the last use of libpam, since a count of zero allows the destructor to
            // unload it.
            --*running;
        }).detach();
    } catch (std::system_error const&) {
        // With no thread to do it, the count, the secrets and the turn are all put back here. A
        // turn that was kept would make every later check in this process run into its deadline.
        --*running;
        UnixClearPamContext(context);
        PamTransactionTurn::Give();
        errorCode = -1;
        SetText(errorText, errorTextSize, "no thread for the password check");
        return false;
    }
    std::unique_lock<std::mutex> lock(check->m_Lock);
    // The predicate covers a wake-up without cause and a thread that finished before the wait
    // began.
    if (!check->m_Ended.wait_until(lock, deadline, [&] { return check->m_bEnded; }))
        return refuse("gave no answer", " (it goes on alone, and the checks after it wait for it)");
    errorCode = check->m_ErrorCode;
    SetText(errorText, errorTextSize, check->m_ErrorText);
    failDelayMicroseconds = check->m_FailDelay;
    return check->m_bOk;
}

// Runs one complete transaction: start, recorder, password, account, end. It takes over the texts
// in context and clears them on each path, so the caller must hold the turn and must not use the
// texts afterwards.
bool ZVUserAuthentication::PamTransaction(PamFunctions const& pam, PamContext& context, int& errorCode,
                                          char* errorText, unsigned int errorTextSize,
                                          unsigned& failDelayMicroseconds)
{
    errorCode = 0;
    SetText(errorText, errorTextSize, "");
    failDelayMicroseconds = 0;
    auto const clear = [&] {
        WipeAndDelete(context.m_pPassword, context.m_PasswordLength);
        WipeAndDelete(context.m_pUser, context.m_UserLength);
    };
    auto const setError = [&](pam_handle* handle, int code) {
        errorCode = code;
        SetText(errorText, errorTextSize, pam.m_pStrError(handle, code));
    };

    // PAM passes the address of context back to PamCallback and RecordFailDelay, so context has to
    // stay in place until the transaction has ended.
    pam_conv const conversation = {&ZVUserAuthentication::PamCallback, &context};
    pam_handle* handle = nullptr;
    int result = pam.m_pStart(pam.m_Service.c_str(), context.m_pUser, &conversation, &handle);
    if (result != zvpam::Success) {
        setError(handle, result);
        clear();
        return false;
    }

    // PAM only records the fail delay: it is waited outside the lock.
    {
        // PAM keeps a function as a data item.
        auto const recorder = reinterpret_cast<void const*>(&ZVUserAuthentication::RecordFailDelay);
        result = pam.m_pSetItem(handle, zvpam::FailDelayItem, recorder);
        // Without the recorder PAM would sleep by itself after a refusal, while the turn is held,
        // so the check does not go on.
        if (result != zvpam::Success) {
            setError(handle, result);
            pam.m_pEnd(handle, result);
            clear();
            return false;
        }
    }

    // Password check, then the account itself: expired, locked or disabled
    // accounts must not log on even with the right password.
    int const flags = zvpam::Silent | zvpam::DisallowNullAuthToken;
    // The second flag refuses accounts that have no password. The account check below runs only
    // after this call succeeded, and its result replaces the first one.
    result = pam.m_pAuthenticate(handle, flags);
    if (result == zvpam::Success)
        result = pam.m_pAcctMgmt(handle, flags);
    if (result != zvpam::Success) {
        // The text is fetched before pam_end, which makes the handle invalid.
        setError(handle, result);
        pam.m_pEnd(handle, result);
        // Filled by RecordFailDelay when the password was refused. If only the account check
        // failed, the recorder saw a success and left the value alone.
        failDelayMicroseconds = context.m_FailDelayMicroseconds;
        clear();
        return false;
    }

    // A failure to end the transaction also refuses the log-on, although password and account were
    // accepted.
    result = pam.m_pEnd(handle, zvpam::Success);
    clear();
    if (result != zvpam::Success) {
        // The handle is gone after pam_end, so the text is asked for without one.
        setError(nullptr, result);
        return false;
    }
    return true;
}

// Called by libpam whenever a module wants input. The answers reach PAM only if all messages could
// be handled; on an error the caller gets a null array and what was built is wiped.
int ZVUserAuthentication::PamCallback(int count, pam_message const** messages, pam_response** responses,
                                      void* context)
{
    if (responses == nullptr)
        return zvpam::ConversationError;
    *responses = nullptr;
    // The count is checked before it sizes the allocation and bounds the loop.
    if (count <= 0 || count > zvpam::MaxMessages || messages == nullptr || context == nullptr)
        return zvpam::ConversationError;
    auto const* pamContext = static_cast<PamContext const*>(context);

    // PAM frees the array and the texts with free().
    auto* reply = static_cast<pam_response*>(std::calloc(size_t(count), sizeof(pam_response)));
    if (reply == nullptr)
        return zvpam::BufferError;
    for (int i = 0; i < count; ++i) {
        pam_message const* message = messages[i];
        if (message == nullptr) {
            DropResponses(reply, count);
            return zvpam::ConversationError;
        }
        char const* answer = nullptr;
        switch (message->msg_style) {
        case zvpam::PromptEchoOff:
            // The kind of prompt alone decides the answer and its wording is not read: each hidden
            // prompt gets the password, each visible one the user name.
            answer = pamContext->m_pPassword;
            break;
        case zvpam::PromptEchoOn:
            answer = pamContext->m_pUser;
            break;
        case zvpam::ErrorMessage:
        case zvpam::TextInfo:
            // These messages want no answer. Their entry keeps the null that calloc gave it, and
            // the positions of the other answers still match the messages.
            continue;
        default:
            // An unknown kind of prompt ends the conversation instead of being answered with a
            // guess.
            DropResponses(reply, count);
            return zvpam::ConversationError;
        }
        // Each answer is a copy of its own, because PAM frees it while the context's text is still
        // needed for further prompts.
        reply[i].resp = strdup(answer != nullptr ? answer : "");
        if (reply[i].resp == nullptr) {
            DropResponses(reply, count);
            return zvpam::BufferError;
        }
    }
    *responses = reply;
    return zvpam::Success;
}

void ZVUserAuthentication::RecordFailDelay(int result, unsigned microseconds, void* context)
{
    // PAM calls this after every authentication; a success has no delay.
    if (context != nullptr && result != zvpam::Success)
        static_cast<PamContext*>(context)->m_FailDelayMicroseconds = microseconds;
}

// For a context that never reached PamTransaction, which otherwise does this clearing itself.
void ZVUserAuthentication::UnixClearPamContext(PamContext& context) const
{
    WipeAndDelete(context.m_pPassword, context.m_PasswordLength);
    WipeAndDelete(context.m_pUser, context.m_UserLength);
}
