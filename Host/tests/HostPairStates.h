#pragma once

// What a pair's host says it is, read from its server log: the last state
// its state manager entered.
#include <cctype>
#include <string>

#include "ZVTestServerLog.h"
#include "ZVTestTextSearch.h"

namespace host_process {

// The last state a server's log names: the last "New State '<letters>'".
// Waits call it every 50 ms on both logs of a pair.
inline std::string LastPairStateIn(std::string const& log)
{
    std::string const prefix = "New State '";
    std::string state;
    for (size_t at = ZVTestFind(log, prefix); at != std::string::npos; at = ZVTestFind(log, prefix, at + 1)) {
        size_t const begin = at + prefix.size();
        size_t end = begin;
        while (end < log.size() && std::isalpha(static_cast<unsigned char>(log[end])))
            ++end;
        if (end > begin && end < log.size() && log[end] == '\'')
            state = log.substr(begin, end - begin);
    }
    return state;
}

inline std::string LastPairState(std::string const& root)
{
    return LastPairStateIn(ZVTestServerLog(root));
}

// The main a links its standby b and the standby is synchronised.
inline bool MainSynchronisesStandby(std::string const& main, std::string const& standby)
{
    return LastPairState(main) == "MainWithStandbyTransferring" && LastPairState(standby) == "StandbySynchronised";
}

inline bool IsMainState(std::string const& state)
{
    return state.rfind("Main", 0) == 0 || state == "SingleServer";
}

}  // namespace host_process
