#include "ZVUserAuthentication.h"

#include "OutputLog.h"
#include "ZVSecureWString.h"
#include "ZVTestPamAccount.h"
#include "ZVTestFileText.h"
#include "ZVTestTempDir.h"
#include "ZVSyncTestSupport.h"
#include "detail/ZVPamTypes.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

bool LogContains(COutputLogToString const& log, char const* text)
{
    return log.GetOutputLog().find(text) != std::string::npos;
}

bool PamExecPresent()
{
    return access("/usr/lib/x86_64-linux-gnu/security/pam_exec.so", F_OK) == 0 ||
           access("/lib/x86_64-linux-gnu/security/pam_exec.so", F_OK) == 0 ||
           access("/usr/lib/security/pam_exec.so", F_OK) == 0;
}

// Cases that make a test user need root; those with a probe in the stack
// need pam_exec too.
#define ZV_ROOT_OR_SKIP()                                                                                          \
    if (geteuid() != 0)                                                                                            \
    GTEST_SKIP() << "creating a test user needs root"
#define ZV_ROOT_AND_PAM_EXEC_OR_SKIP()                                                                             \
    ZV_ROOT_OR_SKIP();                                                                                             \
    if (!PamExecPresent())                                                                                         \
    GTEST_SKIP() << "pam_exec.so is not installed"

// Replaces the account's service with the system's default stacks
// (common-auth, common-account) behind a pam_exec probe script, which runs
// as the first module of every authentication, in the process that runs the
// transaction (its parent).
void UseSystemStackBehindProbe(ZVTestPamAccount const& account, std::string const& probe)
{
    ASSERT_EQ(chmod(probe.c_str(), 0700), 0);
    std::ofstream service(std::string(ZVUserAuthentication::DefaultPamConfigurationFolder) + "/" + account.m_Service,
                          std::ios::trunc);
    service << "auth     optional pam_exec.so quiet " << probe
            << "\n@include common-auth\n@include common-account\n";
    ASSERT_TRUE(service.flush());
}

// The test user made and its password hashed cheaply, so that a check costs
// little.
testing::AssertionResult MakeUserWithCheapHash(ZVTestPamAccount& account)
{
    account.CreateUser();
    if (!account.Ready())
        return testing::AssertionFailure() << "could not create the test user " << account.m_User;
    if (!account.UseCheapHash())
        return testing::AssertionFailure() << "could not give the test user " << account.m_User << " a cheap hash";
    return testing::AssertionSuccess();
}

struct CheckResult {
    bool ok = false;
    int code = 0;
    std::string text;
};

CheckResult Check(ZVUserAuthentication const& auth, std::string const& user, std::string const& password)
{
    CheckResult result;
    char text[256] = "";
    unsigned delay = 0;
    result.ok = auth.LinuxAuthenticate(CZVSecureWString(user), CZVSecureWString(password), result.code, text,
                                       sizeof text, &delay);
    result.text = text;
    return result;
}

size_t CountOf(std::string const& text, std::string const& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Starts auth on the service files in folder with the given helper limits,
// logging to log, and points it at the account's service.
void StartWithHelpers(ZVUserAuthentication& auth, COutputLogToString& log, std::string const& folder,
                      ZVUserAuthentication::PamHelperLimits const& limits, ZVTestPamAccount const& account)
{
    auth.SetPamConfigurationFolder(folder.c_str());
    auth.SetPamHelperLimits(limits);
    ASSERT_TRUE(auth.InitialiseUserAuthentication(&log)) << log.GetOutputLog();
    ASSERT_TRUE(auth.SetServiceName(account.m_Service.c_str()));
}

// Checks from eight threads at once, four each, with the right and a wrong
// password in turn: how many were answered wrong. A refusal of the wrong
// password counts as right only with the code AuthError when that code is
// asked for.
int WrongAnswersFromManyThreads(ZVUserAuthentication const& auth, ZVTestPamAccount const& account,
                                bool refusalIsAuthError)
{
    constexpr int Threads = 8;
    constexpr int ChecksEach = 4;
    std::atomic<int> wrongAnswers {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < ChecksEach; ++i) {
                bool const right = (t + i) % 2 == 0;
                CheckResult const r =
                    Check(auth, account.m_User, right ? account.m_Password : account.m_Password + "x");
                if (r.ok != right || (!right && refusalIsAuthError && r.code != zvpam::AuthError))
                    ++wrongAnswers;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    return wrongAnswers.load();
}

// An authentication object loaded from the system's libpam, its service
// file folder pointed at a temporary folder so nothing is written to the host.
class ZVUserAuthenticationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ZVTestPamLibraryPresent())
            GTEST_SKIP() << "libpam.so.0 is not installed";
        m_Auth.SetPamConfigurationFolder(m_Dir.Path().c_str());
        ASSERT_TRUE(m_Auth.InitialiseUserAuthentication(&m_Log)) << m_Log.GetOutputLog();
    }

    ZVTestTempDir m_Dir;
    COutputLogToString m_Log;
    ZVUserAuthentication m_Auth;
};

} // namespace

