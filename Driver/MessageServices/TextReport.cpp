/*
 * Parses a report template into tokens, compiles its ST expressions into one virtual machine image
 * and its SQL statements into command objects, then writes the report by walking the tokens in
 * order. The ST and SQL passes hang raw pointers to their results on the token each came from,
 * while m_Expressions and m_SqlCommands own the objects. Generation reaches them through the
 * tokens alone, and only when m_bValid is set. Parsing appends to the existing lists, so
 * ClearCurrentReport has to run before another template is parsed. SQL plans are built at the
 * first generation and then kept with their command.
 */
#include "TextReport.h"

#include "BaseTag.h"
#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "CodeGenerateOptions.h"
#include "DriverInstanceCollection.h"
#include "ErrorLocation.h"
#include "ErrorLog.h"
#include "Expr.h"
#include "LogicParseContextEx.h"
#include "MessageServicesModule.h"
#include "MetadataTagType.h"
#include "SqlCommandOnServer.h"
#include "SqlDataSourceList.h"
#include "SqlParseContext.h"
#include "SqlValue.h"
#include "TagFile.h"
#include "TagFileCollection.h"
#include "TextInputFromParseTokens.h"
#include "TextOutput.h"
#include "TextReportParseContext.h"
#include "UseModuleList.h"
#include "VMInstructionSet.h"
#include "VMTagLogicModuleMap.h"
#include "Value.h"
#include "VirtualMachine.h"
#include "VirtualMachineExec.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <exception>

