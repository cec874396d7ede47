// The structures that travel in extension objects, by binary encoding id.
#include "OpcUAHistoryDetails.h"
#include "OpcUAServiceMessages.h"
#include "OpcUAStructures.h"
#include "OpcUAType.h"

#include <algorithm>
#include <array>

namespace {

// Holds addresses of the type infos, not copies, so filling the table reads nothing from objects
// defined in other source files. A structure left out can be neither found nor created by its
// encoding id. Entries may stand in any order, but each needs an encoding id of its own, because a
// lookup returns a single entry per id.
OpcUATypeInfo const* const g_TypeInfos[] = {
    &OpcUARequestHeader::TypeInfo,
    &OpcUAResponseHeader::TypeInfo,
    &OpcUATypeChannelSecurityToken::TypeInfo,
    &OpcUATypeApplicationDescription::TypeInfo,
    &OpcUAUserTokenPolicy::TypeInfo,
    &OpcUATypeEndpointDescription::TypeInfo,
    &OpcUATypeSignatureData::TypeInfo,
    &OpcUATypeSignedSoftwareCertificate::TypeInfo,
    &OpcUATypeAnonymousIdentityToken::TypeInfo,
    &OpcUATypeUserNameIdentityToken::TypeInfo,
    &OpcUATypeX509IdentityToken::TypeInfo,
    &OpcUATypeIssuedIdentityToken::TypeInfo,
    &OpcUATypeViewDescription::TypeInfo,
    &OpcUATypeRelativePathElement::TypeInfo,
    &OpcUATypeRelativePath::TypeInfo,
    &OpcUATypeBrowsePath::TypeInfo,
    &OpcUATypeBrowsePathTarget::TypeInfo,
    &OpcUATypeBrowsePathResult::TypeInfo,
    &OpcUATypeReadValueId::TypeInfo,
    &OpcUATypeHistoryReadValueId::TypeInfo,
    &OpcUATypeHistoryReadResult::TypeInfo,
    &OpcUATypeWriteValue::TypeInfo,
    &OpcUATypeMonitoringParameters::TypeInfo,
    &OpcUATypeMonitoredItemCreateRequest::TypeInfo,
    &OpcUATypeMonitoredItemCreateResult::TypeInfo,
    &OpcUATypeMonitoredItemModifyRequest::TypeInfo,
    &OpcUATypeMonitoredItemModifyResult::TypeInfo,
    &OpcUATypeDataChangeFilter::TypeInfo,
    &OpcUATypeSubscriptionAcknowledgement::TypeInfo,
    &OpcUATypeNotificationMessage::TypeInfo,
    &OpcUATypeMonitoredItemNotification::TypeInfo,
    &OpcUATypeDataChangeNotification::TypeInfo,
    &OpcUATypeStatusChangeNotification::TypeInfo,
    &OpcUATypeBuildInfo::TypeInfo,
    &OpcUATypeServerStatus::TypeInfo,
    &OpcUATypeServerDiagnosticsSummary::TypeInfo,
    &OpcUATypeServiceCounter::TypeInfo,
    &OpcUATypeRange::TypeInfo,
    &OpcUATypeSessionDiagnostics::TypeInfo,
    &OpcUATypeSubscriptionDiagnostics::TypeInfo,
    &OpcUAServiceFault::TypeInfo,
    &OpcUAOpenSecureChannelRequest::TypeInfo,
    &OpcUAOpenSecureChannelResponse::TypeInfo,
    &OpcUACloseSecureChannelRequest::TypeInfo,
    &OpcUACloseSecureChannelResponse::TypeInfo,
    &OpcUAFindServersRequest::TypeInfo,
    &OpcUAFindServersResponse::TypeInfo,
    &OpcUAGetEndpointsRequest::TypeInfo,
    &OpcUAGetEndpointsResponse::TypeInfo,
    &OpcUACreateSessionRequest::TypeInfo,
    &OpcUACreateSessionResponse::TypeInfo,
    &OpcUAActivateSessionRequest::TypeInfo,
    &OpcUAActivateSessionResponse::TypeInfo,
    &OpcUACloseSessionRequest::TypeInfo,
    &OpcUACloseSessionResponse::TypeInfo,
    &OpcUABrowseRequest::TypeInfo,
    &OpcUABrowseResponse::TypeInfo,
    &OpcUABrowseNextRequest::TypeInfo,
    &OpcUABrowseNextResponse::TypeInfo,
    &OpcUATranslateBrowsePathsToNodeIdsRequest::TypeInfo,
    &OpcUATranslateBrowsePathsToNodeIdsResponse::TypeInfo,
    &OpcUARegisterNodesRequest::TypeInfo,
    &OpcUARegisterNodesResponse::TypeInfo,
    &OpcUAUnregisterNodesRequest::TypeInfo,
    &OpcUAUnregisterNodesResponse::TypeInfo,
    &OpcUAReadRequest::TypeInfo,
    &OpcUAReadResponse::TypeInfo,
    &OpcUAHistoryReadRequest::TypeInfo,
    &OpcUAHistoryReadResponse::TypeInfo,
    &OpcUAWriteRequest::TypeInfo,
    &OpcUAWriteResponse::TypeInfo,
    &OpcUACreateMonitoredItemsRequest::TypeInfo,
    &OpcUACreateMonitoredItemsResponse::TypeInfo,
    &OpcUAModifyMonitoredItemsRequest::TypeInfo,
    &OpcUAModifyMonitoredItemsResponse::TypeInfo,
    &OpcUASetMonitoringModeRequest::TypeInfo,
    &OpcUASetMonitoringModeResponse::TypeInfo,
    &OpcUADeleteMonitoredItemsRequest::TypeInfo,
    &OpcUADeleteMonitoredItemsResponse::TypeInfo,
    &OpcUACreateSubscriptionRequest::TypeInfo,
    &OpcUACreateSubscriptionResponse::TypeInfo,
    &OpcUAModifySubscriptionRequest::TypeInfo,
    &OpcUAModifySubscriptionResponse::TypeInfo,
    &OpcUASetPublishingModeRequest::TypeInfo,
    &OpcUASetPublishingModeResponse::TypeInfo,
    &OpcUAPublishRequest::TypeInfo,
    &OpcUAPublishResponse::TypeInfo,
    &OpcUARepublishRequest::TypeInfo,
    &OpcUARepublishResponse::TypeInfo,
    &OpcUADeleteSubscriptionsRequest::TypeInfo,
    &OpcUADeleteSubscriptionsResponse::TypeInfo,
    &OpcUATypeReadRawModifiedDetails::TypeInfo,
    &OpcUATypeAggregateConfiguration::TypeInfo,
    &OpcUATypeReadProcessedDetails::TypeInfo,
    &OpcUATypeReadAtTimeDetails::TypeInfo,
    &OpcUATypeHistoryData::TypeInfo,
};

// Sorted by binary encoding id on first use.
auto const& SortedTypeInfos()
{
    // Built by the first lookup and kept for the life of the program. The sort reads the ids, so
    // the type infos must be initialised by then. The language runs the initialiser of a local
    // static once, even when several threads arrive together.
    static auto const sorted = [] {
        // The length comes from the table itself, so a new entry in g_TypeInfos enlarges this
        // array without a change here.
        std::array<OpcUATypeInfo const*, std::size(g_TypeInfos)> infos;
        std::copy(std::begin(g_TypeInfos), std::end(g_TypeInfos), infos.begin());
        // The binary search in OpcUAFindTypeInfo needs this ascending order on the same key;
        // change one comparison and the other must follow.
        std::sort(infos.begin(), infos.end(),
                  [](auto a, auto b) { return a->m_BinaryEncodingId < b->m_BinaryEncodingId; });
        return infos;
    }();
    return sorted;
}

} // namespace