TEST(ZVUserAuthentication, ConversationAnswersEveryMessage)
{
    char user[] = "operator";
    char password[] = "s3cret";
    ZVUserAuthentication::PamContext context;
    context.m_pUser = user;
    context.m_UserLength = 8;
    context.m_pPassword = password;
    context.m_PasswordLength = 6;

    pam_message const info = {zvpam::TextInfo, "Welcome"};
    pam_message const name = {zvpam::PromptEchoOn, "login:"};
    pam_message const secret = {zvpam::PromptEchoOff, "Password:"};
    pam_message const error = {zvpam::ErrorMessage, "careful"};
    pam_message const* messages[] = {&info, &name, &secret, &error};
    pam_response* responses = nullptr;
    ASSERT_EQ(ZVUserAuthentication::PamCallback(4, messages, &responses, &context), zvpam::Success);
    ASSERT_NE(responses, nullptr);
    char const* const expected[] = {nullptr, "operator", "s3cret", nullptr};
    for (int i = 0; i < 4; ++i) {
        if (expected[i] == nullptr) {
            EXPECT_EQ(responses[i].resp, nullptr) << i;
        } else {
            ASSERT_NE(responses[i].resp, nullptr) << i;
            EXPECT_STREQ(responses[i].resp, expected[i]);
            EXPECT_NE(responses[i].resp, expected[i]) << "a copy PAM may free";
        }
        EXPECT_EQ(responses[i].resp_retcode, 0);
        std::free(responses[i].resp);
    }
    std::free(responses);
}

TEST(ZVUserAuthentication, ConversationRefusesMalformedRequests)
{
    char user[] = "u";
    char password[] = "p";
    ZVUserAuthentication::PamContext context;
    context.m_pUser = user;
    context.m_pPassword = password;

    pam_message const secret = {zvpam::PromptEchoOff, "Password:"};
    pam_message const odd = {99, "?"};
    pam_message const* unknownAfterAnswer[] = {&secret, &odd};
    pam_message const* many[zvpam::MaxMessages + 1];
    for (auto& m : many)
        m = &secret;
    struct Case {
        char const* name;
        int count;
        pam_message const** messages;
    };
    Case const cases[] = {
        {"unknown style after an answer", 2, unknownAfterAnswer},
        {"no messages", 0, unknownAfterAnswer},
        {"too many messages", zvpam::MaxMessages + 1, many},
        {"no message array", 1, nullptr},
    };
    for (Case const& c : cases) {
        pam_response* responses = reinterpret_cast<pam_response*>(&context);
        EXPECT_EQ(ZVUserAuthentication::PamCallback(c.count, c.messages, &responses, &context),
                  zvpam::ConversationError)
            << c.name;
        // Nothing is handed to PAM (and the answer already made was freed).
        EXPECT_EQ(responses, nullptr) << c.name;
    }
}

TEST(ZVUserAuthentication, ClearingTheContextFreesBothBuffers)
{
    ZVUserAuthentication auth;
    ZVUserAuthentication::PamContext context;
    context.m_UserLength = 4;
    context.m_pUser = new char[5]{'u', 's', 'e', 'r', '\0'};
    context.m_PasswordLength = 2;
    context.m_pPassword = new char[3]{'p', 'w', '\0'};
    auth.UnixClearPamContext(context);
    EXPECT_EQ(context.m_pUser, nullptr);
    EXPECT_EQ(context.m_pPassword, nullptr);
    EXPECT_EQ(context.m_UserLength, 0u);
    EXPECT_EQ(context.m_PasswordLength, 0u);
    auth.UnixClearPamContext(context); // nothing left to free
}

TEST(ZVUserAuthentication, WithoutPamEveryLogOnFails)
{
    ZVUserAuthentication auth;
    int code = 0;
    char text[64] = "unchanged";
    EXPECT_FALSE(auth.LinuxAuthenticate(CZVSecureWString("root"), CZVSecureWString("x"), code, text, sizeof text));
    EXPECT_EQ(code, -1);
    EXPECT_STRNE(text, "");
    EXPECT_STRNE(text, "unchanged");
}

TEST(ZVUserAuthentication, ServiceNamesThatLeaveTheFolderAreRefused)
{
    ZVUserAuthentication auth;
    EXPECT_FALSE(auth.SetServiceName("../shadow"));
    EXPECT_FALSE(auth.SetServiceName(""));
    EXPECT_FALSE(auth.SetServiceName(nullptr));
    EXPECT_EQ(auth.GetServiceName(), "velmarck-scada");
    EXPECT_EQ(auth.GetPamConfigurationFilePath(), "/etc/pam.d/velmarck-scada");
    EXPECT_TRUE(auth.SetServiceName("other"));
    EXPECT_EQ(auth.GetPamConfigurationFilePath(), "/etc/pam.d/other");
}

TEST(ZVUserAuthentication, GeneratesServiceFileWithTheSystemStacks)
{
    ZVTestTempDir dir;
    ZVUserAuthentication auth;
    auth.SetPamConfigurationFolder(dir.Path().c_str());
    COutputLogToString log;
    ASSERT_TRUE(auth.GeneratePamConfigurationFile(&log)) << log.GetOutputLog();
    EXPECT_EQ(ZVTestReadFile(dir.File("velmarck-scada")),
              "# PAM configuration for the Velmarck SCADA Server\n"
              "\n"
              "auth         sufficient     pam_ldap.so\n"
              "@include common-auth\n"
              "\n"
              "account      required       pam_nologin.so\n"
              "@include common-account\n"
              "\n");
    EXPECT_TRUE(LogContains(log, ("Generate '" + dir.File("velmarck-scada") + "'...").c_str())) << log.GetOutputLog();
}

