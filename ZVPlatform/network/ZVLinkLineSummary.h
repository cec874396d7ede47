#pragma once

// What the links of one TCP server that never logged on wrote, summed up: a
// flood of such links (idle, or closed for a protocol or TLS error) would
// otherwise write a few lines each and rotate the log files, with what came
// before the flood, out of the log. The first line of each kind in a period
// is written in full when it is logged; the links' other lines are held by
// each link (CZVLinkOutputLog) and, once a link ends without having logged
// on, counted here by kind and by address. At the end of each period (and at
// the stop) one line gives the counts and the busiest addresses. A link that
// logs on writes the lines it held as they were. Lines that belong to no
// link (the server's workers starting, stopping and polling as links come
// and go, a session that expired before it was activated) are counted here
// the same way (SumUpLine): under a flood they cost the log one line per
// kind and period too.
//
// Threads: any (a lock of its own, never held while another lock than the
// log's is taken). Shared by the server and its links, which may outlive it.
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "ZVPlatformExport.h"

class COutputLog;

class ZVPLATFORM_API CZVLinkLineSummary {
public:
    // The period of the summary, in ms.
    static constexpr long long PeriodMs = 60000;
    // Addresses named in a summary.
    static constexpr size_t NamedAddresses = 5;
    // Kinds counted apart in a period; lines of further kinds are counted as
    // "other lines" (and none of them is written in full).
    static constexpr size_t MaxKinds = 32;
    // Addresses counted apart in a period; the others are counted together.
    static constexpr size_t MaxAddressesKept = 4096;
    // The kind of the further kinds.
    static constexpr char const* OtherKind = "other lines";

    // The log is not owned; it must outlive the summary.
    explicit CZVLinkLineSummary(COutputLog* log);
    // Writes the summary of a period under way.
    ~CZVLinkLineSummary();
    CZVLinkLineSummary(CZVLinkLineSummary const&) = delete;
    CZVLinkLineSummary& operator=(CZVLinkLineSummary const&) = delete;

    // The prefix of the summary's lines (the server's name).
    void SetName(std::string const& name);
    // The clock of the periods (100-ns units; monotonic unless a test
    // moves one of its own).
    void SetClock(std::function<long long()> clock);

    // The kind of a line: its text after the name of whoever wrote it (up to
    // the first ": "), runs of digits as "#".
    static std::string KindOf(char const* text, unsigned length);
    // A line of that kind is logged by a link that has not logged on: true
    // when it is the first of its kind in the period, to be written in full.
    // Starts a period when none is under way.
    bool TakeFirstOfKind(std::string const& kind);
    // A link that never logged on has ended: how many lines of each kind it
    // logged (those written in full included).
    void NoteLinkEnded(std::string const& address, std::map<std::string, unsigned> const& lines);
    // A line that is not a link's but concerns only links that never logged
    // on (a worker's time-out line): counted with them.
    void NoteLine(std::string const& kind);
    // A line that belongs to no link (a worker's start, stop, polls and
    // references, a session that expired before it was activated) is counted
    // with them: true when it is the first of its kind in the period, to be
    // written in full.
    bool SumUpLine(std::string const& kind);

    // When the summary of the period under way is due, on the clock given
    // (0 when no period is under way).
    long long GetDueTime();
    long long Now() const;
    // Writes the summary when its period is over.
    void WriteIfDue();
    // Writes the summary of the period under way, if it counted anything
    // ("(stopping)" when the period is not over), and ends the period.
    void Write(bool stopping);

private:
    // Under the lock.
    void StartPeriodLocked();
    void CountLocked(std::string const& kind, unsigned count);
    void WriteLocked(bool stopping);

    COutputLog* m_pLog;
    std::function<long long()> m_Clock;
    std::mutex m_Mutex;
    std::string m_Name;
    // The period under way (0: none), the kinds seen in it, the lines
    // counted by kind, the links that ended, their addresses.
    long long m_nPeriodStart = 0;
    std::set<std::string> m_KindsSeen;
    std::map<std::string, unsigned> m_Lines;
    unsigned m_nLinks = 0;
    std::map<std::string, unsigned> m_Addresses;
    unsigned m_nOtherAddressLinks = 0;
};
