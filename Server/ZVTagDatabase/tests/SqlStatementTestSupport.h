#pragma once

// Runs one SQL statement over a data-source list the way the server does and
// gives its rows as display texts.
#include "OutputLog.h"
#include "SqlCommandOnServer.h"
#include "SqlDataSourceList.h"
#include "TagCommandList.h"
#include "TextOutputString.h"
#include "ZVTestSqlResult.h"

#include <cstdint>
#include <string>
#include <vector>

struct SqlRun {
    enum Result { Refused = 0, Failed = 1, Done = 2 };

    Result m_Result = Refused;
    std::vector<std::string> m_Rows;   // ResultRowTexts
    std::string m_Log;
};

// One line per row of the command's result: the columns' display texts
// ("NULL" for NULL) joined by "|".
inline std::vector<std::string> ResultRowTexts(SqlCommandOnServer& command)
{
    return ZVTestSqlResultRows(command);
}

inline SqlRun RunSql(CSqlDataSourceList& sources, std::string const& sql, CTagCommandList* commands = nullptr,
                     int32_t varCharMask = 0, bool allowUnsigned = true)
{
    SqlRun run;
    COutputLogToString log;
    CTagCommandList unused;
    auto* command = new SqlCommandOnServer(nullptr, "user", INT64_MAX, varCharMask, allowUnsigned);
    command->AddRef();
    if (command->Prepare(sources, sql, false, &log))
        run.m_Result = command->Execute(nullptr, &log, commands != nullptr ? commands : &unused, 0, nullptr)
                           ? SqlRun::Done
                           : SqlRun::Failed;
    if (run.m_Result == SqlRun::Done)
        run.m_Rows = ResultRowTexts(*command);
    run.m_Log = log.GetOutputLog();
    command->Release();
    return run;
}
