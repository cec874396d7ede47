#pragma once

// The text report engine: turns a report template into text.
//
// A template is plain text with comments ("<!--" to "-->", dropped) and
// processing instructions ("<?" target body "?>"). The target ST holds one
// or more Structured Text expressions, each written out as its value; the
// target SQL holds one or more SELECT statements (each optionally preceded
// by CSV), each written out as a text table or as CSV lines. Every
// expression is compiled into one code image run on the report tag's own
// virtual machine; every statement is checked against the server's SQL data
// sources on the first generation. Statements that change data are refused
// when the template is parsed.
//
// Expressions read tags by name (%'Plant.Level', or %'.Level' relative to
// the report tag) through the host's tag-reference table; a template naming
// a tag that does not exist does not parse. Each loaded image comes with
// its debug image: written to the tag file "Debug" and loaded into the
// host's debug information, so a run error's place maps back to the
// template's line.
//
// The engine runs on the report tag's task.
#include "Core61131VM.h"
#include "OutputLog.h"
#include "ParseToken.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

class CDriverInstanceCollection;
class CErrorLocationTextRange;
class CSqlDataSourceList;
class CTextOutput;
class CLogicModuleMap;
class SqlCommandOnServer;
class TagFileCollection;
class TextInputFromParseTokens;
class TextReportParseContext;

class TextReport : public CCore61131VM {
public:
    // One compiled expression: numbered from 1 in template order, with the
    // code entry of its standalone expression in the loaded image.
    struct ReportExpr {
        uint32_t m_Id = 0;
        uint32_t m_CodeEntry = 0;
    };
    // One SELECT statement of the template.
    struct ReportSqlCommand {
        ReportSqlCommand(SqlCommandOnServer* command, uint32_t csv);
        ~ReportSqlCommand();
        ReportSqlCommand(ReportSqlCommand const&) = delete;
        ReportSqlCommand& operator=(ReportSqlCommand const&) = delete;

        bool m_bNeedsPlan = true;
        SqlCommandOnServer* m_pCommand; // one reference, released with this
        uint32_t m_CSV;                 // 1: CSV lines, 0: a text table
        bool m_bPlanBuilt = false;
        COutputLogToRawList m_PlanMessages;
    };
    // A text run or a processing instruction, with what the instruction
    // holds, in template order.
    struct ReportToken {
        CParseToken m_Token;
        std::vector<ReportExpr*> m_Expressions;
        std::vector<ReportSqlCommand*> m_SqlCommands;
    };

    TextReport(TagCreationContext& context);
    ~TextReport() override;

    // Reads the template from the context and prepares it; every error goes
    // to messages, located in the template (the inputs are named module).
    // True when the report can run.
    bool ParseTextReport(std::string const& module, TextReportParseContext& context, COutputLog* messages);
    // Writes the report; each expression runs with at most limit
    // instructions. Failures leave their place empty (an expression) or
    // write "*** SQL Error ***" (a statement); their messages go to errors.
    // Writes nothing but the text runs unless the report is valid.
    void GenerateReport(uint32_t limit, CTextOutput& out, COutputLog* errors);
    void ClearCurrentReport();
    bool IsValidReport() const { return m_bValid; }
    // The first token whose range holds the location's start line and column.
    ReportToken* FindReportTokenByReportTemplateLocation(CErrorLocationTextRange const& location);

    std::list<ReportToken> const& GetReportTokens() const { return m_Tokens; }
    size_t GetExpressionCount() const { return m_Expressions.size(); }
    size_t GetSqlCommandCount() const { return m_SqlCommands.size(); }

protected:
    CDriverInstanceCollection& GetReportCollection() const { return m_Collection; }

private:
    bool ExtractProcessingInstructions(TextInputFromParseTokens& st, TextInputFromParseTokens& sql,
                                       COutputLog* messages);
    bool ParseSTProcessingInstructions(TextInputFromParseTokens& st, COutputLog* messages);
    bool ParseSQLProcessingInstructions(TextInputFromParseTokens& sql, COutputLog* messages);
    void GenerateExpression(ReportExpr const& expression, uint32_t limit, CTextOutput& out, COutputLog* errors);
    void GenerateSqlCommand(ReportSqlCommand& command, CTextOutput& out, COutputLog* errors);
    void WriteDebugInformation(CLogicModuleMap const& map);

    CDriverInstanceCollection& m_Collection;
    TagFileCollection* m_pReportFiles;
    CSqlDataSourceList const* m_pSqlSources;
    int64_t m_SqlRowLimit;
    // Tokens stay where they are: the token inputs and the attachments
    // point at them.
    std::list<ReportToken> m_Tokens;
    std::vector<std::unique_ptr<ReportExpr>> m_Expressions;
    std::vector<std::unique_ptr<ReportSqlCommand>> m_SqlCommands;
    bool m_bExtracted = false;
    bool m_bSTParsed = false;
    bool m_bSQLParsed = false;
    bool m_bImageLoaded = false;
    bool m_bValid = false;
};