namespace {

// The code image build the expressions are compiled for.
constexpr unsigned int ReportCodeVersion = 378;
constexpr char const* ReportSqlUserName = "TextReport";
constexpr char const* ReportSqlErrorLine = "*** SQL Error ***";
constexpr char const* ReportDebugFile = "Debug";
constexpr unsigned int ReportDebugFileVersion = 323;

// Collects what a CTextOutput writes as UTF-8.
class ReportStringOutput : public CTextOutput {
public:
    // Encodes one code point in one to four bytes, the lead byte carrying the top bits and each
    // following byte six more. U+00E9 becomes C3 A9 (0xE9 >> 6 is 3, 0xE9 & 0x3F is 0x29), and
    // U+20AC becomes E2 82 AC.
    bool WriteCodePoint(int cp) override
    {
        auto const add = [this](int byte) { m_Text.push_back(static_cast<char>(byte)); };
        if (cp < 0x80) {
            add(cp);
        } else if (cp < 0x800) {
            add(0xC0 | (cp >> 6));
            add(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            add(0xE0 | (cp >> 12));
            add(0x80 | ((cp >> 6) & 0x3F));
            add(0x80 | (cp & 0x3F));
        } else {
            add(0xF0 | (cp >> 18));
            add(0x80 | ((cp >> 12) & 0x3F));
            add(0x80 | ((cp >> 6) & 0x3F));
            add(0x80 | (cp & 0x3F));
        }
        return true;
    }
    std::string& Text() { return m_Text; }

private:
    std::string m_Text;
};

// Compares the ranges directly, so the answer does not depend on the C locale and a byte of 0x80
// or above is not a letter.
bool IsReportAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Reads the next token of the SQL input that is not white space.
int NextReportSqlToken(CSqlParseContext& context, CParseToken& token)
{
    // End of input is returned like any other token type, which is what ends this loop on trailing
    // white space.
    for (;;) {
        int const type = context.GetSQLToken(token);
        if (type != ParseTokenWhitespace && type != ParseTokenEndOfLine)
            return type;
    }
}

} // namespace

// Takes over the reference the caller already holds and adds none of its own.
TextReport::ReportSqlCommand::ReportSqlCommand(SqlCommandOnServer* command, uint32_t csv)
    : m_pCommand(command), m_CSV(csv)
{
}

TextReport::ReportSqlCommand::~ReportSqlCommand()
{
    if (m_pCommand != nullptr)
        m_pCommand->Release();
}

// The tag files and SQL sources are kept as plain pointers and may be null; WriteDebugInformation
// and GenerateSqlCommand check for that before use.
TextReport::TextReport(TagCreationContext& context)
    : CCore61131VM(context, "Text Report Tag"), m_Collection(context.m_Collection),
      m_pReportFiles(context.m_pTagFiles), m_pSqlSources(context.m_pSqlDataSources),
      m_SqlRowLimit(context.m_SqlCommandLimit)
{
}

TextReport::~TextReport()
{
    ClearCurrentReport();
}

void TextReport::ClearCurrentReport()
{
    // The tokens go first because they hold raw pointers into the two lists cleared after them.
    m_Tokens.clear();
    m_Expressions.clear();
    m_SqlCommands.clear();
    m_bExtracted = false;
    m_bSTParsed = false;
    m_bSQLParsed = false;
    m_bImageLoaded = false;
    m_bValid = false;
}

// Searches linearly and compares only the start of the location, so an expression or statement
// belongs to the instruction it begins in. On nullptr the callers leave their entry unattached,
// and GenerateReport then does not write it.
TextReport::ReportToken* TextReport::FindReportTokenByReportTemplateLocation(CErrorLocationTextRange const& location)
{
    int const line = location.GetStart().GetLine();
    int const column = location.GetStart().GetColumn();
    for (ReportToken& token : m_Tokens)
        if (token.m_Token.Location().IsLineAndColumnInLocation(line, column))
            return &token;
    return nullptr;
}

bool TextReport::ParseTextReport(std::string const& module, TextReportParseContext& context, COutputLog* messages)
{
    // Replaces a null log for the whole call, so the passes below can use messages without
    // checking it.
    COutputLogNull quiet;
    if (messages == nullptr)
        messages = &quiet;
    for (;;) {
        CParseToken token;
        int const type = context.GetReportToken(token);
        if (type == ParseTokenEOF)
            break;
        if (type == TextReportParseContext::ReportTokenComment)
            continue;
        // Stores the type the context returned in the token itself, since extraction and
        // generation later branch on Type().
        token.SetType(type);
        m_Tokens.push_back(ReportToken{std::move(token), {}, {}});
    }

    TextInputFromParseTokens st;
    TextInputFromParseTokens sql;
    st.SetName(module);
    sql.SetName(module);
    // The three passes run whatever the earlier ones returned, so one parse reports extraction, ST
    // and SQL errors together.
    m_bExtracted = ExtractProcessingInstructions(st, sql, messages);
    m_bSTParsed = ParseSTProcessingInstructions(st, messages);
    m_bSQLParsed = ParseSQLProcessingInstructions(sql, messages);
    // m_bImageLoaded is tested on its own because the ST pass returns true when the expressions
    // parsed but the image failed to link or load. A template without ST also goes through link
    // and load and needs them to succeed.
    m_bValid = m_bExtracted && m_bSTParsed && m_bSQLParsed && m_bImageLoaded;
    return m_bValid;
}

bool TextReport::ExtractProcessingInstructions(TextInputFromParseTokens& st, TextInputFromParseTokens& sql,
                                               COutputLog* messages)
{
    // A bad instruction clears this flag but does not stop the loop, so each one gets its own
    // error message.
    bool extracted = true;
    CErrorLog log(messages);
    for (ReportToken const& entry : m_Tokens) {
        CParseToken const& token = entry.m_Token;
        if (token.Type() != TextReportParseContext::ReportTokenInstruction)
            continue;
        std::string const& text = token.Text();
        // "<?" target body "?>"; an instruction the template ends inside has
        // no "?>".
        size_t const end = token.IsTerminated() && text.size() >= 4 ? text.size() - 2 : text.size();
        // Skips "<?". With the size check of at least 4 above, the closing "?>" cannot overlap
        // these two characters.
        size_t position = 2;
        if (position >= end || !IsReportAsciiLetter(text[position])) {
            log.LogError(token.Location(), g_MessageServicesModule, MS_MSG_REPORT_TARGET_MISSING);
            extracted = false;
            continue;
        }
        std::string target;
        // Takes letters and digits up to the first other character and uppercases them, so "sql"
        // selects SQL while "ST2" is read as one unsupported target.
        while (position < end && std::isalnum(static_cast<unsigned char>(text[position])) != 0)
            target.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(text[position++]))));
        if (target == "ST") {
            // The body starts right after the target.
            st.AddToken(token, static_cast<unsigned>(position), static_cast<unsigned>(end - position));
        } else if (target == "SQL") {
            // The character after the target and the one before "?>" are
            // separators, not part of the statement.
            size_t const first = position + 1;
            // For "<?SQL SELECT 1 ?>" (17 characters) end is 15, position 5, first 6 and last 14,
            // which passes the 8 characters "SELECT 1". The comparison keeps the unsigned
            // subtraction from wrapping on a short body, which is then skipped.
            size_t const last = end > first ? end - 1 : first;
            if (last > first)
                sql.AddToken(token, static_cast<unsigned>(first), static_cast<unsigned>(last - first));
        } else {
            log.LogError(token.Location(), g_MessageServicesModule, MS_MSG_REPORT_PI_UNSUPPORTED, target.c_str());
            extracted = false;
        }
    }
    return extracted;
}