TEST(ZVUserAuthentication, LeavesAnExistingServiceFileAlone)
{
    ZVTestTempDir dir;
    std::ofstream(dir.File("velmarck-scada")) << "auth required pam_deny.so\n";
    ZVUserAuthentication auth;
    auth.SetPamConfigurationFolder(dir.Path().c_str());
    COutputLogToString log;
    EXPECT_TRUE(auth.GeneratePamConfigurationFile(&log));
    EXPECT_EQ(ZVTestReadFile(dir.File("velmarck-scada")), "auth required pam_deny.so\n");
    EXPECT_TRUE(LogContains(log, ("..." + dir.File("velmarck-scada") + " already exists").c_str()))
        << log.GetOutputLog();
}

TEST(ZVUserAuthentication, UnwritableServiceFileFailsWithTheReason)
{
    ZVTestTempDir dir;
    ZVUserAuthentication auth;
    auth.SetPamConfigurationFolder(dir.File("missing").c_str());
    COutputLogToString log;
    EXPECT_FALSE(auth.GeneratePamConfigurationFile(&log));
    EXPECT_TRUE(LogContains(log, (std::string("...Failed: ") + std::strerror(ENOENT)).c_str())) << log.GetOutputLog();
}

TEST_F(ZVUserAuthenticationTest, InitialisationFindsThePamFunctions)
{
    EXPECT_TRUE(LogContains(m_Log, "Find libpam...")) << m_Log.GetOutputLog();
    EXPECT_TRUE(LogContains(m_Log, "... all functions found")) << m_Log.GetOutputLog();
    EXPECT_FALSE(m_Auth.GetLibraryPath().IsEmpty());

    // A function the library lacks is reported with the loader's text.
    COutputLogToString log;
    m_Auth.FindFunction("pam_no_such_function");
    m_Auth.ReportDLError(&log, "Find %s()", "pam_no_such_function");
    EXPECT_TRUE(LogContains(log, "Find pam_no_such_function(): ")) << log.GetOutputLog();
    EXPECT_TRUE(LogContains(log, "undefined symbol")) << log.GetOutputLog();
    log.Clear();
    m_Auth.ReportDLError(&log, "Nothing failed");
    EXPECT_EQ(log.GetOutputLog(), "Nothing failed: No error\n");
}

TEST_F(ZVUserAuthenticationTest, NulBytesInNameOrPasswordAreRefused)
{
    int code = 0;
    char text[64];
    EXPECT_FALSE(m_Auth.LinuxAuthenticate(CZVSecureWString(std::string("root\0x", 6)), CZVSecureWString("pw"), code,
                                          text, sizeof text));
    EXPECT_EQ(code, -1);
    EXPECT_FALSE(m_Auth.LinuxAuthenticate(CZVSecureWString("root"), CZVSecureWString(std::string("p\0w", 3)), code,
                                          text, sizeof text));
    EXPECT_EQ(code, -1);
}

TEST_F(ZVUserAuthenticationTest, LogsOnRealUsersThroughPam)
{
    ZV_ROOT_OR_SKIP();
    ZVTestPamAccount account;
    account.CreateUser();
    ASSERT_TRUE(account.Ready()) << "could not create the test user " << account.m_User;
    ASSERT_TRUE(m_Auth.SetServiceName(account.m_Service.c_str()));

    struct Case {
        char const* name;
        std::string user;
        std::string password;
        bool ok;
        int code;
    };
    Case const cases[] = {
        {"right password", account.m_User, account.m_Password, true, 0},
        {"wrong password", account.m_User, account.m_Password + "x", false, zvpam::AuthError},
        {"empty password", account.m_User, "", false, zvpam::AuthError},
        {"unknown user", account.m_User + "nobody", account.m_Password, false, -2},
    };
    for (Case const& c : cases) {
        int code = 12345;
        char text[128] = "unchanged";
        bool const ok = m_Auth.LinuxAuthenticate(CZVSecureWString(c.user), CZVSecureWString(c.password), code, text,
                                                 sizeof text);
        EXPECT_EQ(ok, c.ok) << c.name << ": " << code << " " << text;
        if (c.ok) {
            EXPECT_EQ(code, 0) << c.name;
            EXPECT_STREQ(text, "") << c.name;
        } else {
            if (c.code > 0)
                EXPECT_EQ(code, c.code) << c.name;
            else
                EXPECT_GT(code, 0) << c.name;
            EXPECT_STRNE(text, "") << c.name;
            EXPECT_STRNE(text, "unchanged") << c.name;
        }
    }

    // PAM's text is cut to the caller's buffer.
    int code = 0;
    char small[5] = "xxxx";
    EXPECT_FALSE(m_Auth.LinuxAuthenticate(CZVSecureWString(account.m_User), CZVSecureWString("bad"), code, small,
                                          sizeof small));
    EXPECT_EQ(std::strlen(small), 4u);
}

