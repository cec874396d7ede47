/*
 * Turns reports of single log lines and ended links into one line of counts per period. A period
 * opens with the first line or link noted while none is under way; m_nPeriodStart dates it and is
 * 0 otherwise. TakeFirstOfKind and SumUpLine decide whether a line is still to be written in full,
 * CountLocked adds up the kinds, and WriteLocked prints the totals and clears the state. No timer
 * runs here: an overdue period is closed by the next call that checks for it, such as WriteIfDue,
 * for which GetDueTime gives the time.
 */
#include "ZVLinkLineSummary.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "OutputLog.h"
#include "ZVMonotonicClock.h"
#include "ZVTimeInterval.h"
#include "ZVTimestamp.h"

namespace {
// The length of a line's kind at most (a whole line).
constexpr size_t LinkLineKindLength = 256;
// The length of a kind as the summary names it at most.
constexpr size_t SummaryKindLength = 60;
} // namespace

CZVLinkLineSummary::CZVLinkLineSummary(COutputLog* log) : m_pLog(log) {}

CZVLinkLineSummary::~CZVLinkLineSummary()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The clock given may be gone with its owner.
    m_Clock = nullptr;
    WriteLocked(true);
}

void CZVLinkLineSummary::SetName(std::string const& name)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Name = name;
}

void CZVLinkLineSummary::SetClock(std::function<long long()> clock)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Clock = std::move(clock);
}

// Takes no lock, since methods that already hold m_Mutex call it and one thread must not lock a
// std::mutex twice.
long long CZVLinkLineSummary::Now() const
{
    return m_Clock ? m_Clock() : CZVMonotonicClock::NowValue();
}

// Makes lines that differ only in their numbers compare equal: "ZVLink 7: Closed after 120 ms"
// gives "Closed after # ms".
std::string CZVLinkLineSummary::KindOf(char const* text, unsigned length)
{
    std::string_view line(text, length);
    // "ZVLink 7: Created", "TcpSvr@20295: Accepted connection 9 from ...":
    // the name of the writer is no part of the kind.
    size_t const colon = line.find(": ");
    // Only a ": " that starts within the first 64 characters ends a name; with a later one the
    // line is kept whole.
    if (colon != std::string_view::npos && colon < 64)
        line.remove_prefix(colon + 2);
    std::string kind;
    for (size_t i = 0; i < line.size() && kind.size() < LinkLineKindLength; ++i) {
        char const c = line[i];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            kind += '#';
            // The whole run becomes one "#", so 9 and 10 give the same kind.
            while (i + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[i + 1])))
                ++i;
            continue;
        }
        kind += c;
    }
    return kind;
}

void CZVLinkLineSummary::StartPeriodLocked()
{
    // As 0 means no period, a clock that stands at 0 is recorded as 1.
    if (m_nPeriodStart == 0)
        m_nPeriodStart = std::max(Now(), 1LL);
}

// Only marks the kind as seen; the line is counted when its link reports through NoteLinkEnded.
bool CZVLinkLineSummary::TakeFirstOfKind(std::string const& kind)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Closing an overdue period first clears m_KindsSeen, so the line is judged as part of the new
    // period.
    if (m_nPeriodStart != 0 && Now() - m_nPeriodStart >= PeriodMs * CZVTimeInterval::Millisecond)
        WriteLocked(false);
    StartPeriodLocked();
    if (m_KindsSeen.size() >= MaxKinds)
        return false;
    return m_KindsSeen.insert(kind).second;
}

void CZVLinkLineSummary::CountLocked(std::string const& kind, unsigned count)
{
    // However varied the lines are, the map stays within MaxKinds entries plus the one for
    // OtherKind, 33 in all.
    auto const found = m_Lines.find(kind);
    if (found != m_Lines.end())
        found->second += count;
    else if (m_Lines.size() < MaxKinds)
        m_Lines.emplace(kind, count);
    else
        m_Lines[OtherKind] += count;
}

void CZVLinkLineSummary::NoteLinkEnded(std::string const& address, std::map<std::string, unsigned> const& lines)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_nPeriodStart != 0 && Now() - m_nPeriodStart >= PeriodMs * CZVTimeInterval::Millisecond)
        WriteLocked(false);
    StartPeriodLocked();
    ++m_nLinks;
    for (auto const& [kind, count] : lines)
        CountLocked(kind, count);
    // Once MaxAddressesKept addresses are held, links from new ones only raise a counter, which
    // bounds the memory a flood can take.
    auto const found = m_Addresses.find(address);
    if (found != m_Addresses.end())
        ++found->second;
    else if (m_Addresses.size() < MaxAddressesKept)
        m_Addresses.emplace(address, 1);
    else
        ++m_nOtherAddressLinks;
}