// Parses the joined ST bodies expression by expression, then links, generates and loads one image
// for all of them. The return value covers parsing only; the outcome of the image is left in
// m_bImageLoaded.
bool TextReport::ParseSTProcessingInstructions(TextInputFromParseTokens& st, COutputLog* messages)
{
    bool parsed = true;
    m_bImageLoaded = false;
    // Run errors never point into an image that is gone.
    GetDebugInfo().Clear();
    TagDirectlyLocatedVariables& tags = GetTagReferences();
    // Drops the tag references compiled for the previous template before the new expressions add
    // theirs.
    tags.ClearCompiledState();
    // Outside a tag database a tag reference is refused as unsupported
    // rather than as a tag that is missing.
    CDirectlyLocatedVariables* const located = tags.HasPropertyHost() ? &tags : nullptr;
    std::string const host = GetHostFullTagName();
    CErrorLog log(messages);
    CVMTagLogicModuleMap map(this, &m_Collection, messages);
    CUseModuleList uses;
    CLogicParseContextEx context(&map, nullptr, &uses, &st, messages);
    // The parsed expressions point into the map: they go before it does.
    std::vector<std::unique_ptr<CExpr>> parsedExpressions;
    // Numbering runs on across all ST instructions. The id is the key that links a ReportExpr to
    // its standalone expression in the map once the code exists.
    uint32_t nextId = 1;
    while (context.PeekTokenType() != ParseTokenEOF) {
        std::unique_ptr<CExpr> expression(
            map.ParseStandaloneExpression(host, located, context, &uses, log, ET_UNDEFINED));
        // Parsing stops at the first expression that yields nothing. Entries made before it stay
        // attached with a code entry of 0, which is why GenerateReport checks m_bValid before
        // running any.
        if (expression == nullptr) {
            parsed = false;
            break;
        }
        auto entry = std::make_unique<ReportExpr>();
        entry->m_Id = nextId++;
        // The map gets a raw pointer; parsedExpressions keeps the expression alive through linking
        // and code generation.
        map.AddStandaloneExpression(host, expression.get(), entry->m_Id);
        if (ReportToken* token = FindReportTokenByReportTemplateLocation(expression->GetTextLocation()))
            token->m_Expressions.push_back(entry.get());
        m_Expressions.push_back(std::move(entry));
        parsedExpressions.push_back(std::move(expression));
    }

    // Errors logged without a null expression also block the link, so no image is built from a
    // template with reported errors.
    if (parsed && context.GetErrorCount() == 0 && log.GetErrorCount() == 0 &&
        map.LinkImage(ReportCodeVersion, CCodeGenerateOptions())) {
        BinaryOutputBuffer image(BinaryStringLengthUTF8);
        map.GenerateCodeImage(ReportCodeVersion, image);
        // Code entries are read after generation, when each expression's byte offset in the image
        // can be copied. GenerateExpression starts the machine at that offset.
        for (auto& entry : m_Expressions)
            if (auto const* standalone = map.GetStandaloneExpression(entry->m_Id))
                entry->m_CodeEntry = standalone->m_Marker.m_ByteOffset;
        std::unique_ptr<unsigned char[]> const bytes(image.GetAsByteArray());
        BinaryInputFromReadOnlyData in(BinaryStringLengthUTF8, bytes.get(), image.GetTotalDataSize());
        // A throwing load is turned into a message and leaves m_bImageLoaded false, so the report
        // becomes invalid instead of the exception leaving the parse.
        try {
            m_bImageLoaded = GetVirtualMachine()->LoadVMImage(log, in);
        } catch (std::exception const& failure) {
            messages->AppendMessage(COutputLog::LogTypeError, 0, failure.what(),
                                    static_cast<unsigned>(std::strlen(failure.what())));
        }
        // Global memory starts from the image's own initial data before any expression runs, and
        // debug information is produced only for an image that was loaded.
        if (m_bImageLoaded) {
            *GetGlobalMemory() = GetVirtualMachine()->GetInitialGlobalData();
            WriteDebugInformation(map);
        }
    }
    if (context.GetErrorCount() != 0)
        parsed = false;
    parsedExpressions.clear();
    return parsed;
}

