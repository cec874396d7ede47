// The information schema lists the tables, columns and schemas of the
// sources in its list, in the ODBC catalogue layout.
#include <gtest/gtest.h>

#include <string>

#include "OutputLog.h"
#include "SqlCommandOnServer.h"
#include "SqlInformationSchema.h"
#include "ZVTestSqlTables.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

// Fixture with one fake source holding two visible tables and a hidden one, plus the information
// schema source over the same list. Each test sends its SQL through Run and compares the whole
// result as text.
class InformationSchema : public ::testing::Test {
protected:
    InformationSchema()
    {
        auto& pumps = m_Sources.m_pSource->AddSqlTable("Plant", "Pumps", SqlTableTypeTable);
        pumps.m_Metadata.m_Description = "All pumps";
        pumps.m_Columns.AddColumn(&pumps.m_Metadata, "Id", CSqlValueType(ET_DINT), 0);
        pumps.m_Columns.AddColumn(&pumps.m_Metadata, "Name", "The pump's name", CSqlValueType(ET_STRING, 32), 0);
        // Hidden, so it must stay out of the results: the expected lists below name only Pumps and
        // Valves.
        m_Sources.m_pSource->AddSqlTable("Plant", "Secret", SqlTableTypeTable).m_Metadata.m_bHidden = true;
        auto& valves = m_Sources.m_pSource->AddSqlTable("Other", "Valves", SqlTableTypeTable);
        valves.m_Columns.AddColumn(&valves.m_Metadata, "Open", CSqlValueType(ET_BOOL), 0);
        // The source is built over the very list it then joins, so it reports its own tables too.
        // That is why OdbcInfo turns up among the schemas.
        auto* information = new CSqlInformationSchemaSource(m_Sources.m_List);
        information->AddRef();
        m_Sources.m_List.AddDataSource(information);
        // Gives back the reference taken after new; from here on the queries reach the source
        // through the list.
        information->Release();
    }

    // Returns the rows as text, with a bar between columns and a newline after each row. A
    // statement that fails gives an empty string, just as one without rows does, so m_Log is
    // needed to tell them apart.
    std::string Run(std::string const& sql, int32_t varCharMask = 0)
    {
        // Keeps only the messages of the latest statement, so a test can search the log for its
        // own error.
        m_Log.Clear();
        auto* command = new SqlCommandOnServer(nullptr, "user", INT64_MAX, varCharMask, true);
        command->AddRef();
        std::string out;
        if (command->Prepare(m_Sources.m_List, sql, false, &m_Log) &&
            command->Execute(nullptr, &m_Log, nullptr, 0, nullptr)) {
            while (command->FetchRecord()) {
                for (uint32_t column = 0; column < command->GetResultColumnCount(); ++column) {
                    CSqlValue value;
                    command->GetResultColumnValue(column, value);
                    // NULL is spelled out, while an empty string adds nothing: Valves has no
                    // description, so its row ends in a bare bar.
                    std::string text = "NULL";
                    if (value.GetType() == ET_DINT)
                        text = std::to_string(value.GetDINT());
                    else if (!value.IsNull())
                        value.GetStringValue(text);
                    out += (column == 0 ? "" : "|") + text;
                }
                out += "\n";
            }
        }
        command->Release();
        return out;
    }

    FakeSqlTables::SourceList m_Sources;
    COutputLogToString m_Log;
};

TEST_F(InformationSchema, ListsTablesColumnsAndSchemas)
{
    EXPECT_EQ(Run("SELECT TABLE_CAT, TABLE_SCHEM, TABLE_NAME, TABLE_TYPE, REMARKS FROM OdbcInfo.TABLES "
                  "WHERE TABLE_SCHEM <> 'OdbcInfo'"),
              "TagDB|Other|Valves|TABLE|\n"
              "TagDB|Plant|Pumps|TABLE|All pumps\n")
        << m_Log.GetOutputLog();
    // The table name is written in lower case here and must still be found.
    EXPECT_EQ(Run("SELECT TABLE_NAME FROM odbcinfo.tables WHERE TABLE_SCHEM = 'OdbcInfo'"),
              "COLUMNS\nSchemas\nTABLES\n");
    // Plant holds two tables but is listed once.
    EXPECT_EQ(Run("SELECT SCHEMA_NAME FROM OdbcInfo.Schemas"), "OdbcInfo\nOther\nPlant\n");

    // SQL_INTEGER 4, SQL_VARCHAR 12, SQL_BIT -7; VarChar has no scale.
    EXPECT_EQ(Run("SELECT TABLE_NAME, COLUMN_NAME, DATA_TYPE, ORDINAL_POSITION, REMARKS, IS_NULLABLE "
                  "FROM OdbcInfo.COLUMNS WHERE TABLE_SCHEM <> 'OdbcInfo'"),
              "Valves|Open|-7|1||YES\n"
              "Pumps|Id|4|1||YES\n"
              "Pumps|Name|12|2|The pump's name|YES\n")
        << m_Log.GetOutputLog();
    // The expected sizes come from the same type the Name column was given, so the test does not
    // repeat its numbers.
    CSqlValueType const name(ET_STRING, 32);
    EXPECT_EQ(Run("SELECT TYPE_NAME, COLUMN_SIZE, BUFFER_LENGTH, DECIMAL_DIGITS, CHAR_OCTET_LENGTH FROM "
                  "OdbcInfo.COLUMNS WHERE COLUMN_NAME = 'Name'"),
              std::string(name.GetSqlTypeName(0, true)) + "|" + std::to_string(name.GetODBCColumnSize(0)) + "|" +
                  std::to_string(name.GetODBCBufferLength(0)) + "|NULL|" +
                  std::to_string(name.GetODBCBufferLength(0)) + "\n");
    // An unknown column makes the statement fail, hence the empty result and the logged error.
    EXPECT_EQ(Run("SELECT COUNT_ME FROM OdbcInfo.COLUMNS"), "");
    EXPECT_NE(m_Log.GetOutputLog().find("Column 'COUNT_ME' not found"), std::string::npos);
}

// The statement's VarChar mask shows a masked type as VarChar.
TEST_F(InformationSchema, FollowsTheVarCharMask)
{
    // The mask has one bit for each type number. With the bit of ET_DINT set, Id reports 12
    // instead of the 4 expected without a mask.
    EXPECT_EQ(Run("SELECT DATA_TYPE, TYPE_NAME FROM OdbcInfo.COLUMNS WHERE COLUMN_NAME = 'Id'", 1 << ET_DINT),
              "12|VarChar\n");
}

}  // namespace ZV_TEST_FILE_ID
