#pragma once

// A session's or a subscription's diagnostics structure as a variable of the
// diagnostics namespace ("Session.<n>", "Subscription.<n>"), or one member of
// it ("Session.<n>.<m>", "Subscription.<n>.<m>"). The whole structure browses
// to its members; a member browses to nothing.
#include "OpcUANodeDiagnostic.h"
#include "OpcUAType.h"

class SERVER_API OpcUANodeDiagnosticVariable : public OpcUANodeDiagnostic {
public:
    enum Kind : int { SessionDiagnostics = 0, SubscriptionDiagnostics = 1 };

    // The whole structure, named name.
    OpcUANodeDiagnosticVariable(OpcUAServer* server, Kind kind, unsigned number, std::string const& name);
    // Member member (below the structure's member count).
    OpcUANodeDiagnosticVariable(OpcUAServer* server, Kind kind, unsigned number, int member);

    // The structure's type metadata.
    static OpcUAType::TypeMetadata MetadataOf(Kind kind);

    void OpcUABrowseNode(OpcUABrowseDescription const& description, uint32_t referenceTypeId,
                         OpcUABrowseResult& result) override;
    // The whole structure: a member by its name (namespace 0).
    bool OpcUAFindNodeFromRelativePathElement(uint32_t referenceTypeId, bool forward, OpcUAQualifiedName const& target,
                                              OpcUANodeId& found) override;

    int GetMember() const { return m_Member; }
    unsigned GetNumber() const { return m_Number; }

protected:
    OpcUANodeId GetNodeId() const override;
    bool ReadValue(OpcUAVariant& value) override;
    bool Exists() override;

private:
    // "<prefix>.<n>.<m>".
    OpcUANodeId MemberNodeId(int member) const;

    Kind m_Kind;
    OpcUAType::TypeMetadata m_Metadata;
    char const* m_Prefix;
    unsigned m_Number;
    // -1: the whole structure.
    int m_Member;
};