// Generates the debug image once and uses it twice, for the host's debug information and for the
// tag file. The file is optional, and it is updated even when the load into the host fails.
void TextReport::WriteDebugInformation(CLogicModuleMap const& map)
{
    TagFile* file = m_pReportFiles != nullptr
                        ? m_pReportFiles->FindCreateTagFile(ReportDebugFile, ReportDebugFileVersion)
                        : nullptr;
    // Writer and reader must agree on how string lengths are stored, so the file's mode is used
    // for both, with UTF-8 lengths when there is no file.
    auto const mode = static_cast<BinaryStringLength>(file != nullptr ? file->GetMetadata().GetStringLengthMode()
                                                                      : BinaryStringLengthUTF8);
    BinaryOutputBuffer out(mode);
    map.GenerateDebugImage(ReportCodeVersion, &GetTagReferences(), out);
    std::unique_ptr<unsigned char[]> const bytes(out.GetAsByteArray());
    // An image that does not load leaves the information empty: the report
    // still runs, its run errors carry no template line.
    try {
        BinaryInputFromReadOnlyData in(mode, bytes.get(), out.GetTotalDataSize());
        if (!GetDebugInfo().Load(in))
            GetDebugInfo().Clear();
    } catch (std::exception const&) {
        GetDebugInfo().Clear();
    }
    if (file != nullptr)
        file->UpdateGeneratedTagFile(out);
}

// Reads statements until the input ends, each with an optional CSV word before it in any letter
// case. The first parse failure or data-changing statement ends the pass, and statements already
// accepted stay in the list.
bool TextReport::ParseSQLProcessingInstructions(TextInputFromParseTokens& sql, COutputLog* messages)
{
    bool parsed = true;
    CErrorLog log(messages);
    CSqlParseContext context(&sql, messages);
    for (;;) {
        CParseToken token;
        int type = NextReportSqlToken(context, token);
        if (type == ParseTokenEOF)
            break;
        uint32_t csv = 0;
        if (type == ParseTokenIdentifier && strcasecmp(token.Text().c_str(), "CSV") == 0) {
            csv = 1;
            type = NextReportSqlToken(context, token);
        }
        // Copied before the token is moved away. It is the first token after CSV, and it serves
        // both the error message and the search for the owning instruction.
        CErrorLocationTextRange const where = token.Location();
        // Hands the token read ahead back to the context, so ParseSQLCommand sees the statement
        // from its first word.
        context.ReplaceToken(std::move(token));

        auto* command = new SqlCommandOnServer(&m_Collection.GetDataFormatSettings(), ReportSqlUserName, m_SqlRowLimit,
                                               0, true);
        // This reference is released on both failure paths below; on success it passes to the
        // ReportSqlCommand.
        command->AddRef();
        if (!command->ParseSQLCommand(context, messages)) {
            command->Release();
            parsed = false;
            break;
        }
        if (command->IsDataManipulationStatement()) {
            log.LogError(where, g_MessageServicesModule, MS_MSG_REPORT_DML_NOT_ALLOWED);
            command->Release();
            parsed = false;
            break;
        }
        auto entry = std::make_unique<ReportSqlCommand>(command, csv);
        if (ReportToken* holder = FindReportTokenByReportTemplateLocation(where))
            holder->m_SqlCommands.push_back(entry.get());
        m_SqlCommands.push_back(std::move(entry));
    }
    return parsed;
}

