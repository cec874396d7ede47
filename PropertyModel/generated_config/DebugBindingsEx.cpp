/*
 * Splits a text into bindings for display, keeping each source as raw text instead of parsing it
 * as an expression. ParseBindingText drives ParseBinding, which parses the target, collects source
 * tokens up to the separator and passes their range to AttachMessages. That range decides which
 * compile messages belong to the binding and how far their positions move. FormatBindings later
 * prints only from the stored texts and messages.
 */
#include "DebugBindingsEx.h"

#include "DebugExpr.h"
#include "LogicParseContext.h"
#include "LogicToken.h"
#include "SourceLocation.h"
#include "TextOutput.h"
#include "TextOutputString.h"
#include "Value.h"

namespace {

// The next token after whitespace and comments.
int NextToken(CLogicParseContext& context, CLogicToken& token)
{
    for (;;) {
        int const type = context.GetNextLogicTokenAfterWhitespace(token);
        if (type != LogicTokenComment && type != LogicTokenCppComment)
            return type;
    }
}

// Looks at token types, so a ";" inside a comment does not end the source.
bool EndsSource(int type)
{
    return type == ';' || type == ParseTokenEOF;
}

} // namespace

CDebugBindingsEx::~CDebugBindingsEx()
{
    for (ParsedBinding& binding : m_Bindings)
        binding.m_pTarget->Release();
}

bool CDebugBindingsEx::ParseBindingText(CTextInput& text, COutputLogToRawList const& messages)
{
    COutputLogNull discard;
    CLogicParseContext context(&text, &discard);
    CLogicToken token;
    if (NextToken(context, token) == ParseTokenEOF)
        return true;
    // The token read to detect an empty text is the start of the first target, so it has to go
    // back before parsing.
    context.ReplaceToken(std::move(token));
    if (!ParseBinding(context, messages))
        return false;
    // ParseBinding stops only at ";" or at the end of the text and gives that token back, so
    // leaving this loop means the end was reached.
    while (NextToken(context, token) == ';') {
        if (!ParseBinding(context, messages))
            return false;
    }
    return true;
}

bool CDebugBindingsEx::ParseBinding(CLogicParseContext& context, COutputLogToRawList const& messages)
{
    CDebugExpr* target = CDebugExpr::ParseNewExpr(context);
    if (target == nullptr)
        return false;
    CLogicToken token;
    if (NextToken(context, token) != LogicTokenAssign) {
        target->Release();
        context.LogUnexpectedTokenError(token, ":=");
        return false;
    }
    // The entry is added only after target and ":=" were accepted, and nothing below fails, so no
    // half-filled binding stays in the list.
    ParsedBinding& binding = m_Bindings.emplace_back();
    binding.m_pTarget = target;
    CTextOutputString targetText;
    target->Format(targetText);
    // This is the target as the expression prints itself, not as typed. It also becomes the module
    // name in relocated messages.
    binding.m_TargetText = targetText.GetString();

    // The source is every raw token up to ";" or the end, whitespace and
    // comments included, so that it reads as the user typed it.
    int type = context.GetNextLogicTokenAfterWhitespace(token);
    // Starts at the first token after the whitespace that follows ":=". A leading comment belongs
    // to the source.
    CErrorLocationTextRange range = token.Location();
    std::string source;
    // Blanks before the separator are kept: "x := 1 + 2 ;" gives the source "1 + 2 " with its last
    // space.
    while (!EndsSource(type)) {
        source += token.Text();
        range.SetEnd(token.Location().GetEnd());
        type = context.GetNextLogicToken(token);
    }
    // ParseBindingText needs the separator to decide whether another binding follows.
    context.ReplaceToken(std::move(token));
    binding.m_Source = CParseToken(source, range);
    // With an empty source the range covers the terminating token, so messages found there would
    // not belong to this binding.
    if (!source.empty())
        AttachMessages(binding, range, messages);
    return true;
}

void CDebugBindingsEx::AttachMessages(ParsedBinding& binding, CErrorLocationTextRange const& range,
                                      COutputLogToRawList const& messages) const
{
    int const firstLine = range.GetStart().GetLine();
    int const firstColumn = range.GetStart().GetColumn();
    for (COutputLogToRawList::LogEntry const& entry : messages.GetLogEntries()) {
        CSourceLocation location;
        unsigned int colon = 0;
        // Only the start position is tested, so a message that begins inside the source and ends
        // beyond it is kept.
        if (!location.ParseLocation(entry.m_Text, colon) || !location.HasPosition() ||
            !range.IsLineAndColumnInLocation(location.GetStartLine(), location.GetStartColumn()))
            continue;
        location.SetModuleName(binding.m_TargetText);
        // Columns count from the source's first character only on its first
        // line; later lines keep their columns.
        location.AdjustPosition(firstLine - 1,
                                location.GetStartLine() == firstLine ? firstColumn - 1 : 0);
        // The new text is the moved location followed by the original message from its colon on.
        // Without a colon only the location remains.
        std::string text;
        location.FormatLocation(text);
        // ParseLocation gives npos narrowed to unsigned int when there is no colon.
        if (colon != static_cast<unsigned int>(std::string::npos))
            text.append(entry.m_Text, colon, std::string::npos);
        binding.m_Messages.AppendMessage(entry.m_Type, entry.m_Code, text.data(), unsigned(text.size()));
    }
}

void CDebugBindingsEx::FormatBindings(CTextOutput& out) const
{
    for (ParsedBinding const& binding : m_Bindings) {
        out.Print("%s:=", binding.m_TargetText.c_str());
        out.PrintLine();
        out.AdjustIndent(1);
        // A WSTRING literal over the text's UTF-16 form keeps non-ASCII
        // characters whole.
        CValue(binding.m_Source.Text()).GetAsText(nullptr, out);
        out.PrintLine();
        COutputLogToTextOutput log(out);
        // Forwarded before the indent is taken back, so that the messages stand below their
        // target.
        binding.m_Messages.ForwardOutputLog(&log);
        out.AdjustIndent(-1);
    }
}
