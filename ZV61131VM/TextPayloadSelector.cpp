/*
 * Holds one selector at a time: a type plus the expression, cell or line number that goes with it.
 * It is filled either from the full text form by ParseSelector or from the bare content by
 * SetReadSelector, and FormatSelector turns it back into text. Both ways in start with Clear and
 * leave type none when parsing fails, so after a call the type and the two owned pointers agree.
 * The line number stands apart from this: Clear does not touch it, so it means something only
 * while the type is Line.
 */
#include "TextPayloadSelector.h"

#include "CellReference.h"
#include "JSONParseContext.h"
#include "JSONataExpr.h"
#include "LogicVMModule.h"
#include "OutputLog.h"
#include "ParseToken.h"
#include "TextInputFromParseTokens.h"
#include "TextInputZVString.h"
#include "TextOutput.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

char const* const SelectorSourceName = "Selector";

// The decimal integer at the start of a number token's text ("3", "3.5" and
// "3e2" all give 3); values beyond int are held at INT_MAX.
int LineNumberFromText(std::string const& text)
{
    // strtoll leaves errno alone when it succeeds, so an ERANGE left by an earlier call would turn
    // a good number into INT_MAX.
    errno = 0;
    long long const value = std::strtoll(text.c_str(), nullptr, 10);
    // The comparison is made in long long, before the cast: "3000000000" fits there but is above
    // INT_MAX, so it is held rather than cut to some other int.
    if (errno == ERANGE || value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

} // namespace

TextPayloadSelector::TextPayloadSelector()
    : m_Type(ReadSelectorNone), m_LineNumber(0), m_pExpression(nullptr), m_pCell(nullptr)
{
}

TextPayloadSelector::~TextPayloadSelector()
{
    Clear();
}

void TextPayloadSelector::Clear()
{
    m_Type = ReadSelectorNone;
    delete m_pExpression;
    m_pExpression = nullptr;
    delete m_pCell;
    m_pCell = nullptr;
}

bool TextPayloadSelector::ParseSelector(std::string const& text)
{
    TextInputZVString input(text, SelectorSourceName);
    COutputLogNull log;
    return ParseSelector(&input, &log);
}

bool TextPayloadSelector::ParseSelector(CTextInput* input, COutputLog* log)
{
    // Each early return below relies on this: m_Type is set only once a content has been parsed,
    // so a failure before that leaves type none.
    Clear();
    JSONParseContext context(input, log);

    CParseToken name;
    CParseToken token;
    context.GetNextJSONToken(name);
    if (context.GetNextJSONToken(token) != '(') {
        context.LogUnexpectedTokenError(token, "(");
        return false;
    }

    if (name.EqualIdentifier("JSONata")) {
        auto* expression = new JSONataExpr;
        // The expression is read from the same context, so its parser must leave the closing
        // parenthesis unread for the check after the branches.
        if (!expression->ParseJSONataExpr(context)) {
            delete expression;
            return false;
        }
        m_pExpression = expression;
        m_Type = ReadSelectorJSONata;
    } else if (name.EqualIdentifier("CSV")) {
        context.GetNextJSONToken(token);
        // The cell parser wants a text input, but the token has already been taken from the
        // context, so it is replayed through a small input of its own. Only this one token is
        // handed over; the next one must be the closing parenthesis.
        TextInputFromParseTokens cellText;
        cellText.AddToken(token);
        auto* cell = new CellReference;
        if (!cell->ParseCellReference(cellText)) {
            delete cell;
            context.LogUnexpectedTokenError(token, "Cell Reference");
            return false;
        }
        m_pCell = cell;
        m_Type = ReadSelectorCSV;
    } else if (name.EqualIdentifier("LINE")) {
        if (context.GetNextJSONToken(token) != JSONTokenNumber) {
            context.LogTokenError(token, g_61131VMModule, ZVVM_MSG_INVALID_LINE_NUMBER, token.Text().c_str());
            return false;
        }
        m_LineNumber = LineNumberFromText(token.Text());
        m_Type = ReadSelectorLine;
    } else {
        context.LogTokenError(name, g_61131VMModule, ZVVM_MSG_INVALID_SELECTOR, name.Text().c_str());
        return false;
    }

    if (context.GetNextJSONToken(token) != ')') {
        context.LogUnexpectedTokenError(token, ")");
        // The content is already stored at this point, so it has to be undone: "LINE(3" ends with
        // type none, although the line number stays 3.
        Clear();
        return false;
    }
    return true;
}

void TextPayloadSelector::FormatSelector(CTextOutput& out) const
{
    switch (m_Type) {
    case ReadSelectorJSONata:
        out.Print("JSONata(");
        break;
    case ReadSelectorCSV:
        out.Print("CSV(");
        break;
    case ReadSelectorLine:
        out.Print("Line(");
        break;
    default:
        // Returns instead of breaking, so that type none prints no stray ")".
        return;
    }
    FormatSelectorContent(out);
    out.Print(")");
}

void TextPayloadSelector::FormatSelectorContent(CTextOutput& out) const
{
    switch (m_Type) {
    case ReadSelectorJSONata:
        if (m_pExpression)
            m_pExpression->FormatJSONataExpr(out);
        break;
    case ReadSelectorCSV:
        if (m_pCell)
            m_pCell->PrintCellReference(out);
        break;
    case ReadSelectorLine:
        out.Print("%d", m_LineNumber);
        break;
    default:
        break;
    }
}

void TextPayloadSelector::SetReadSelector(ReadSelectorType type, char const* text, unsigned int length)
{
    Clear();
    // Set before parsing: Line and none are finished here, while JSONata and CSV either return
    // with their content stored or fall through to the reset at the end.
    m_Type = type;
    if (type != ReadSelectorJSONata && type != ReadSelectorCSV)
        return;

    TextInputZVString input(text ? text : "", text ? length : 0u, SelectorSourceName);
    if (type == ReadSelectorJSONata) {
        COutputLogNull log;
        JSONParseContext context(&input, &log);
        auto* expression = new JSONataExpr;
        if (expression->ParseJSONataExpr(context)) {
            m_pExpression = expression;
            return;
        }
        delete expression;
    } else {
        auto* cell = new CellReference;
        if (cell->ParseCellReference(input)) {
            m_pCell = cell;
            return;
        }
        delete cell;
    }
    // Reached only after a failed parse, as both successes return above.
    m_Type = ReadSelectorNone;
}

char const* TextPayloadSelector::GetRequiredDocumentType() const
{
    switch (m_Type) {
    case ReadSelectorJSONata:
        return "application/json";
    case ReadSelectorCSV:
        return "text/csv";
    case ReadSelectorLine:
        return "text/plain";
    default:
        return "application/octet-stream";
    }
}
