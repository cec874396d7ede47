// Statements read one at a time from a tokenizer several statements share:
// where each one ends, which count as changing data, and the plan built
// afterwards runs like a prepared statement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DataFormatSettings.h"
#include "OutputLog.h"
#include "SqlCommandOnServer.h"
#include "SqlParseContext.h"
#include "TextInputZVString.h"
#include "ZVTestSqlTables.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Plant.Pumps (Id DINT) with the rows 1, 2, 3.
struct SharedParse {
    SharedParse()
    {
        auto& pumps = m_Sources.m_pSource->AddSqlTable("Plant", "Pumps", SqlTableTypeTable);
        pumps.m_Columns.AddColumn(&pumps.m_Metadata, "Id", CSqlValueType(ET_DINT), 0);
        for (int32_t id = 1; id <= 3; ++id)
            m_Sources.m_pSource->Rows("Plant", "Pumps").m_Rows.push_back({CSqlValue(id, ET_DINT)});
    }

    // Reads statements until the input ends or one fails; for each, "S" or
    // "D" (data manipulation) and, for a SELECT, its row count after the
    // plan and execution, or "!" when parsing failed. The word CSV between
    // statements is taken as the report engine takes it, written "csv".
    std::vector<std::string> Read(std::string const& text)
    {
        TextInputZVString input(text, "T");
        COutputLogToRawList log;
        CSqlParseContext context(&input, &log);
        std::vector<std::string> out;
        for (;;) {
            CParseToken token;
            int type = context.GetSQLToken(token);
            while (type == ParseTokenWhitespace || type == ParseTokenEndOfLine)
                type = context.GetSQLToken(token);
            if (type == ParseTokenEOF)
                break;
            if (type == ParseTokenIdentifier && token.Text() == "CSV") {
                out.push_back("csv");
                continue;
            }
            context.ReplaceToken(std::move(token));
            auto* command = new SqlCommandOnServer(&m_Settings, "user", 100, 0, true);
            command->AddRef();
            if (!command->ParseSQLCommand(context, &log)) {
                out.push_back("!");
                command->Release();
                break;
            }
            if (command->IsDataManipulationStatement()) {
                out.push_back("D");
            } else if (command->BuildExecutionPlan(m_Sources.m_List, &log) &&
                       command->Execute(nullptr, &log, nullptr, 0, nullptr)) {
                out.push_back("S" + std::to_string(command->GetResultRowCount()));
            } else {
                out.push_back("S?");
            }
            command->Release();
        }
        return out;
    }

    CDataFormatSettings m_Settings;
    FakeSqlTables::SourceList m_Sources;
};

} // namespace

TEST(SqlSharedParse, StatementsEndWhereTheNextOneStarts)
{
    struct Row {
        char const* text;
        std::vector<std::string> statements;
    } const rows[] = {
        {"SELECT Id FROM Plant.Pumps", {"S3"}},
        {"SELECT Id FROM Plant.Pumps SELECT Id FROM Plant.Pumps WHERE Id = 2", {"S3", "S1"}},
        {"SELECT Id FROM Plant.Pumps; SELECT Id FROM Plant.Pumps WHERE Id > 1;", {"S3", "S2"}},
        {"SELECT Id FROM Plant.Pumps UNION ALL SELECT Id FROM Plant.Pumps", {"S6"}},
        {"SELECT Id FROM Plant.Pumps CSV SELECT Id FROM Plant.Pumps", {"S3", "csv", "S3"}},
        {"SELECT Id FROM Plant.Pumps\nDELETE FROM Plant.Pumps", {"S3", "D"}},
        {"UPDATE Plant.Pumps SET Id = 4 SELECT Id FROM Plant.Pumps", {"D", "S3"}},
        {"INSERT INTO Plant.Pumps (Id) VALUES (4); SELECT Id FROM Plant.Pumps", {"D", "S3"}},
        {"SELECT FROM Plant.Pumps", {"!"}},
        {"DROP TABLE Plant.Pumps", {"!"}},
        {"SELECT Id FROM Plant.Missing SELECT Id FROM Plant.Pumps", {"S?", "S3"}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.text);
        SharedParse f;
        EXPECT_EQ(f.Read(row.text), row.statements);
    }
}

} // namespace ZV_TEST_FILE_ID
