#include "ServerStateManager.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "BinaryInputFromBinaryOutputBuffer.h"
#include "CertificateAndKey.h"
#include "ClientLinkMessages.h"
#include "ClientReqServerToServerRouteReq.h"
#include "ClientReqTagCommand.h"
#include "Database.h"
#include "EventLogStore.h"
#include "HistoricDataIndex.h"
#include "LinkParameters.h"
#include "OpenSSLClientSocket.h"
#include "OutputLog.h"
#include "Value.h"
#include "Server.h"
#include "ServerArguments.h"
#include "ServerReqServerToServerAuthenticate.h"
#include "ServerReqServerToServerProcessUpdate.h"
#include "ServerReqServerToServerQueryStateManager.h"
#include "ServerReqServerToServerRouteReq.h"
#include "SqlDataSourceCoreDatabaseTable.h"
#include "TagCompletionCodes.h"
#include "TagManager.h"
#include "ZVTcpServer.h"
#include "ZVRegularFile.h"
#include "ZVTimeInterval.h"

namespace {

constexpr long long kSecond = CZVTimeInterval::Second;

// Test seam, off by default: host tests that would wait out the database
// save or a routed request's time-out set ZV_TEST_SAVE_INTERVAL_SECONDS or
// ZV_TEST_ROUTED_REQUEST_TIMEOUT_SECONDS in the host's environment to a
// shorter whole number of seconds. Unset, or not from 1 to below the real
// length, the real length holds.
int TestSeamSeconds(char const* name, int real)
{
    char const* const text = std::getenv(name);
    int const seconds = text != nullptr ? std::atoi(text) : 0;
    return seconds >= 1 && seconds < real ? seconds : real;
}

long long SaveInterval()
{
    static long long const interval =
        TestSeamSeconds("ZV_TEST_SAVE_INTERVAL_SECONDS", ServerStateManager::SaveIntervalSeconds) * kSecond;
    return interval;
}

int RoutedRequestTimeout()
{
    static int const seconds =
        TestSeamSeconds("ZV_TEST_ROUTED_REQUEST_TIMEOUT_SECONDS", ServerStateManager::RoutedRequestTimeoutSeconds);
    return seconds;
}

// Timer lengths, in seconds.
constexpr int kFirstStandbyUpdateSeconds = 60;
constexpr int kStandbyUpdateSeconds = 20;
constexpr int kPollSeconds = 10;
constexpr int kNextTransferSeconds = 2;
constexpr int kAuthorisedReconnectSeconds = 2;
constexpr int kRefusedReconnectSeconds = 30;
constexpr int kStalledReconnectSeconds = 30;
// How long a silent main server has to answer before the standby takes over.
constexpr int kTakeOverCheckSeconds = 5;
// How long past the transfer interval a main server waits for its standby to
// answer a transfer before it no longer reports the standby as synchronised.
constexpr int kTransferConfirmMarginSeconds = 4;

bool Passed(long long deadline, long long now)
{
    return deadline != CZVTimestamp::Never && now >= deadline;
}

// The running clock of a server: monotonic, so that it shows how long the
// process did not run and nothing else.
class MonotonicClock : public AsyncServerLinkClock {
public:
    CZVTimestamp Now() const override
    {
        auto const ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
        return CZVTimestamp(ns / (1000000000LL / kSecond));
    }
};

MonotonicClock const g_MonotonicClock;

// What is recorded or sent as a time of day.
class UtcWallClock : public AsyncServerLinkClock {
public:
    CZVTimestamp Now() const override { return CZVTimestamp::UTCNow(); }
};

UtcWallClock const g_UtcWallClock;

std::string TimeText(long long time)
{
    if (time == CZVTimestamp::Never)
        return "never";
    char text[24];
    CZVTimestamp(time).ToText(text, ' ');
    return text;
}

} // namespace

ServerStateManager::ServerStateManager(CServer* server)
    : AsyncServerLinkThread(this), m_pServer(server), m_pClock(&AsyncServerLinkClock::System()),
      m_pWallClock(&g_UtcWallClock), m_pRunningClock(&g_MonotonicClock)
{
    SetThreadName("SvrStateMgr");
}

ServerStateManager::~ServerStateManager()
{
    CZVThread::StopThreadAndWait();
    StopAsyncServerLinkThread();
    EVP_PKEY_free(m_pPartnerPublicKey.load());
    for (EVP_PKEY* key : m_ReplacedPartnerKeys)
        EVP_PKEY_free(key);
    EVP_PKEY_free(m_pOwnPrivateKey);
}

void ServerStateManager::ApplyServerConfiguration(CServerArguments const& arguments, COutputLog& log)
{
    arguments.GetServerArgumentValue(ServerArgument::PartnerServer, m_FailOverServerName, "");
    m_FailOverServerPort.clear();
    if (!m_FailOverServerName.empty())
        arguments.GetServerArgumentValue(ServerArgument::PartnerPort, m_FailOverServerPort, "20295");
    arguments.GetServerArgumentValue(ServerArgument::PassPhrase, m_PassPhrase, CZVSecureWString());
    m_bUseAnnouncedPort = false;
    arguments.GetServerArgumentValue(ServerArgument::PartnerCertificate, m_PartnerCertificateFile, "");
    EVP_PKEY* key = nullptr;
    if (!m_PartnerCertificateFile.empty()) {
        FILE* file = ZVRegularFile::OpenForReading(m_PartnerCertificateFile.c_str());
        X509* certificate = file != nullptr ? PEM_read_X509(file, nullptr, nullptr, nullptr) : nullptr;
        if (file != nullptr)
            std::fclose(file);
        key = certificate != nullptr ? X509_get_pubkey(certificate) : nullptr;
        X509_free(certificate);
        if (key == nullptr)
            log.Print("SvrStateMgr: *** The partner certificate '%s' cannot be loaded",
                      m_PartnerCertificateFile.c_str());
    } else if (!m_FailOverServerName.empty()) {
        log.Print("SvrStateMgr: No partner certificate (-partner-certificate): no server is accepted as the "
                  "partner");
    }
    if (EVP_PKEY* replaced = m_pPartnerPublicKey.exchange(key))
        m_ReplacedPartnerKeys.push_back(replaced);
    int const level = arguments.GetServerLogLevel();
    m_LinkLogLevel = level >= 6   ? ServerLinkLogData
                     : level >= 4 ? ServerLinkLogReadWrite
                     : level >= 2 ? ServerLinkLogRequest
                                  : ServerLinkLogDefault;
}

void ServerStateManager::SetOwnPrivateKey(EVP_PKEY* key)
{
    if (key != nullptr)
        EVP_PKEY_up_ref(key);
    EVP_PKEY_free(m_pOwnPrivateKey);
    m_pOwnPrivateKey = key;
}

void ServerStateManager::SetStateManagerClock(AsyncServerLinkClock const* clock)
{
    m_pClock = clock;
    m_pWallClock = clock;
    SetClock(clock);
}

void ServerStateManager::OnStateManagerClockMoved()
{
    OnClockMoved();
    CZVThread::DoThreadEvent(ClockMovedEvent);
}

CZVTimestamp ServerStateManager::Now() const
{
    return m_pClock->Now();
}

long long ServerStateManager::WallTimeOf(long long deadline) const
{
    if (deadline == CZVTimestamp::Never)
        return deadline;
    return m_pWallClock->Now().GetValue() + (deadline - Now().GetValue());
}

long long ServerStateManager::NextSaveDeadline(long long notBefore) const
{
    // The saves fall on the wall clock's boundaries; how long it is to the
    // next one is what the manager's clock waits, so a wall clock set back
    // or forward delays no save.
    long long const wall = m_pWallClock->Now().GetValue();
    return Now().GetValue() + (RoundUpToSaveInterval(CZVTimestamp(wall + notBefore)).GetValue() - wall);
}

CZVTimestamp ServerStateManager::RoundUpToSaveInterval(CZVTimestamp const& time)
{
    long long const value = time.GetValue();
    long long const interval = SaveInterval();
    long long const rest = value % interval;
    return CZVTimestamp(rest == 0 ? value : value - rest + interval);
}

