#pragma once

// The redundancy state manager: one thread ("SvrStateMgr") that decides
// whether this server runs its tag database (single or main server) or stays
// standby to a partner server, keeps a standby's database synchronised from
// the main server, routes a standby's control requests to the main server,
// settles two main servers, and saves the database on 30-second boundaries.
//
// It talks to its partner through an asynchronous client link (the base
// AsyncServerLinkThread) whose results come back through thread event 1 and
// run on this thread. The partner talks to it through the server-to-server
// requests (types 81-84) on the native server's worker threads; those read
// the state, the pass phrase and the time this server went main without a
// lock and signal it through thread events 2-4.
//
// Thread events: 1 link events waiting, 2 new server authorised, 3
// synchronisation active, 4 synchronisation complete, 5 save database, 6
// start shut-down, 7 the clock moved (the thread only looks at its deadlines
// again), 8 a request routed, 9 hand over before a stop, 10 the partner
// authenticated as a main server, 11 a meeting lost, 12 an authenticated
// link of the partner's closed, 13 a standby could not apply an update, 14
// the partner was refused here for a key other than its certificate's.
//
// Of two servers that meet, each of which may be main, the one holding the
// newer confirmed work keeps the pair: each counts the changes it confirms
// as main in a generation, saved with its data, which a standby takes over
// from each completed transfer, and both remember the generation of the
// last transfer completed between them (the common point; the earlier of
// the two when they differ). What decides is the work each did since that
// point: a server that moved past it while the other did not wins; when
// both did (a split, a server started alone on older files), the one with
// more changes since it wins, and the other's files are kept aside in Configuration/Split-from-<point>-to-<its
// generation>-<file> before they are overwritten. The server that is
// reached decides, steps down at once when it loses, and its reply tells
// the one that connected.
//
// Every state and what makes the server leave it (besides the stop, which
// leaves each through Disconnecting):
//   Start                         the thread's start: SingleServer without a
//                                 partner, else FirstPartnerConnect.
//   SingleServer                  none but the stop (no partner configured).
//   FirstPartnerConnect           the first link's outcome: standby to a main
//                                 partner, main (alone or with a waiting
//                                 standby), or FailOverConfigurationError; a
//                                 server marked by a configuration error goes
//                                 back to it when the partner is not reached,
//                                 and waits (StandbyWaitForMain) for a partner
//                                 holding newer work.
//   MainWithoutStandby            the reconnect timer (10/20/30 s; 2 s when the
//                                 partner authenticated here) links the partner.
//   MainWithoutStandbyConnecting  the link's outcome: a standby found, back to
//                                 MainWithoutStandby, or a lost meeting.
//   MainWithStandbyWaitingForStandby, MainWithStandbyTransferring
//                                 the standby synchronising / the link ending
//                                 (MainWithoutStandby) or a lost meeting.
//   StandbySynchronising          a completed transfer (synchronised); a stall
//                                 or a lost link (StandbyWaitForMain).
//   StandbySynchronised           the main's silence or lost link checked on a
//                                 new link: take-over, or synchronise again.
//   StandbyWaitForMain            the reconnect timer links the main again.
//   StandbyWaitForMainConnecting  the link's outcome: standby, wait again, or
//                                 FailOverConfigurationError.
//   StandbyVersionError           the main asked again every 30 s (its database
//                                 may be one this build reads by then).
//   FailOverConfigurationError    checked again every ConfigurationRecheckSeconds
//                                 (2 s after the partner authenticated here):
//                                 the partner certificate read again and a new
//                                 link made from the state the error was met in;
//                                 each check logs its cause, and the pair forms
//                                 once the cause is gone. A partner out of reach
//                                 leaves it here (MayBecomeMain).
//   Disconnecting                 the thread's end.
//
// Every road into a main state passes one gate, MayBecomeMain, which lists
// the roads and the condition of each: a server becomes main only when it
// was main, or holds the newest confirmed work it can know of, and the
// partner is gone (out of reach, or reached and not main). A server that met
// a configuration error outside the main role holds no such proof until it
// has synchronised (or a meeting found its work newer): the mark of that
// error is kept with its files, so that neither a check again, a failed
// link nor a restart makes it main on its own data.
//
// State, timers and transfer state belong to the manager's thread. The
// deadlines are read from a clock that tests replace, and every action on the
// partner link, the tag database and the thread itself goes through a
// protected virtual, so that a test drives the whole table by calling the
// thread's time-out and event handlers.
#include <openssl/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "AsyncServerLinkCallback.h"
#include "AsyncServerLinkThread.h"
#include "BinaryOutputBuffer.h"
#include "OpcUATagWriteRouter.h"
#include "OpenSSLContext.h"
#include "ServerLinkLogging.h"
#include "ServerState.h"
#include "StandbyTransferKinds.h"
#include "ZVSecureWString.h"
#include "ZVServerExport.h"
#include "ZVThread.h"
#include "ZVTimestamp.h"

class CBinaryInput;
class CClientAccessContext;
class COutputLog;
class CServer;
class CServerArguments;
class CServerReq;