// A caller that asks for the fail delay gets it instead of PAM waiting it:
// a refusal comes back with the delay the service set (PAM varies it by up
// to half), a success with none.
TEST_F(ZVUserAuthenticationTest, FailDelayGoesToTheCallerWhoAsksForIt)
{
    ZV_ROOT_OR_SKIP();
    ZVTestPamAccount account;
    account.CreateUser();
    ASSERT_TRUE(account.Ready()) << "could not create the test user " << account.m_User;
    // Waited by PAM, the delay would hold the test for half a minute.
    constexpr unsigned Delay = 30000000;
    ASSERT_TRUE(account.SetFailDelay(Delay));
    ASSERT_TRUE(m_Auth.SetServiceName(account.m_Service.c_str()));

    int code = 0;
    char text[128];
    unsigned delay = 12345;
    EXPECT_FALSE(m_Auth.LinuxAuthenticate(CZVSecureWString(account.m_User), CZVSecureWString("wrong"), code, text,
                                          sizeof text, &delay));
    EXPECT_EQ(code, zvpam::AuthError);
    EXPECT_GE(delay, Delay / 2);
    EXPECT_LE(delay, Delay / 2 * 3);

    delay = 12345;
    EXPECT_TRUE(m_Auth.LinuxAuthenticate(CZVSecureWString(account.m_User), CZVSecureWString(account.m_Password), code,
                                         text, sizeof text, &delay));
    EXPECT_EQ(delay, 0u);
}

// The system's stack, as Debian's common-auth has it, runs a module after
// pam_unix that is not safe to run in two transactions at once (pam_cap and
// its getpwnam and getgrgid). Without a helper program the checks run in the
// process: checks from eight threads at once, right and wrong, each get
// their right answer, and no two transactions of the stack ever run
// together: a probe module in pam_cap's place (pam_exec, taking a while)
// finds itself alone every time.
TEST_F(ZVUserAuthenticationTest, WithoutAHelperChecksFromManyThreadsRunTheStackOneAtATime)
{
    ZV_ROOT_AND_PAM_EXEC_OR_SKIP();
    COutputLogToString log;
    ZVUserAuthentication inProcess;
    inProcess.SetPamConfigurationFolder(m_Dir.Path().c_str());
    inProcess.SetPamHelperProgram("");
    ASSERT_TRUE(inProcess.InitialiseUserAuthentication(&log)) << log.GetOutputLog();
    EXPECT_TRUE(LogContains(log, "No PAM helper program")) << log.GetOutputLog();
    ZVTestPamAccount account;
    ASSERT_TRUE(MakeUserWithCheapHash(account));
    std::string const probe = m_Dir.File("probe.sh");
    ZVTestWriteFile(probe, "#!/bin/sh\n"
                           "mkdir '" + m_Dir.File("inside") + "' 2>/dev/null || : > '" + m_Dir.File("overlap") +
                               "'\n"
                               "sleep 0.02\n"
                               "rmdir '" + m_Dir.File("inside") + "'\n");
    ASSERT_EQ(chmod(probe.c_str(), 0700), 0);
    {
        std::ofstream service(std::string(ZVUserAuthentication::DefaultPamConfigurationFolder) + "/" + account.m_Service,
                              std::ios::trunc);
        service << "auth     [success=1 default=ignore] pam_unix.so nodelay\n"
                   "auth     requisite pam_deny.so\n"
                   "auth     required pam_permit.so\n"
                   "auth     optional pam_exec.so quiet "
                << probe << "\naccount  required pam_unix.so\n";
        ASSERT_TRUE(service.flush());
    }
    ASSERT_TRUE(inProcess.SetServiceName(account.m_Service.c_str()));

    EXPECT_EQ(WrongAnswersFromManyThreads(inProcess, account, false), 0);
    EXPECT_FALSE(std::filesystem::exists(m_Dir.File("overlap"))) << "two transactions of the stack ran at once";
}

// With its helper program (found beside the test program, as the host finds
// it beside itself), checks run in helper processes side by side, each
// helper running one transaction at a time. With the system's default
// stacks, checks from eight threads at once, right and wrong, each get their
// right answer; two transactions are inside the stack at once (a probe that
// comes first waits, bounded, for a second one to come in) and never two in
// one process (the probes record their parent, the process that runs the
// transaction).
TEST_F(ZVUserAuthenticationTest, ChecksFromManyThreadsRunInHelperProcessesSideBySide)
{
    ZV_ROOT_AND_PAM_EXEC_OR_SKIP();
    EXPECT_EQ(std::filesystem::weakly_canonical(m_Auth.PamHelperProgram()),
              std::filesystem::weakly_canonical(ZV_PAM_HELPER_PATH));
    EXPECT_TRUE(LogContains(m_Log, "Password checks run in up to 8 PAM helper processes")) << m_Log.GetOutputLog();
    ZVTestPamAccount account;
    ASSERT_TRUE(MakeUserWithCheapHash(account));
    std::string const d = m_Dir.Path();
    std::string const probe = m_Dir.File("probe.sh");
    ZVTestWriteFile(probe, "#!/bin/sh\n"
                           "d='" + d + "'\n"
                           "echo $PPID > $d/in.$$\n"
                           "for f in $d/in.*; do\n"
                           "  [ \"$f\" != $d/in.$$ ] && [ \"$(cat $f 2>/dev/null)\" = \"$PPID\" ] && : > $d/overlap\n"
                           "done\n"
                           "if [ ! -e $d/met ] && [ ! -e $d/alone ]; then\n"
                           "  n=0\n"
                           "  while [ $n -lt 600 ] && [ ! -e $d/met ]; do\n"
                           "    [ $(ls $d | grep -c '^in\\.') -ge 2 ] && : > $d/met\n"
                           "    sleep 0.05; n=$((n+1))\n"
                           "  done\n"
                           "  [ -e $d/met ] || : > $d/alone\n"
                           "fi\n"
                           "rm -f $d/in.$$\n");
    UseSystemStackBehindProbe(account, probe);
    ASSERT_TRUE(m_Auth.SetServiceName(account.m_Service.c_str()));

    EXPECT_EQ(WrongAnswersFromManyThreads(m_Auth, account, true), 0);
    EXPECT_TRUE(std::filesystem::exists(m_Dir.File("met"))) << "no two checks were in the stack at once";
    EXPECT_FALSE(std::filesystem::exists(m_Dir.File("overlap"))) << "one process ran two transactions at once";
    EXPECT_FALSE(LogContains(m_Log, "refused")) << m_Log.GetOutputLog();
}

