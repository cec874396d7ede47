/*
 * Turns string node ids into newly built nodes for the server's sessions and subscriptions. A
 * look-up goes first to the nodes registered with the base class, then to a parse of the id's text
 * that touches no server state, and last to a check of the parsed numbers against the server
 * before a node is allocated. Because the parse settles the form of the text, the last stage only
 * has to decide whether the session, subscription or member exists. An id that fails the parse or
 * the check gives null.
 */
#include "OpcUANamespaceDiagnostics.h"

#include "OpcUANodeDiagnosticArray.h"
#include "OpcUANodeDiagnosticSessionObject.h"
#include "OpcUANodeDiagnosticVariable.h"
#include "OpcUAServer.h"
#include "OpcUAStructures.h"

#include <cstdio>

namespace {

// Decimal digits only, at least one, at most 2^32 - 1; the digits taken
// are removed from text.
std::optional<uint32_t> TakeNumber(std::string_view& text)
{
    size_t digits = 0;
    uint64_t value = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        value = value * 10 + static_cast<uint64_t>(text[digits] - '0');
        // Tested after each digit, so value is at most 2^32 - 1 before the next multiplication and
        // the 64-bit sum cannot wrap. 4294967295 passes; 4294967296 is refused at its last digit.
        if (value > UINT32_MAX)
            return std::nullopt;
        ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    // Reached only on success: a refused number leaves text as it was.
    text.remove_prefix(digits);
    return static_cast<uint32_t>(value);
}

} // namespace

OpcUANamespaceDiagnostics::OpcUANamespaceDiagnostics(std::string uri, OpcUAServer* server)
    : OpcUANamespace(std::move(uri)), m_Server(server)
{
}

void OpcUANamespaceDiagnostics::OpcUALockNamespace() {}

void OpcUANamespaceDiagnostics::OpcUAUnlockNamespace() {}

char const* OpcUANamespaceDiagnostics::GetNamespaceVersion() const
{
    return "";
}

// For "Session.7.12" the prefix is cut at the first dot, TakeNumber takes 7 and leaves ".12", the
// dot is dropped and 12 becomes the member. m_Word is a view into the caller's text, so that text
// must outlive the result.
std::optional<OpcUANamespaceDiagnostics::ParsedId> OpcUANamespaceDiagnostics::ParseNodeIdText(std::string_view text)
{
    size_t const dot = text.find('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    std::string_view const prefix = text.substr(0, dot);
    ParsedId parsed {};
    if (prefix == "SessionObj")
        parsed.m_Prefix = ParsedId::SessionObj;
    else if (prefix == "Session")
        parsed.m_Prefix = ParsedId::Session;
    else if (prefix == "Subscription")
        parsed.m_Prefix = ParsedId::Subscription;
    else
        return std::nullopt;
    text.remove_prefix(dot + 1);
    std::optional<uint32_t> const number = TakeNumber(text);
    if (!number)
        return std::nullopt;
    parsed.m_Number = *number;
    parsed.m_Rest = ParsedId::None;
    if (text.empty())
        return parsed;
    if (text.front() != '.')
        return std::nullopt;
    text.remove_prefix(1);
    // The word is not judged here: "SessionObj.5." gives an empty word, which FindParsedNode then
    // matches to nothing.
    if (parsed.m_Prefix == ParsedId::SessionObj) {
        parsed.m_Rest = ParsedId::Word;
        parsed.m_Word = text;
        return parsed;
    }
    std::optional<uint32_t> const member = TakeNumber(text);
    // The first test refuses "Session.7.x", the second "Session.7.12x", where 12 was taken and x
    // is left over.
    if (!member || !text.empty())
        return std::nullopt;
    parsed.m_Rest = ParsedId::Member;
    parsed.m_Member = *member;
    return parsed;
}

OpcUANodeInterface* OpcUANamespaceDiagnostics::OpcUAFindNode(CClientAccessContext const& context,
                                                             OpcUANodeId const& id)
{
    if (OpcUANodeInterface* registered = OpcUANamespace::OpcUAFindNode(context, id))
        return registered;
    // FindParsedNode uses m_Server without a test of its own, so a null server has to stop here.
    if (m_Server == nullptr || id.GetIdentifierType() != OpcUANodeId::IdentifierString)
        return nullptr;
    std::optional<ParsedId> const parsed = ParseNodeIdText(id.GetStringOrBytes());
    return parsed ? FindParsedNode(*parsed, id) : nullptr;
}

OpcUANodeInterface* OpcUANamespaceDiagnostics::FindParsedNode(ParsedId const& parsed, OpcUANodeId const& id)
{
    using Variable = OpcUANodeDiagnosticVariable;
    unsigned const n = parsed.m_Number;
    switch (parsed.m_Prefix) {
    case ParsedId::SessionObj:
        if (parsed.m_Rest == ParsedId::None) {
            OpcUAString name;
            // Fetching the client name doubles as the existence check for the session.
            if (!m_Server->GetSessionClientName(n, name))
                return nullptr;
            return new OpcUANodeDiagnosticSessionObject(m_Server, n, id, name.GetString());
        }
        if (!m_Server->IsValidSessionId(n))
            return nullptr;
        // Builds the variable with the same arguments as the id Session.<n> does.
        if (parsed.m_Word == "SessionDiagnostics")
            return new Variable(m_Server, Variable::SessionDiagnostics, n, "SessionDiagnostics");
        if (parsed.m_Word == "SubscriptionDiagnosticsArray")
            return new OpcUANodeDiagnosticArray(m_Server, n, id, "SubscriptionDiagnosticsArray",
                                                OpcUATypeSubscriptionDiagnostics::UADataType);
        return nullptr;
    case ParsedId::Session:
    case ParsedId::Subscription: {
        Variable::Kind const kind =
            parsed.m_Prefix == ParsedId::Session ? Variable::SessionDiagnostics : Variable::SubscriptionDiagnostics;
        bool const exists =
            kind == Variable::SessionDiagnostics ? m_Server->IsValidSessionId(n) : m_Server->IsValidSubscriptionId(n);
        if (!exists)
            return nullptr;
        if (parsed.m_Rest == ParsedId::Member) {
            // Also keeps the cast to int below in range: a structure of 10 members would accept 0
            // to 9.
            if (parsed.m_Member >= Variable::MetadataOf(kind).GetMembers().size())
                return nullptr;
            return new Variable(m_Server, kind, n, static_cast<int>(parsed.m_Member));
        }
        if (kind == Variable::SessionDiagnostics)
            return new Variable(m_Server, kind, n, "SessionDiagnostics");
        // The longest text is 13 characters, 10 digits and the terminator, 24 bytes in all.
        char name[32];
        std::snprintf(name, sizeof name, "Subscription %u", n);
        return new Variable(m_Server, kind, n, name);
    }
    }
    return nullptr;
}