class SERVER_API ServerStateManager : private CZVThread,
                                      public AsyncServerLinkThread,
                                      public AsyncServerLinkCallback,
                                      public OpcUATagWriteRouter {
public:
    enum ThreadEvent : unsigned {
        LinkEventsEvent = 1,
        NewServerAuthorizedEvent = 2,
        SynchronisationActiveEvent = 3,
        SynchronisationCompleteEvent = 4,
        SaveDatabaseEvent = 5,
        ShutdownEvent = 6,
        ClockMovedEvent = 7,
        RoutedRequestEvent = 8,
        HandOverEvent = 9,
        PartnerMainEvent = 10,
        MeetingLostEvent = 11,
        PartnerLinkClosedEvent = 12,
        StandbyBehindEvent = 13,
        PartnerKeyRefusedEvent = 14,
    };
    // How long a standby waits for the main server's reply to a routed
    // request; the main server does not run it after that time.
    static constexpr int RoutedRequestTimeoutSeconds = 10;
    static constexpr long long SaveIntervalSeconds = 30;
    static constexpr unsigned ServerChallengeLength = 32;
    // The partner link: application type, client name, oldest link version.
    static constexpr uint32_t PartnerApplicationType = 1;
    static constexpr uint16_t PartnerMinimumLinkVersion = 56;
    // The update types of a transfer.
    enum UpdateType : uint8_t {
        UpdateHierarchy = 1,
        UpdateConfiguration = 2,
        UpdateData = 3,
        UpdateEventLog = 4,
        UpdateHistory = 5,
        UpdateDataTables = 6,
        UpdateTransferComplete = 7,
    };

    explicit ServerStateManager(CServer* server);
    ~ServerStateManager() override;
    ServerStateManager(ServerStateManager const&) = delete;
    ServerStateManager& operator=(ServerStateManager const&) = delete;

    // Partner name (24), partner port (25, "20295"), pass phrase (26),
    // partner certificate (28) and the partner link's log level.
    // The partner certificate's public key is read here: from then on only a
    // peer that proves its key is taken for the partner.
    void ApplyServerConfiguration(CServerArguments const& arguments, COutputLog& log);
    // This server's own private key (its certificate's; a reference is
    // taken): Authenticate proves it to the partner with a signature. Set
    // before the manager starts.
    void SetOwnPrivateKey(EVP_PKEY* key);
    // The log of the thread (not owned; may be null).
    void SetOutputLog(COutputLog* log) { m_pOutputLog = log; }
    // The clock of the deadlines and of the partner link: the system's
    // monotonic clock unless a test gives its own, which then is the wall
    // clock too (not owned).
    void SetStateManagerClock(AsyncServerLinkClock const* clock);
    // The wall clock (UTC) of what is recorded or sent as a time of day: when
    // this server went main, the times in the log, the 30-s boundaries the
    // saves fall on, and what the partner is told to compare its own with
    // (a difference is logged, it decides nothing). Set after
    // SetStateManagerClock by a test that moves it apart (not owned).
    void SetWallClock(AsyncServerLinkClock const* clock) { m_pWallClock = clock; }
    // The clock that tells how long this server did not run (a monotonic one
    // unless a test gives its own; not owned). Set before the start.
    void SetRunningClock(AsyncServerLinkClock const* clock) { m_pRunningClock = clock; }
    // Wakes the manager's thread and the partner link's thread after the
    // clock moved, so that both look at their deadlines again.
    void OnStateManagerClockMoved();
    // Clock moves the thread has acted on: its deadlines passed by then have
    // been handled (tests wait for it).
    unsigned GetClockMovesHandled() const { return m_ClockMovesHandled.load(); }

    // Starts the thread and waits until it has started; false when the
    // thread runs already or cannot start.
    bool StartServerStateManager();
    // Posts the shut-down and waits for the thread, which stops the tag
    // database and saves the configuration on its way out; then stops the
    // partner link's thread.
    void StopServerStateManager();
    // The orderly stop of a main server, before its links close: nothing
    // more is confirmed from here on, and the standby is sent what it has
    // not been sent yet (linked again first when its link had ended, as the
    // reconnection would), once the changes under way have ended (waiting
    // at most the seconds given). Waits (at most the seconds given again)
    // until the standby confirmed that transfer; true when it did or the
    // server is not a main that may have one.
    static constexpr int HandOverSeconds = 5;
    bool HandOverToStandby(int seconds = HandOverSeconds);
    // Saves the configuration (when modified) and the run-time data now, on
    // the manager's thread.
    void TriggerDatabaseSave();

    // The first whole multiple of 30 s after the time (the time itself when
    // it is one).
    static CZVTimestamp RoundUpToSaveInterval(CZVTimestamp const& time);
    // On the manager's clock.
    CZVTimestamp GetNextDatabaseSave() const { return CZVTimestamp(m_NextDatabaseSave.load()); }

    // --- read on worker threads without a lock ---
    ServerState GetState() const { return ServerState(static_cast<ServerState::ServerStateValues>(m_State.load())); }
    std::string const& GetFailOverServerName() const { return m_FailOverServerName; }
    std::string const& GetFailOverServerPort() const { return m_FailOverServerPort; }
    CZVSecureWString const& GetFailOverServerPassPhrase() const { return m_PassPhrase; }
    // The public key of the pinned partner certificate, null when none is
    // configured or it cannot be read (then no peer is the partner).
    EVP_PKEY* GetPartnerPublicKey() const { return m_pPartnerPublicKey.load(); }
    // The file -partner-certificate names (empty when none).
    std::string const& GetPartnerCertificateFile() const { return m_PartnerCertificateFile; }
    CZVTimestamp GetTimeWentMain() const { return CZVTimestamp(m_TimeWentMain.load()); }
    // This server's generation of confirmed work (0 without a database).
    uint64_t GetConfirmedGeneration() const;
    // The time on the manager's clock.
    CZVTimestamp GetClockNow() const { return Now(); }
    // The time on its wall clock.
    CZVTimestamp GetWallClockNow() const { return m_pWallClock->Now(); }
    // Changes whenever this server stops taking updates from the partner
    // links authenticated so far (it stepped down from main, or must be
    // synchronised again); a link keeps the value it authenticated at and
    // its updates are refused once the two differ. Read the state first.
    uint32_t GetStandbyEpoch() const { return m_StandbyEpoch.load(); }
    static bool IsStandbyState(ServerState const& state);

    // The gate of every request that changes something (writes, commands,
    // configuration edits), on the threads that confirm them. A main server
    // of a pair confirms only while its thread has run within the last
    // LeaseSeconds and no check of the partner is pending: a server that did
    // not run for longer than its partner needs to take over first learns
    // whether the partner took over. Waits up to ConfirmWaitSeconds for that;
    // false when the request must not run (this server stepped down, or the
    // doubt remains). True at once without a partner and on a standby, whose
    // own handling routes or refuses.
    bool MayConfirmChanges();
    // A change let through the gate is under way from BeginConfirmedChange
    // until EndConfirmedChange, called when its reply is ready: what it
    // changed is made by then. An orderly stop (HandOverToStandby) waits for
    // the changes under way to end before the standby is sent its last
    // transfer, so every change confirmed before the stop is in it.
    // BeginConfirmedChange is false once the stop began: the request must
    // not run. EndConfirmedChange is false for a change that outlasted that
    // wait: the last transfer may lack it, so its reply must not confirm it.
    bool BeginConfirmedChange();
    bool EndConfirmedChange();
    // A client's change was made (a value written, a command run, an edit
    // saved, an alarm acknowledged), before it is confirmed to the client:
    // a main server advances its generation of confirmed work. Reads,
    // refused requests and requests that changed nothing do not call it.
    void NoteConfirmedChange();
    // The native request types that may change something (the gate above
    // applies to them; their handlers count what they change): tag functions and
    // commands, acknowledgements, SQL execution, configuration and template
    // edits, tag-file and data-table writes.
    static bool IsChangingRequestType(uint16_t type);
    // Those of them that edit the configuration (tags, their properties and
    // files, data-table layouts, templates): a standby refuses them, its
    // configuration is the main server's.
    static bool IsConfigurationEditType(uint16_t type);
    // The refusal a standby gives a configuration edit: why, and where to
    // make it.
    std::string StandbyConfigurationEditRefusal() const;
    static constexpr int LeaseSeconds = 2;
    static constexpr int ConfirmWaitSeconds = 8;
    // A main server that did not run for longer than this (the fastest
    // take-over of its partner is the 5 s check after a lost link) asks the
    // partner, for at most NotRunningCheckSeconds, before confirming again.
    static constexpr int NotRunningLimitSeconds = 4;
    static constexpr int NotRunningCheckSeconds = 5;
    // How long the winner of a meeting waits for the loser to tell the
    // generation it kept aside before it names the files by the one the
    // loser told at the meeting.
    static constexpr int KeptAsideNoteSeconds = 30;
    // A server in FailOverConfigurationError checks the partner again this
    // often (sooner when the partner proves its key here).
    static constexpr int ConfigurationRecheckSeconds = 5;
    bool IsNotRunningCheckPending() const { return m_bNotRunningCheckPending.load(); }

    // True when the manager takes the request to route it to the main server
    // (a synchronised standby and one of the control types 9, 12, 13, 14,
    // 72); the reply then arrives as a routed-reply link message.
    bool RouteServerRequestToActiveServer(uint32_t linkId, CClientAccessContext const& context, uint16_t type,
                                          CBinaryInput& body);
    // A standby's client sent SQL that changes data (the routed form of
    // CClientReqDBISqlExecute::BuildRoutedChange): passed to the main server
    // as the control requests are, only while this standby is synchronised
    // and linked to it. False when it cannot be passed on: the standby must
    // then refuse it, never run it on its own copy.
    bool RouteSqlChangeToActiveServer(uint32_t linkId, CClientAccessContext const& context, CBinaryInput& routed);
    // An OPC UA client's value write on a synchronised standby: routed to
    // the main server as a Tag Command; the main's completion code (or, when
    // it does not answer, the code of an unknown outcome) reaches the
    // callback.
    bool RouteTagWrite(CClientAccessContext const& context, std::string const& fullName, std::string const& command,
                       CValue const& value, CTagRequestCallback* callback,
                       TagRequestCallbackArg const& argument) override;

    // --- signals of the server-to-server handlers ---
    void NewServerAuthorized();
    // At most one event a second.
    void SignalSynchronisationActive();
    void SignalSynchronisationComplete();
    // A standby could not apply part of an update (what names it): it is
    // behind the main server until a transfer has completed, and no longer
    // says it is synchronised.
    void NoteStandbyBehind(char const* what);
    // An update of the partner's was applied on its authenticated link (by
    // the link's id on the native server), and such a link closed: what a
    // standby decides a take-over on (MainHeardOnItsLink).
    void NoteUpdateOnPartnerLink(uint32_t linkId);
    void PartnerLinkClosed(uint32_t linkId);

    // --- the partner's clocks (any thread) ---
    // A reading of the partner's monotonic clock, sent with its transfer's
    // completion, reached this server now: the time a routed request may
    // still run on the partner is counted from the latest one
    // (ServerReqServerToServerRouteReq.h), so that no difference between the
    // two machines' clocks, and no wait on the way, runs it later than this
    // server waits for its answer.
    void NotePartnerClockReading(long long reading);
    // How far the partner's wall clock is ahead of this server's (negative:
    // behind; 100-ns units), within uncertainty, measured by this server at
    // a transfer's completion or by the partner (measuredHere false) and
    // sent with the next one. Logged once when it is 1 s or more beyond the
    // uncertainty, and again when it has changed by that much beyond both
    // measures' uncertainty, or the clocks agree again.
    void NotePartnerClockDifference(long long difference, long long uncertainty, bool measuredHere);
    static constexpr int ClockDifferenceLogSeconds = 1;
    // The main server's updates arrived within the silence that makes a
    // standby take over (the stalled timer's 20 s) on a link of the main's
    // that still stands: the main runs, whatever became of this server's
    // own links to it. Every take-over after a lost or unanswered link of
    // this server's asks it first; a main gone with a reset closes its link
    // too, so that take-over stays immediate.
    bool MainHeardOnItsLink() const;
    void CountRefusedPartnerAuthentication() { ++m_RefusedPartnerAuthentications; }
    // The partner proved a key other than its certificate's (a new key):
    // the partner certificate file is read again at once, where no link of
    // this server's is under way, so that a new certificate copied there is
    // taken without waiting for this server's next link.
    void PartnerKeyRefused();
    // The partner authenticated on a link of its own as a main server
    // holding the generation given (and, when it tells, main for the
    // milliseconds given): this server, when main with older work (or
    // equal work and a shorter time as main), steps down (its own link may
    // never reach the partner, as with a mistyped partner address).
    // localMainMilliseconds is this server's own time as main when the
    // partner's request arrived, as its reply tells the partner.
    void PartnerAuthenticatedAsMain(uint64_t generation, bool mainKnown = false, uint64_t mainMilliseconds = 0,
                                    bool holdsTags = true, uint64_t localMainMilliseconds = 0);
    // Whether this server's tree holds tags (true without a database).
    bool HoldsTags() const;
    // How long this server has run as main (ms, its manager's clock); 0 when
    // it is not main.
    uint64_t GetMainMilliseconds() const;
    // The rule of every meeting of two servers of which the partner is main:
    // true when the partner keeps the pair. The newer confirmed work wins;
    // at equal work a tree that holds tags over an empty one, then the
    // server that has run as main longer (a server just started never
    // displaces one that serves).
    static bool PartnerKeepsThePair(uint64_t localGeneration, uint64_t partnerGeneration, bool localHoldsTags,
                                    bool partnerHoldsTags, uint64_t localMainMilliseconds,
                                    uint64_t partnerMainMilliseconds);
    unsigned GetRefusedPartnerAuthenticationCount() const { return m_RefusedPartnerAuthentications.load(); }

    // The work a server tells at a meeting.
    struct PairWork {
        uint64_t generation = 0;
        // The generation of the last transfer completed between the two.
        uint64_t commonPoint = 0;
        bool holdsTags = true;
        // How long it has run as main (0 when it is not main).
        uint64_t mainMilliseconds = 0;
    };
    // The generation both servers held at the last transfer completed
    // between them (0 without a database).
    uint64_t GetCommonPoint() const;
    // Where the work of two servers parted, from the common points each
    // remembers: the earlier of the two. They differ when one did not see
    // the last transfer complete, or started again from files saved before
    // it (after a crash): that one's generations past its own point may
    // stand for changes the other never had, numbered as the other's are.
    static uint64_t PartedAt(uint64_t localCommonPoint, uint64_t partnerCommonPoint);
    // The rule of a meeting on the work done since the two parted (from
    // PartedAt): a server that moved past it while
    // the other did not keeps the pair; when both did, the one with more
    // changes since it; then as PartnerKeepsThePair (on the totals when
    // neither moved). True when the partner keeps the pair.
    static bool PartnerKeepsSinceParted(PairWork const& local, PairWork const& partner);
    // A partner in senderState that told its work authenticated: when both
    // may be main (this server is, the partner is or is starting), this
    // server decides the meeting. When the partner keeps the pair, this
    // server confirms nothing from now on and its thread steps down (its
    // changes since the two parted kept aside). Returns the verdict the
    // reply carries (ServerReqServerToServerAuthenticate::MeetingVerdict).
    uint8_t DecideMeeting(ServerState const& senderState, PairWork const& sender, uint64_t localMainMilliseconds);
    // The port the partner's native server listens on, as it told when it
    // authenticated on its own link: when this server's partner address
    // does not answer, its next link goes to the partner name at that port.
    void NotePartnerListeningPort(int port) { m_AnnouncedPartnerPort = port; }
    // Tests: the port this server tells its partner it listens on (0: its
    // native server's). Not reachable from any link.
    void SetListeningPortForTest(int port) { m_ListeningPortForTest = port; }
    // This server lost a meeting and has not stepped down yet.
    bool IsSteppingDown() const { return m_bSteppingDown.load(); }

    // The roads into a main state from a state that is not one (a main
    // moving between main states takes none of them).
    enum class MainRoad : uint8_t {
        // The start without a partner: SingleServer.
        NoPartner,
        // The first check of a start (FirstPartnerConnect, also as a check
        // again after a configuration error): the partner was not reached.
        FirstCheckUnreached,
        // The same check: the partner answered, accepted this server and is
        // not main (it waits for one, starts, or is in an error state).
        FirstCheckPartnerNotMain,
        // A meeting with a main partner found this server's work newer (its
        // own count, or the partner's verdict).
        MeetingWon,
        // A synchronised standby whose main is gone (silent, out of reach,
        // or answering as no main).
        TakeOver,
    };
    // What the gate knows of the server that would become main.
    struct MainEntryFacts {
        // Main already.
        bool wasMain = false;
        // A synchronised standby: it holds what its main confirmed.
        bool synchronised = false;
        // It met a configuration error outside the main role and has not
        // synchronised since (kept with its files across a restart).
        bool configurationErrorMarked = false;
        // The partner answered with its work, and this server's is not older
        // (PartnerKeepsSinceParted).
        bool partnerHoldsNoNewerWork = false;
    };
    // The one gate of every road into a main state: true when the road may
    // be taken.
    static bool MayBecomeMain(MainRoad road, MainEntryFacts const& facts);
    static char const* MainRoadText(MainRoad road);
    // Main states entered from a state that is not one without the gate
    // (a fault of this class; logged).
    unsigned GetUngatedMainEntries() const { return m_UngatedMainEntries.load(); }
    // The cause of the configuration error this server is marked with
    // (empty: none).
    std::string const& GetConfigurationErrorMark() const { return m_ConfigurationErrorMark; }

    // --- the thread (public so that tests drive it without the thread) ---
    long long GetThreadEarliestTimeout(CZVTimestamp const& now) override;
    bool OnThreadStart() override;
    bool OnThreadTimeout() override;
    void OnThreadEvent(unsigned int event) override;
    void OnThreadStop() override;

    // --- the partner link's results, on this thread ---
    void OnAppConnectionStateChange(ConnectionState state) override;
    void OnAppRequestComplete(CServerReq* req) override;
    void OnAsyncServerLinkHostEvents() override;

    // Deadlines as the thread sees them (Never when not armed).
    CZVTimestamp GetConnectOrPollDeadline() const { return CZVTimestamp(m_ConnectOrPollDeadline.load()); }
    CZVTimestamp GetNextTransferDeadline() const { return CZVTimestamp(m_NextTransferDeadline.load()); }
    CZVTimestamp GetTransferStalledDeadline() const { return CZVTimestamp(m_TransferStalledDeadline.load()); }
    // A silent main server was asked whether it is still main.
    bool IsTakeOverCheckPending() const { return m_bTakeOverCheckPending.load(); }
    // A partner link of this server's is being made, stands, or has ended
    // without the report of its end handled yet.
    bool IsPartnerLinkUnderWay() const { return m_bLinkEndReportOwed.load() || CanDisconnectPartner(); }
    // The check asks the main server on a new link, which is under way (what
    // else a check waits for is the clock: an answer on the old link, or the
    // old link's closing).
    bool IsTakeOverCheckOnANewLink() const { return m_bTakeOverCheckPending.load() && m_bNewLinkStarted.load(); }
    // A transfer under way has gone unanswered too long: the standby is
    // not known to be synchronised (the state says it is waited for).
    bool IsTransferUnconfirmed() const { return m_bTransferUnconfirmed.load(); }
    int GetTransferSessionNumber() const { return m_TransferSessionNumber; }
    int GetTransferNumber() const { return m_TransferNumber; }
    // Tests: the database version this server compares a main's with (0:
    // its tag database's). Not reachable from any link.
    void SetLocalDatabaseVersionForTest(unsigned version) { m_LocalDatabaseVersionForTest = version; }

protected:
    // Actions on the partner link, the tag database and the thread.
    virtual bool ConnectPartner();
    virtual void DisconnectPartner();
    virtual bool IsPartnerConnected() const;
    // The last connection failed because the partner's certificate was
    // refused (reason: the refusal's text).
    virtual bool IsPartnerCertificateRefused(std::string& reason) const;
    // Connecting or connected: a disconnection will be reported.
    virtual bool CanDisconnectPartner() const;
    // The link owns the request from then on (also when refused: it is
    // deleted).
    virtual bool QueuePartnerRequest(CServerReq* req);
    virtual void StartTagDatabase();
    virtual void StopTagDatabase();
    virtual unsigned GetLocalDatabaseVersion() const;
    // The partner link's local and remote socket addresses as text.
    virtual void GetPartnerSocketNames(std::string& local, std::string& remote) const;
    virtual void StopManagerThread();
    // The main server's reply to a routed request, or (failed) the news that
    // none will come, with the completion code and text the client is given.
    virtual void PostRoutedReply(uint32_t linkId, BinaryOutputBuffer&& reply, bool failed, uint8_t code = 0,
                                 std::string const& text = std::string());
    virtual void SaveConfiguration();
    virtual void SaveDatabase();
    // The mark of a configuration error met outside the main role, kept
    // with the server's files (ConfigurationErrorMarkFile): its cause, or
    // empty when there is none. Storing an empty cause removes it.
    virtual std::string LoadConfigurationErrorMark();
    virtual void StoreConfigurationErrorMark(std::string const& cause);
    // Where it is kept (empty without a database).
    std::string ConfigurationErrorMarkFile() const;

    CZVTimestamp Now() const;
    // The wall-clock time of a deadline on the manager's clock (for the log).
    long long WallTimeOf(long long deadline) const;
    // When the next save falls due, on the manager's clock: at the first
    // 30-s boundary of the wall clock at least notBefore (100-ns units)
    // from now.
    long long NextSaveDeadline(long long notBefore = 0) const;
    void SetCurrentState(ServerState::ServerStateValues state);
    // Tests: the state set as it stands, as if its road had been taken
    // (the gate is not asked). Not reachable from any link.
    void SetStateForTest(ServerState::ServerStateValues state)
    {
        m_bMainEntryGranted = true;
        SetCurrentState(state);
        m_bMainEntryGranted = false;
    }

private:
    void StartConnectOrPollTimer(int seconds);
    void StartNextTransferTimer(int seconds);
    void StartTransferStalledTimer(int seconds);
    void StartReconnectTimer();

    void ProcessAuthenticateReply(class ServerReqServerToServerAuthenticate const& req);
    void ProcessQueryStateManagerReply(class ServerReqServerToServerQueryStateManager const& req);
    void ProcessUpdateReply(class ServerReqServerToServerProcessUpdate& req);
    void ProcessRouteReply(class ServerReqServerToServerRouteReq& req);
    // Tells every client link still waiting for a routed reply that none
    // will come.
    void FailOutstandingRoutedRequests();
    // Those whose deadline has passed.
    void ExpireRoutedRequests(long long now);
    long long EarliestRoutedDeadline();

    void AttemptStandbyToActiveServer();
    // On every wake of the thread: renews the lease and, when this main
    // server did not run for longer than its partner's take-over time,
    // starts the check of the partner.
    void NoteRunning();
    long long RunningNow() const;
    void StartNotRunningCheck(long long notRunning);
    void EndNotRunningCheck();
    void NotifyConfirmWaiters();
    bool InDoubt() const;
    // A synchronised standby starts its database and becomes main.
    void TakeOver();
    // A synchronised standby whose link to the main server was lost tries a
    // new one; it takes over only when the main server does not answer on
    // it within the take-over check's time. With closeOldLink, the link
    // still open is closed first and the new one follows its closing.
    void StartLinkLostCheck(bool closeOldLink = false);
    // Logs once that this server's partner address does not answer while
    // the partner's transfers arrive on the partner's own link.
    void ReportPartnerAddressUnanswered();
    // Logs that this standby, not synchronised when its main went silent or
    // its link was lost (the reason), does not take over, and which server
    // to start.
    void ReportNoTakeOverUnsynchronised(char const* reason);
    // The new link of a link-lost check ended unanswered: a take-over, unless
    // the main's own link still carries its updates (then the check waits
    // for an update, that link's closing or its deadline).
    void NewLinkUnanswered();
    void TakeOverAfterLostLinks();
    // The main server answered (or its updates arrive): no take-over.
    void EndTakeOverCheck();
    // A standby that found the main server alive but holds what it was sent
    // before a gap: it is synchronised again once a transfer completed.
    void SynchroniseAgain();
    void RequireFullTransfer();
    // True when this server wins against the main partner that answered
    // the authentication.
    bool ResolveTwoActiveServers(class ServerReqServerToServerAuthenticate const& req);
    // A main server that learnt of a main partner holding newer work.
    void StepDownForNewerPartner();
    // A main server that lost a meeting it decided (DecideMeeting).
    void StepDownAtMeeting();
    // A main server that learnt it lost (on any road) confirms nothing from
    // then on: new changes are refused, and those under way are not
    // confirmed to their clients; they end (waiting at most
    // HandOverSeconds) before the database stops, so that what they made is
    // in the generation counted and the files kept aside. Ends with
    // m_bSteppingDown set; cleared once the server is a standby.
    void StopConfirmingToStepDown();
    // Copies this server's configuration and data files and its tag files
    // (the data tables' among them) to
    // Configuration/Split-from-<common>-to-<generation>-<name> (owner
    // only), logs where and how many changes they hold; before a server
    // that lost a meeting takes the winner's data.
    void KeepAsideSplit(uint64_t commonPoint, uint64_t generation);
    // Before this server takes a main partner's data: its changes since
    // the two parted (from PartedAt, where the partner tells its common
    // point) are kept aside.
    void KeepAsideBeforeJoining(class ServerReqServerToServerAuthenticate const* req);
    // The winner's log line and event of the changes the partner keeps
    // aside. The partner names its files by the generation it holds once it
    // has stepped down, which may be past the one it told at the meeting (a
    // change confirmed there while the verdict was on its way): the line
    // waits for the partner to tell it, in its reply on this server's next
    // link (FinishPartnerKeptAside), for at most KeptAsideNoteSeconds.
    void NotePartnerKeptAside(uint64_t commonPoint, uint64_t partnerGeneration);
    // told: the partner, a standby now, told the generation it holds.
    void FinishPartnerKeptAside(bool told, uint64_t partnerGeneration = 0);
    // Applies the verdict of the partner on a meeting this server started
    // (connecting as starting server or as main): true when it had one.
    bool FollowMeetingVerdict(class ServerReqServerToServerAuthenticate const& req);
    // Meeting a main partner from FirstPartnerConnect or
    // StandbyWaitForMainConnecting: joins it as standby unless this server
    // holds newer confirmed work; then it goes main and authenticates again
    // as main, so that the partner steps down.
    void MeetMainPartner(class ServerReqServerToServerAuthenticate const& req);

    // The hand-over before a stop: its transfer starts (after the one under
    // way), and it ends when that transfer completed or the standby is lost.
    static bool IsHandOverState(ServerState::ServerStateValues state);
    void StartHandOverTransfer();
    void EndHandOver(bool handedOver);

    void StartNewTransferSession();
    void StartNewTransfer();
    void TransferNextUpdate();
    // The next request of the transfer, or null when there is none.
    CServerReq* BuildNextTransferRequest();
    void ResetTransferState();
    bool LoadPartnerCertificate();
    // The partner could not be accepted, or did not accept this server, for
    // the cause given (logged with what to do): FailOverConfigurationError,
    // checked again in ConfigurationRecheckSeconds (RecheckConfiguration).
    void EnterConfigurationError(std::string const& cause);
    // The check again: the partner certificate read again from its file and
    // a new link made, in the state the error was met in (the first check
    // of a start, or a standby's wait for its main); what it finds decides
    // as it did then.
    void RecheckConfiguration();
    // The cause of a partner certificate refused by the link (reason: its
    // text), with this machine's clock and the certificate's dates when
    // the refusal is about time.
    std::string PartnerCertificateRefusalCause(std::string const& reason) const;
    // The cause of a refusal the partner answered (what it told, with what
    // to do).
    std::string AuthenticationRefusalCause(class ServerReqServerToServerAuthenticate const& req) const;
    // After a link refused for the partner's certificate: true when the file
    // of -partner-certificate now holds another certificate, taken in place
    // of the one loaded (logged).
    bool TakeRenewedPartnerCertificate();

    void PrintLog(char const* format, ...) __attribute__((format(printf, 2, 3)));

    // The gate as this server stands (MayBecomeMain): true when the road
    // may be taken; the state change that follows is then let through.
    // The refusal is logged. partnerHoldsNoNewerWork: what the partner's
    // answer told, where the road has one.
    bool PassMainGate(MainRoad road, bool partnerHoldsNoNewerWork = false);
    // The partner's answer told its work, and this server's is not older.
    bool PartnerHoldsNoNewerWork(class ServerReqServerToServerAuthenticate const& req) const;
    // A marked server whose first check did not reach the partner: back to
    // FailOverConfigurationError, checked again as before.
    void StayOutOfMainUnreached();
    // Marks the server (stored) or clears the mark (empty cause).
    void SetConfigurationErrorMark(std::string const& cause);

    CServer* m_pServer;
    COutputLog* m_pOutputLog = nullptr;
    AsyncServerLinkClock const* m_pClock;
    AsyncServerLinkClock const* m_pWallClock;
    AsyncServerLinkClock const* m_pRunningClock;
    std::mutex m_StartLock;
    std::condition_variable m_Started;
    bool m_bStarted = false;

    std::string m_FailOverServerName;
    // Empty without a partner, as the Negotiate reply carries it.
    std::string m_FailOverServerPort;
    CZVSecureWString m_PassPhrase;
    std::string m_PartnerCertificateFile;
    // SHA-256 of the partner certificate the link trusts.
    std::string m_PartnerCertificateDigest;
    std::atomic<EVP_PKEY*> m_pPartnerPublicKey {nullptr};
    // Keys replaced by a later configuration: a worker thread may still use
    // one, so they go with the manager.
    std::vector<EVP_PKEY*> m_ReplacedPartnerKeys;
    EVP_PKEY* m_pOwnPrivateKey = nullptr;
    ServerLinkLogging m_LinkLogLevel = ServerLinkLogDefault;
    OpenSSLContext m_ClientTls {false};

    std::atomic<int> m_State {ServerState::Start};
    // The state a check of the configuration starts from again.
    ServerState::ServerStateValues m_RecheckFrom = ServerState::FirstPartnerConnect;
    // The cause last logged for FailOverConfigurationError.
    std::string m_ConfigurationErrorCause;
    // The stored mark of a configuration error met outside the main role.
    std::string m_ConfigurationErrorMark;
    // The gate let the next entry into a main state through.
    bool m_bMainEntryGranted = false;
    std::atomic<unsigned> m_UngatedMainEntries {0};
    unsigned m_PartnerFailureCount = 0;
    uint32_t m_RemoteServerVersion = 0;

    // Atomic so that tests may look at them while the thread runs.
    std::atomic<long long> m_ConnectOrPollDeadline {CZVTimestamp::Never};
    std::atomic<long long> m_NextTransferDeadline {CZVTimestamp::Never};
    std::atomic<long long> m_TransferStalledDeadline {CZVTimestamp::Never};
    std::atomic<long long> m_NextDatabaseSave {CZVTimestamp::Never};
    // When this server went main: on the wall clock (told to the partner),
    // and on the manager's clock (how long it has been main).
    std::atomic<long long> m_TimeWentMain {0};
    std::atomic<long long> m_WentMainOnClock {0};
    std::atomic<long long> m_LastSynchronisationSignal {0};

    // What a transfer sends the standby, kind by kind (StandbyTransferKinds.h).
    StandbyTransferKindList m_TransferKinds = MakeStandbyTransferKinds();
    StandbyTransferKind* FindTransferKind(uint8_t updateType) const;
    bool m_bTransferCompleteAcknowledged = false;
    bool m_bStatusPollPending = false;
    // A silent main server was asked whether it is still main.
    std::atomic<bool> m_bTakeOverCheckPending {false};
    // The pending check began with a lost link (not with silence), and the
    // main server's updates arrived since it began.
    bool m_bLinkLostCheck = false;
    bool m_bHeardFromMainDuringCheck = false;
    // When this standby last completed a transfer (on the clock), and
    // whether one completed within a transfer cycle before the pending
    // link-lost check began.
    long long m_LastTransferCompleted = 0;
    bool m_bCompletedJustBeforeCheck = false;
    // The check's new link has been started (until then, a disconnection
    // is the old link closing, not the main server's silence on a new one),
    // and it ended unanswered while the main's own link carried updates.
    std::atomic<bool> m_bNewLinkStarted {false};
    bool m_bNewLinkUnanswered = false;
    // The partner's authenticated links to this server that carried an
    // update, by link id: when the last one arrived (manager's clock).
    mutable std::mutex m_PartnerLinksLock;
    std::map<uint32_t, long long> m_PartnerLinkUpdates;
    std::atomic<uint32_t> m_StandbyEpoch {0};
    // The lease: when the thread last ran (running clock; 0 never), and the
    // check of the partner after this server did not run.
    std::atomic<long long> m_LastRunning {0};
    std::atomic<bool> m_bNotRunningCheckPending {false};
    std::atomic<long long> m_NotRunningCheckDeadline {CZVTimestamp::Never};
    std::mutex m_ConfirmLock;
    std::condition_variable m_ConfirmChanged;
    std::atomic<unsigned> m_ClockMovesHandled {0};
    int m_TransferSessionNumber = 0;
    int m_TransferNumber = 0;
    // The generation of confirmed work as the transfer under way began: what
    // the standby holds once it completed.
    uint64_t m_TransferGeneration = 0;
    // A main server whose standby confirmed no transfer for longer than the
    // transfer interval and a margin reports MainWithStandbyWaitingForStandby
    // while the transfer under way goes on (the flag set); the next one
    // completed makes it MainWithStandbyTransferring again. The time
    // (manager's clock) of the last progress: the state entered, or a
    // reply to a transfer's request.
    std::atomic<bool> m_bTransferUnconfirmed {false};
    long long m_LastTransferProgress = 0;
    long long TransferUnconfirmedDeadline() const;
    // The generation of the last partner that authenticated as main.
    std::atomic<uint64_t> m_PartnerMainGeneration {0};
    // This server stepped down for a partner that authenticated on its own
    // link, and has no link of its own to it (until one connects, or the
    // state changes).
    bool m_bStandbyOnPartnersLink = false;
    // The standby on the partner's link has said that its own partner
    // address does not answer (once).
    bool m_bPartnerAddressReported = false;
    std::atomic<bool> m_bPartnerMainKnown {false};
    std::atomic<uint64_t> m_PartnerMainMilliseconds {0};
    std::atomic<uint64_t> m_MainMillisecondsAtPartnerMain {0};
    std::atomic<bool> m_bPartnerHoldsTags {true};
    // A meeting decided here was lost: nothing more is confirmed until the
    // thread has stepped down; the common point it was decided on.
    std::atomic<bool> m_bSteppingDown {false};
    std::atomic<uint64_t> m_SteppingDownCommonPoint {0};
    std::mutex m_MeetingLock;
    // A partner's split not named yet (NotePartnerKeptAside).
    std::mutex m_KeptAsideLock;
    bool m_bPartnerKeptAsidePending = false;
    uint64_t m_PartnerKeptAsideCommon = 0;
    uint64_t m_PartnerKeptAsideGeneration = 0;
    std::atomic<long long> m_PartnerKeptAsideDeadline {CZVTimestamp::Never};
    // The port the partner told (0: none yet); whether the next link uses
    // it.
    std::atomic<int> m_ListeningPortForTest {0};
    std::atomic<int> m_AnnouncedPartnerPort {0};
    bool m_bUseAnnouncedPort = false;
    // The partner linked to this server since this server's own link last
    // connected: it runs.
    bool m_bPartnerLinkedHere = false;
    bool m_bAnnouncedPortReported = false;
    // The link whose end is being reported had connected.
    bool m_bLinkConnected = false;
    // After a failed link: true when the next one goes to the other of the
    // configured and the announced port (then at once). A link that had
    // connected proved its port: the next one goes there again.
    bool SwitchPartnerPort(bool failed, bool hadConnected);
    // The next link goes to the partner's announced port (when it told one
    // other than the configured); false when there is none.
    bool UseAnnouncedPort();

    std::atomic<unsigned> m_RefusedPartnerAuthentications {0};
    // Where a routed reply goes: a native client link (by id), or the
    // function given (it runs on this thread).
    using RoutedDelivery =
        std::function<void(BinaryOutputBuffer&& reply, bool failed, uint8_t code, std::string const& text)>;
    struct RoutedRequest {
        uint32_t linkId;
        long long deadline;
        RoutedDelivery deliver;
    };
    bool RouteToActiveServer(uint32_t linkId, CClientAccessContext const& context, uint16_t type, CBinaryInput& body,
                             RoutedDelivery deliver);
    void DeliverRoutedReply(RoutedRequest const& routed, BinaryOutputBuffer&& reply, bool failed, uint8_t code = 0,
                            std::string const& text = std::string());
    // Routed requests waiting on the partner link (worker threads add, this
    // thread removes).
    std::mutex m_RoutedLock;
    // By the manager's own number of each routed request.
    std::map<uint64_t, RoutedRequest> m_RoutedRequests;
    uint64_t m_LastRoutedNumber = 0;
    // The partner's clocks: its latest monotonic reading and when it arrived
    // (this server's clock; 0: none yet); the wall-clock difference last
    // logged; on a main, when the last transfer's completion was sent and
    // the difference measured at its reply, which the next one tells the
    // standby.
    std::mutex m_PartnerClockLock;
    long long m_PartnerClockReading = 0;
    long long m_PartnerClockReadingAt = 0;
    bool m_bClockDifferenceLogged = false;
    long long m_LoggedClockDifference = 0;
    long long m_LoggedClockUncertainty = 0;
    long long m_TransferCompleteSentAt = 0;
    bool m_bClockDifferenceMeasured = false;
    long long m_MeasuredClockDifference = 0;
    long long m_MeasuredClockUncertainty = 0;
    // The wall-clock difference to the partner, from the reply to a
    // transfer's completion (the partner's wall clock as it answered).
    void MeasurePartnerClock(BinaryOutputBuffer const& reply);
    std::atomic<unsigned> m_LocalDatabaseVersionForTest {0};

    // The hand-over to the standby before a stop (the server's thread waits,
    // this thread transfers).
    enum HandOverState { NoHandOver, HandOverRequested, HandOverTransferring, HandedOver, HandOverFailed };
    std::atomic<bool> m_bStopping {false};
    // Changes let through and not yet ended (BeginConfirmedChange), and
    // whether the stop gave up waiting for them.
    std::mutex m_ChangesLock;
    std::condition_variable m_ChangesEnded;
    unsigned m_ChangesUnderWay = 0;
    bool m_bChangesCutOff = false;
    // Changes still under way when a step-down gave up waiting for them:
    // the next that end are not confirmed.
    unsigned m_ChangesCutOffOwed = 0;
    std::mutex m_HandOverLock;
    std::condition_variable m_HandOverEnded;
    std::atomic<int> m_HandOver {NoHandOver};
    // The transfer whose completion hands over.
    int m_HandOverTransfer = 0;
    // The hand-over first links the standby again (its link had ended).
    bool m_bHandOverLinking = false;
    // A link was started whose end has not been reported yet.
    std::atomic<bool> m_bLinkEndReportOwed {false};
    // The partner link is being closed for a new one, which starts as soon
    // as the closing is reported.
    bool m_bReconnectAtOnce = false;
    // How long this standby did not run when it last missed the main
    // server's changes (0 once a transfer completed since).
    long long m_MissedMilliseconds = 0;
};