// Does not mark the kind as seen, so a later TakeFirstOfKind can still return true for it, and
// leaves an overdue period for another call to close.
void CZVLinkLineSummary::NoteLine(std::string const& kind)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    StartPeriodLocked();
    CountLocked(kind, 1);
}

bool CZVLinkLineSummary::SumUpLine(std::string const& kind)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_nPeriodStart != 0 && Now() - m_nPeriodStart >= PeriodMs * CZVTimeInterval::Millisecond)
        WriteLocked(false);
    StartPeriodLocked();
    CountLocked(kind, 1);
    // The size test comes first so that m_KindsSeen stops growing at MaxKinds; the line has been
    // counted either way.
    return m_KindsSeen.size() < MaxKinds && m_KindsSeen.insert(kind).second;
}

long long CZVLinkLineSummary::GetDueTime()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_nPeriodStart == 0 ? 0 : m_nPeriodStart + PeriodMs * CZVTimeInterval::Millisecond;
}

void CZVLinkLineSummary::WriteIfDue()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_nPeriodStart != 0 && Now() - m_nPeriodStart >= PeriodMs * CZVTimeInterval::Millisecond)
        WriteLocked(false);
}

void CZVLinkLineSummary::Write(bool stopping)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    WriteLocked(stopping);
}

void CZVLinkLineSummary::WriteLocked(bool stopping)
{
    if (m_nPeriodStart == 0)
        return;
    long long const seconds = (Now() - m_nPeriodStart) / CZVTimeInterval::Second;
    // A period in which TakeFirstOfKind only marked kinds has nothing to report and ends below
    // without a line.
    if (m_pLog != nullptr && (m_nLinks != 0 || !m_Lines.empty())) {
        std::vector<std::pair<std::string, unsigned>> busiest(m_Addresses.begin(), m_Addresses.end());
        size_t const named = std::min(busiest.size(), NamedAddresses);
        auto const byCount = [](auto const& a, auto const& b) { return a.second > b.second; };
        // Only the few addresses to be named need to be in order, so the up to 4096 entries are
        // not sorted in full.
        std::partial_sort(busiest.begin(), busiest.begin() + static_cast<std::ptrdiff_t>(named), busiest.end(),
                          byCount);
        std::vector<std::pair<std::string, unsigned>> kinds(m_Lines.begin(), m_Lines.end());
        // The map yields the kinds in byte order, and the stable sort keeps that order among equal
        // counts.
        std::stable_sort(kinds.begin(), kinds.end(), byCount);
        unsigned total = 0;
        std::string lines;
        for (auto const& [kind, count] : kinds) {
            total += count;
            // The first of each kind is in the log in full: its start names it.
            std::string const name =
                kind.size() > SummaryKindLength ? kind.substr(0, SummaryKindLength) + "..." : kind;
            lines += (lines.empty() ? "" : ", ") + name + " " + std::to_string(count);
        }
        // The addresses not kept count as one together: 4096 kept and some beyond them give 4097.
        std::string text = m_Name + (m_Name.empty() ? "" : ": ") + "Lines of links that never logged on, last " +
                           std::to_string(seconds) + " s" + (stopping ? " (stopping)" : "") + ": " +
                           std::to_string(m_nLinks) + " links from " +
                           std::to_string(busiest.size() + (m_nOtherAddressLinks != 0 ? 1 : 0)) + " addresses";
        if (named != 0) {
            text += ", the busiest";
            for (size_t i = 0; i < named; ++i)
                text += (i == 0 ? " " : ", ") + busiest[i].first + " (" + std::to_string(busiest[i].second) + ")";
            if (m_nOtherAddressLinks != 0)
                text += ", " + std::to_string(m_nOtherAddressLinks) + " links from addresses not kept";
        }
        text += "; " + std::to_string(total) + " lines, the first of each kind written in full: " + lines;
        m_pLog->PrintString(text);
    }
    m_nPeriodStart = 0;
    m_KindsSeen.clear();
    m_Lines.clear();
    m_nLinks = 0;
    m_Addresses.clear();
    m_nOtherAddressLinks = 0;
}