// A helper that hangs in a check (stopped) or ends during one (killed) fails
// that check cleanly: refused, with the reason in its text and once in the
// log, the helper gone; the checks after it are answered right by a new one.
TEST_F(ZVUserAuthenticationTest, AHelperThatHangsOrEndsDuringACheckRefusesItAndIsReplaced)
{
    ZV_ROOT_AND_PAM_EXEC_OR_SKIP();
    ZVTestPamAccount account;
    ASSERT_TRUE(MakeUserWithCheapHash(account));
    // The probe does what the trigger file holds to its parent, the helper,
    // once.
    std::string const trigger = m_Dir.File("trigger");
    std::string const probe = m_Dir.File("probe.sh");
    ZVTestWriteFile(probe, "#!/bin/sh\n"
                           "t='" + trigger + "'\n"
                           "[ -e \"$t\" ] && a=$(cat \"$t\") && rm \"$t\" && kill -$a $PPID\n"
                           "exit 0\n");
    UseSystemStackBehindProbe(account, probe);

    // Only the hung check waits out a short bound: a helper killed during
    // its check keeps the default bound, so that a slow machine reaching the
    // kill late never turns it into a check that timed out.
    struct Case {
        char const* name;
        char const* signal;
        char const* says;
        bool shortBound;
    };
    Case const cases[] = {
        {"hangs", "STOP", "did not answer within 1 s and was ended", true},
        {"ends", "KILL", "ended during the check (signal 9)", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        COutputLogToString log;
        ZVUserAuthentication auth;
        ZVUserAuthentication::PamHelperLimits limits;
        limits.m_Helpers = 2;
        ASSERT_NO_FATAL_FAILURE(StartWithHelpers(auth, log, m_Dir.Path(), limits, account));
        std::vector<pid_t> const started = auth.PamHelperPids();
        ASSERT_EQ(started.size(), 1u);

        ZVTestWriteFile(trigger, c.signal);
        // The hung check waits its bound; the checks after it the default.
        ZVUserAuthentication::PamHelperLimits shortBound = limits;
        if (c.shortBound)
            shortBound.m_AnswerBound = std::chrono::milliseconds(1000);
        auth.SetPamHelperLimits(shortBound);
        CheckResult const failed = Check(auth, account.m_User, account.m_Password);
        auth.SetPamHelperLimits(limits);
        EXPECT_FALSE(failed.ok);
        EXPECT_EQ(failed.code, -1);
        EXPECT_NE(failed.text.find(c.says), std::string::npos) << failed.text;
        EXPECT_EQ(CountOf(log.GetOutputLog(), "the check is refused and the helper replaced"), 1u)
            << log.GetOutputLog();
        EXPECT_EQ(kill(started[0], 0), -1) << "the helper still runs";
        EXPECT_EQ(errno, ESRCH) << "the helper was not waited for";

        CheckResult const right = Check(auth, account.m_User, account.m_Password);
        EXPECT_TRUE(right.ok) << right.code << " " << right.text;
        CheckResult const wrong = Check(auth, account.m_User, "wrong");
        EXPECT_FALSE(wrong.ok);
        EXPECT_EQ(wrong.code, zvpam::AuthError) << wrong.text;
        EXPECT_EQ(CountOf(log.GetOutputLog(), "refused"), 1u) << log.GetOutputLog();
    }
}

// A helper is replaced after its number of checks, and a helper that ended
// while idle is replaced without its next check noticing.
TEST_F(ZVUserAuthenticationTest, HelpersAreReplacedAfterTheirChecksAndWhenEndedWhileIdle)
{
    ZV_ROOT_OR_SKIP();
    ZVTestPamAccount account;
    ASSERT_TRUE(MakeUserWithCheapHash(account));
    COutputLogToString log;
    ZVUserAuthentication auth;
    ZVUserAuthentication::PamHelperLimits limits;
    limits.m_Helpers = 1;
    limits.m_ChecksPerHelper = 2;
    ASSERT_NO_FATAL_FAILURE(StartWithHelpers(auth, log, m_Dir.Path(), limits, account));

    ASSERT_EQ(auth.PamHelperPids().size(), 1u);
    pid_t const first = auth.PamHelperPids()[0];
    EXPECT_TRUE(Check(auth, account.m_User, account.m_Password).ok);
    EXPECT_EQ(auth.PamHelperPids(), std::vector<pid_t> {first});
    EXPECT_FALSE(Check(auth, account.m_User, "wrong").ok);
    EXPECT_TRUE(auth.PamHelperPids().empty()) << "a helper ran more checks than its limit";
    EXPECT_EQ(kill(first, 0), -1);

    EXPECT_TRUE(Check(auth, account.m_User, account.m_Password).ok);
    ASSERT_EQ(auth.PamHelperPids().size(), 1u);
    pid_t const second = auth.PamHelperPids()[0];
    EXPECT_NE(second, first);
    ASSERT_EQ(kill(second, SIGKILL), 0);
    siginfo_t info {};
    ASSERT_EQ(waitid(P_PID, second, &info, WEXITED | WNOWAIT), 0);
    CheckResult const right = Check(auth, account.m_User, account.m_Password);
    EXPECT_TRUE(right.ok) << right.code << " " << right.text;
    EXPECT_EQ(kill(second, 0), -1) << "the ended helper was not waited for";
    ASSERT_EQ(auth.PamHelperPids().size(), 1u);
    EXPECT_NE(auth.PamHelperPids()[0], second);
    EXPECT_FALSE(LogContains(log, "refused")) << log.GetOutputLog();
    EXPECT_FALSE(LogContains(log, "in this process")) << log.GetOutputLog();
}

// When every helper is busy, waiting checks go to the next free one by
// their priority, then in the order they came: a check of priority 3 that
// came last goes before one of -3 and one of the thread's priority 0.
TEST_F(ZVUserAuthenticationTest, ChecksWaitForAFreeHelperByPriority)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "writing a PAM service needs root";
    if (!PamExecPresent())
        GTEST_SKIP() << "pam_exec.so is not installed";
    ZVTestPamAccount account;
    std::string const order = m_Dir.File("order");
    std::string const gate = m_Dir.File("gate");
    std::string const probe = m_Dir.File("probe.sh");
    // Records the user of each check; the first holds the one helper until
    // the gate opens (bounded).
    ZVTestWriteFile(probe, "#!/bin/sh\n"
                           "echo \"$PAM_USER\" >> '" + order + "'\n"
                           "n=0\n"
                           "while [ \"$PAM_USER\" = holder ] && [ ! -e '" + gate + "' ] && [ $n -lt 600 ]; do\n"
                           "  sleep 0.05; n=$((n+1))\n"
                           "done\n");
    UseSystemStackBehindProbe(account, probe);
    COutputLogToString log;
    ZVUserAuthentication auth;
    ZVUserAuthentication::PamHelperLimits limits;
    limits.m_Helpers = 1;
    ASSERT_NO_FATAL_FAILURE(StartWithHelpers(auth, log, m_Dir.Path(), limits, account));

    std::vector<std::thread> threads;
    threads.emplace_back([&] { Check(auth, "holder", "x"); });
    EXPECT_TRUE(ZVWaitUntil([&] { return std::filesystem::exists(order); }));
    struct Waiter {
        char const* user;
        int priority;
    };
    Waiter const waiters[] = {{"low", -3}, {"plain", 0}, {"high", 3}};
    unsigned waiting = 0;
    for (Waiter const& w : waiters) {
        threads.emplace_back([&auth, w] {
            int code = 0;
            char text[128];
            unsigned delay = 0;
            auth.LinuxAuthenticate(CZVSecureWString(w.user), CZVSecureWString("x"), code, text, sizeof text, &delay,
                                   w.priority);
        });
        ++waiting;
        EXPECT_TRUE(ZVWaitUntil([&] { return auth.ChecksWaitingForAPamHelper() == waiting; })) << w.user;
    }
    ZVTestWriteFile(gate, "");
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(ZVTestReadFile(order), "holder\nhigh\nplain\nlow\n");
}