void TextReport::GenerateReport(uint32_t limit, CTextOutput& out, COutputLog* errors)
{
    COutputLogNull quiet;
    if (errors == nullptr)
        errors = &quiet;
    for (ReportToken const& token : m_Tokens) {
        if (token.m_Token.Type() == TextReportParseContext::ReportTokenText) {
            out.WriteString(token.m_Token.Text());
            continue;
        }
        // An invalid template may hold what was read before its error, on
        // an image that was never loaded: only its text runs are written.
        if (!m_bValid)
            continue;
        // Results within one instruction are written one after the other with no separator,
        // expressions before statements. The limit applies to each expression anew.
        for (ReportExpr const* expression : token.m_Expressions)
            GenerateExpression(*expression, limit, out, errors);
        for (ReportSqlCommand* command : token.m_SqlCommands)
            GenerateSqlCommand(*command, out, errors);
    }
}

void TextReport::GenerateExpression(ReportExpr const& expression, uint32_t limit, CTextOutput& out, COutputLog* errors)
{
    CErrorLog log(errors);
    CVirtualMachineExec* exec = GetExecution();
    exec->StartNewProgram(expression.m_CodeEntry, limit, 0, nullptr);
    // A run that fails or is suspended writes nothing, and the next expression starts a new
    // program on the same execution object.
    if (exec->ExecuteUntilCompleteOrSuspended(log) != VM_RUN_COMPLETE)
        return;
    CValue const& result = exec->GetFinalResult();
    // Strings are written as their plain content; other types go through GetAsText, which takes
    // the driver's time zone.
    if (result.GetType() == ET_STRING || result.GetType() == ET_WSTRING) {
        std::string text;
        result.GetStringValue(text);
        out.WriteString(text);
    } else {
        result.GetAsText(m_Collection.GetDriverTimeZone(), out);
    }
}

void TextReport::GenerateSqlCommand(ReportSqlCommand& command, CTextOutput& out, COutputLog* errors)
{
    if (command.m_bNeedsPlan) {
        // Cleared before the build, so a failed plan is not tried again. Each later generation
        // writes the error line and forwards the stored messages instead.
        command.m_bNeedsPlan = false;
        CSqlDataSourceList const empty;
        command.m_bPlanBuilt = command.m_pCommand->BuildExecutionPlan(m_pSqlSources != nullptr ? *m_pSqlSources : empty,
                                                                      &command.m_PlanMessages);
    }
    if (!command.m_bPlanBuilt) {
        out.PrintLine("%s", ReportSqlErrorLine);
        command.m_PlanMessages.ForwardOutputLog(errors);
        return;
    }
    SqlCommandOnServer& statement = *command.m_pCommand;
    if (!statement.Execute(m_Collection.GetDriverTimeZone(), errors, nullptr, 0, nullptr)) {
        out.PrintLine("%s", ReportSqlErrorLine);
        return;
    }
    if (command.m_CSV == 0) {
        COutputLogToTextOutput table(out);
        statement.PrintResultSet(table, INT_MAX);
        return;
    }
    CDataFormatSettings const& settings = m_Collection.GetDataFormatSettings();
    uint32_t const rows = statement.GetResultRowCount();
    uint32_t const columns = statement.GetResultColumnCount();
    ReportStringOutput text;
    // Result rows count from 1 and columns from 0.
    for (uint32_t row = 1; row <= rows; ++row) {
        statement.MoveToResultRow(row);
        for (uint32_t column = 0; column < columns; ++column) {
            if (column > 0)
                out.WriteString(",", 1);
            CSqlValue value;
            // The comma is already out at this point, so a null or unreadable value leaves an
            // empty field: 1, null, 3 gives "1,,3".
            if (statement.GetResultColumnValue(column, value) != SqlColumnValueOk || value.IsNull())
                continue;
            // One buffer serves all cells and is emptied for each. It collects the display text so
            // that PrintCSVValue gets the value as a whole.
            text.Text().clear();
            value.GetDisplayText(&settings, text);
            out.PrintCSVValue(text.Text());
        }
        out.PrintLine();
    }
}
