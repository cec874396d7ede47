/*
 * Passes log lines on to a target log, or holds them back while m_bDirect is false. AppendMessage
 * fills m_Held and m_Kinds; SetLoggedOn replays the held lines to the target, while Finish hands
 * only the counts by kind to the summary. Both then empty that state and set m_bDirect for good,
 * so whichever runs first decides and the other returns at once.
 */
#include "ZVLinkOutputLog.h"

#include <utility>

#include "ZVLinkLineSummary.h"

// m_bDirect must test the member, as the parameter has been moved from by then; this relies on
// m_pSummary being declared before m_bDirect.
CZVLinkOutputLog::CZVLinkOutputLog(COutputLog* target, std::shared_ptr<CZVLinkLineSummary> summary,
                                   std::string address)
    : m_pTarget(target), m_pSummary(std::move(summary)), m_Address(std::move(address)),
      m_bDirect(m_pSummary == nullptr)
{
}

CZVLinkOutputLog::~CZVLinkOutputLog() = default;

void CZVLinkOutputLog::Clear() {}

void CZVLinkOutputLog::AppendMessage(LogType type, int code, char const* text, unsigned length)
{
    if (m_pTarget == nullptr)
        return;
    if (m_bDirect.load(std::memory_order_acquire)) {
        m_pTarget->AppendMessage(type, code, text, length);
        return;
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    // SetLoggedOn or Finish may have run while this thread waited for the lock; a line held after
    // that would stay unwritten.
    if (m_bDirect.load(std::memory_order_relaxed)) {
        m_pTarget->AppendMessage(type, code, text, length);
        return;
    }
    std::string kind = CZVLinkLineSummary::KindOf(text, length);
    bool const written = m_pSummary->TakeFirstOfKind(kind);
    if (written)
        m_pTarget->AppendMessage(type, code, text, length);
    if (m_Kinds.size() < CZVLinkLineSummary::MaxKinds || m_Kinds.count(kind) != 0)
        ++m_Kinds[kind];
    else
        ++m_Kinds[CZVLinkLineSummary::OtherKind];
    if (m_nBytesHeld + length <= MaxBytesHeld) {
        // Lines already written are held too, marked so that SetLoggedOn skips them.
        m_Held.push_back(HeldLine {type, code, std::string(text, length), written});
        m_nBytesHeld += length;
    } else {
        ++m_nNotHeld;
    }
}

void CZVLinkOutputLog::SetLoggedOn(char const* prefix)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_bDirect.load(std::memory_order_relaxed))
        return;
    if (m_pTarget != nullptr) {
        for (HeldLine const& line : m_Held)
            if (!line.m_bWritten)
                m_pTarget->AppendMessage(line.m_Type, line.m_Code, line.m_Text.data(),
                                         static_cast<unsigned>(line.m_Text.size()));
        if (m_nNotHeld != 0)
            m_pTarget->Print("%s: %u more lines before the logon were not kept", prefix != nullptr ? prefix : "",
                             m_nNotHeld);
    }
    m_Held.clear();
    m_Kinds.clear();
    m_nBytesHeld = 0;
    m_nNotHeld = 0;
    // Set last and under the lock, so that lines logged during the replay wait and follow the held
    // ones.
    m_bDirect.store(true, std::memory_order_release);
}

void CZVLinkOutputLog::Finish()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_bDirect.load(std::memory_order_relaxed))
        return;
    // m_pSummary cannot be null here: without a summary m_bDirect is true from construction.
    if (!m_Kinds.empty())
        m_pSummary->NoteLinkEnded(m_Address, m_Kinds);
    m_Held.clear();
    m_Kinds.clear();
    m_nBytesHeld = 0;
    m_nNotHeld = 0;
    m_bDirect.store(true, std::memory_order_release);
}