// The result points to a static type info, so the caller must not delete it and may keep it.
OpcUATypeInfo const* OpcUAFindTypeInfo(uint32_t binaryEncodingId)
{
    auto const& infos = SortedTypeInfos();
    // Stops at the first entry whose id is not less than the one sought. With BuildInfo at 340, a
    // search for 340 stops on it; if 339 is not in the table, a search for 339 stops on a larger
    // id as well.
    auto const it = std::lower_bound(infos.begin(), infos.end(), binaryEncodingId,
                                     [](OpcUATypeInfo const* info, uint32_t id) { return info->m_BinaryEncodingId < id; });
    // The end test must come first, because an id above the largest entry leaves nothing to
    // dereference. The equality test then turns a stop on a larger id into null.
    return it != infos.end() && (*it)->m_BinaryEncodingId == binaryEncodingId ? *it : nullptr;
}

// Each call makes a new object that the caller owns. Its fields hold their defaults until
// LoadUAItem fills them, and the caller must test for null before that.
std::unique_ptr<OpcUAType> OpcUACreateType(uint32_t binaryEncodingId)
{
    OpcUATypeInfo const* info = OpcUAFindTypeInfo(binaryEncodingId);
    return info != nullptr ? info->m_Create() : nullptr;
}

std::span<OpcUATypeInfo const* const> OpcUAAllTypeInfos()
{
    // Gives the table in the order written above, not the sorted array, so this call does not
    // trigger the sort.
    return g_TypeInfos;
}
