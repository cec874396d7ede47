/*
 * Describes the diagnostics node of one subscription as a forward reference in a browse result,
 * deriving both its node id and its name from the subscription id.
 */
#include "OpcUABrowseResult.h"
#include "OpcUAStructures.h"

#include <cstdio>

void OpcUATypeSubscriptionDiagnostics::AddSubscriptionDiagnosticsToBrowseResult(uint32_t subscriptionId,
                                                                                 OpcUABrowseResult& result)
{
    constexpr uint16_t kDiagnosticsNamespace = 2;
    constexpr uint32_t kHasComponent = 47;
    constexpr uint32_t kSubscriptionDiagnosticsType = 2172;
    char id[32];
    // Subscription 7 becomes the string id "Subscription.7". The longest text needs 24 bytes: 13
    // characters of prefix, the 10 digits of 4294967295 and the terminator.
    std::snprintf(id, sizeof id, "Subscription.%u", subscriptionId);
    char name[32];
    std::snprintf(name, sizeof name, "Subscription %u", subscriptionId);
    OpcUAReferenceDescription reference;
    reference.m_ReferenceTypeId = OpcUANodeId(0, kHasComponent);
    reference.m_IsForward = true;
    reference.m_NodeId = OpcUANodeId(kDiagnosticsNamespace, id);
    reference.m_BrowseName = OpcUAQualifiedName(0, OpcUAString(name));
    reference.m_DisplayName = OpcUALocalizedText(OpcUAString("en"), OpcUAString(name));
    reference.m_NodeClass = NodeClassVariable;
    reference.m_TypeDefinition = OpcUANodeId(0, kSubscriptionDiagnosticsType);
    result.AddReferenceDescription(std::move(reference));
}
