/*
 * Notes the settings that tags hand over before passing them to the base collection, and keeps log
 * lines under a mutex so that a test thread can search them or sleep until one appears.
 * PrintTagLog wakes the sleepers; HasLine and WaitForLine share one search, HasLineLocked, which
 * expects m_LinesMutex to be held already.
 */
#include "RecordingCollection.h"

CRecordingCollection::CRecordingCollection()
    : CDriverInstanceCollection(m_TestManager, nullptr, m_TestFormatSettings, 0, nullptr)
{
}

// The tasks must end here: the lines and their mutex are gone by the time the base destructor
// runs.
CRecordingCollection::~CRecordingCollection()
{
    // A deleted channel's task logs here while it ends.
    StopAllTasks();
}

void CRecordingCollection::SetTagDatabaseConfig(TagDatabaseGlobalConfig const* config)
{
    m_ConfigCalls.push_back(config);
    CDriverInstanceCollection::SetTagDatabaseConfig(config);
}

void CRecordingCollection::PrintTagLog(int, std::string const& line)
{
    {
        std::lock_guard<std::mutex> lock(m_LinesMutex);
        m_Lines.push_back(line);
    }
    m_LineLogged.notify_all();
}

bool CRecordingCollection::HasLineLocked(std::string const& text) const
{
    for (std::string const& line : m_Lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

bool CRecordingCollection::HasLine(std::string const& text) const
{
    std::lock_guard<std::mutex> lock(m_LinesMutex);
    return HasLineLocked(text);
}

bool CRecordingCollection::WaitForLine(std::string const& text, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_LinesMutex);
    // The search runs before the first sleep too, so a line logged earlier counts at once.
    return m_LineLogged.wait_for(lock, timeout, [&] { return HasLineLocked(text); });
}
