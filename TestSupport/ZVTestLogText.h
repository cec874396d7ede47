#pragma once

// What a test reads back from a COutputLogToRawList: the texts of its
// entries in order (all, or those of one type), whether any entry holds a
// text, and the consolidated text for a failure message.
#include <string>
#include <vector>

#include "OutputLog.h"

namespace ZVTestLog {

inline std::vector<std::string> Texts(COutputLogToRawList const& log)
{
    std::vector<std::string> texts;
    for (auto const& entry : log.GetLogEntries())
        texts.push_back(entry.m_Text);
    return texts;
}

inline std::vector<std::string> Texts(COutputLogToRawList const& log, COutputLog::LogType type)
{
    std::vector<std::string> texts;
    for (auto const& entry : log.GetLogEntries())
        if (entry.m_Type == type)
            texts.push_back(entry.m_Text);
    return texts;
}

// True when the text of an entry contains text.
inline bool LogHas(COutputLogToRawList const& log, std::string const& text)
{
    for (auto const& entry : log.GetLogEntries())
        if (entry.m_Text.find(text) != std::string::npos)
            return true;
    return false;
}

inline std::string LogText(COutputLogToRawList const& log)
{
    std::string text;
    log.GetConsolidatedOutputLogText(text);
    return text;
}

} // namespace ZVTestLog
