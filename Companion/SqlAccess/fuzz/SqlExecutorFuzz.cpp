// libFuzzer target for the SQL executor: the input is statement text,
// prepared and, when usable, executed against a fixed table with NULLs, a
// NaN, indexes, a time column and a lock, then read back; the same text is
// also read as a value expression. Hostile text may only end in logged
// errors: no crash, no unbounded recursion or allocation, no lock left held.
//
// The process runs under a low malloc limit (added in ZV_FUZZ_INITIALIZE).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "OutputLog.h"
#include "SqlCommandOnServer.h"
#include "SqlExecuteContext.h"
#include "SqlParameterValue.h"
#include "SqlParseContext.h"
#include "SqlSemanticContext.h"
#include "TagCommandList.h"
#include "TextInputZVString.h"
#include "ValueExpression.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVTestSqlTables.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

// The rows every input starts from: UPDATE, INSERT and DELETE change them.
std::vector<std::vector<CSqlValue>>& Initial()
{
    static std::vector<std::vector<CSqlValue>> rows;
    return rows;
}

FakeSqlTables::SourceList& Sources()
{
    static FakeSqlTables::SourceList* sources = [] {
        auto* list = new FakeSqlTables::SourceList;
        auto& pumps = list->m_pSource->AddSqlTable("Plant", "Pumps", SqlTableTypeTable);
        pumps.m_Metadata.m_bInsertAndDeleteAllowed = true;
        pumps.m_Columns.AddColumn(&pumps.m_Metadata, "Id", CSqlValueType(ET_DINT), 0);
        pumps.m_Columns.AddColumn(&pumps.m_Metadata, "Name", CSqlValueType(ET_STRING, 32), 4);
        pumps.m_Columns.AddColumn(&pumps.m_Metadata, "Speed", CSqlValueType(ET_LREAL), 2 | 4);
        pumps.m_Columns.AddColumn(&pumps.m_Metadata, "Running", CSqlValueType(ET_BOOL), 0);
        pumps.m_Indexes.AddIndex("PK", true, 0);
        pumps.m_Indexes.AddIndex("ByNameSpeed", false, 1, 2);
        FakeSqlTables::Table& rows = list->m_pSource->Rows("Plant", "Pumps");
        rows.m_IndexColumns = {{0}, {1, 2}};
        rows.m_bRequiresLock = true;
        char const* const names[] = {"Pump_A", "p%b", "", "Valve"};
        for (int i = 0; i < 12; ++i) {
            std::vector<CSqlValue> row(4);
            row[0] = CSqlValue(int32_t(i), ET_DINT);
            row[1] = CSqlValue(names[i % 4], ET_STRING);
            if (i % 5 != 2)
                row[2] = i == 7 ? CSqlValue(std::nan("")) : CSqlValue(double(i) / 2.0 - 1.0);
            if (i % 3 != 1)
                row[3] = CSqlValue(i % 2 == 0);
            rows.m_Rows.push_back(row);
        }
        Initial() = rows.m_Rows;
        return list;
    }();
    return *sources;
}

ZV_FUZZ_INITIALIZE(SqlExecutorFuzz)(int* argc, char*** argv)
{
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=64");
    return 0;
}

ZV_FUZZ_TARGET(SqlExecutorFuzz)(uint8_t const* data, size_t size)
{
    std::string const text(reinterpret_cast<char const*>(data), size);
    COutputLogNull log;

    FakeSqlTables::Table& table = Sources().m_pSource->Rows("Plant", "Pumps");
    table.m_Rows = Initial();
    CTagCommandList tagCommands;
    auto* command = new SqlCommandOnServer(nullptr, "fuzz", 1000, 0, true);
    command->AddRef();
    if (command->Prepare(Sources().m_List, text, false, &log)) {
        for (uint32_t i = 0; i < command->GetResultColumnCount(); ++i)
            if (command->GetResultColumn(i) == nullptr)
                abort();
        // Each parameter gets a text, a number and NULL in turn, and the
        // plan is described; the client cut keeps the results small.
        std::vector<SqlParameterValue> parameters(command->GetParameterCount());
        for (size_t i = 0; i < parameters.size(); ++i)
            parameters[i].m_Value = i % 3 == 0 ? CSqlValue("' OR 1=1 --", ET_STRING)
                                    : i % 3 == 1 ? CSqlValue(int32_t(i), ET_DINT)
                                                 : CSqlValue();
        command->SetClientAPIMaxRows(uint32_t(size % 7));
        if (command->GetExecutionPlan() == nullptr)
            abort();
        if (command->Execute(nullptr, &log, &tagCommands, uint32_t(parameters.size()),
                             parameters.empty() ? nullptr : parameters.data())) {
            while (command->FetchRecord()) {
                CSqlValue value;
                for (uint32_t i = 0; i < command->GetResultColumnCount(); ++i)
                    if (command->GetResultColumnValue(i, value) != SqlColumnValueOk)
                        abort();
            }
        }
    }
    command->Release();
    if (table.m_Locked != 0)
        abort();

    CValueExpression expression;
    TextInputZVString input(text, "Default");
    CSqlParseContext parse(&input, &log);
    CSqlSemanticContext semantic(Sources().m_List, &log);
    CSqlExecuteContext execute(nullptr, "UTC", &log);
    CSqlValue value;
    if (expression.ParseValueExpression(parse) && expression.SemanticCheckExpression(semantic, CSqlValueType()))
        expression.GetValue(execute, value);
    return 0;
}

} // namespace ZV_TEST_FILE_ID
