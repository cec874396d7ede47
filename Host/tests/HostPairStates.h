#pragma once

// What a pair's host says it is, read from its server log: the last state
// its state manager entered.
#include <cctype>
#include <string>

#include "ZVTestServerLog.h"

namespace host_process {

// The last state a server's log names: the last "New State '<letters>'".
// Searched from the end without a regular expression: waits call it every
// 50 ms on both logs, and std::regex, compiled into the sanitized test at
// -O0, kept a core busy for the whole wait.
inline std::string LastPairStateIn(std::string const& log)
{
    std::string const prefix = "New State '";
    for (size_t at = log.rfind(prefix); at != std::string::npos;
         at = at == 0 ? std::string::npos : log.rfind(prefix, at - 1)) {
        size_t const begin = at + prefix.size();
        size_t end = begin;
        while (end < log.size() && std::isalpha(static_cast<unsigned char>(log[end])))
            ++end;
        if (end > begin && end < log.size() && log[end] == '\'')
            return log.substr(begin, end - begin);
    }
    return {};
}

inline std::string LastPairState(std::string const& root)
{
    return LastPairStateIn(ZVTestServerLog(root));
}

inline bool IsMainState(std::string const& state)
{
    return state.rfind("Main", 0) == 0 || state == "SingleServer";
}

}  // namespace host_process
