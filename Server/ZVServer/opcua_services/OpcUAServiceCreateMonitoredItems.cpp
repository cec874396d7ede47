/*
 * Turns each requested item into a monitored item of one subscription. Faults of the request as a
 * whole end the call before any result exists; faults of a single item go into its own result and
 * the loop moves on. For each item the namespace stays locked from the node lookup until the node
 * has been deleted or passed to the subscription. The subscription found at the start is released
 * once, after the loop.
 */
#include "OpcUAServiceCreateMonitoredItems.h"

#include <climits>
#include <utility>

#include "OpcUAAddressSpace.h"
#include "OpcUAAddressSpaceStatus.h"
#include "OpcUAClientLink.h"
#include "OpcUANamespace.h"
#include "OpcUANodeInterface.h"
#include "OpcUANumericRange.h"
#include "OpcUAServer.h"
#include "OpcUASession.h"
#include "OpcUASubscription.h"
#include "OpcUASubscriptionMonitoredItem.h"
#include "OpcUASubscriptionStatus.h"
#include "OpcUAVariant.h"

namespace {

// The node answers a Read of the attribute: an item on an attribute it does
// not have is refused as the Read refuses it.
bool HasAttribute(OpcUANodeInterface& node, uint32_t attributeId)
{
    // Ids above INT_MAX are refused before the cast, which could otherwise turn them negative. The
    // value read is dropped; only success counts.
    OpcUAVariant value;
    return attributeId <= INT_MAX && node.OpcUAReadAttribute(static_cast<int>(attributeId), value);
}

} // namespace

uint32_t OpcUAServiceCreateMonitoredItems::ProcessServiceRequest(OpcUASession* session)
{
    if (m_Request.m_ItemsToCreate.empty())
        return OpcUASubscriptionStatus::Bad_NothingToDo;
    if (m_Request.m_ItemsToCreate.size() > MaxNodesPerOperation)
        return OpcUAStatusCode::Bad_TooManyOperations;
    // As unsigned, a negative value becomes very large (-1 gives 4294967295), so the single
    // upper-bound test below refuses it too.
    auto const timestamps = static_cast<uint32_t>(m_Request.m_TimestampsToReturn);
    if (timestamps > OpcUAAddressSpace::TimestampsNeither)
        return OpcUASubscriptionStatus::Bad_TimestampsToReturnInvalid;
    OpcUAServer* server = GetOpcUAServer();
    // Found before any namespace is locked: the server's subscription lock
    // is never taken inside a namespace lock.
    OpcUASubscription* subscription =
        server->FindSessionSubscription(m_Request.m_SubscriptionId, session->GetSessionAuthenticationToken());
    if (subscription == nullptr)
        return OpcUASubscriptionStatus::Bad_SubscriptionIdInvalid;
    // Sized once up front, so result i answers item i even when an item is skipped with continue.
    m_Response.m_Results.resize(m_Request.m_ItemsToCreate.size());
    for (size_t i = 0; i < m_Request.m_ItemsToCreate.size(); ++i) {
        OpcUATypeMonitoredItemCreateRequest const& item = m_Request.m_ItemsToCreate[i];
        OpcUATypeMonitoredItemCreateResult& result = m_Response.m_Results[i];
        // Same unsigned cast as for the timestamps: one comparison covers negative modes as well.
        auto const mode = static_cast<uint32_t>(item.m_MonitoringMode);
        if (mode > OpcUASubscriptionMonitoredItem::Reporting) {
            result.m_StatusCode = OpcUASubscriptionStatus::Bad_MonitoringModeInvalid;
            continue;
        }
        OpcUANodeId const& nodeId = item.m_ItemToMonitor.m_NodeId;
        // Both early continues come before the lock is taken, so neither can leave a namespace
        // locked.
        OpcUANamespace* ns = server->FindNamespace(nodeId.GetNamespaceIndex());
        if (ns == nullptr) {
            result.m_StatusCode = OpcUASubscriptionStatus::Bad_NodeIdUnknown;
            continue;
        }
        ns->OpcUALockNamespace();
        OpcUANodeInterface* node = ns->OpcUAFindNode(m_pLink->GetClientAccessContext(), nodeId);
        OpcUANumericRange range;
        if (node == nullptr) {
            result.m_StatusCode = OpcUASubscriptionStatus::Bad_NodeIdUnknown;
        } else if (!HasAttribute(*node, item.m_ItemToMonitor.m_AttributeId)) {
            // A node that is refused is deleted here, while the namespace is still locked.
            delete node;
            result.m_StatusCode = OpcUAAddressSpaceStatus::Bad_AttributeIdInvalid;
        } else if (range.ParseNumericRange(item.m_ItemToMonitor.m_IndexRange) != 0) {
            delete node;
            result.m_StatusCode = OpcUASubscriptionStatus::Bad_IndexRangeInvalid;
        } else {
            // The only branch that does not delete the node: it goes to the subscription with the
            // parsed range, which is moved and not usable afterwards.
            subscription->AddMonitoredItem(ns, node, item.m_ItemToMonitor.m_AttributeId, std::move(range), timestamps,
                                           mode, item.m_RequestedParameters, result);
        }
        ns->OpcUAUnlockNamespace();
    }
    // Nothing returns between the lookup and this line, so the reference is given back exactly
    // once.
    subscription->Release();
    m_Response.m_DiagnosticInfos.SetNull();
    return OpcUASubscriptionStatus::Good;
}
