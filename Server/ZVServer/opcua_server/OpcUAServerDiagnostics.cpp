/*
 * Turns the live session and subscription tables into diagnostics values and browse references.
 * The value methods wrap each entry's diagnostics structure in an extension object and hand the
 * collected elements over as one array, or pass a single member through GetValue. The browse
 * methods append one reference per table entry to the caller's result. Each server method takes
 * exactly one lock, the session lock or the subscription lock, so none of them nests the two.
 * Filtering by session relies on the session number stored in the subscription, which is why it
 * needs no look into the session table.
 */
#include "OpcUANamespaceDiagnostics.h"
#include "OpcUAServer.h"

#include "OpcUABrowseResult.h"
#include "OpcUAExtensionObject.h"
#include "OpcUASession.h"
#include "OpcUAStandardNodeIds.h"
#include "OpcUASubscription.h"
#include "OpcUAVariant.h"
#include "ZVScopedLock.h"

#include <cstdio>

namespace {

// The element type is named explicitly, so an empty table still gives an array of extension
// objects, with no element needed to tell the type.
void SetExtensionObjectArray(std::vector<OpcUAVariant> elements, OpcUAVariant& value)
{
    value.SetArray(OpcUAVariant::TypeExtensionObject, std::move(elements));
}

OpcUAVariant ExtensionObjectOf(OpcUAType const& structure)
{
    OpcUAVariant element;
    element.SetExtensionObject(OpcUAExtensionObject(structure));
    return element;
}

// Number 0 marks a subscription whose session was not found when it was created. Asking for
// session 0 therefore matches nothing, instead of collecting those subscriptions.
bool BelongsToSession(OpcUASubscription* subscription, unsigned sessionNumber)
{
    return sessionNumber != 0 && subscription->GetSessionNumber() == sessionNumber;
}

// The node id joins prefix and number, so session 7 gives "SessionObj.7" for its object and
// "Session.7" for its variable, and the two cannot collide. The node itself is in the diagnostics
// namespace, while the reference type, browse name and type definition use namespace 0.
void AddSessionReference(unsigned sessionNumber, char const* prefix, std::string const& name, uint32_t nodeClass,
                         uint32_t typeDefinition, OpcUABrowseResult& result)
{
    // The longest id in use, "SessionObj.4294967295", takes 21 characters and the terminator, so
    // 48 bytes leave room to spare.
    char id[48];
    std::snprintf(id, sizeof id, "%s.%u", prefix, sessionNumber);
    OpcUAReferenceDescription reference;
    reference.m_ReferenceTypeId = OpcUANodeId(0, OpcUAStandardNodeId::HasComponent);
    reference.m_IsForward = true;
    reference.m_NodeId = OpcUANodeId(OpcUANamespaceDiagnostics::NamespaceIndex, id);
    reference.m_BrowseName = OpcUAQualifiedName(0, OpcUAString(name));
    reference.m_DisplayName = OpcUALocalizedText(OpcUAString("en"), OpcUAString(name));
    reference.m_NodeClass = nodeClass;
    reference.m_TypeDefinition = OpcUANodeId(0, typeDefinition);
    result.AddReferenceDescription(std::move(reference));
}

} // namespace

void OpcUAServer::GetSessionDiagnosticsArrayValue(OpcUAVariant& value)
{
    // The elements are built under the lock, because the session pointers are used without a
    // reference of their own; the array is assembled after the lock is released.
    std::vector<OpcUAVariant> elements;
    {
        CZVScopedLock lock(m_SessionLock);
        elements.reserve(m_SessionMap.size());
        for (auto const& [number, session] : m_SessionMap)
            elements.push_back(ExtensionObjectOf(session->GetSessionDiagnostics()));
    }
    SetExtensionObjectArray(std::move(elements), value);
}

bool OpcUAServer::GetSessionDiagnosticsValue(unsigned sessionNumber, int member, OpcUAVariant& value)
{
    CZVScopedLock lock(m_SessionLock);
    auto const found = m_SessionMap.find(sessionNumber);
    // The end check must come first, since the second half dereferences the entry. False means an
    // unknown session or a member that GetValue refuses.
    return found != m_SessionMap.end() && found->second->GetSessionDiagnostics().GetValue(member, value);
}

void OpcUAServer::GetSubscriptionDiagnosticArray(OpcUAVariant& value)
{
    std::vector<OpcUAVariant> elements;
    {
        CZVScopedLock lock(m_SubscriptionLock);
        elements.reserve(m_SubscriptionMap.size());
        for (auto const& [id, subscription] : m_SubscriptionMap)
            elements.push_back(ExtensionObjectOf(subscription->GetSubscriptionDiagnostics()));
    }
    SetExtensionObjectArray(std::move(elements), value);
}

void OpcUAServer::GetSubscriptionDiagnosticArrayForSession(unsigned sessionNumber, OpcUAVariant& value)
{
    // A session that is unknown or has no subscriptions yields an empty array, not an error.
    std::vector<OpcUAVariant> elements;
    {
        CZVScopedLock lock(m_SubscriptionLock);
        for (auto const& [id, subscription] : m_SubscriptionMap)
            if (BelongsToSession(subscription, sessionNumber))
                elements.push_back(ExtensionObjectOf(subscription->GetSubscriptionDiagnostics()));
    }
    SetExtensionObjectArray(std::move(elements), value);
}

bool OpcUAServer::GetSubscriptionDiagnosticValue(unsigned id, int member, OpcUAVariant& value)
{
    CZVScopedLock lock(m_SubscriptionLock);
    auto const found = m_SubscriptionMap.find(id);
    return found != m_SubscriptionMap.end() && found->second->GetSubscriptionDiagnostics().GetValue(member, value);
}

void OpcUAServer::AddSessionObjectsToBrowseResult(OpcUABrowseResult& result)
{
    CZVScopedLock lock(m_SessionLock);
    // The name shown is the client's application URI, so two sessions of one client look alike and
    // only the node id tells them apart.
    for (auto const& [number, session] : m_SessionMap)
        AddSessionReference(number, "SessionObj",
                            session->GetSessionDiagnostics().m_ClientDescription.m_ApplicationUri.GetString(),
                            NodeClassObject, OpcUANamespaceDiagnostics::SessionDiagnosticsObjectType, result);
}

void OpcUAServer::AddSessionVariablesToBrowseResult(OpcUABrowseResult& result)
{
    CZVScopedLock lock(m_SessionLock);
    for (auto const& [number, session] : m_SessionMap)
        AddSessionReference(number, "Session", "SessionDiagnostics", NodeClassVariable,
                            OpcUANamespaceDiagnostics::SessionDiagnosticsVariableType, result);
}

void OpcUAServer::AddSubscriptionsToBrowseResult(OpcUABrowseResult& result)
{
    CZVScopedLock lock(m_SubscriptionLock);
    for (auto const& [id, subscription] : m_SubscriptionMap)
        OpcUATypeSubscriptionDiagnostics::AddSubscriptionDiagnosticsToBrowseResult(id, result);
}

void OpcUAServer::AddSubscriptionsForSessionToBrowseResult(unsigned sessionNumber, OpcUABrowseResult& result)
{
    CZVScopedLock lock(m_SubscriptionLock);
    for (auto const& [id, subscription] : m_SubscriptionMap)
        if (BelongsToSession(subscription, sessionNumber))
            OpcUATypeSubscriptionDiagnostics::AddSubscriptionDiagnosticsToBrowseResult(id, result);
}
