#pragma once

// Namespace 2 of the OPC UA server: the live sessions and subscriptions as
// nodes. No node is stored; a string node id names one and a node object is
// built for it after the session or subscription is found:
//   SessionObj.<n>                              the session's object
//   SessionObj.<n>.SessionDiagnostics           its diagnostics structure
//   SessionObj.<n>.SubscriptionDiagnosticsArray its subscriptions' diagnostics
//   Session.<n>, Session.<n>.<m>                the session's diagnostics, member m
//   Subscription.<n>, Subscription.<n>.<m>      a subscription's, member m
// n and m are decimal digits only and fit in 32 bits; m is below the
// structure's member count. Any other text names nothing (a sign, a number
// too large or anything after it is not read as a nearby number).
//
// The nodes read the server's tables under its locks at each access, so the
// namespace takes no lock of its own.
#include "ZVServerExport.h"

#include "OpcUANamespace.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class OpcUAServer;

class SERVER_API OpcUANamespaceDiagnostics : public OpcUANamespace {
public:
    // The parts of a node id's text.
    struct ParsedId {
        enum Prefix : int { SessionObj, Session, Subscription } m_Prefix;
        uint32_t m_Number;
        // After the number: nothing, ".<digits>" (a member) or ".<word>".
        enum Rest : int { None, Member, Word } m_Rest;
        uint32_t m_Member;
        std::string_view m_Word;
    };

    static constexpr uint16_t NamespaceIndex = 2;
    // Standard type definitions of the nodes.
    static constexpr uint32_t SessionDiagnosticsObjectType = 2029;
    static constexpr uint32_t SubscriptionDiagnosticsArrayType = 2171;
    static constexpr uint32_t SessionDiagnosticsVariableType = 2197;

    OpcUANamespaceDiagnostics(std::string uri, OpcUAServer* server);

    // The registered nodes first, then the text of a string id.
    OpcUANodeInterface* OpcUAFindNode(CClientAccessContext const& context, OpcUANodeId const& id) override;
    void OpcUALockNamespace() override;
    void OpcUAUnlockNamespace() override;
    char const* GetNamespaceVersion() const override;

    // The parts of the text, or nothing when it has none of the forms.
    static std::optional<ParsedId> ParseNodeIdText(std::string_view text);

private:
    OpcUANodeInterface* FindParsedNode(ParsedId const& parsed, OpcUANodeId const& id);

    OpcUAServer* m_Server;
};