// Without the helper program, or when it cannot be started, the checks run
// in the process (one at a time), and the log says so.
TEST_F(ZVUserAuthenticationTest, WithoutAWorkingHelperTheChecksRunInTheProcess)
{
    ZV_ROOT_OR_SKIP();
    ZVTestPamAccount account;
    ASSERT_TRUE(MakeUserWithCheapHash(account));
    std::string const notAProgram = m_Dir.File("not-a-program");
    ZVTestWriteFile(notAProgram, "not a program\n");
    ASSERT_EQ(chmod(notAProgram.c_str(), 0700), 0);
    // Starts, but ends at once, as a program whose libraries are missing.
    std::string const endsAtOnce = m_Dir.File("ends-at-once");
    ZVTestWriteFile(endsAtOnce, "#!/bin/sh\nexit 127\n");
    ASSERT_EQ(chmod(endsAtOnce.c_str(), 0700), 0);
    struct Case {
        char const* name;
        std::string program;
        char const* says;
    };
    Case const cases[] = {
        {"none", "", "No PAM helper program (scada-pam-helper beside the program or in ../lib/velmarck-scada)"},
        {"missing", m_Dir.File("missing"), "Cannot start the PAM helper"},
        {"not a program", notAProgram, "Cannot start the PAM helper"},
        {"ends at once", endsAtOnce, "ended before it was ready (exit code 127)"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        COutputLogToString log;
        ZVUserAuthentication auth;
        auth.SetPamConfigurationFolder(m_Dir.Path().c_str());
        auth.SetPamHelperProgram(c.program);
        ASSERT_TRUE(auth.InitialiseUserAuthentication(&log)) << log.GetOutputLog();
        EXPECT_TRUE(LogContains(log, c.says)) << log.GetOutputLog();
        EXPECT_TRUE(LogContains(log, "password checks run in this process, one at a time")) << log.GetOutputLog();
        EXPECT_EQ(auth.PamHelperProgram(), "");
        ASSERT_TRUE(auth.SetServiceName(account.m_Service.c_str()));
        EXPECT_TRUE(Check(auth, account.m_User, account.m_Password).ok);
        EXPECT_EQ(Check(auth, account.m_User, "wrong").code, zvpam::AuthError);
    }
}

// A helper that ends before it is ready (it never took a check: exit 127,
// as after a damaged installation) does not fail the check, which goes to a
// new helper: once, and the check is answered in a helper; every time, and
// after a few helpers in a row the checks run in the process, said once in
// the log. Either way no check is refused for it.
TEST_F(ZVUserAuthenticationTest, HelpersThatEndBeforeTheyAreReadyRunTheCheckAgain)
{
    ZV_ROOT_OR_SKIP();
    ZVTestPamAccount account;
    ASSERT_TRUE(MakeUserWithCheapHash(account));
    // The helper program runs the real one unless the switch file is there:
    // then it ends at once, and "once" removes the file as it does.
    std::string const helper = m_Dir.File("helper.sh");
    std::string const broken = m_Dir.File("broken");
    ZVTestWriteFile(helper, "#!/bin/sh\n"
                            "if [ -e '" + broken + "' ]; then\n"
                            "  [ \"$(cat '" + broken + "')\" = once ] && rm -f '" + broken + "'\n"
                            "  exit 127\n"
                            "fi\n"
                            "exec '" ZV_PAM_HELPER_PATH "' \"$@\"\n");
    ASSERT_EQ(chmod(helper.c_str(), 0700), 0);
    struct Case {
        char const* name;
        char const* broken;
        bool inProcess;
    };
    Case const cases[] = {
        {"once", "once", false},
        {"every time", "always", true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        COutputLogToString log;
        ZVUserAuthentication auth;
        auth.SetPamHelperProgram(helper);
        ZVUserAuthentication::PamHelperLimits limits;
        limits.m_Helpers = 1;
        ASSERT_NO_FATAL_FAILURE(StartWithHelpers(auth, log, m_Dir.Path(), limits, account));
        ASSERT_EQ(auth.PamHelperPids().size(), 1u) << log.GetOutputLog();
        pid_t const started = auth.PamHelperPids()[0];
        ZVTestWriteFile(broken, c.broken);
        // The helper that runs ends while idle: the next check starts a new one.
        ASSERT_EQ(kill(started, SIGKILL), 0);
        siginfo_t info {};
        ASSERT_EQ(waitid(P_PID, started, &info, WEXITED | WNOWAIT), 0);

        for (int i = 0; i < 3; ++i) {
            CheckResult const right = Check(auth, account.m_User, account.m_Password);
            EXPECT_TRUE(right.ok) << right.code << " " << right.text;
            CheckResult const wrong = Check(auth, account.m_User, "wrong");
            EXPECT_EQ(wrong.code, zvpam::AuthError) << wrong.text;
        }
        std::string const text = log.GetOutputLog();
        EXPECT_FALSE(LogContains(log, "refused")) << text;
        EXPECT_EQ(CountOf(text, "password checks run in this process"), c.inProcess ? 1u : 0u) << text;
        if (c.inProcess)
            EXPECT_TRUE(LogContains(log, "ended before it was ready (exit code 127)")) << text;
        else
            EXPECT_EQ(auth.PamHelperPids().size(), 1u);
        std::remove(broken.c_str());
    }
}

// Once the checks have fallen back to this process (the helper program
// ends before it is ready), a check whose stack hangs (at a gate here) is
// refused within the helpers' answer bound, and so is the check after it,
// which waits for its turn: a hung check held every password logon with no
// time limit. While the retry time has not passed no helper is tried; once
// it has and the program works again, the next check runs in a helper
// (logged), though the hung check still holds this process's turn.
TEST_F(ZVUserAuthenticationTest, AHungCheckInTheProcessIsBoundedAndAHelperIsTriedAgain)
{
    ZV_ROOT_AND_PAM_EXEC_OR_SKIP();
    ZVTestPamAccount account;
    ASSERT_TRUE(MakeUserWithCheapHash(account));
    // The check of "holder" waits at the gate (bounded); the others pass.
    std::string const gate = m_Dir.File("gate");
    std::string const probe = m_Dir.File("probe.sh");
    std::string const entered = m_Dir.File("entered");
    ZVTestWriteFile(probe, "#!/bin/sh\n"
                           "echo \"$PAM_USER\" >> '" + entered + "'\n"
                           "n=0\n"
                           "while [ \"$PAM_USER\" = holder ] && [ ! -e '" + gate + "' ] && [ $n -lt 1200 ]; do\n"
                           "  sleep 0.05; n=$((n+1))\n"
                           "done\n");
    UseSystemStackBehindProbe(account, probe);
    // The helper program ends at once while the switch file is there.
    std::string const helper = m_Dir.File("helper.sh");
    std::string const broken = m_Dir.File("broken");
    ZVTestWriteFile(helper, "#!/bin/sh\n"
                            "[ -e '" + broken + "' ] && exit 127\n"
                            "exec '" ZV_PAM_HELPER_PATH "' \"$@\"\n");
    ASSERT_EQ(chmod(helper.c_str(), 0700), 0);
    ZVTestWriteFile(broken, "");

    COutputLogToString log;
    ZVUserAuthentication auth;
    auth.SetPamHelperProgram(helper);
    ZVUserAuthentication::PamHelperLimits limits;
    limits.m_Helpers = 1;
    limits.m_AnswerBound = std::chrono::milliseconds(1000);
    limits.m_RetryHelperAfter = std::chrono::hours(1);
    ASSERT_NO_FATAL_FAILURE(StartWithHelpers(auth, log, m_Dir.Path(), limits, account));
    ASSERT_TRUE(auth.PamHelperPids().empty()) << log.GetOutputLog();
    ASSERT_TRUE(LogContains(log, "password checks run in this process")) << log.GetOutputLog();

    CheckResult const hung = Check(auth, "holder", "x");
    EXPECT_FALSE(hung.ok);
    EXPECT_EQ(hung.code, -1);
    EXPECT_NE(hung.text.find("the password check in this process gave no answer within 1000 ms"), std::string::npos)
        << hung.text;
    ASSERT_EQ(ZVTestReadFile(entered), "holder\n");
    // The next waits for its turn within the bound, and no helper is tried
    // before the retry time.
    std::remove(broken.c_str());
    CheckResult const waited = Check(auth, account.m_User, account.m_Password);
    EXPECT_FALSE(waited.ok);
    EXPECT_NE(waited.text.find("had no turn"), std::string::npos) << waited.text;
    EXPECT_FALSE(LogContains(log, "trying the PAM helper")) << log.GetOutputLog();

    // The retry time has passed: the repaired helper takes the checks, with
    // the default bound, as a helper started on a slow machine may need it.
    limits.m_RetryHelperAfter = std::chrono::milliseconds(0);
    limits.m_AnswerBound = ZVUserAuthentication::PamHelperLimits {}.m_AnswerBound;
    auth.SetPamHelperLimits(limits);
    CheckResult const right = Check(auth, account.m_User, account.m_Password);
    EXPECT_TRUE(right.ok) << right.code << " " << right.text;
    EXPECT_EQ(auth.PamHelperPids().size(), 1u);
    CheckResult const wrong = Check(auth, account.m_User, "wrong");
    EXPECT_EQ(wrong.code, zvpam::AuthError) << wrong.text;
    std::string const text = log.GetOutputLog();
    EXPECT_EQ(CountOf(text, "trying the PAM helper " + helper + " again"), 1u) << text;
    EXPECT_EQ(CountOf(text, "Password checks run in up to 1 PAM helper processes again"), 1u) << text;
    EXPECT_EQ(CountOf(text, "the check is refused"), 2u) << text;
    // The hung check ends once the gate opens, after this object: it holds
    // what it needs itself.
    ZVTestWriteFile(gate, "");
}

TEST_F(ZVUserAuthenticationTest, ExpiredAccountIsRefusedWithTheRightPassword)
{
    ZV_ROOT_OR_SKIP();
    ZVTestPamAccount account;
    account.CreateUser();
    ASSERT_TRUE(account.Ready()) << "could not create the test user " << account.m_User;
    ASSERT_TRUE(m_Auth.SetServiceName(account.m_Service.c_str()));
    ASSERT_TRUE(account.Expire());

    int code = 0;
    char text[128] = "";
    EXPECT_FALSE(m_Auth.LinuxAuthenticate(CZVSecureWString(account.m_User), CZVSecureWString(account.m_Password),
                                          code, text, sizeof text));
    EXPECT_EQ(code, zvpam::AccountExpired) << text;
    EXPECT_STRNE(text, "");
}

TEST_F(ZVUserAuthenticationTest, AccountWithoutPasswordCannotLogOn)
{
    ZV_ROOT_OR_SKIP();
    ZVTestPamAccount account(true);
    account.CreateUser();
    ASSERT_TRUE(account.Ready()) << "could not create the test user " << account.m_User;
    ASSERT_TRUE(m_Auth.SetServiceName(account.m_Service.c_str()));
    ASSERT_TRUE(account.DeletePassword());

    int code = 0;
    char text[128] = "";
    EXPECT_FALSE(m_Auth.LinuxAuthenticate(CZVSecureWString(account.m_User), CZVSecureWString(""), code, text,
                                          sizeof text));
    EXPECT_GT(code, 0) << text;
}

}  // namespace ZV_TEST_FILE_ID
