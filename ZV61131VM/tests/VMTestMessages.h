#pragma once

// The messages of an error log as "<id> <text>" lines, so that a test sees
// both the number and the text of what was logged.
#include <string>

#include "ErrorLog.h"

inline std::string LoggedMessages(CErrorLogToMessageList const& log)
{
    std::string out;
    for (auto const& entry : log.GetOutputLogToRawList().GetLogEntries())
        out += std::to_string(entry.m_Code) + " " + entry.m_Text + "\n";
    return out;
}