bool ServerStateManager::IsStandbyState(ServerState const& state)
{
    switch (state.GetState()) {
    case ServerState::StandbySynchronising:
    case ServerState::StandbyWaitForMain:
    case ServerState::StandbyWaitForMainConnecting:
    case ServerState::StandbySynchronised:
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Start and stop, on the server's thread

bool ServerStateManager::StartServerStateManager()
{
    if (CZVThread::IsThreadRunning() || m_pOutputLog == nullptr)
        return false;
    InitialiseAsyncServerLink(PartnerApplicationType, "ZVServer", PartnerMinimumLinkVersion, true,
                              &m_pServer->GetServerDataFormatSettings(), nullptr, &m_ClientTls, m_pOutputLog);
    m_NextDatabaseSave = NextSaveDeadline();
    // Started again after an orderly stop: it confirms changes again (and
    // a meeting lost just before the stop is over).
    m_bStopping = false;
    {
        std::lock_guard<std::mutex> lock(m_ChangesLock);
        m_bChangesCutOff = false;
    }
    m_bSteppingDown = false;
    m_bPartnerLinkedHere = false;
    m_bUseAnnouncedPort = false;
    {
        std::lock_guard<std::mutex> lock(m_StartLock);
        m_bStarted = false;
    }
    if (!CZVThread::StartThread(m_pOutputLog))
        return false;
    PrintLog("Wait for thread to start...");
    std::unique_lock<std::mutex> lock(m_StartLock);
    m_Started.wait(lock, [this] { return m_bStarted; });
    lock.unlock();
    PrintLog("... thread start confirmed");
    return true;
}

void ServerStateManager::StopServerStateManager()
{
    PrintLog("Stop the server management thread...");
    if (CZVThread::IsThreadRunning()) {
        CZVThread::DoThreadEvent(ShutdownEvent);
        CZVThread::WaitThread();
        PrintLog("... server management thread stopped");
    } else {
        PrintLog("... server management thread was not running");
    }
    StopAsyncServerLinkThread();
}

bool ServerStateManager::HandOverToStandby(int seconds)
{
    // From here on nothing more is confirmed: what was confirmed is what
    // the standby is sent.
    {
        std::lock_guard<std::mutex> lock(m_ChangesLock);
        m_bStopping = true;
    }
    NotifyConfirmWaiters();
    if (m_bTransferUnconfirmed) {
        PrintLog("*** The standby has confirmed no recent transfer: changes confirmed since may be missing on it");
        return false;
    }
    if (!CZVThread::IsThreadRunning() || !IsHandOverState(GetState().GetState()))
        return true;
    {
        // Changes let through before the stop (a write passed on by the
        // standby whose command is still with the tag's task) end first:
        // the last transfer reads the data after them. One that does not end
        // in time is not confirmed (EndConfirmedChange).
        std::unique_lock<std::mutex> lock(m_ChangesLock);
        if (!m_ChangesEnded.wait_for(lock, std::chrono::seconds(seconds),
                                     [this] { return m_ChangesUnderWay == 0; })) {
            m_bChangesCutOff = true;
            PrintLog("*** %u change(s) still under way at the stop are not confirmed to their clients",
                     m_ChangesUnderWay);
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_HandOverLock);
        m_HandOver = HandOverRequested;
    }
    CZVThread::DoThreadEvent(HandOverEvent);
    std::unique_lock<std::mutex> lock(m_HandOverLock);
    bool const ended = m_HandOverEnded.wait_for(lock, std::chrono::seconds(seconds),
                                                [this] { return m_HandOver == HandedOver || m_HandOver == HandOverFailed; });
    bool const handedOver = ended && m_HandOver == HandedOver;
    if (!ended)
        PrintLog("*** The standby did not confirm the last transfer within %d s: changes confirmed since the one "
                 "before may be missing on it",
                 seconds);
    m_HandOver = NoHandOver;
    return handedOver;
}

void ServerStateManager::EndHandOver(bool handedOver)
{
    {
        std::lock_guard<std::mutex> lock(m_HandOverLock);
        if (m_HandOver != HandOverRequested && m_HandOver != HandOverTransferring)
            return;
        m_HandOver = handedOver ? HandedOver : HandOverFailed;
    }
    if (handedOver)
        PrintLog("Transfer #%d completed before the stop: the standby holds every change confirmed here",
                 m_TransferNumber);
    else if (m_bHandOverLinking)
        PrintLog("*** The standby could not be linked for a last transfer before the stop: changes confirmed since "
                 "its last completed transfer are missing on it");
    else
        PrintLog("*** The last transfer before the stop did not complete: changes may be missing on the standby");
    m_bHandOverLinking = false;
    m_HandOverEnded.notify_all();
}

bool ServerStateManager::IsHandOverState(ServerState::ServerStateValues state)
{
    // A main server with a linked standby, or one whose standby's link ended
    // and is to be made again: both hand over before they stop. A standby
    // that was not confirming transfers is not handed over to.
    switch (state) {
    case ServerState::MainWithStandbyTransferring:
    case ServerState::MainWithStandbyWaitingForStandby:
    case ServerState::MainWithoutStandby:
    case ServerState::MainWithoutStandbyConnecting:
        return true;
    default:
        return false;
    }
}

void ServerStateManager::StartHandOverTransfer()
{
    {
        std::lock_guard<std::mutex> lock(m_HandOverLock);
        if (m_HandOver != HandOverRequested)
            return;
        ServerState::ServerStateValues const state = GetState().GetState();
        if (!IsHandOverState(state)) {
            m_HandOver = HandOverFailed;
            m_HandOverEnded.notify_all();
            return;
        }
        // A transfer under way may have read its changes before the last
        // ones: the one that completes the hand-over starts after it.
        m_HandOver = HandOverTransferring;
        m_HandOverTransfer = m_TransferNumber + 1;
        m_bHandOverLinking = state != ServerState::MainWithStandbyTransferring;
    }
    if (m_bHandOverLinking) {
        // The standby's link ended a moment ago (or is being made again):
        // it is linked now, and the first transfer on the new link, which
        // sends everything, hands over.
        PrintLog("Stop: link the standby again and send it what it lacks");
        if (GetState().GetState() == ServerState::MainWithoutStandby) {
            m_ConnectOrPollDeadline = CZVTimestamp::Never;
            if (ConnectPartner())
                SetCurrentState(ServerState::MainWithoutStandbyConnecting);
            else
                EndHandOver(false);
        }
        return;
    }
    PrintLog("Stop: send the standby what it has not been sent (transfer #%d)", m_HandOverTransfer);
    if (m_NextTransferDeadline.load() != CZVTimestamp::Never) {
        // Between transfers: the next one starts now.
        m_NextTransferDeadline = CZVTimestamp::Never;
        StartNewTransfer();
    }
}

void ServerStateManager::TriggerDatabaseSave()
{
    PrintLog("Trigger database save...");
    CZVThread::DoThreadEvent(SaveDatabaseEvent);
}

bool ServerStateManager::LoadPartnerCertificate()
{
    if (m_PartnerCertificateFile.empty())
        return true;
    SSL_CTX* context = m_ClientTls.GetContext();
    FILE* file = ZVRegularFile::OpenForReading(m_PartnerCertificateFile.c_str());
    X509* certificate = file != nullptr ? PEM_read_X509(file, nullptr, nullptr, nullptr) : nullptr;
    if (file != nullptr)
        std::fclose(file);
    X509_STORE* store = certificate != nullptr ? X509_STORE_new() : nullptr;
    bool const loaded = context != nullptr && store != nullptr && X509_STORE_add_cert(store, certificate) == 1;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (loaded && X509_digest(certificate, EVP_sha256(), digest, &digestLength) == 1)
        m_PartnerCertificateDigest.assign(reinterpret_cast<char const*>(digest), digestLength);
    X509_free(certificate);
    if (!loaded) {
        X509_STORE_free(store);
        PrintLog("*** The partner certificate '%s' cannot be loaded", m_PartnerCertificateFile.c_str());
        return false;
    }
    // The partner link trusts this certificate and nothing else.
    SSL_CTX_set_cert_store(context, store);
    return true;
}

bool ServerStateManager::TakeRenewedPartnerCertificate()
{
    if (m_PartnerCertificateFile.empty())
        return false;
    FILE* file = ZVRegularFile::OpenForReading(m_PartnerCertificateFile.c_str());
    X509* certificate = file != nullptr ? PEM_read_X509(file, nullptr, nullptr, nullptr) : nullptr;
    if (file != nullptr)
        std::fclose(file);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    bool const read = certificate != nullptr && X509_digest(certificate, EVP_sha256(), digest, &digestLength) == 1;
    bool const renewed =
        read && m_PartnerCertificateDigest != std::string(reinterpret_cast<char const*>(digest), digestLength);
    EVP_PKEY* key = renewed ? X509_get_pubkey(certificate) : nullptr;
    X509_free(certificate);
    if (!read) {
        PrintLog("*** The partner certificate '%s' cannot be read again", m_PartnerCertificateFile.c_str());
        return false;
    }
    if (!renewed || key == nullptr || !LoadPartnerCertificate()) {
        EVP_PKEY_free(key);
        return false;
    }
    // The partner's signature is checked with the new certificate's key too
    // (a renewal that made a new key).
    if (EVP_PKEY* replaced = m_pPartnerPublicKey.exchange(key))
        m_ReplacedPartnerKeys.push_back(replaced);
    PrintLog("The partner certificate '%s' holds another certificate than the one this server started with (a "
             "renewed one): it is taken, and the partner is linked again",
             m_PartnerCertificateFile.c_str());
    return true;
}

void ServerStateManager::EnterConfigurationError(std::string const& cause)
{
    // The cause's first line says what was found, the others what to do.
    // Each check logs what it found; what to do, and that the server serves
    // nothing meanwhile, when the cause is new.
    size_t const end = cause.find('\n');
    std::string const found = cause.substr(0, end);
    // A server that meets the error outside the main role holds nothing
    // that proves its data newest from now on: marked (with its files)
    // until it has synchronised.
    if (!GetState().IsMainState() && m_ConfigurationErrorMark.empty())
        SetConfigurationErrorMark(found);
    // The same cause found again, whatever the clock reads by then.
    std::string same = cause;
    size_t const reads = same.find(", which reads ");
    if (reads != std::string::npos)
        same.erase(reads, same.find(" UTC", reads) - reads);
    if (same != m_ConfigurationErrorCause) {
        PrintLog("*** The pair cannot form: %s", found.c_str());
        for (size_t at = end; at != std::string::npos;) {
            size_t const next = cause.find('\n', at + 1);
            PrintLog("*** %s", cause.substr(at + 1, next == std::string::npos ? next : next - at - 1).c_str());
            at = next;
        }
        PrintLog("*** This server serves nothing until the cause is gone; it checks again every %d s",
                 ConfigurationRecheckSeconds);
    } else {
        PrintLog("*** Checked again: %s", found.c_str());
        // Nothing a check does reads a pass phrase again: say so each
        // time, or the operator who mended a file waits for nothing.
        if (found.find("pass phrase") != std::string::npos)
            PrintLog("*** A pass phrase is read only when a server starts: after mending a -passphrase-file, start "
                     "that server again (no check again reads it)");
    }
    m_ConfigurationErrorCause = same;
    SetCurrentState(ServerState::FailOverConfigurationError);
    StartConnectOrPollTimer(ConfigurationRecheckSeconds);
}

void ServerStateManager::RecheckConfiguration()
{
    if (CanDisconnectPartner()) {
        // The refused link has not ended yet.
        StartConnectOrPollTimer(1);
        return;
    }
    // The file may hold another certificate since (the partner's new one
    // copied there): the link trusts, and the partner's signature is
    // checked with, what it holds now.
    if (!m_PartnerCertificateFile.empty() && !TakeRenewedPartnerCertificate() &&
        m_pPartnerPublicKey.load() == nullptr) {
        EnterConfigurationError("the partner certificate '" + m_PartnerCertificateFile +
                                "' cannot be loaded\nPut the partner's certificate (PEM) there");
        return;
    }
    PrintLog("Configuration error: check the partner again");
    if (!ConnectPartner()) {
        StartConnectOrPollTimer(1);  // the last link has not ended yet
        return;
    }
    SetCurrentState(m_RecheckFrom);
}

std::string ServerStateManager::PartnerCertificateRefusalCause(std::string const& reason) const
{
    std::string cause =
        "the partner '" + m_FailOverServerName + "' answered but its certificate was refused: " + reason;
    bool const aboutTime = reason.find("not yet valid") != std::string::npos ||
                           reason.find("expired") != std::string::npos;
    if (!aboutTime)
        return cause + "\nCheck the partner name and the partner certificate '" + m_PartnerCertificateFile +
               "'\nWhen the partner has a new key, copy its new certificate there";
    // Validity is judged by this machine's clock: say what it reads and what
    // the certificate holds.
    cause += "\nIt is judged by this machine's clock, which reads " + TimeText(m_pWallClock->Now().GetValue()) +
             " UTC: check the clock and the certificate's dates";
    FILE* file = ZVRegularFile::OpenForReading(m_PartnerCertificateFile.c_str());
    X509* certificate = file != nullptr ? PEM_read_X509(file, nullptr, nullptr, nullptr) : nullptr;
    if (file != nullptr)
        std::fclose(file);
    if (certificate != nullptr) {
        cause += "\nThe partner certificate '" + m_PartnerCertificateFile + "' is valid from " +
                 CertificateAndKey::CertificateTimeText(X509_get0_notBefore(certificate)) + " to " +
                 CertificateAndKey::CertificateTimeText(X509_get0_notAfter(certificate));
        X509_free(certificate);
    }
    ERR_clear_error();
    return cause;
}

std::string ServerStateManager::AuthenticationRefusalCause(ServerReqServerToServerAuthenticate const& req) const
{
    using Request = ServerReqServerToServerAuthenticate;
    Request::Refusal const refusal = req.GetRefusal();
    std::string cause = std::string("the partner '") + m_FailOverServerName + "' refused this server (result " +
                        std::to_string(req.GetAuthenticationResult()) + ")";
    if (refusal == Request::NotRefused)
        return cause + "\nCheck the pass phrase and the partner certificates on both servers";
    cause += std::string(": ") + Request::RefusalText(refusal);
    if (refusal == Request::RefusedKey)
        cause += "\nCopy this server's certificate (Server/Certificates/ZVServer.cer below its root folder) to the "
                 "file the partner's -partner-certificate names";
    else if (refusal == Request::RefusedPassPhrase)
        cause += "\nGive both servers the same pass phrase (-passphrase-file)";
    return cause;
}

// ---------------------------------------------------------------------------
// The gate of every road into a main state

bool ServerStateManager::MayBecomeMain(MainRoad road, MainEntryFacts const& facts)
{
    // The rule: a server becomes main only when it was main, or holds the
    // newest confirmed work it can know of, and the partner is gone. Each
    // road says how the partner is gone (not reached; reached and not main;
    // stepping down at a meeting); what the roads differ in is what shows
    // this server's work newest.
    if (facts.wasMain)
        return true;
    switch (road) {
    case MainRoad::NoPartner:
        // No pair: there is no other work.
        return true;
    case MainRoad::FirstCheckUnreached:
        // A start knows only its own files, the newest it can know of;
        // unless it met a configuration error outside the main role and has
        // not synchronised since: its files may be blank or stale, and the
        // partner's newer work is out of its sight.
        return !facts.configurationErrorMarked;
    case MainRoad::FirstCheckPartnerNotMain:
        // The partner told its work: a marked server goes main only on work
        // no older than the partner's (an unmarked start goes main as it
        // always has, and the meeting that follows settles the pair).
        return !facts.configurationErrorMarked || facts.partnerHoldsNoNewerWork;
    case MainRoad::MeetingWon:
        return facts.partnerHoldsNoNewerWork;
    case MainRoad::TakeOver:
        // A synchronised standby holds what its main confirmed.
        return facts.synchronised && !facts.configurationErrorMarked;
    }
    return false;
}

char const* ServerStateManager::MainRoadText(MainRoad road)
{
    switch (road) {
    case MainRoad::NoPartner:
        return "no partner";
    case MainRoad::FirstCheckUnreached:
        return "the partner not reached";
    case MainRoad::FirstCheckPartnerNotMain:
        return "the partner is not main";
    case MainRoad::MeetingWon:
        return "a meeting found this server's work newer";
    case MainRoad::TakeOver:
        return "take-over";
    }
    return "?";
}

bool ServerStateManager::PassMainGate(MainRoad road, bool partnerHoldsNoNewerWork)
{
    ServerState const state = GetState();
    MainEntryFacts facts;
    facts.wasMain = state.IsMainState();
    facts.synchronised = state.GetState() == ServerState::StandbySynchronised;
    facts.configurationErrorMarked = !m_ConfigurationErrorMark.empty();
    facts.partnerHoldsNoNewerWork = partnerHoldsNoNewerWork;
    if (!MayBecomeMain(road, facts)) {
        if (facts.configurationErrorMarked)
            PrintLog("*** Not main (%s): this server met a configuration error outside the main role (%s) and has "
                     "not synchronised since; its data may be older than the partner's",
                     MainRoadText(road), m_ConfigurationErrorMark.c_str());
        else
            PrintLog("*** Not main (%s): this server is not a synchronised standby", MainRoadText(road));
        m_bMainEntryGranted = false;
        return false;
    }
    if (facts.configurationErrorMarked && !facts.wasMain && road != MainRoad::NoPartner) {
        PrintLog("The partner holds no newer work than this server (%s): the mark of the configuration error met "
                 "before is removed",
                 MainRoadText(road));
        SetConfigurationErrorMark(std::string());
    }
    m_bMainEntryGranted = true;
    return true;
}

bool ServerStateManager::PartnerHoldsNoNewerWork(ServerReqServerToServerAuthenticate const& req) const
{
    PairWork partner;
    if (!req.GetRemoteConfirmedGeneration(partner.generation))
        return false;
    req.GetRemoteCommonPoint(partner.commonPoint);
    req.GetRemoteHoldsTags(partner.holdsTags);
    PairWork const local {GetConfirmedGeneration(), GetCommonPoint(), HoldsTags(), 0};
    return !PartnerKeepsSinceParted(local, partner);
}

void ServerStateManager::StayOutOfMainUnreached()
{
    m_RecheckFrom = ServerState::FirstPartnerConnect;
    EnterConfigurationError("the partner '" + m_FailOverServerName +
                            "' cannot be reached, and the configuration error met before (" +
                            m_ConfigurationErrorMark +
                            ") is not known to be gone\nThis server was not main when it met it and has not "
                            "synchronised since: it does not go main on its own data, which may be older than the "
                            "partner's\nStart the partner: the pair forms once the cause is gone. To serve this "
                            "server's data alone instead, start it without -partner");
}

void ServerStateManager::SetConfigurationErrorMark(std::string const& cause)
{
    m_ConfigurationErrorMark = cause;
    StoreConfigurationErrorMark(cause);
}

std::string ServerStateManager::ConfigurationErrorMarkFile() const
{
    CDatabase* database = m_pServer != nullptr ? m_pServer->GetTagDatabase() : nullptr;
    if (database == nullptr)
        return std::string();
    return (std::filesystem::path(database->GetDataFilePath()).parent_path() / "PairConfigurationError.txt").string();
}

std::string ServerStateManager::LoadConfigurationErrorMark()
{
    std::string const file = ConfigurationErrorMarkFile();
    std::error_code error;
    if (file.empty() || !std::filesystem::exists(file, error))
        return std::string();
    std::ifstream in(file);
    std::string cause;
    std::getline(in, cause);
    // A mark whose text is lost is a mark still.
    return cause.empty() ? std::string("its cause was not recorded") : cause;
}

void ServerStateManager::StoreConfigurationErrorMark(std::string const& cause)
{
    std::string const file = ConfigurationErrorMarkFile();
    if (file.empty())
        return;
    std::error_code error;
    if (cause.empty()) {
        std::filesystem::remove(file, error);
        return;
    }
    std::ofstream out(file, std::ios::trunc);
    out << cause << "\n";
    out.flush();
    if (!out)
        PrintLog("*** The mark of the configuration error cannot be written to '%s': a restart forgets it",
                 file.c_str());
}

// ---------------------------------------------------------------------------
// The thread

bool ServerStateManager::OnThreadStart()
{
    m_LastRunning = RunningNow();
    m_bLinkEndReportOwed = false;
    StartAsyncServerLinkThread();
    m_ConfigurationErrorMark = LoadConfigurationErrorMark();
    if (!m_ConfigurationErrorMark.empty() && !m_FailOverServerName.empty())
        PrintLog("*** This server met a configuration error before it stopped (%s) and has not synchronised since: "
                 "it does not go main on its own data until the pair forms ('%s' keeps the mark)",
                 m_ConfigurationErrorMark.c_str(), ConfigurationErrorMarkFile().c_str());
    if (m_FailOverServerName.empty()) {
        // Started alone on purpose: its data is what it serves.
        if (!m_ConfigurationErrorMark.empty()) {
            PrintLog("Started without a partner: the mark of the configuration error met before (%s) is removed",
                     m_ConfigurationErrorMark.c_str());
            SetConfigurationErrorMark(std::string());
        }
        PassMainGate(MainRoad::NoPartner);
        StartTagDatabase();
        SetCurrentState(ServerState::SingleServer);
    } else if (!LoadPartnerCertificate()) {
        m_RecheckFrom = ServerState::FirstPartnerConnect;
        EnterConfigurationError("the partner certificate '" + m_PartnerCertificateFile +
                                "' cannot be loaded\nPut the partner's certificate (PEM) there");
    } else {
        // What this server's files hold decides the first meeting too,
        // before the database runs.
        CDatabase* database = m_pServer != nullptr ? m_pServer->GetTagDatabase() : nullptr;
        if (database != nullptr)
            PrintLog("This server's files hold confirmed work up to generation %llu",
                     static_cast<unsigned long long>(database->LoadSavedConfirmedGeneration()));
        SetCurrentState(ServerState::FirstPartnerConnect);
        ConnectPartner();
    }
    {
        std::lock_guard<std::mutex> lock(m_StartLock);
        m_bStarted = true;
    }
    m_Started.notify_all();
    return true;
}

long long ServerStateManager::GetThreadEarliestTimeout(CZVTimestamp const& now)
{
    long long earliest = m_NextDatabaseSave.load();
    // A main server of a pair renews its lease every second; a synchronised
    // standby notes as often that it runs.
    long long const renewal = (GetState().IsMainState() || GetState().GetState() == ServerState::StandbySynchronised) &&
                                      !m_FailOverServerName.empty()
                                  ? Now().GetValue() + kSecond
                                  : CZVTimestamp::Never;
    for (long long deadline : {m_ConnectOrPollDeadline.load(), m_NextTransferDeadline.load(),
                               m_TransferStalledDeadline.load(), EarliestRoutedDeadline(), renewal,
                               m_NotRunningCheckDeadline.load(), TransferUnconfirmedDeadline(),
                               m_PartnerKeptAsideDeadline.load()})
        if (deadline < earliest)
            earliest = deadline;
    if (earliest == CZVTimestamp::Never)
        return earliest;
    // The deadlines run on the manager's clock and the thread waits on the
    // system's: the wait is what is left on the manager's clock.
    return now.GetValue() + (earliest - Now().GetValue());
}

bool ServerStateManager::OnThreadTimeout()
{
    NoteRunning();
    long long const now = Now().GetValue();
    ServerState::ServerStateValues const state = GetState().GetState();

    if (Passed(m_NotRunningCheckDeadline, now)) {
        m_NotRunningCheckDeadline = CZVTimestamp::Never;
        if (m_bNotRunningCheckPending) {
            PrintLog("The partner did not answer within %d s: serve on as main", NotRunningCheckSeconds);
            EndNotRunningCheck();
        }
    }

    if (Passed(m_PartnerKeptAsideDeadline, now))
        FinishPartnerKeptAside(false);

    if (Passed(m_ConnectOrPollDeadline, now)) {
        m_ConnectOrPollDeadline = CZVTimestamp::Never;
        PrintLog("Process timeout for connect or poll..");
        switch (state) {
        case ServerState::MainWithoutStandby:
            if (ConnectPartner())
                SetCurrentState(ServerState::MainWithoutStandbyConnecting);
            else
                StartConnectOrPollTimer(1);  // the last link has not ended yet
            break;
        case ServerState::StandbySynchronised:
            if (m_bStandbyOnPartnersLink && !IsPartnerConnected() && !m_bTakeOverCheckPending) {
                // The main's transfers arrive on its own link; this server's
                // own address of it has never answered. A try of it decides
                // nothing: silence on the main's link (the stalled timer)
                // does.
                if (!CanDisconnectPartner())
                    ConnectPartner();
                StartConnectOrPollTimer(kPollSeconds);
                break;
            }
            if (!IsPartnerConnected()) {
                // The link to the main server is down (a check found the
                // main alive without a new link): try one again.
                if (m_bTakeOverCheckPending) {
                    if (!CanDisconnectPartner() && ConnectPartner()) {
                        m_bNewLinkStarted = true;
                        StartTransferStalledTimer(kTakeOverCheckSeconds);
                    }
                } else if (!CanDisconnectPartner()) {
                    StartLinkLostCheck();
                }
                break;
            }
            m_bStatusPollPending = true;
            QueuePartnerRequest(new ServerReqServerToServerQueryStateManager(0));
            break;
        case ServerState::FailOverConfigurationError:
            RecheckConfiguration();
            break;
        case ServerState::StandbyVersionError:
            // A main whose database this build cannot read may have been
            // replaced since: asked again, it decides as before.
            if (CanDisconnectPartner()) {
                StartConnectOrPollTimer(1);  // the refused link has not ended yet
            } else {
                PrintLog("Standby version error: ask the main server again");
                if (ConnectPartner())
                    SetCurrentState(ServerState::StandbyWaitForMainConnecting);
                else
                    StartConnectOrPollTimer(kRefusedReconnectSeconds);
            }
            break;
        case ServerState::StandbySynchronising:
            if (m_bStandbyOnPartnersLink && !IsPartnerConnected()) {
                if (!CanDisconnectPartner())
                    ConnectPartner();
                StartConnectOrPollTimer(kPollSeconds);
                break;
            }
            m_bStatusPollPending = true;
            QueuePartnerRequest(new ServerReqServerToServerQueryStateManager(0));
            break;
        case ServerState::StandbyWaitForMain:
            if (ConnectPartner())
                SetCurrentState(ServerState::StandbyWaitForMainConnecting);
            else
                StartConnectOrPollTimer(1);
            break;
        default:
            PrintLog("State %s, connect or poll timeout ignored", GetState().ToText());
            break;
        }
    }

    if (Passed(m_NextTransferDeadline, now)) {
        m_NextTransferDeadline = CZVTimestamp::Never;
        ServerState::ServerStateValues const current = GetState().GetState();
        if (current == ServerState::MainWithStandbyWaitingForStandby ||
            current == ServerState::MainWithStandbyTransferring)
            StartNewTransfer();
    }

    if (Passed(TransferUnconfirmedDeadline(), now)) {
        // The standby is not known to hold what this server confirmed: a
        // link held silent, say, which nothing has noticed yet.
        PrintLog("*** The standby has not answered transfer #%d for %d s: it is not known to be synchronised",
                 m_TransferNumber, kNextTransferSeconds + kTransferConfirmMarginSeconds);
        SetCurrentState(ServerState::MainWithStandbyWaitingForStandby);
        m_bTransferUnconfirmed = true;
    }

    if (Passed(m_NextDatabaseSave.load(), now)) {
        SaveDatabase();
        // Half an interval ahead at least: a save that ran a little before
        // its boundary on the wall clock is not repeated at it.
        m_NextDatabaseSave = NextSaveDeadline(SaveInterval() / 2);
    }

    ExpireRoutedRequests(now);

    if (Passed(m_TransferStalledDeadline, now)) {
        m_TransferStalledDeadline = CZVTimestamp::Never;
        PrintLog("Standby transfer stalled");
        ServerState::ServerStateValues const current = GetState().GetState();
        if (current == ServerState::StandbySynchronised && m_bTakeOverCheckPending && m_bLinkLostCheck &&
            m_bHeardFromMainDuringCheck) {
            PrintLog("No new link to the main server in time, but its updates arrive: no take-over");
            EndTakeOverCheck();
        } else if (current == ServerState::StandbySynchronised && !m_bTakeOverCheckPending && !IsPartnerConnected()) {
            PrintLog("No update and no link to the main server: try a new link before taking over");
            StartLinkLostCheck();
        } else if (current == ServerState::StandbySynchronised && !m_bTakeOverCheckPending && IsPartnerConnected()) {
            // Silence alone does not prove the main server gone: its link to
            // this server may have dropped while it runs on. Ask it over
            // this server's own link first; no answer in time, a lost link
            // or an answer that it is not main lets this server take over.
            PrintLog("No update from the main server: ask whether it is still main");
            m_bTakeOverCheckPending = true;
            m_bStatusPollPending = true;
            QueuePartnerRequest(new ServerReqServerToServerQueryStateManager(0));
            StartTransferStalledTimer(kTakeOverCheckSeconds);
        } else if (current == ServerState::StandbySynchronising) {
            ReportNoTakeOverUnsynchronised("The main server went silent");
            StartConnectOrPollTimer(kStalledReconnectSeconds);
            DisconnectPartner();
            m_bStatusPollPending = false;
            SetCurrentState(ServerState::StandbyWaitForMain);
        } else if (current == ServerState::StandbySynchronised && !m_bLinkLostCheck) {
            // The main server did not answer on this server's own link: the
            // link may be what fails (a firewall or NAT that lost its state
            // holds its packets without closing it). It is given up and the
            // main server asked over a new one before any take-over.
            PrintLog("The main server does not answer on this link: try a new link before taking over");
            StartLinkLostCheck(CanDisconnectPartner());
        } else if (current == ServerState::StandbySynchronised && !m_bNewLinkStarted) {
            // The old link has not finished closing, or nothing started the
            // new one since it did: the main server has not been asked on a
            // new link yet.
            if (!CanDisconnectPartner() && ConnectPartner()) {
                m_bNewLinkStarted = true;
                PrintLog("A new link to the main server starts now: wait for it before taking over");
            } else {
                PrintLog("No new link to the main server yet: wait for it before taking over");
            }
            StartTransferStalledTimer(kTakeOverCheckSeconds);
        } else if (current == ServerState::StandbySynchronised && MainHeardOnItsLink()) {
            PrintLog("No answer on a new link to the main server, but its own link carried its updates within %d s: "
                     "no take-over",
                     kStandbyUpdateSeconds);
            EndTakeOverCheck();
        } else if (current == ServerState::StandbySynchronised) {
            TakeOver();
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// The lease of a main server, and the check after it did not run

long long ServerStateManager::TransferUnconfirmedDeadline() const
{
    // Only while a transfer is under way: between two, the next-transfer
    // timer runs.
    if (GetState().GetState() != ServerState::MainWithStandbyTransferring ||
        m_NextTransferDeadline.load() != CZVTimestamp::Never)
        return CZVTimestamp::Never;
    return m_LastTransferProgress + (kNextTransferSeconds + kTransferConfirmMarginSeconds) * kSecond;
}

long long ServerStateManager::RunningNow() const
{
    return m_pRunningClock->Now().GetValue();
}

bool ServerStateManager::InDoubt() const
{
    // The lease first: the thread sets the check pending before it renews
    // the lease, so a fresh lease read here is followed by the check's flag.
    long long const lastRunning = m_LastRunning.load();
    bool const pending = m_bNotRunningCheckPending.load();
    return pending || lastRunning == 0 || RunningNow() - lastRunning > LeaseSeconds * kSecond;
}

void ServerStateManager::NotifyConfirmWaiters()
{
    {
        std::lock_guard<std::mutex> lock(m_ConfirmLock);
    }
    m_ConfirmChanged.notify_all();
}

void ServerStateManager::NoteRunning()
{
    long long const now = RunningNow();
    long long const last = m_LastRunning.load();
    bool const notRunning = last != 0 && now - last > NotRunningLimitSeconds * kSecond && !m_FailOverServerName.empty();
    if (notRunning && GetState().IsMainState() && !m_bNotRunningCheckPending) {
        m_bNotRunningCheckPending = true;
        m_LastRunning = now;
        StartNotRunningCheck(now - last);
    } else {
        m_LastRunning = now;
        if (notRunning && GetState().GetState() == ServerState::StandbySynchronised) {
            // The main server's changes of that time may have been sent and
            // lost (its last transfer before it stopped, say): this copy
            // is not known to be current until a transfer completes.
            m_MissedMilliseconds = (now - last) / (kSecond / 1000);
            PrintLog("This server did not run for %lld ms and may have missed the main server's changes: no "
                     "take-over before a transfer has completed",
                     m_MissedMilliseconds);
            SynchroniseAgain();
        }
    }
    NotifyConfirmWaiters();
}

void ServerStateManager::StartNotRunningCheck(long long notRunning)
{
    // The partner may have taken over meanwhile and confirmed work of its
    // own; nothing is confirmed here until its state is known. Whatever the
    // old partner link still carries is stale: a new link authenticates and
    // brings the partner's state.
    PrintLog("This server did not run for %lld ms, longer than its partner needs to take over: confirm nothing "
             "until the partner's state is known",
             notRunning / (kSecond / 1000));
    m_NotRunningCheckDeadline = Now().GetValue() + NotRunningCheckSeconds * kSecond;
    m_NextTransferDeadline = CZVTimestamp::Never;
    m_ConnectOrPollDeadline = CZVTimestamp::Never;
    ResetTransferState();
    if (CanDisconnectPartner()) {
        // The new link follows the disconnection.
        DisconnectPartner();
        SetCurrentState(ServerState::MainWithoutStandby);
    } else if (ConnectPartner()) {
        SetCurrentState(ServerState::MainWithoutStandbyConnecting);
    } else {
        SetCurrentState(ServerState::MainWithoutStandby);
        StartReconnectTimer();
    }
}

void ServerStateManager::EndNotRunningCheck()
{
    m_NotRunningCheckDeadline = CZVTimestamp::Never;
    m_bNotRunningCheckPending = false;
    NotifyConfirmWaiters();
}

bool ServerStateManager::IsChangingRequestType(uint16_t type)
{
    switch (type) {
    case 9:   // Tag Function
    case 12:  // Tag Command
    case 13:  // Alarm Ack Condition
    case 14:  // Tag Multi Command
    case 72:  // Alarm Ack Multiple
    case 16:  // SQL Execute
    case 24:  // Tag Copy Config
        return true;
    default:
        return IsConfigurationEditType(type);
    }
}

bool ServerStateManager::IsConfigurationEditType(uint16_t type)
{
    switch (type) {
    case 23:  // Tag Config Change
    case 27:  // Tag Config Set Properties
    case 41:  // Tag Config Bulk Change
    case 43:  // Tag File Write
    case 63:  // Tag File Write Multiple
    case 77:  // Tag Data Table Write Metadata
    case 79:  // Tag Template
    case 80:  // Tag Template Set Property Override
        return true;
    default:
        return false;
    }
}

std::string ServerStateManager::StandbyConfigurationEditRefusal() const
{
    return std::string("The configuration was not changed: this server is the standby of a pair (") +
           GetState().ToText() + ") and takes its configuration from the main server; make configuration changes " +
           "on the main server (" + m_FailOverServerName + ":" + m_FailOverServerPort + ")";
}

uint64_t ServerStateManager::GetConfirmedGeneration() const
{
    CDatabase* database = m_pServer != nullptr ? m_pServer->GetTagDatabase() : nullptr;
    return database != nullptr ? database->GetTagManager().GetConfirmedGeneration() : 0;
}

uint64_t ServerStateManager::GetCommonPoint() const
{
    CDatabase* database = m_pServer != nullptr ? m_pServer->GetTagDatabase() : nullptr;
    return database != nullptr ? database->GetTagManager().GetCommonPoint() : 0;
}

bool ServerStateManager::MayConfirmChanges()
{
    // A standby's own handling routes or refuses.
    if (!GetState().IsMainState())
        return true;
    // The generation advances where a change is made (NoteConfirmedChange),
    // not here: a request let through may still change nothing.
    auto const confirm = [] { return true; };
    if (m_FailOverServerName.empty())
        return confirm();
    // A main server handing over to its standby before it stops, or one
    // that lost a meeting and steps down.
    if (m_bStopping || m_bSteppingDown)
        return false;
    auto const limit = std::chrono::steady_clock::now() + std::chrono::seconds(ConfirmWaitSeconds);
    std::unique_lock<std::mutex> lock(m_ConfirmLock);
    for (;;) {
        if (!GetState().IsMainState() || m_bStopping || m_bSteppingDown)
            return false;
        if (!InDoubt())
            return confirm();
        if (m_ConfirmChanged.wait_until(lock, limit) == std::cv_status::timeout)
            return GetState().IsMainState() && !InDoubt() && confirm();
    }
}

bool ServerStateManager::BeginConfirmedChange()
{
    std::lock_guard<std::mutex> lock(m_ChangesLock);
    if (m_bStopping || m_bSteppingDown)
        return false;
    ++m_ChangesUnderWay;
    return true;
}

bool ServerStateManager::EndConfirmedChange()
{
    std::lock_guard<std::mutex> lock(m_ChangesLock);
    if (m_ChangesUnderWay > 0 && --m_ChangesUnderWay == 0)
        m_ChangesEnded.notify_all();
    // A change that ends while this server steps down is not confirmed:
    // the partner that keeps the pair does not hold it.
    bool const owed = m_ChangesCutOffOwed > 0;
    if (owed)
        --m_ChangesCutOffOwed;
    return !m_bChangesCutOff && !m_bSteppingDown && !owed;
}

void ServerStateManager::StopConfirmingToStepDown()
{
    m_bSteppingDown = true;
    NotifyConfirmWaiters();
    std::unique_lock<std::mutex> lock(m_ChangesLock);
    if (m_ChangesUnderWay == 0)
        return;
    PrintLog("Step down: %u change(s) under way end first; they are not confirmed to their clients",
             m_ChangesUnderWay);
    if (!m_ChangesEnded.wait_for(lock, std::chrono::seconds(HandOverSeconds),
                                 [this] { return m_ChangesUnderWay == 0; })) {
        m_ChangesCutOffOwed = m_ChangesUnderWay;
        PrintLog("*** Step down: %u change(s) still under way after %d s; they are not confirmed and may be lost",
                 m_ChangesUnderWay, HandOverSeconds);
    }
}

void ServerStateManager::NoteConfirmedChange()
{
    // A standby's own database takes only its partner's work.
    if (!GetState().IsMainState())
        return;
    CDatabase* database = m_pServer != nullptr ? m_pServer->GetTagDatabase() : nullptr;
    if (database != nullptr)
        database->GetTagManager().AdvanceConfirmedGeneration();
}

void ServerStateManager::TakeOver()
{
    // The main server has gone quiet: this standby takes over.
    bool const may = PassMainGate(MainRoad::TakeOver);
    StartConnectOrPollTimer(kStalledReconnectSeconds);
    DisconnectPartner();
    m_bStatusPollPending = false;
    m_TransferStalledDeadline = CZVTimestamp::Never;
    SetCurrentState(ServerState::StandbyWaitForMain);
    if (!may)
        return;
    StartTagDatabase();
    SetCurrentState(ServerState::MainWithoutStandby);
}

void ServerStateManager::RequireFullTransfer()
{
    // Updates are taken only from partner links authenticated from now on;
    // a main server authenticates anew with a full transfer session.
    ++m_StandbyEpoch;
    PrintLog("Updates accepted only from a partner link authenticated from now on");
}

void ServerStateManager::OnThreadEvent(unsigned int event)
{
    NoteRunning();
    ServerState const state = GetState();
    switch (event) {
    case LinkEventsEvent:
        ProcessAllApplicationHostEvents();
        break;
    case NewServerAuthorizedEvent:
        PrintLog("State %s, new server authorized", state.ToText());
        // The partner runs and linked to this server: should this server's
        // own address of it fail from now on, it is mistyped.
        m_bPartnerLinkedHere = true;
        if (state.GetState() == ServerState::MainWithoutStandby || state.GetState() == ServerState::StandbyWaitForMain) {
            StartConnectOrPollTimer(kAuthorisedReconnectSeconds);
        } else if (state.GetState() == ServerState::FailOverConfigurationError) {
            // The partner proved the key of the certificate held for it and
            // knew the pass phrase: whatever refused the pair may be gone.
            PrintLog("The partner was accepted here: check the configuration again now");
            StartConnectOrPollTimer(kAuthorisedReconnectSeconds);
        } else if ((state.GetState() == ServerState::MainWithStandbyWaitingForStandby ||
                    state.GetState() == ServerState::MainWithStandbyTransferring) &&
                   (!m_bStopping || m_HandOver == HandOverTransferring)) {
            // The standby lost its link to this server and made a new one:
            // this server's link to it may be lost as well, held silent
            // where nothing closes it. The transfers resume at once on a new
            // link of this server, from the start of a session, and the
            // standby counts itself synchronised again once one completed.
            PrintLog("The standby made a new link: resume the transfers on a new link");
            ResetTransferState();
            m_NextTransferDeadline = CZVTimestamp::Never;
            m_bReconnectAtOnce = true;
            DisconnectPartner();
        }
        break;
    case SynchronisationActiveEvent:
        PrintLog("State %s, synchronisation active", state.ToText());
        if (state.GetState() == ServerState::StandbySynchronised && m_bTakeOverCheckPending && m_bLinkLostCheck &&
            m_bNewLinkUnanswered) {
            // The check waited on the main's link alone: the main runs.
            PrintLog("No new link to the main server, but its updates arrive: no take-over");
            EndTakeOverCheck();
        } else if (state.GetState() == ServerState::StandbySynchronised && m_bTakeOverCheckPending && m_bLinkLostCheck) {
            // The main server runs; the new link decides the rest of the
            // check.
            m_bHeardFromMainDuringCheck = true;
        } else if (state.GetState() == ServerState::StandbySynchronising ||
                   state.GetState() == ServerState::StandbySynchronised) {
            m_bTakeOverCheckPending = false;
            StartTransferStalledTimer(kStandbyUpdateSeconds);
        }
        break;
    case SynchronisationCompleteEvent:
        PrintLog("State %s, synchronisation complete", state.ToText());
        m_LastTransferCompleted = Now().GetValue();
        // A standby becoming synchronised writes what it holds at once: a
        // rebuilt one holds the main's whole configuration in memory only
        // until then, and may have to take over from it at any moment.
        if (state.GetState() == ServerState::StandbySynchronising ||
            state.GetState() == ServerState::StandbyWaitForMain)
            SaveDatabase();
        if (state.GetState() == ServerState::StandbySynchronising) {
            m_MissedMilliseconds = 0;
            SetCurrentState(ServerState::StandbySynchronised);
        } else if (state.GetState() == ServerState::StandbyWaitForMain) {
            // This server's own link to the main ended, but the main's
            // transfers arrive on the main's link, and one has completed:
            // it holds what the main confirmed, as a standby on its
            // partner's link does (silence there, not its own link, decides
            // a take-over from now on).
            PrintLog("The main server's transfers arrive on its own link: synchronised");
            m_MissedMilliseconds = 0;
            m_bStandbyOnPartnersLink = true;
            SetCurrentState(ServerState::StandbySynchronised);
        }
        if (GetState().GetState() == ServerState::StandbySynchronised)
            StartTransferStalledTimer(kStandbyUpdateSeconds);
        break;
    case ClockMovedEvent:
        OnThreadTimeout();
        ++m_ClockMovesHandled;
        break;
    case SaveDatabaseEvent:
        PrintLog("State %s, Save Database", state.ToText());
        SaveDatabase();
        m_NextDatabaseSave = NextSaveDeadline();
        break;
    case HandOverEvent:
        StartHandOverTransfer();
        break;
    case PartnerMainEvent:
        StepDownForNewerPartner();
        break;
    case MeetingLostEvent:
        StepDownAtMeeting();
        break;
    case StandbyBehindEvent:
        if (state.GetState() == ServerState::StandbySynchronised) {
            PrintLog("This server could not apply what the main server sent: not synchronised until a transfer has "
                     "completed");
            SynchroniseAgain();
        }
        break;
    case PartnerKeyRefusedEvent:
        // The link's trust store changes only while no link of this
        // server's is made or stands; a refused link reads the file too.
        if (!IsPartnerLinkUnderWay() && TakeRenewedPartnerCertificate() &&
            (state.GetState() == ServerState::MainWithoutStandby ||
             state.GetState() == ServerState::StandbyWaitForMain))
            StartConnectOrPollTimer(0);
        break;
    case PartnerLinkClosedEvent:
        // A check that waited on the main's link alone: with that link gone
        // (a main ended with a reset closes both), nothing shows it runs.
        if (state.GetState() == ServerState::StandbySynchronised && m_bTakeOverCheckPending && m_bNewLinkUnanswered &&
            !MainHeardOnItsLink()) {
            PrintLog("The main server's own link to this server closed too: take over");
            TakeOverAfterLostLinks();
        }
        break;
    case ShutdownEvent: {
        PrintLog("State %s, start shutdown", state.ToText());
        FinishPartnerKeptAside(false);
        m_ConnectOrPollDeadline = CZVTimestamp::Never;
        m_NextTransferDeadline = CZVTimestamp::Never;
        m_TransferStalledDeadline = CZVTimestamp::Never;
        m_NextDatabaseSave = CZVTimestamp::Never;
        StopTagDatabase();
        SetCurrentState(ServerState::Disconnecting);
        EndNotRunningCheck();
        switch (state.GetState()) {
        case ServerState::Start:
        case ServerState::SingleServer:
        case ServerState::MainWithoutStandby:
        case ServerState::StandbyWaitForMain:
        case ServerState::FailOverConfigurationError:
        case ServerState::StandbyVersionError:
            StopManagerThread();
            break;
        default:
            // The thread stops when the link reports the disconnection; a
            // link with no connection to close reports nothing.
            if (CanDisconnectPartner())
                DisconnectPartner();
            else
                StopManagerThread();
            break;
        }
        break;
    }
    default:
        break;
    }
}

void ServerStateManager::OnThreadStop()
{
    SaveConfiguration();
    StopAsyncServerLinkThread();
}

// ---------------------------------------------------------------------------
// Timers and state

void ServerStateManager::StartConnectOrPollTimer(int seconds)
{
    m_ConnectOrPollDeadline = Now().GetValue() + seconds * kSecond;
    PrintLog("New connection timeout %s", TimeText(WallTimeOf(m_ConnectOrPollDeadline.load())).c_str());
}

void ServerStateManager::StartNextTransferTimer(int seconds)
{
    m_NextTransferDeadline = Now().GetValue() + seconds * kSecond;
    PrintLog("Next transfer timeout %s", TimeText(WallTimeOf(m_NextTransferDeadline.load())).c_str());
}

void ServerStateManager::StartTransferStalledTimer(int seconds)
{
    m_TransferStalledDeadline = Now().GetValue() + seconds * kSecond;
    PrintLog("Transfer stalled timeout %s", TimeText(WallTimeOf(m_TransferStalledDeadline.load())).c_str());
}

void ServerStateManager::StartReconnectTimer()
{
    StartConnectOrPollTimer(m_PartnerFailureCount <= 1 ? 10 : m_PartnerFailureCount == 2 ? 20 : 30);
}

void ServerStateManager::SetCurrentState(ServerState::ServerStateValues state)
{
    ServerState const previous = GetState();
    if (!previous.IsMainState() && ServerState(state).IsMainState()) {
        // Every road in passes the gate first (MayBecomeMain).
        if (!m_bMainEntryGranted) {
            ++m_UngatedMainEntries;
            PrintLog("*** %s entered from %s without the main gate", ServerState(state).ToText(), previous.ToText());
        }
        m_bMainEntryGranted = false;
        m_TimeWentMain = m_pWallClock->Now().GetValue();
        m_WentMainOnClock = Now().GetValue();
    }
    // A server that ran as main and becomes standby holds data of its own:
    // before the state says standby, every partner link authenticated so far
    // loses the right to send updates, so what makes it synchronised is a
    // full transfer on a new link, not the rest of an older session.
    if (previous.IsMainState() && IsStandbyState(ServerState(state)))
        RequireFullTransfer();
    if (state != previous.GetState()) {
        // A standby on its partner's link stays one while it synchronises:
        // only its own link connecting, or leaving standby, ends it.
        if (!IsStandbyState(ServerState(state))) {
            m_bStandbyOnPartnersLink = false;
            m_bPartnerAddressReported = false;
        }
        m_bTransferUnconfirmed = false;
        m_LastTransferProgress = Now().GetValue();
        m_bTakeOverCheckPending = false;
        m_bLinkLostCheck = false;
        m_bNewLinkStarted = false;
        m_bNewLinkUnanswered = false;
        m_bHeardFromMainDuringCheck = false;
    }
    // The state first: whoever reads the log line finds the new state.
    m_State = state;
    // Synchronised: it holds what the main confirmed, whatever error it met
    // before.
    if (state == ServerState::StandbySynchronised && !m_ConfigurationErrorMark.empty()) {
        PrintLog("Synchronised with the main server: the mark of the configuration error met before is removed");
        SetConfigurationErrorMark(std::string());
    }
    // A hand-over ends with the standby's link, unless that link is being
    // made again for it.
    bool const linking = m_bHandOverLinking && (state == ServerState::MainWithoutStandbyConnecting ||
                                                state == ServerState::MainWithStandbyWaitingForStandby);
    if (state != ServerState::MainWithStandbyTransferring && !linking)
        EndHandOver(false);
    PrintLog("Current State '%s' -> New State '%s'", previous.ToText(), ServerState(state).ToText());
}

// ---------------------------------------------------------------------------
// Signals from the worker threads

void ServerStateManager::NewServerAuthorized()
{
    CZVThread::DoThreadEvent(NewServerAuthorizedEvent);
}

void ServerStateManager::PartnerKeyRefused()
{
    CZVThread::DoThreadEvent(PartnerKeyRefusedEvent);
}

void ServerStateManager::SignalSynchronisationActive()
{
    long long const now = Now().GetValue();
    long long const last = m_LastSynchronisationSignal.load();
    // At most one a second, but every one while a take-over check waits:
    // that the main's updates still arrive is what the check decides on.
    if (last != 0 && now - last <= kSecond && !m_bTakeOverCheckPending.load())
        return;
    m_LastSynchronisationSignal = now;
    CZVThread::DoThreadEvent(SynchronisationActiveEvent);
}

void ServerStateManager::SignalSynchronisationComplete()
{
    CZVThread::DoThreadEvent(SynchronisationCompleteEvent);
}

void ServerStateManager::NoteStandbyBehind(char const* what)
{
    PrintLog("*** This standby could not apply %s: it is sent whole again", what);
    CZVThread::DoThreadEvent(StandbyBehindEvent);
}

void ServerStateManager::OnAsyncServerLinkHostEvents()
{
    CZVThread::DoThreadEvent(LinkEventsEvent);
}

bool ServerStateManager::RouteServerRequestToActiveServer(uint32_t linkId, CClientAccessContext const& context,
                                                          uint16_t type, CBinaryInput& body)
{
    // SQL goes its own road (RouteSqlChangeToActiveServer): only a change is
    // passed on, in a form of its own.
    if (type == ClientReqServerToServerRouteReq::RoutedSqlChangeType)
        return false;
    return RouteToActiveServer(linkId, context, type, body, nullptr);
}

bool ServerStateManager::RouteSqlChangeToActiveServer(uint32_t linkId, CClientAccessContext const& context,
                                                      CBinaryInput& routed)
{
    return RouteToActiveServer(linkId, context, ClientReqServerToServerRouteReq::RoutedSqlChangeType, routed, nullptr);
}

bool ServerStateManager::RouteTagWrite(CClientAccessContext const& context, std::string const& fullName,
                                       std::string const& command, CValue const& value, CTagRequestCallback* callback,
                                       TagRequestCallbackArg const& argument)
{
    if (callback == nullptr || GetState().GetState() != ServerState::StandbySynchronised)
        return false;
    // The Tag Command a native client would send, at this server's link
    // version (the main server reads it and builds its reply at its own,
    // the same in a pair).
    uint16_t const version = m_pServer->GetServerLinkVersion();
    BinaryOutputBuffer body(BinaryStringLength7Bit);
    body << fullName << command << static_cast<uint8_t>(1);
    value.SaveValue(version, body);
    CBinaryInputFromBinaryOutputBuffer in(body);
    RoutedDelivery deliver = [callback, argument, fullName, version](BinaryOutputBuffer&& reply, bool failed,
                                                                     uint8_t code, std::string const& text) {
        std::string message = text;
        if (!failed) {
            // The Tag Command reply: summary, completion code, output value,
            // error text.
            try {
                CBinaryInputFromBinaryOutputBuffer answer(reply);
                std::string summary;
                if (version > ClientReqTagCommand::SummaryAbove)
                    answer >> summary;
                answer >> code;
                CValue output;
                if (version > ClientReqTagCommand::OutputValueAbove)
                    output.LoadValue(version, answer);
                answer >> message;
            } catch (std::exception const&) {
                code = TagCompletionNoResponse;
                message = "The main server's reply cannot be read: whether the write ran is unknown";
            }
        }
        COutputLogToRawList messages;
        if (!message.empty())
            messages.Print("%s", message.c_str());
        callback->OnTagRequestComplete(argument, fullName, code, messages, nullptr);
    };
    return RouteToActiveServer(0, context, 12, in, std::move(deliver));
}

bool ServerStateManager::RouteToActiveServer(uint32_t linkId, CClientAccessContext const& context, uint16_t type,
                                             CBinaryInput& body, RoutedDelivery deliver)
{
    // Only while the main server is reachable: a request routed into a
    // closed link would never be answered.
    if (GetState().GetState() != ServerState::StandbySynchronised ||
        !ClientReqServerToServerRouteReq::IsRoutedRequestType(type) || !IsPartnerConnected())
        return false;
    // The client is answered by the deadline whatever happens; the main
    // server does not run the request once it has passed. The main is told
    // the time left, counted from the latest reading of its own clock that
    // reached this server: no time of day crosses between the two.
    long long const now = Now().GetValue();
    long long const deadline = now + RoutedRequestTimeout() * kSecond;
    auto* req = new ServerReqServerToServerRouteReq(linkId, context, type, body);
    {
        std::lock_guard<std::mutex> lock(m_PartnerClockLock);
        bool const read = m_PartnerClockReading != 0;
        req->SetTimeLeft(deadline - now, read ? m_PartnerClockReading : 0,
                         read ? now - m_PartnerClockReadingAt : 0);
    }
    uint64_t number = 0;
    {
        std::lock_guard<std::mutex> lock(m_RoutedLock);
        number = ++m_LastRoutedNumber;
        m_RoutedRequests[number] = RoutedRequest {linkId, deadline, std::move(deliver)};
    }
    req->SetRoutedNumber(number);
    if (QueuePartnerRequest(req)) {
        CZVThread::DoThreadEvent(RoutedRequestEvent);
        return true;
    }
    std::lock_guard<std::mutex> lock(m_RoutedLock);
    m_RoutedRequests.erase(number);
    return false;
}

void ServerStateManager::DeliverRoutedReply(RoutedRequest const& routed, BinaryOutputBuffer&& reply, bool failed,
                                            uint8_t code, std::string const& text)
{
    if (routed.deliver)
        routed.deliver(std::move(reply), failed, code, text);
    else
        PostRoutedReply(routed.linkId, std::move(reply), failed, code, text);
}

// ---------------------------------------------------------------------------
// The partner link

void ServerStateManager::OnAppConnectionStateChange(ConnectionState connection)
{
    ServerState const state = GetState();
    if (connection == ConnectionConnecting)
        return;
    if (connection == ConnectionConnected) {
        PrintLog("State %s, partner connected", state.ToText());
        m_bLinkConnected = true;
        m_bStandbyOnPartnersLink = false;
        m_bPartnerLinkedHere = false;
        m_PartnerFailureCount = 0;
        auto* authenticate = new ServerReqServerToServerAuthenticate(m_PassPhrase, m_pOwnPrivateKey);
        authenticate->SetSenderWork(state, GetConfirmedGeneration(), GetMainMilliseconds(), HoldsTags(),
                                    GetCommonPoint());
        CZVTcpServer* native = m_pServer != nullptr ? m_pServer->GetTcpServer() : nullptr;
        int const listening = m_ListeningPortForTest.load() != 0 ? m_ListeningPortForTest.load()
                              : native != nullptr               ? native->GetPort()
                                                                : 0;
        authenticate->SetSenderListeningPort(static_cast<uint32_t>(listening));
        QueuePartnerRequest(authenticate);
        return;
    }

    PrintLog("State %s, partner disconnected", state.ToText());
    m_bLinkEndReportOwed = false;
    FailOutstandingRoutedRequests();
    if (state.GetState() == ServerState::Disconnecting) {
        StopManagerThread();
        return;
    }
    ++m_PartnerFailureCount;
    // A partner that answered with a certificate this server cannot verify
    // (not the pinned one, or not for the configured partner name) is a
    // configuration error like a wrong pass phrase: taking it for an absent
    // partner would leave two main servers for good.
    std::string refusal;
    bool const refused = connection == ConnectionFailed && IsPartnerCertificateRefused(refusal);
    bool const hadConnected = m_bLinkConnected;
    m_bLinkConnected = false;
    bool const switched = !refused && SwitchPartnerPort(connection == ConnectionFailed, hadConnected);
    if (refused) {
        // The cause and what to do, one line each.
        std::string const cause = PartnerCertificateRefusalCause(refusal);
        for (size_t at = 0; at != std::string::npos;) {
            size_t const next = cause.find('\n', at);
            PrintLog("*** %s%s", at == 0 ? "The partner link failed: " : "",
                     cause.substr(at, next == std::string::npos ? next : next - at).c_str());
            at = next == std::string::npos ? next : next + 1;
        }
    }
    // The partner certificate is read when the server starts; a renewed one
    // copied to its file since is taken at the refusal, and the partner is
    // linked again with it at once where the state makes links.
    bool const renewed = refused && TakeRenewedPartnerCertificate();
    switch (state.GetState()) {
    case ServerState::FirstPartnerConnect:
    case ServerState::StandbyWaitForMainConnecting:
        if (renewed && ConnectPartner())
            break;
        if (refused) {
            m_RecheckFrom = state.GetState();
            EnterConfigurationError(PartnerCertificateRefusalCause(refusal));
            break;
        }
        // The partner runs (it linked here) but not at this server's
        // address of it: its first check is not over until its own port
        // has been tried.
        if (switched && state.GetState() == ServerState::FirstPartnerConnect && ConnectPartner())
            break;
        StartReconnectTimer();
        if (state.GetState() == ServerState::StandbyWaitForMainConnecting) {
            SetCurrentState(ServerState::StandbyWaitForMain);
            break;
        }
        if (!PassMainGate(MainRoad::FirstCheckUnreached)) {
            StayOutOfMainUnreached();
            break;
        }
        StartTagDatabase();
        SetCurrentState(ServerState::MainWithoutStandby);
        break;
    case ServerState::MainWithoutStandbyConnecting:
        if (m_bReconnectAtOnce) {
            // Closed for a new link (the partner stepped down at a meeting
            // and takes updates only from links made since).
            m_bReconnectAtOnce = false;
            if (ConnectPartner())
                break;
        }
        StartReconnectTimer();
        SetCurrentState(ServerState::MainWithoutStandby);
        if (m_bNotRunningCheckPending && !switched) {
            // Nobody answers for the partner: it cannot have taken over
            // where this server's clients reach it either. (A partner that
            // linked here runs: its own port is tried first, and the check's
            // time bounds the wait.)
            PrintLog("The partner cannot be reached: serve on as main");
            EndNotRunningCheck();
        }
        break;
    case ServerState::MainWithoutStandby:
        if (m_bNotRunningCheckPending) {
            // The old link is closed: ask the partner over a new one.
            if (ConnectPartner())
                SetCurrentState(ServerState::MainWithoutStandbyConnecting);
            else
                StartReconnectTimer();
        }
        break;
    case ServerState::MainWithStandbyWaitingForStandby:
    case ServerState::MainWithStandbyTransferring:
        ResetTransferState();
        m_NextTransferDeadline = CZVTimestamp::Never;
        if (m_HandOver == HandOverTransferring && !refused) {
            // The link of a stop's hand-over ended (reset a moment before
            // the stop, or closed for the standby's new link): the standby
            // is linked again and the first transfer on the new link hands
            // over.
            m_bReconnectAtOnce = false;
            m_bHandOverLinking = true;
            m_HandOverTransfer = m_TransferNumber + 1;
            if (ConnectPartner()) {
                PrintLog("Stop: the standby's link ended during the last transfer; link it again");
                SetCurrentState(ServerState::MainWithoutStandbyConnecting);
                break;
            }
        }
        SetCurrentState(ServerState::MainWithoutStandby);
        if (m_bReconnectAtOnce && ConnectPartner()) {
            SetCurrentState(ServerState::MainWithoutStandbyConnecting);
        } else {
            StartReconnectTimer();
        }
        m_bReconnectAtOnce = false;
        break;
    case ServerState::StandbySynchronising: {
        if (m_bStandbyOnPartnersLink) {
            // A standby that stepped down for a partner's link has no link
            // of its own to lose: the partner's transfers come on its link.
            ReportPartnerAddressUnanswered();
            break;
        }
        ReportNoTakeOverUnsynchronised("The link to the main server was lost");
        StartReconnectTimer();
        m_TransferStalledDeadline = CZVTimestamp::Never;
        SetCurrentState(ServerState::StandbyWaitForMain);
        break;
    }
    case ServerState::StandbySynchronised:
        if (m_bStandbyOnPartnersLink && !m_bTakeOverCheckPending) {
            // Its own link to the partner address failed, but the main's
            // transfers arrive on the main's link: no take-over for that.
            // Only silence there (the stalled timer) starts a check.
            ReportPartnerAddressUnanswered();
            break;
        }
        if (!m_bTakeOverCheckPending || !m_bLinkLostCheck) {
            // A lost link is no proof that the main server is gone: only
            // this server's connection may have ended (also while a check
            // of a silent main waits on it). Ask it over a new link first.
            PrintLog("The link to the main server was lost: try a new link before taking over");
            StartLinkLostCheck();
        } else if (!m_bNewLinkStarted) {
            // The old link has closed; the new one can start now, and the
            // main server has the check's whole time to answer on it.
            if (ConnectPartner()) {
                m_bNewLinkStarted = true;
                StartTransferStalledTimer(kTakeOverCheckSeconds);
            } else {
                StartConnectOrPollTimer(1);
            }
        } else if (m_bHeardFromMainDuringCheck) {
            // Its updates still arrive: the main server runs. The next poll
            // tries a new link again.
            PrintLog("No new link to the main server, but its updates arrive: no take-over");
            EndTakeOverCheck();
        } else {
            NewLinkUnanswered();
        }
        break;
    default:
        break;
    }
    // The partner's own port, where this server's address of it did not
    // answer: tried at once where the state makes links.
    ServerState::ServerStateValues const now = GetState().GetState();
    if ((switched || renewed) &&
        (now == ServerState::MainWithoutStandby || now == ServerState::StandbyWaitForMain ||
         (m_bStandbyOnPartnersLink && IsStandbyState(GetState()))))
        StartConnectOrPollTimer(0);
}

bool ServerStateManager::SwitchPartnerPort(bool failed, bool hadConnected)
{
    // A link that connected reached the partner at its port: it ended for
    // another reason (reset, silence), and the next one goes there again.
    if (!failed || hadConnected)
        return false;
    // The partner's own port failed too: back to the configured one.
    if (m_bUseAnnouncedPort) {
        m_bUseAnnouncedPort = false;
        return false;
    }
    // Only where the partner is known to run: it linked to this server
    // since this server's own last link, or its transfers arrive on its
    // link.
    return (m_bPartnerLinkedHere || m_bStandbyOnPartnersLink) && UseAnnouncedPort();
}

bool ServerStateManager::UseAnnouncedPort()
{
    int const announced = m_AnnouncedPartnerPort.load();
    if (announced <= 0 || std::to_string(announced) == m_FailOverServerPort)
        return false;
    m_bUseAnnouncedPort = true;
    if (!m_bAnnouncedPortReported) {
        m_bAnnouncedPortReported = true;
        PrintLog("*** The partner address %s:%s does not answer; the partner, which linked to this server, listens "
                 "on port %d: link there (check this server's -partnerport)",
                 m_FailOverServerName.c_str(), m_FailOverServerPort.c_str(), announced);
    }
    return m_bUseAnnouncedPort;
}

void ServerStateManager::ReportNoTakeOverUnsynchronised(char const* reason)
{
    char missed[96] = "";
    if (m_MissedMilliseconds > 0)
        std::snprintf(missed, sizeof missed, " (it did not run for %lld ms and missed the main server's changes)",
                      m_MissedMilliseconds);
    PrintLog("*** %s before this server was synchronised%s: it does not take over with older data. Start the server "
             "that was main (%s:%s) if it does not run; it synchronises this server",
             reason, missed, m_FailOverServerName.c_str(), m_FailOverServerPort.c_str());
}

void ServerStateManager::ReportPartnerAddressUnanswered()
{
    if (m_bPartnerAddressReported)
        return;
    m_bPartnerAddressReported = true;
    PrintLog("*** The partner address %s:%s does not answer, while the partner's transfers arrive on its own link: "
             "check this server's -partner and -partnerport; no take-over while the transfers arrive",
             m_FailOverServerName.c_str(), m_FailOverServerPort.c_str());
}

void ServerStateManager::StartLinkLostCheck(bool closeOldLink)
{
    m_bTakeOverCheckPending = true;
    m_bLinkLostCheck = true;
    m_bHeardFromMainDuringCheck = false;
    m_bCompletedJustBeforeCheck = m_LastTransferCompleted != 0 &&
                                  Now().GetValue() - m_LastTransferCompleted <= kNextTransferSeconds * kSecond;
    m_bStatusPollPending = false;
    m_bNewLinkStarted = false;
    m_bNewLinkUnanswered = false;
    StartTransferStalledTimer(kTakeOverCheckSeconds);
    if (closeOldLink) {
        // Its disconnection, when reported, starts the new link (a poll
        // meanwhile could start one that the report is then taken for).
        m_ConnectOrPollDeadline = CZVTimestamp::Never;
        DisconnectPartner();
        return;
    }
    m_bNewLinkStarted = ConnectPartner();
    if (!m_bNewLinkStarted) {
        // The link is still closing: the poll timer tries again, and the
        // check's deadline bounds the wait.
        StartConnectOrPollTimer(1);
    }
}

void ServerStateManager::NewLinkUnanswered()
{
    if (!MainHeardOnItsLink()) {
        PrintLog("The main server does not answer on a new link: take over");
        TakeOverAfterLostLinks();
        return;
    }
    // Only this server's links to the main fail (a path that resets them,
    // a port that no longer answers here): the main's updates still come on
    // its own link. Its next update ends the check, its link's closing or
    // the check's deadline without one decides.
    m_bNewLinkUnanswered = true;
    PrintLog("The main server does not answer on a new link, but its own link to this server carried its updates "
             "within %d s: no take-over while they arrive",
             kStandbyUpdateSeconds);
}

void ServerStateManager::TakeOverAfterLostLinks()
{
    StartReconnectTimer();
    m_TransferStalledDeadline = CZVTimestamp::Never;
    if (!PassMainGate(MainRoad::TakeOver)) {
        SetCurrentState(ServerState::StandbyWaitForMain);
        return;
    }
    StartTagDatabase();
    SetCurrentState(ServerState::MainWithoutStandby);
}

void ServerStateManager::NoteUpdateOnPartnerLink(uint32_t linkId)
{
    std::lock_guard<std::mutex> lock(m_PartnerLinksLock);
    m_PartnerLinkUpdates[linkId] = Now().GetValue();
}

void ServerStateManager::PartnerLinkClosed(uint32_t linkId)
{
    {
        std::lock_guard<std::mutex> lock(m_PartnerLinksLock);
        if (m_PartnerLinkUpdates.erase(linkId) == 0)
            return;
    }
    CZVThread::DoThreadEvent(PartnerLinkClosedEvent);
}

bool ServerStateManager::MainHeardOnItsLink() const
{
    // The silence of the stalled timer, which updates re-arm at most once a
    // second: when it passes, the last update is at least this old.
    long long const silence = (kStandbyUpdateSeconds - 1) * kSecond;
    long long const now = Now().GetValue();
    std::lock_guard<std::mutex> lock(m_PartnerLinksLock);
    for (auto const& [link, last] : m_PartnerLinkUpdates)
        if (now - last < silence)
            return true;
    return false;
}

void ServerStateManager::EndTakeOverCheck()
{
    m_bTakeOverCheckPending = false;
    m_bLinkLostCheck = false;
    m_bNewLinkStarted = false;
    m_bNewLinkUnanswered = false;
    m_bHeardFromMainDuringCheck = false;
    StartTransferStalledTimer(kStandbyUpdateSeconds);
    StartConnectOrPollTimer(kPollSeconds);
}

void ServerStateManager::SynchroniseAgain()
{
    StartTransferStalledTimer(kFirstStandbyUpdateSeconds);
    StartConnectOrPollTimer(kPollSeconds);
    SetCurrentState(ServerState::StandbySynchronising);
}

void ServerStateManager::OnAppRequestComplete(CServerReq* req)
{
    if (auto* authenticate = dynamic_cast<ServerReqServerToServerAuthenticate*>(req))
        ProcessAuthenticateReply(*authenticate);
    else if (auto* query = dynamic_cast<ServerReqServerToServerQueryStateManager*>(req))
        ProcessQueryStateManagerReply(*query);
    else if (auto* update = dynamic_cast<ServerReqServerToServerProcessUpdate*>(req))
        ProcessUpdateReply(*update);
    else if (auto* route = dynamic_cast<ServerReqServerToServerRouteReq*>(req))
        ProcessRouteReply(*route);
}

void ServerStateManager::ProcessAuthenticateReply(ServerReqServerToServerAuthenticate const& req)
{
    ServerState const state = GetState();
    ServerState const& remote = req.GetRemoteServerState();
    // A request the link failed carries no verdict: the partner refused it.
    uint8_t const result = req.GetError().m_Kind != 0 ? ServerReqServerToServerAuthenticate::ResultPending
                                                      : req.GetAuthenticationResult();
    m_RemoteServerVersion = req.GetRemoteServerVersion();
    PrintLog("ProcessAuthenticateRequest()");
    PrintLog("AuthenticationResult %d, RemoteServerVersion %u, RemoteServerState %s", result, m_RemoteServerVersion,
             remote.ToText());
    // A partner that lost a meeting to this server answers as a standby
    // with the generation it kept aside.
    uint64_t remoteGeneration = 0;
    if (result == 0 && !remote.IsMainState() &&
        req.GetVerdict() == ServerReqServerToServerAuthenticate::NoVerdict &&
        req.GetRemoteConfirmedGeneration(remoteGeneration))
        FinishPartnerKeptAside(true, remoteGeneration);

    switch (state.GetState()) {
    case ServerState::FirstPartnerConnect:
        if (req.GetError().m_Kind != 0) {
            // The link failed before the partner answered (the connection
            // ended, the partner was stopping): no verdict on the
            // configuration. The partner was not reached, as when the
            // connection fails: the link's report of its end takes that road.
            PrintLog("The link to the partner failed during the authentication: the partner is not reached");
            if (CanDisconnectPartner()) {
                DisconnectPartner();
            } else if (!PassMainGate(MainRoad::FirstCheckUnreached)) {
                StayOutOfMainUnreached();
            } else {
                StartReconnectTimer();
                StartTagDatabase();
                SetCurrentState(ServerState::MainWithoutStandby);
            }
        } else if (result != 0) {
            DisconnectPartner();
            m_RecheckFrom = ServerState::FirstPartnerConnect;
            EnterConfigurationError(AuthenticationRefusalCause(req));
        } else if (remote.IsMainState()) {
            MeetMainPartner(req);
        } else if (!PassMainGate(MainRoad::FirstCheckPartnerNotMain, PartnerHoldsNoNewerWork(req))) {
            // The partner holds newer work and is not main yet (in a
            // configuration error of its own, or starting): this server waits
            // for it as a standby, and joins it once it is main.
            PrintLog("The partner answers as %s holding newer work: wait for it to go main", remote.ToText());
            DisconnectPartner();
            SetCurrentState(ServerState::StandbyWaitForMain);
            StartConnectOrPollTimer(kAuthorisedReconnectSeconds);
        } else if (remote.GetState() == ServerState::StandbyWaitForMain) {
            StartTagDatabase();
            SetCurrentState(ServerState::MainWithStandbyWaitingForStandby);
            StartNewTransferSession();
        } else {
            // A partner that is neither main nor waiting for one: this server
            // runs as main and drops the link, so that the reconnect timer
            // tries again.
            StartConnectOrPollTimer(kPollSeconds);
            StartTagDatabase();
            SetCurrentState(ServerState::MainWithoutStandby);
            DisconnectPartner();
        }
        break;
    case ServerState::MainWithoutStandbyConnecting:
        if (m_bNotRunningCheckPending && result == 0 && remote.IsMainState() && FollowMeetingVerdict(req)) {
            // The partner went main while this server did not run: the work
            // each did since they parted decides, as at any meeting.
            EndNotRunningCheck();
            break;
        }
        if (m_bNotRunningCheckPending && result == 0 && remote.IsMainState()) {
            // This server was main before it stopped running; a partner that
            // is main now took over meanwhile and confirmed work of its own:
            // this server steps down and takes the partner's database.
            PrintLog("The partner is %s: it took over while this server did not run; step down",
                     remote.ToText());
            m_ConnectOrPollDeadline = CZVTimestamp::Never;
            StopConfirmingToStepDown();
            StopTagDatabase();
            // What this server confirmed since the two parted (before it
            // stopped running) is not on the partner: kept aside.
            KeepAsideBeforeJoining(&req);
            AttemptStandbyToActiveServer();
            m_bSteppingDown = false;
            EndNotRunningCheck();
            break;
        }
        if (m_bNotRunningCheckPending) {
            PrintLog("The partner answers as %s: serve on as main", remote.ToText());
            EndNotRunningCheck();
        }
        if (result != 0) {
            std::string const cause = AuthenticationRefusalCause(req);
            PrintLog("*** The standby cannot join: %s", cause.substr(0, cause.find('\n')).c_str());
            DisconnectPartner();
            StartConnectOrPollTimer(kRefusedReconnectSeconds);
        } else if (!remote.IsMainState()) {
            m_ConnectOrPollDeadline = CZVTimestamp::Never;
            SetCurrentState(ServerState::MainWithStandbyWaitingForStandby);
            StartNewTransferSession();
        } else if (FollowMeetingVerdict(req)) {
            // Decided by the partner and applied by both.
        } else if (ResolveTwoActiveServers(req)) {
            PrintLog("Won main main resolution");
            m_ConnectOrPollDeadline = CZVTimestamp::Never;
            SetCurrentState(ServerState::MainWithStandbyWaitingForStandby);
            StartNewTransferSession();
        } else {
            PrintLog("Lost two active servers resolution");
            StopConfirmingToStepDown();
            StopTagDatabase();
            KeepAsideBeforeJoining(&req);
            AttemptStandbyToActiveServer();
            m_bSteppingDown = false;
            NotifyConfirmWaiters();
        }
        break;
    case ServerState::StandbyWaitForMainConnecting:
        if (result != 0) {
            DisconnectPartner();
            m_RecheckFrom = ServerState::StandbyWaitForMainConnecting;
            EnterConfigurationError(AuthenticationRefusalCause(req));
        } else if (remote.IsMainState()) {
            MeetMainPartner(req);
        } else {
            AttemptStandbyToActiveServer();
        }
        break;
    case ServerState::StandbySynchronised:
        // The new link of a standby whose link to the main server was lost
        // (a verdict nobody asked for changes nothing).
        if (!m_bTakeOverCheckPending) {
            break;
        } else if (result != 0) {
            DisconnectPartner();
            // Not synchronised from here on: checked again as a standby
            // that waits for its main.
            m_RecheckFrom = ServerState::StandbyWaitForMainConnecting;
            EnterConfigurationError(AuthenticationRefusalCause(req));
        } else if (remote.IsMainState() && (m_bHeardFromMainDuringCheck || m_bCompletedJustBeforeCheck)) {
            // Its updates arrive, or a transfer completed within the cycle
            // before this server's link was lost (this copy is as current
            // as a synchronised standby's; a stop's hand-over may have been
            // the last transfer).
            PrintLog("The main server answers on a new link (%s) and its updates arrive: no take-over",
                     remote.ToText());
            EndTakeOverCheck();
        } else if (remote.IsMainState()) {
            // Nothing reached this server from the main since the check
            // began: the changes the main confirmed meanwhile are not here,
            // and whatever link carried its transfers may be lost. This copy
            // is synchronised again once a transfer has completed (the state
            // first: whoever reads the line finds it).
            SynchroniseAgain();
            PrintLog("The main server answers on a new link (%s): no take-over; no transfer reached this server "
                     "since, synchronise again",
                     remote.ToText());
        } else {
            PrintLog("The partner answers as %s, not as main: take over", remote.ToText());
            TakeOver();
        }
        break;
    default:
        break;
    }
}

void ServerStateManager::PartnerAuthenticatedAsMain(uint64_t generation, bool mainKnown, uint64_t mainMilliseconds,
                                                    bool holdsTags, uint64_t localMainMilliseconds)
{
    m_bPartnerHoldsTags = holdsTags;
    m_PartnerMainMilliseconds = mainMilliseconds;
    m_MainMillisecondsAtPartnerMain = localMainMilliseconds;
    m_bPartnerMainKnown = mainKnown;
    m_PartnerMainGeneration = generation;
    CZVThread::DoThreadEvent(PartnerMainEvent);
}

uint64_t ServerStateManager::GetMainMilliseconds() const
{
    if (!GetState().IsMainState())
        return 0;
    long long const main = Now().GetValue() - m_WentMainOnClock.load();
    return main > 0 ? static_cast<uint64_t>(main / (kSecond / 1000)) : 0;
}

bool ServerStateManager::HoldsTags() const
{
    CDatabase* database = m_pServer != nullptr ? m_pServer->GetTagDatabase() : nullptr;
    return database == nullptr || database->HoldsTags();
}

bool ServerStateManager::PartnerKeepsThePair(uint64_t localGeneration, uint64_t partnerGeneration,
                                             bool localHoldsTags, bool partnerHoldsTags,
                                             uint64_t localMainMilliseconds, uint64_t partnerMainMilliseconds)
{
    if (localGeneration != partnerGeneration)
        return partnerGeneration > localGeneration;
    // Equal work: an empty tree never displaces a configured one; then the
    // running main keeps the pair.
    if (localHoldsTags != partnerHoldsTags)
        return partnerHoldsTags;
    return partnerMainMilliseconds > localMainMilliseconds;
}

void ServerStateManager::MeetMainPartner(ServerReqServerToServerAuthenticate const& req)
{
    if (FollowMeetingVerdict(req))
        return;
    uint64_t const local = GetConfirmedGeneration();
    uint64_t remote = 0;
    bool remoteHoldsTags = true;
    bool const emptyPartner = req.GetRemoteHoldsTags(remoteHoldsTags) && !remoteHoldsTags && HoldsTags();
    if (!req.GetRemoteConfirmedGeneration(remote) || remote > local || (remote == local && !emptyPartner)) {
        if (req.GetRemoteConfirmedGeneration(remote))
            PrintLog("The partner is main holding confirmed work up to generation %llu, this server up to %llu: "
                     "join it as standby",
                     static_cast<unsigned long long>(remote), static_cast<unsigned long long>(local));
        KeepAsideBeforeJoining(&req);
        AttemptStandbyToActiveServer();
        return;
    }
    // This server holds work the main partner does not: it goes main, and
    // its next authentication (as main) makes the partner step down.
    PrintLog("Two active servers detected: the partner is main holding confirmed work up to generation %llu%s, "
             "this server %llu; go main, the partner steps down",
             static_cast<unsigned long long>(remote), remote == local ? " and an empty tree" : " (older)",
             static_cast<unsigned long long>(local));
    PassMainGate(MainRoad::MeetingWon, true);
    StartConnectOrPollTimer(kAuthorisedReconnectSeconds);
    StartTagDatabase();
    SetCurrentState(ServerState::MainWithoutStandby);
    DisconnectPartner();
}

uint64_t ServerStateManager::PartedAt(uint64_t localCommonPoint, uint64_t partnerCommonPoint)
{
    // The later point would be safe only while both still hold the work
    // up to it; a server restarted from older files does not, and its new
    // changes would look like none. The earlier one at worst counts work
    // both hold as done since (a harmless split file).
    return std::min(localCommonPoint, partnerCommonPoint);
}

bool ServerStateManager::PartnerKeepsSinceParted(PairWork const& local, PairWork const& partner)
{
    uint64_t const common = PartedAt(local.commonPoint, partner.commonPoint);
    bool const localMoved = local.generation > common;
    bool const partnerMoved = partner.generation > common;
    if (localMoved != partnerMoved)
        return partnerMoved;
    // Both moved (a split): the more changes since they parted; neither:
    // the totals (one may hold less than the common point, from a file
    // saved before it).
    uint64_t const localWork = localMoved ? local.generation - common : local.generation;
    uint64_t const partnerWork = partnerMoved ? partner.generation - common : partner.generation;
    return PartnerKeepsThePair(localWork, partnerWork, local.holdsTags, partner.holdsTags, local.mainMilliseconds,
                               partner.mainMilliseconds);
}

uint8_t ServerStateManager::DecideMeeting(ServerState const& senderState, PairWork const& sender,
                                          uint64_t localMainMilliseconds)
{
    ServerState::ServerStateValues const starting = senderState.GetState();
    bool const senderMayBeMain = senderState.IsMainState() || starting == ServerState::FirstPartnerConnect ||
                                 starting == ServerState::StandbyWaitForMainConnecting;
    std::lock_guard<std::mutex> lock(m_MeetingLock);
    if (!senderMayBeMain)
        return ServerReqServerToServerAuthenticate::NoVerdict;
    // Lost a moment ago and not stepped down yet: the same verdict.
    if (m_bSteppingDown)
        return ServerReqServerToServerAuthenticate::SenderKeeps;
    if (!GetState().IsMainState())
        return ServerReqServerToServerAuthenticate::NoVerdict;
    PairWork const local {GetConfirmedGeneration(), GetCommonPoint(), HoldsTags(), localMainMilliseconds};
    uint64_t const common = PartedAt(local.commonPoint, sender.commonPoint);
    auto const since = [common](uint64_t generation) {
        return static_cast<unsigned long long>(generation > common ? generation - common : 0);
    };
    bool const partnerKeeps = PartnerKeepsSinceParted(local, sender);
    PrintLog("Two servers met: this server (main) holds confirmed work up to generation %llu (%llu since the two "
             "parted at %llu), the partner (%s) up to %llu (%llu since); %s",
             static_cast<unsigned long long>(local.generation), since(local.generation),
             static_cast<unsigned long long>(common), senderState.ToText(),
             static_cast<unsigned long long>(sender.generation), since(sender.generation),
             partnerKeeps ? "the partner keeps the pair: confirm nothing more and step down now"
                          : "this server keeps the pair");
    if (!partnerKeeps) {
        if (sender.generation > common)
            NotePartnerKeptAside(common, sender.generation);
        return ServerReqServerToServerAuthenticate::PartnerKeeps;
    }
    m_SteppingDownCommonPoint = common;
    m_bSteppingDown = true;
    NotifyConfirmWaiters();
    CZVThread::DoThreadEvent(MeetingLostEvent);
    return ServerReqServerToServerAuthenticate::SenderKeeps;
}

void ServerStateManager::StepDownAtMeeting()
{
    if (GetState().IsMainState()) {
        uint64_t const common = m_SteppingDownCommonPoint.load();
        PrintLog("The partner keeps the pair: step down and take its data");
        m_ConnectOrPollDeadline = CZVTimestamp::Never;
        m_NextTransferDeadline = CZVTimestamp::Never;
        ResetTransferState();
        StopConfirmingToStepDown();
        StopTagDatabase();
        // Changes that passed the gate before the meeting was decided count
        // too: the generation is read once they ended and the database has
        // stopped.
        uint64_t const local = GetConfirmedGeneration();
        if (local > common)
            KeepAsideSplit(common, local);
        AttemptStandbyToActiveServer();
        m_bStandbyOnPartnersLink = !IsPartnerConnected();
        if (m_bStandbyOnPartnersLink)
            StartConnectOrPollTimer(1);
    }
    m_bSteppingDown = false;
    NotifyConfirmWaiters();
}

bool ServerStateManager::FollowMeetingVerdict(ServerReqServerToServerAuthenticate const& req)
{
    ServerReqServerToServerAuthenticate::MeetingVerdict const verdict = req.GetVerdict();
    if (verdict == ServerReqServerToServerAuthenticate::NoVerdict)
        return false;
    uint64_t partnerGeneration = 0;
    uint64_t partnerCommon = 0;
    req.GetRemoteConfirmedGeneration(partnerGeneration);
    req.GetRemoteCommonPoint(partnerCommon);
    uint64_t const common = PartedAt(req.GetSenderCommonPoint(), partnerCommon);
    auto const since = [common](uint64_t generation) {
        return static_cast<unsigned long long>(generation > common ? generation - common : 0);
    };
    bool const wasMain = GetState().IsMainState();
    bool const keeps = verdict == ServerReqServerToServerAuthenticate::SenderKeeps;
    PrintLog("Two servers met: the partner (main) holds confirmed work up to generation %llu (%llu since the two "
             "parted at %llu), this server up to %llu (%llu since); %s",
             static_cast<unsigned long long>(partnerGeneration), since(partnerGeneration),
             static_cast<unsigned long long>(common), static_cast<unsigned long long>(req.GetSenderGeneration()),
             since(req.GetSenderGeneration()),
             keeps ? "this server keeps the pair, the partner has stepped down" : "the partner keeps the pair: "
                                                                                  "join it as standby");
    m_ConnectOrPollDeadline = CZVTimestamp::Never;
    if (keeps) {
        if (partnerGeneration > common)
            NotePartnerKeptAside(common, partnerGeneration);
        // The partner takes updates only from links authenticated after it
        // stepped down: the transfers go on a new link, made at once by a
        // main (a stop's hand-over goes on with it).
        if (wasMain) {
            m_bReconnectAtOnce = true;
            DisconnectPartner();
            return true;
        }
        PassMainGate(MainRoad::MeetingWon, true);
        StartTagDatabase();
        SetCurrentState(ServerState::MainWithoutStandby);
        StartConnectOrPollTimer(kAuthorisedReconnectSeconds);
        DisconnectPartner();
        return true;
    }
    if (wasMain) {
        StopConfirmingToStepDown();
        StopTagDatabase();
    }
    uint64_t const local = GetConfirmedGeneration();
    if (local > common)
        KeepAsideSplit(common, local);
    AttemptStandbyToActiveServer();
    m_bSteppingDown = false;
    NotifyConfirmWaiters();
    return true;
}

void ServerStateManager::KeepAsideBeforeJoining(ServerReqServerToServerAuthenticate const* req)
{
    uint64_t common = GetCommonPoint();
    uint64_t partnerCommon = 0;
    if (req != nullptr && req->GetRemoteCommonPoint(partnerCommon))
        common = PartedAt(common, partnerCommon);
    uint64_t const local = GetConfirmedGeneration();
    if (local > common)
        KeepAsideSplit(common, local);
}

void ServerStateManager::NotePartnerKeptAside(uint64_t commonPoint, uint64_t partnerGeneration)
{
    bool earlier = false;
    {
        std::lock_guard<std::mutex> lock(m_KeptAsideLock);
        if (m_bPartnerKeptAsidePending && m_PartnerKeptAsideCommon == commonPoint) {
            // The same meeting told again (a link made while the partner
            // stepped down).
            m_PartnerKeptAsideGeneration = std::max(m_PartnerKeptAsideGeneration, partnerGeneration);
            return;
        }
        earlier = m_bPartnerKeptAsidePending;
    }
    // An earlier split still unnamed is named as it was told.
    if (earlier)
        FinishPartnerKeptAside(false);
    std::lock_guard<std::mutex> lock(m_KeptAsideLock);
    m_bPartnerKeptAsidePending = true;
    m_PartnerKeptAsideCommon = commonPoint;
    m_PartnerKeptAsideGeneration = partnerGeneration;
    m_PartnerKeptAsideDeadline = Now().GetValue() + KeptAsideNoteSeconds * kSecond;
}

void ServerStateManager::FinishPartnerKeptAside(bool told, uint64_t partnerGeneration)
{
    uint64_t commonPoint = 0;
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(m_KeptAsideLock);
        if (!m_bPartnerKeptAsidePending)
            return;
        m_bPartnerKeptAsidePending = false;
        m_PartnerKeptAsideDeadline = CZVTimestamp::Never;
        commonPoint = m_PartnerKeptAsideCommon;
        generation = told ? std::max(partnerGeneration, m_PartnerKeptAsideGeneration) : m_PartnerKeptAsideGeneration;
    }
    unsigned long long const changes = generation - commonPoint;
    PrintLog("*** Split: the partner's %llu change(s) confirmed since the two parted (generation %llu to %llu) are "
             "not on this main",
             changes, static_cast<unsigned long long>(commonPoint), static_cast<unsigned long long>(generation));
    PrintLog("*** Split: the partner keeps them aside in its Configuration/Split-from-%llu-to-%llu-*%s",
             static_cast<unsigned long long>(commonPoint), static_cast<unsigned long long>(generation),
             told ? "" : " (as it told at the meeting; it has not told since what it kept)");
    // An event for the operators (its text at most 160 characters).
    char text[160];
    std::snprintf(text, sizeof text, "Split: the partner's %llu change(s) since generation %llu are not on this main: "
                  "kept aside in its Split-from-%llu-to-%llu files",
                  changes, static_cast<unsigned long long>(commonPoint), static_cast<unsigned long long>(commonPoint),
                  static_cast<unsigned long long>(generation));
    if (CDatabase* database = m_pServer != nullptr ? m_pServer->GetTagDatabase() : nullptr)
        database->LogSimpleEvent(CDatabase::kEventSeverity, CDatabase::kEventCategory, CDatabase::kEventSource, text);
}

namespace {

// Copies the file to a new one readable by the owner alone; false when the
// target exists or a step fails.
bool CopyForOwner(std::filesystem::path const& from, std::filesystem::path const& to, std::string& reason)
{
    std::string bytes;
    int error = 0;
    if (!ZVRegularFile::ReadWhole(from.c_str(), bytes, error)) {
        reason = "cannot read " + from.string() + ": " + ZVRegularFile::ErrorText(error);
        return false;
    }
    int const fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        reason = "cannot create " + to.string();
        return false;
    }
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t const n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    bool const whole = written == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!whole)
        reason = "cannot write " + to.string();
    return whole;
}

// Copies the folder and what it holds (files and folders; links are left
// out) to a new folder readable by the owner alone; false when the target
// exists or a step fails.
bool CopyFolderForOwner(std::filesystem::path const& from, std::filesystem::path const& to, std::string& reason)
{
    namespace fs = std::filesystem;
    if (::mkdir(to.c_str(), 0700) != 0) {
        reason = "cannot create " + to.string();
        return false;
    }
    std::error_code error;
    for (fs::directory_iterator entry(from, error), end; !error && entry != end; entry.increment(error)) {
        fs::path const target = to / entry->path().filename();
        if (entry->is_symlink(error))
            continue;
        bool const copied = entry->is_directory(error)      ? CopyFolderForOwner(entry->path(), target, reason)
                            : entry->is_regular_file(error) ? CopyForOwner(entry->path(), target, reason)
                                                            : true;
        if (!copied)
            return false;
    }
    if (error) {
        reason = "cannot read " + from.string();
        return false;
    }
    return true;
}

} // namespace

void ServerStateManager::KeepAsideSplit(uint64_t commonPoint, uint64_t generation)
{
    namespace fs = std::filesystem;
    CDatabase* database = m_pServer != nullptr ? m_pServer->GetTagDatabase() : nullptr;
    if (database == nullptr)
        return;
    if (database->IsConfigurationModifiedAndNotSaved())
        database->SaveDatabaseConfiguration();
    // What this server confirmed is in the files a main saves: its
    // configuration, its values (Data.zvdat: a main never saves them
    // elsewhere), its tag files (the data tables' rows among them), its
    // event log and its history. ReceivedData.zvdat holds only what a main
    // sent this server as its standby, never a change confirmed here, and
    // a start would take it before Data.zvdat: it is not kept, and a copy
    // that serves the kept files has none. The event log and the history
    // are kept whole: as a standby this server takes the main's tables in
    // place of its own, records of its own since the two parted included.
    database->GetHistoricDataStore().FlushHistoricDataNow();
    // The folders kept, with what the log calls them.
    auto const folderOf = [](std::string const& path) {
        fs::path folder(path);
        return folder.has_filename() ? folder : folder.parent_path();
    };
    std::vector<fs::path> sources {database->GetConfigurationFilePath(), database->GetDataFilePath(),
                                   folderOf(database->GetTagFilesFolder()->GetRootFolder().GetPath())};
    std::map<fs::path, char const*> const folderNames {
        {sources[2], "tag files (its data tables' rows among them)"},
        {folderOf(database->GetHistoricDataStore().GetFolder().GetPath()), "history"},
        {database->GetEventLogStore() != nullptr ? folderOf(database->GetEventLogStore()->GetFolder().GetPath())
                                                 : fs::path(),
         "event log"}};
    for (auto const& [path, name] : folderNames)
        if (!path.empty() && path != sources[2])
            sources.push_back(path);
    fs::path const folder = sources[1].parent_path();
    std::string const first = "Split-from-" + std::to_string(commonPoint) + "-to-" + std::to_string(generation);
    // Never over the files of an earlier split (also one that kept a
    // received-data file).
    std::string const received = fs::path(database->GetReceivedDataFilePath()).filename().string();
    std::string base = first;
    std::error_code error;
    for (int n = 2;; ++n) {
        bool taken = fs::exists(folder / (base + "-" + received), error);
        for (fs::path const& source : sources)
            taken = taken || fs::exists(folder / (base + "-" + source.filename().string()), error);
        if (!taken)
            break;
        base = first + "-" + std::to_string(n);
    }
    std::vector<std::pair<fs::path, std::string>> kept;
    std::string reason;
    for (fs::path const& source : sources) {
        if (!fs::exists(source, error))
            continue;
        fs::path const target = folder / (base + "-" + source.filename().string());
        if (!(fs::is_directory(source, error) ? CopyFolderForOwner(source, target, reason)
                                               : CopyForOwner(source, target, reason)))
            break;
        kept.emplace_back(source, target.string());
    }
    unsigned long long const changes = generation - commonPoint;
    PrintLog("*** Split: the partner keeps the pair; the %llu change(s) confirmed here since the two parted "
             "(generation %llu to %llu) are not on the main",
             changes, static_cast<unsigned long long>(commonPoint), static_cast<unsigned long long>(generation));
    if (!reason.empty() || kept.empty()) {
        PrintLog("*** Split: they could not be kept aside (%s): they are lost with this server's data",
                 reason.empty() ? "no file to copy" : reason.c_str());
        return;
    }
    for (auto const& [source, target] : kept) {
        auto const name = folderNames.find(source);
        if (name != folderNames.end())
            PrintLog("*** Split: this server's %s, as it held them, kept aside in the folder '%s'", name->second,
                     target.c_str());
        else
            PrintLog("*** Split: this server's file as it held them is kept aside as '%s'", target.c_str());
    }
    // This server, now a standby, saves the main's values in
    // ReceivedData.zvdat, which a start takes before Data.zvdat, and the
    // main's tables in its tag files: a copy serves the kept work only
    // with those replaced by the kept ones and ReceivedData.zvdat removed.
    PrintLog("*** Split: to read them, start alone (no -partner) a copy of this root with the kept files named "
             "without '%s-' in place of its own and its ReceivedData.zvdat removed, as the operator's guide shows",
             base.c_str());
}

void ServerStateManager::StepDownForNewerPartner()
{
    ServerState::ServerStateValues const state = GetState().GetState();
    // A main server with a standby settles on its own link (which reaches
    // the partner); a server confirming nothing meanwhile is left alone.
    if (state != ServerState::MainWithoutStandby && state != ServerState::MainWithoutStandbyConnecting)
        return;
    uint64_t const local = GetConfirmedGeneration();
    uint64_t const partner = m_PartnerMainGeneration.load();
    // The two times as main the partner compares too: its own when it sent
    // its request, this server's when the request arrived (its reply
    // carried that one). On equal times the server that connected yields.
    uint64_t const localMain = m_MainMillisecondsAtPartnerMain.load();
    uint64_t const partnerMain = m_PartnerMainMilliseconds.load();
    bool const partnerMainKnown = m_bPartnerMainKnown.load();
    // A partner that does not tell how long it has been main keeps the old
    // rule here: only newer work makes this server step down.
    if (!(partnerMainKnown ? PartnerKeepsThePair(local, partner, HoldsTags(), m_bPartnerHoldsTags.load(), localMain,
                                                 partnerMain)
                           : partner > local))
        return;
    // The partner's transfers arrive on its own link: this server becomes
    // its standby whether or not its own link reaches it.
    if (partner > local)
        PrintLog("Two active servers detected: the partner authenticated as main holding confirmed work up to "
                 "generation %llu, newer than this server's %llu; step down (check this server's partner address "
                 "if it does not reach the partner)",
                 static_cast<unsigned long long>(partner), static_cast<unsigned long long>(local));
    else
        PrintLog("Two active servers detected: the partner authenticated as main holding the same confirmed work "
                 "(generation %llu) and main for %llu ms, this server for %llu ms; step down (check this server's "
                 "partner address if it does not reach the partner)",
                 static_cast<unsigned long long>(partner), static_cast<unsigned long long>(partnerMain),
                 static_cast<unsigned long long>(localMain));
    m_ConnectOrPollDeadline = CZVTimestamp::Never;
    StopConfirmingToStepDown();
    StopTagDatabase();
    KeepAsideBeforeJoining(nullptr);
    AttemptStandbyToActiveServer();
    m_bSteppingDown = false;
    NotifyConfirmWaiters();
    m_bStandbyOnPartnersLink = !IsPartnerConnected();
    if (m_bStandbyOnPartnersLink)
        StartConnectOrPollTimer(1);
}

void ServerStateManager::AttemptStandbyToActiveServer()
{
    PrintLog("State %s, attempt to go standby to active server", GetState().ToText());
    unsigned const local = GetLocalDatabaseVersion();
    if (m_RemoteServerVersion <= local) {
        StartTransferStalledTimer(kFirstStandbyUpdateSeconds);
        StartConnectOrPollTimer(kPollSeconds);
        SetCurrentState(ServerState::StandbySynchronising);
        return;
    }
    PrintLog("Standby not possible.  Remote server version is %d, this server version is %d.",
             static_cast<int>(m_RemoteServerVersion), static_cast<int>(local));
    PrintLog("*** This server cannot read the main server's database: start it with a build that reads version "
             "%d; the main server is asked again every %d s",
             static_cast<int>(m_RemoteServerVersion), kRefusedReconnectSeconds);
    DisconnectPartner();
    SetCurrentState(ServerState::StandbyVersionError);
    StartConnectOrPollTimer(kRefusedReconnectSeconds);
}

bool ServerStateManager::ResolveTwoActiveServers(ServerReqServerToServerAuthenticate const& req)
{
    long long const local = m_TimeWentMain.load();
    long long const remote = req.GetRemoteServerTimeWentMain().GetValue();
    PrintLog("Two active servers detected");
    PrintLog("This server went active at %s", TimeText(local).c_str());
    PrintLog("The remote server went active at %s", TimeText(remote).c_str());
    // The server holding the newer confirmed work wins, whichever went main
    // later (a server started alone goes main on older files): the loser's
    // database is what the winner overwrites.
    uint64_t const localGeneration = GetConfirmedGeneration();
    uint64_t remoteGeneration = 0;
    if (req.GetRemoteConfirmedGeneration(remoteGeneration)) {
        PrintLog("This server holds confirmed work up to generation %llu, the remote server up to %llu",
                 static_cast<unsigned long long>(localGeneration), static_cast<unsigned long long>(remoteGeneration));
        if (localGeneration != remoteGeneration)
            return localGeneration > remoteGeneration;
        // Equal work: the server that has run as main longer keeps the
        // pair, each measured on its own clock (a server just started, or
        // one started alone on a mistyped partner address, never displaces
        // the main that serves).
        bool remoteHoldsTags = true;
        if (req.GetRemoteHoldsTags(remoteHoldsTags) && remoteHoldsTags != HoldsTags()) {
            PrintLog("Both hold the same confirmed work; %s tree is empty",
                     remoteHoldsTags ? "this server's" : "the remote server's");
            return !remoteHoldsTags;
        }
        uint64_t remoteMain = 0;
        if (req.GetRemoteMainMilliseconds(remoteMain)) {
            // The same two numbers the partner decides with: this server's
            // time as main when it sent its request, the partner's when the
            // request arrived. The partner keeps the pair on equal times,
            // so this server, which connected, yields then.
            uint64_t const localMain = req.GetSenderMainMilliseconds();
            PrintLog("Both hold the same confirmed work; this server has been main for %llu ms, the remote server "
                     "for %llu ms",
                     static_cast<unsigned long long>(localMain), static_cast<unsigned long long>(remoteMain));
            return localMain > remoteMain;
        }
    }
    // A partner that does not tell: the server that went main later wins,
    // as it took over from the other (which then did not run or could not
    // reach it).
    if (local != remote)
        return local > remote;
    // Equal times: each side compares its own address against the other's,
    // which the partner sees the other way round, so exactly one side wins.
    std::string localName;
    std::string remoteName;
    GetPartnerSocketNames(localName, remoteName);
    return localName < remoteName;
}

void ServerStateManager::ProcessQueryStateManagerReply(ServerReqServerToServerQueryStateManager const& req)
{
    ServerState const state = GetState();
    ServerState const& remote = req.GetRemoteServerState();
    PrintLog("ProcessQueryStateManagerRequest()");
    PrintLog("State %s, RemoteServerState %s", state.ToText(), remote.ToText());
    // A synchronised standby takes transfers as well: a main server whose
    // link to it was dropped and came back resumes sending (a full session)
    // instead of waiting for a state the standby has no reason to leave.
    bool const remoteTakesTransfers = remote.GetState() == ServerState::StandbySynchronising ||
                                      remote.GetState() == ServerState::StandbySynchronised;
    switch (state.GetState()) {
    case ServerState::MainWithoutStandby:
        if (remoteTakesTransfers) {
            m_ConnectOrPollDeadline = CZVTimestamp::Never;
            SetCurrentState(ServerState::MainWithStandbyTransferring);
            StartNewTransferSession();
        }
        break;
    case ServerState::MainWithStandbyWaitingForStandby:
        if (remoteTakesTransfers) {
            SetCurrentState(ServerState::MainWithStandbyTransferring);
            TransferNextUpdate();
        } else if (remote.IsMainState()) {
            // The partner became main after this link authenticated: the
            // reconnection settles which of the two stays main.
            PrintLog("The partner is %s: reconnect to settle two main servers", remote.ToText());
            m_bReconnectAtOnce = true;
            DisconnectPartner();
        } else {
            StartNextTransferTimer(kNextTransferSeconds);
        }
        break;
    case ServerState::StandbySynchronising:
        m_bStatusPollPending = false;
        StartConnectOrPollTimer(kPollSeconds);
        break;
    case ServerState::StandbySynchronised:
        m_bStatusPollPending = false;
        StartConnectOrPollTimer(kPollSeconds);
        if (m_bTakeOverCheckPending) {
            m_bTakeOverCheckPending = false;
            if (remote.IsMainState()) {
                // The main server is alive but sends nothing (its own link to
                // this server is down, or this server was frozen): no
                // take-over. Without its updates this copy is not known to
                // be current, so it synchronises again from a full transfer.
                PrintLog("The main server answers (%s): no take-over, synchronise again", remote.ToText());
                RequireFullTransfer();
                SynchroniseAgain();
            } else {
                TakeOver();
            }
        }
        break;
    default:
        break;
    }
}

void ServerStateManager::ProcessUpdateReply(ServerReqServerToServerProcessUpdate& req)
{
    if (GetState().GetState() != ServerState::MainWithStandbyTransferring && !m_bTransferUnconfirmed) {
        PrintLog("Transfer request completed when not in MainWithStandbyTransferring mode !!!");
        ResetTransferState();
        m_NextTransferDeadline = CZVTimestamp::Never;
        return;
    }
    uint16_t const version = GetServerLinkVersion();
    CBinaryInputFromBinaryOutputBuffer reply(req.GetReply());
    CDatabase* database = m_pServer != nullptr ? m_pServer->GetTagDatabase() : nullptr;
    if (req.GetError().m_Kind != 0 || !req.GetSuccess()) {
        // Nothing of this transfer counts as sent. The partner refuses
        // updates when it is not a standby (it took over meanwhile) or when
        // it became standby after this link authenticated (it ran as main
        // and needs everything again); a loader that failed leaves it in an
        // unknown state too. Everything is marked for transfer and the link
        // is dropped: the reconnection settles the roles and starts a full
        // transfer session.
        PrintLog("*** Transfer #%d: update type %u refused by the partner, the transfer is not complete",
                 m_TransferNumber, static_cast<unsigned>(req.GetUpdateType()));
        if (StandbyTransferKind* kind = FindTransferKind(req.GetUpdateType()); kind != nullptr && database != nullptr)
            kind->RequestRefused(*database);
        ResetTransferState();
        m_NextTransferDeadline = CZVTimestamp::Never;
        DisconnectPartner();
        return;
    }
    m_LastTransferProgress = Now().GetValue();
    if (req.GetUpdateType() == UpdateTransferComplete) {
        PrintLog("Transfer #%d completed", m_TransferNumber);
        m_bTransferCompleteAcknowledged = true;
        MeasurePartnerClock(req.GetReply());
        // The standby holds this work now: the pair's common point.
        if (database != nullptr)
            database->GetTagManager().SetCommonPoint(m_TransferGeneration);
        if (m_bTransferUnconfirmed) {
            m_bTransferUnconfirmed = false;
            SetCurrentState(ServerState::MainWithStandbyTransferring);
        }
    } else if (StandbyTransferKind* kind = FindTransferKind(req.GetUpdateType());
               kind != nullptr && database != nullptr) {
        StandbyTransferKind::ReplyOutcome const outcome = kind->ProcessReply(*database, version, reply, m_pOutputLog);
        if (outcome == StandbyTransferKind::ReplySendAgain) {
            // Sent whole in this transfer, before it completes.
            PrintLog("Transfer #%d: the standby could not apply some %s: they are sent whole", m_TransferNumber,
                     kind->GetName());
        } else if (outcome == StandbyTransferKind::ReplyFailed) {
            // The standby cannot take what it lacks: it does not count as
            // synchronised. A new link starts a session with everything
            // whole.
            PrintLog("*** Transfer #%d: the standby cannot apply the %s, the transfer is not complete",
                     m_TransferNumber, kind->GetName());
            ResetTransferState();
            m_NextTransferDeadline = CZVTimestamp::Never;
            DisconnectPartner();
            return;
        }
    }
    TransferNextUpdate();
}

namespace {

std::string const kOutcomeUnknownLinkLost =
    "The link to the main server failed before it answered: whether the request ran is unknown";

} // namespace

void ServerStateManager::ProcessRouteReply(ServerReqServerToServerRouteReq& req)
{
    uint32_t const linkId = req.GetClientLinkId();
    RoutedRequest routed {};
    {
        std::lock_guard<std::mutex> lock(m_RoutedLock);
        auto const found = m_RoutedRequests.find(req.GetRoutedNumber());
        if (found == m_RoutedRequests.end()) {
            // The client was answered at the deadline already.
            PrintLog("*** Reply of a routed request of link %u after its deadline dropped",
                     static_cast<unsigned>(linkId));
            return;
        }
        routed = std::move(found->second);
        m_RoutedRequests.erase(found);
    }
    if (req.GetError().m_Kind != 0) {
        PrintLog("*** Routed request of link %u failed", static_cast<unsigned>(linkId));
        DeliverRoutedReply(routed, BinaryOutputBuffer(BinaryStringLength7Bit), true, TagCompletionNoResponse,
                           kOutcomeUnknownLinkLost);
    } else if (req.GetOutcome() != ServerReqServerToServerRouteReq::RouteRan) {
        char const* why = "the main server refused it";
        switch (req.GetOutcome()) {
        case ServerReqServerToServerRouteReq::RouteNotRunLate:
            why = "it reached the main server after the time the standby waits for an answer";
            break;
        case ServerReqServerToServerRouteReq::RouteNotRunNotMain:
            why = "the server it was passed to is no longer main";
            break;
        case ServerReqServerToServerRouteReq::RouteNotRunNotConfirming:
            why = "the main server confirms no changes now (it is stopping, or checking that it is still main)";
            break;
        default:
            break;
        }
        PrintLog("*** Routed request of link %u not run by the partner: %s", static_cast<unsigned>(linkId), why);
        DeliverRoutedReply(routed, BinaryOutputBuffer(BinaryStringLength7Bit), true, TagCompletionFailed,
                           std::string("The request did not run: ") + why);
    } else {
        DeliverRoutedReply(routed, std::move(req.GetReply()), false);
    }
}

void ServerStateManager::FailOutstandingRoutedRequests()
{
    std::map<uint64_t, RoutedRequest> routed;
    {
        std::lock_guard<std::mutex> lock(m_RoutedLock);
        routed.swap(m_RoutedRequests);
    }
    for (auto const& entry : routed) {
        uint32_t const linkId = entry.second.linkId;
        PrintLog("*** Routed request of link %u lost with the partner link", static_cast<unsigned>(linkId));
        DeliverRoutedReply(entry.second, BinaryOutputBuffer(BinaryStringLength7Bit), true, TagCompletionNoResponse,
                           kOutcomeUnknownLinkLost);
    }
}

void ServerStateManager::ExpireRoutedRequests(long long now)
{
    std::vector<RoutedRequest> expired;
    {
        std::lock_guard<std::mutex> lock(m_RoutedLock);
        for (auto it = m_RoutedRequests.begin(); it != m_RoutedRequests.end();) {
            if (Passed(it->second.deadline, now)) {
                expired.push_back(std::move(it->second));
                it = m_RoutedRequests.erase(it);
            } else {
                ++it;
            }
        }
    }
    char text[160];
    std::snprintf(text, sizeof text,
                  "The main server did not answer within %d s: whether the request ran is unknown",
                  RoutedRequestTimeout());
    for (RoutedRequest const& routed : expired) {
        PrintLog("*** Routed request of link %u: %s", static_cast<unsigned>(routed.linkId), text);
        DeliverRoutedReply(routed, BinaryOutputBuffer(BinaryStringLength7Bit), true, TagCompletionNoResponse, text);
    }
}

void ServerStateManager::NotePartnerClockReading(long long reading)
{
    long long const now = Now().GetValue();
    std::lock_guard<std::mutex> lock(m_PartnerClockLock);
    m_PartnerClockReading = reading;
    m_PartnerClockReadingAt = now;
}

void ServerStateManager::MeasurePartnerClock(BinaryOutputBuffer const& reply)
{
    long long partnerWall = 0;
    try {
        CBinaryInputFromBinaryOutputBuffer in(reply);
        if (in.IsEOF())
            return;
        partnerWall = in.ReadInt64();
    } catch (std::exception const&) {
        return;
    }
    long long const now = Now().GetValue();
    long long const wall = m_pWallClock->Now().GetValue();
    long long difference = 0;
    long long uncertainty = 0;
    {
        std::lock_guard<std::mutex> lock(m_PartnerClockLock);
        long long const roundTrip = now - m_TransferCompleteSentAt;
        if (m_TransferCompleteSentAt == 0 || roundTrip < 0)
            return;
        // The partner read its clock between the completion's send and
        // this reply: this server's wall clock then was between wall minus
        // the round trip and wall.
        difference = partnerWall - wall + roundTrip / 2;
        uncertainty = roundTrip / 2;
        m_bClockDifferenceMeasured = true;
        m_MeasuredClockDifference = difference;
        m_MeasuredClockUncertainty = uncertainty;
    }
    NotePartnerClockDifference(difference, uncertainty, true);
}

void ServerStateManager::NotePartnerClockDifference(long long difference, long long uncertainty, bool measuredHere)
{
    long long const limit = ClockDifferenceLogSeconds * kSecond;
    auto const seconds = [](long long ticks) { return static_cast<double>(ticks) / kSecond; };
    enum { Nothing, Apart, Agree } report = Nothing;
    {
        std::lock_guard<std::mutex> lock(m_PartnerClockLock);
        if (!m_bClockDifferenceLogged) {
            if (std::llabs(difference) - uncertainty >= limit)
                report = Apart;
        } else if (std::llabs(difference - m_LoggedClockDifference) - uncertainty - m_LoggedClockUncertainty >=
                   limit) {
            report = std::llabs(difference) - uncertainty >= limit ? Apart
                     : std::llabs(difference) + uncertainty < limit ? Agree
                                                                    : Nothing;
        }
        if (report == Apart) {
            m_bClockDifferenceLogged = true;
            m_LoggedClockDifference = difference;
            m_LoggedClockUncertainty = uncertainty;
        } else if (report == Agree) {
            m_bClockDifferenceLogged = false;
        }
    }
    char const* by = measuredHere ? "" : " by the partner";
    if (report == Apart)
        PrintLog("*** The partner's clock is %.1f s %s this server's (measured%s at the pair's link, within %.1f s): "
                 "requests the standby passes to the main do not depend on it, but the times the two servers record "
                 "(values, events, history, the log) differ by that much; keep the two clocks in step (a time "
                 "service on both)",
                 seconds(std::llabs(difference)), difference > 0 ? "ahead of" : "behind", by, seconds(uncertainty));
    else if (report == Agree)
        PrintLog("The partner's clock agrees with this server's again (within %d s, measured%s at the pair's link)",
                 ClockDifferenceLogSeconds, by);
}

long long ServerStateManager::EarliestRoutedDeadline()
{
    std::lock_guard<std::mutex> lock(m_RoutedLock);
    long long earliest = CZVTimestamp::Never;
    for (auto const& entry : m_RoutedRequests)
        if (entry.second.deadline < earliest)
            earliest = entry.second.deadline;
    return earliest;
}

// ---------------------------------------------------------------------------
// Synchronising the standby, on the main server

void ServerStateManager::StartNewTransferSession()
{
    ++m_TransferSessionNumber;
    PrintLog("Start new transfer session #%d", m_TransferSessionNumber);
    // The standby of a new session may hold anything (a rebuilt one holds
    // nothing): every kind goes whole.
    ResetTransferState();
    StartNewTransfer();
}

void ServerStateManager::StartNewTransfer()
{
    ++m_TransferNumber;
    PrintLog("Start new transfer #%d", m_TransferNumber);
    // Taken before any change is read: the standby that completes this
    // transfer holds the work counted so far.
    m_TransferGeneration = GetConfirmedGeneration();
    if (CDatabase* database = m_pServer != nullptr ? m_pServer->GetTagDatabase() : nullptr)
        for (auto const& kind : m_TransferKinds)
            kind->BeginTransfer(*database);
    m_bTransferCompleteAcknowledged = false;
    TransferNextUpdate();
}

void ServerStateManager::TransferNextUpdate()
{
    PrintLog("TransferNextUpdate()");
    CServerReq* req = BuildNextTransferRequest();
    if (req != nullptr) {
        QueuePartnerRequest(req);
    } else if (m_HandOver == HandOverTransferring && m_TransferNumber < m_HandOverTransfer) {
        StartNewTransfer();
    } else {
        if (m_HandOver == HandOverTransferring)
            EndHandOver(true);
        StartNextTransferTimer(kNextTransferSeconds);
    }
}

StandbyTransferKind* ServerStateManager::FindTransferKind(uint8_t updateType) const
{
    for (auto const& kind : m_TransferKinds)
        if (kind->GetUpdateType() == updateType)
            return kind.get();
    return nullptr;
}

CServerReq* ServerStateManager::BuildNextTransferRequest()
{
    if (GetState().GetState() == ServerState::MainWithStandbyWaitingForStandby && !m_bTransferUnconfirmed)
        return new ServerReqServerToServerQueryStateManager(static_cast<uint32_t>(m_TransferNumber));

    uint16_t const version = GetServerLinkVersion();
    CDatabase* database = m_pServer != nullptr ? m_pServer->GetTagDatabase() : nullptr;
    BinaryOutputBuffer buffer(BinaryStringLength7Bit);
    // Every kind in order, each until it has nothing more for this transfer;
    // an earlier kind that has something again (the hierarchy changed) goes
    // first.
    if (database != nullptr) {
        for (auto const& kind : m_TransferKinds) {
            buffer.Clear();
            if (kind->BuildNextRequest(*database, version, buffer)) {
                PrintLog("Transfer #%d send %s...", m_TransferNumber, kind->GetName());
                return new ServerReqServerToServerProcessUpdate(kind->GetUpdateType(), std::move(buffer));
            }
        }
    }
    if (!m_bTransferCompleteAcknowledged) {
        PrintLog("Transfer #%d send transfer complete...", m_TransferNumber);
        buffer.Clear();
        buffer.WriteInt64(static_cast<long long>(m_TransferGeneration));
        // A reading of this server's clock, which the standby counts the
        // time left of the requests it passes on from; and the difference
        // of the two wall clocks measured at the last completion, for the
        // standby's log.
        std::lock_guard<std::mutex> lock(m_PartnerClockLock);
        m_TransferCompleteSentAt = Now().GetValue();
        buffer.WriteInt64(m_TransferCompleteSentAt);
        buffer << static_cast<uint8_t>(m_bClockDifferenceMeasured ? 1 : 0);
        buffer.WriteInt64(m_MeasuredClockDifference);
        buffer.WriteInt64(m_MeasuredClockUncertainty);
        return new ServerReqServerToServerProcessUpdate(UpdateTransferComplete, std::move(buffer));
    }
    return nullptr;
}

void ServerStateManager::ResetTransferState()
{
    PrintLog("Reset Transfer State");
    m_bTransferCompleteAcknowledged = false;
    CDatabase* database = m_pServer != nullptr ? m_pServer->GetTagDatabase() : nullptr;
    if (database == nullptr)
        return;
    for (auto const& kind : m_TransferKinds)
        kind->ResetForNewSession(*database);
}

// ---------------------------------------------------------------------------
// Actions (tests replace them)

bool ServerStateManager::ConnectPartner()
{
    CLinkParameters parameters;
    parameters.SetServerName(m_FailOverServerName);
    int const announced = m_AnnouncedPartnerPort.load();
    parameters.SetPortNumber(m_bUseAnnouncedPort && announced > 0 ? std::to_string(announced)
                                                                  : m_FailOverServerPort);
    parameters.SetLogLevel(m_LinkLogLevel);
    parameters.SetNoAuthentication();
    // The end of the last link is reported after its state says it ended:
    // a new link started before that report would be taken for failed by it.
    if (m_bLinkEndReportOwed || !StartConnection(parameters))
        return false;
    m_bLinkEndReportOwed = true;
    return true;
}

bool ServerStateManager::IsPartnerCertificateRefused(std::string& reason) const
{
    ErrorCodeAndMessage const detail = GetFailureDetail();
    if (detail.m_Kind != OpenSSLClientSocket::ErrorKindMessage || detail.m_Code != ZVLIB_MSG_PEER_CERTIFICATE_REFUSED)
        return false;
    reason = detail.m_Message;
    return true;
}

bool ServerStateManager::IsPartnerConnected() const
{
    return IsConnected();
}

bool ServerStateManager::CanDisconnectPartner() const
{
    return CanDisconnect();
}

void ServerStateManager::DisconnectPartner()
{
    StartDisconnection();
}

bool ServerStateManager::QueuePartnerRequest(CServerReq* req)
{
    return StartRequest(req);
}

void ServerStateManager::StartTagDatabase()
{
    CDatabase* database = m_pServer->GetTagDatabase();
    // What a standby was sent may be in memory only (a rebuilt standby's
    // whole configuration): a standby that goes main with it writes it
    // before it confirms anything, so that a crash cannot take it back to
    // older files.
    bool const received = IsStandbyState(GetState()) && database != nullptr &&
                          (database->HoldsDataFromMain() || database->IsConfigurationModifiedAndNotSaved());
    m_pServer->StartTagDatabase();
    if (received) {
        PrintLog("Save what was received from the main server before confirming anything as main");
        SaveDatabase();
    }
}

void ServerStateManager::StopTagDatabase()
{
    m_pServer->StopTagDatabase();
}

unsigned ServerStateManager::GetLocalDatabaseVersion() const
{
    if (unsigned const forTest = m_LocalDatabaseVersionForTest.load())
        return forTest;
    CDatabase* database = m_pServer->GetTagDatabase();
    return database != nullptr ? database->GetVersion() : 0;
}

void ServerStateManager::GetPartnerSocketNames(std::string& local, std::string& remote) const
{
    GetConnectedSocketNames(local, remote);
}

void ServerStateManager::StopManagerThread()
{
    CZVThread::StopThread();
}

void ServerStateManager::PostRoutedReply(uint32_t linkId, BinaryOutputBuffer&& reply, bool failed, uint8_t code,
                                         std::string const& text)
{
    CZVTcpServer* server = m_pServer->GetTcpServer();
    auto* message = new ClientLinkMessageRoutedRequestComplete(linkId, std::move(reply));
    message->m_bFailed = failed;
    message->m_FailureCode = code;
    message->m_FailureText = text;
    // A failed post has deleted the message: the client's link is gone.
    if (server == nullptr) {
        delete message;
        PrintLog("*** PostLinkMessage for link %u failed", static_cast<unsigned>(linkId));
    } else if (!server->PostLinkMessage(message)) {
        PrintLog("*** PostLinkMessage for link %u failed", static_cast<unsigned>(linkId));
    }
}

void ServerStateManager::SaveConfiguration()
{
    // The last save before the stop, whatever the modified flag says: the
    // file on disk is then the configuration the server ran with.
    CDatabase* database = m_pServer->GetTagDatabase();
    if (database == nullptr)
        return;
    database->SaveDatabaseConfiguration();
    // A main server's values were saved as its database stopped; a
    // standby's are the main's, saved from what it was sent.
    if (database->HoldsDataFromMain())
        database->SaveDatabaseData();
}

void ServerStateManager::SaveDatabase()
{
    // The addresses users logged on from, so that a restart keeps them.
    m_pServer->SaveKnownLogonAddresses();
    CDatabase* database = m_pServer->GetTagDatabase();
    if (database == nullptr)
        return;
    if (database->IsConfigurationModifiedAndNotSaved())
        database->SaveDatabaseConfiguration();
    database->SaveDatabaseData();
}

void ServerStateManager::PrintLog(char const* format, ...)
{
    if (m_pOutputLog == nullptr)
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_pOutputLog->Print("SvrStateMgr: %s", text);
}
