/*
 * Turns the text of a subscribed name into a tree of parts and holds the default answers of the
 * base class. ParseNewIndirectProperty starts Parse at depth 0; text without an opening bracket
 * becomes one tag reference, other text an expression whose bracketed pieces go through Parse
 * again. Ownership passes up as a raw pointer: an expression owns its parts, and the caller of the
 * entry point owns the root.
 */
#include "IndirectProperty.h"

#include "CommonModelModule.h"
#include "ErrorLog.h"
#include "IndirectPropertyExpr.h"
#include "IndirectPropertyTagRef.h"
#include "IndirectPropertyText.h"

#include <memory>

IndirectProperty::~IndirectProperty() = default;

IndirectProperty* IndirectProperty::ParseNewIndirectProperty(std::string const& text)
{
    return Parse(text, 0);
}

namespace {

// "<Configuration>" is the keyword of property paths that names a tag's
// configuration, never a reference to a tag named Configuration.
constexpr char kIndirectConfigurationKeyword[] = "<Configuration>";

// The first '<' at or after from that opens a reference.
std::string::size_type FindReferenceOpen(std::string const& text, std::string::size_type from)
{
    std::string::size_type open = text.find('<', from);
    // Keyword brackets are stepped over whole, so "<Configuration>.Name" finds no opening bracket
    // and stays one plain reference.
    while (open != std::string::npos && text.compare(open, sizeof kIndirectConfigurationKeyword - 1,
                                                     kIndirectConfigurationKeyword) == 0)
        open = text.find('<', open + sizeof kIndirectConfigurationKeyword - 1);
    return open;
}

} // namespace

IndirectProperty* IndirectProperty::Parse(std::string const& text, unsigned depth)
{
    std::string::size_type open = FindReferenceOpen(text, 0);
    if (open == std::string::npos)
        return new IndirectPropertyTagRef(text);

    auto expr = std::make_unique<IndirectPropertyExpr>();
    std::string::size_type from = 0;
    // "Plant.<Line1.SelectedTank>.Level" has open 6 and close 25: "Plant." becomes text,
    // "Line1.SelectedTank" is parsed one level deeper, and from moves to 26, which leaves ".Level"
    // for the tail after the loop.
    while (open != std::string::npos) {
        if (open > from)
            expr->AddProperty(new IndirectPropertyText(text.substr(from, open - from)));
        // The matching '>': nested brackets raise the depth, their '>' lower it.
        std::string::size_type close = open + 1;
        unsigned nested = 0;
        for (; close < text.size(); ++close) {
            if (text[close] == '<')
                ++nested;
            else if (text[close] == '>') {
                if (nested == 0)
                    break;
                --nested;
            }
        }
        // Without a matching '>' close stops at text.size(), so inner is the whole rest, and from
        // is then set to the end, which finishes the loop.
        std::string const inner = text.substr(open + 1, close - open - 1);
        if (depth + 1 > MaxNestingDepth)
            expr->AddProperty(new IndirectPropertyText(inner));
        else
            expr->AddProperty(Parse(inner, depth + 1));
        from = close < text.size() ? close + 1 : text.size();
        open = FindReferenceOpen(text, from);
    }
    if (from < text.size())
        expr->AddProperty(new IndirectPropertyText(text.substr(from)));
    return expr.release();
}

bool IndirectProperty::GetDirectlyLocatedAddress(PointerValue&) const
{
    return false;
}

void IndirectProperty::GetDirectlyLocatedType(DirectlyLocatedType& out) const
{
    out.SetGenericReadOnlyString(ET_STRING);
}

bool IndirectProperty::WriteIndirectProperty(CClientAccessContext const&, ClientTagPropertyHost const*,
                                             CValue const&, CErrorLog& log) const
{
    log.LogError(g_CommonModelModule, CM_MSG_INDIRECT_WRITE_NOT_SUPPORTED);
    return false;
}
