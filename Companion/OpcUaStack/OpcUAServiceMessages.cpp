/*
 * Describes the request and response messages of the OPC UA services to the stack's generic field
 * machinery. Each message has a table that ties a C++ member to its protocol name and, where the
 * member's type alone does not say enough, to a named codec. The definitions at the end join each
 * table to its message as the static TypeInfo, and the tables are private to this translation
 * unit, so other code reaches them through TypeInfo. The order of entries matters, because OPC UA
 * binary encoding writes a structure's fields one after another with no names or tags. A message
 * therefore takes a struct, a table and a TypeInfo definition that agree with one another.
 */
#include "OpcUAServiceMessages.h"

namespace {

// A fault has no body beyond the common response header, so the reason for the failure travels in
// that header. It stands in for the normal response, so whoever awaits, say, a ReadResponse has to
// be ready for this type too.
OpcUAFieldDescriptor const g_ServiceFaultFields[] = {
    UAField<&OpcUAServiceFault::m_ResponseHeader>("ResponseHeader"),
};

// RequestType and SecurityMode are enumerations carried as int32_t, so each names an alias codec
// with its own number. Both codecs share the same C++ type, so exchanging 315 and 302 would still
// compile. RequestedLifetime uses the default codec, unlike the session and subscription times
// below, which name the duration codec.
OpcUAFieldDescriptor const g_OpenSecureChannelRequestFields[] = {
    UAField<&OpcUAOpenSecureChannelRequest::m_RequestHeader>("RequestHeader"),
    UAField<&OpcUAOpenSecureChannelRequest::m_ClientProtocolVersion>("ClientProtocolVersion"),
    UAField<&OpcUAOpenSecureChannelRequest::m_RequestType, OpcUAAliasCodec<int32_t, 315>>("RequestType"),
    UAField<&OpcUAOpenSecureChannelRequest::m_SecurityMode, OpcUAAliasCodec<int32_t, 302>>("SecurityMode"),
    UAField<&OpcUAOpenSecureChannelRequest::m_ClientNonce>("ClientNonce"),
    UAField<&OpcUAOpenSecureChannelRequest::m_RequestedLifetime>("RequestedLifetime"),
};

// ServerNonce here and ClientNonce in the request are the two inputs from which
// OpcUASecurityPolicy::DeriveKeys makes the symmetric keys, each serving once as secret and once
// as seed. Both sides must take the nonces from the same exchange, or their keys will not match.
OpcUAFieldDescriptor const g_OpenSecureChannelResponseFields[] = {
    UAField<&OpcUAOpenSecureChannelResponse::m_ResponseHeader>("ResponseHeader"),
    UAField<&OpcUAOpenSecureChannelResponse::m_ServerProtocolVersion>("ServerProtocolVersion"),
    UAField<&OpcUAOpenSecureChannelResponse::m_SecurityToken>("SecurityToken"),
    UAField<&OpcUAOpenSecureChannelResponse::m_ServerNonce>("ServerNonce"),
};

// The request header is the whole message. There is no field for a channel id, because the
// secure-channel layer that frames the message already carries it.
OpcUAFieldDescriptor const g_CloseSecureChannelRequestFields[] = {
    UAField<&OpcUACloseSecureChannelRequest::m_RequestHeader>("RequestHeader"),
};

OpcUAFieldDescriptor const g_CloseSecureChannelResponseFields[] = {
    UAField<&OpcUACloseSecureChannelResponse::m_ResponseHeader>("ResponseHeader"),
};

// A locale id is held as an ordinary OpcUAString, so the element codec has to be named to mark the
// list as locale ids. ServerUris holds strings with no such special type and takes the default
// codec.
OpcUAFieldDescriptor const g_FindServersRequestFields[] = {
    UAField<&OpcUAFindServersRequest::m_RequestHeader>("RequestHeader"),
    UAField<&OpcUAFindServersRequest::m_EndpointUrl>("EndpointUrl"),
    UAField<&OpcUAFindServersRequest::m_LocaleIds, OpcUAArrayCodec<OpcUAString, OpcUALocaleIdCodec>>("LocaleIds"),
    UAField<&OpcUAFindServersRequest::m_ServerUris>("ServerUris"),
};

// Servers is a list of structures, which the default codec handles through the element type. There
// are no per-item results, so a failure concerns the call as a whole and shows in the header.
OpcUAFieldDescriptor const g_FindServersResponseFields[] = {
    UAField<&OpcUAFindServersResponse::m_ResponseHeader>("ResponseHeader"),
    UAField<&OpcUAFindServersResponse::m_Servers>("Servers"),
};

// The layout matches FindServersRequest except for the last list, which filters by profile and not
// by server. The tables stay separate because every entry is bound to a member of one particular
// struct.
OpcUAFieldDescriptor const g_GetEndpointsRequestFields[] = {
    UAField<&OpcUAGetEndpointsRequest::m_RequestHeader>("RequestHeader"),
    UAField<&OpcUAGetEndpointsRequest::m_EndpointUrl>("EndpointUrl"),
    UAField<&OpcUAGetEndpointsRequest::m_LocaleIds, OpcUAArrayCodec<OpcUAString, OpcUALocaleIdCodec>>("LocaleIds"),
    UAField<&OpcUAGetEndpointsRequest::m_ProfileUris>("ProfileUris"),
};

OpcUAFieldDescriptor const g_GetEndpointsResponseFields[] = {
    UAField<&OpcUAGetEndpointsResponse::m_ResponseHeader>("ResponseHeader"),
    UAField<&OpcUAGetEndpointsResponse::m_Endpoints>("Endpoints"),
};

// RequestedSessionTimeout is a Duration, which OPC UA defines as a Double in milliseconds: one
// minute is 60000.0. The C++ type cannot tell that from any other floating-point number, so the
// codec is named. MaxResponseMessageSize is a plain count of bytes, where zero sets no limit.
OpcUAFieldDescriptor const g_CreateSessionRequestFields[] = {
    UAField<&OpcUACreateSessionRequest::m_RequestHeader>("RequestHeader"),
    UAField<&OpcUACreateSessionRequest::m_ClientDescription>("ClientDescription"),
    UAField<&OpcUACreateSessionRequest::m_ServerUri>("ServerUri"),
    UAField<&OpcUACreateSessionRequest::m_EndpointUrl>("EndpointUrl"),
    UAField<&OpcUACreateSessionRequest::m_SessionName>("SessionName"),
    UAField<&OpcUACreateSessionRequest::m_ClientNonce>("ClientNonce"),
    UAField<&OpcUACreateSessionRequest::m_ClientCertificate>("ClientCertificate"),
    UAField<&OpcUACreateSessionRequest::m_RequestedSessionTimeout, OpcUADurationCodec>("RequestedSessionTimeout"),
    UAField<&OpcUACreateSessionRequest::m_MaxResponseMessageSize>("MaxResponseMessageSize"),
};

// SessionId and AuthenticationToken are both node ids but not interchangeable: the token is what
// later request headers carry to prove which session they belong to, while the id merely names the
// session. ServerSoftwareCertificates keeps its place even when it holds nothing, since an empty
// array still writes its four-byte length and leaving it out would shift ServerSignature and
// MaxRequestMessageSize.
OpcUAFieldDescriptor const g_CreateSessionResponseFields[] = {
    UAField<&OpcUACreateSessionResponse::m_ResponseHeader>("ResponseHeader"),
    UAField<&OpcUACreateSessionResponse::m_SessionId>("SessionId"),
    UAField<&OpcUACreateSessionResponse::m_AuthenticationToken>("AuthenticationToken"),
    UAField<&OpcUACreateSessionResponse::m_RevisedSessionTimeout, OpcUADurationCodec>("RevisedSessionTimeout"),
    UAField<&OpcUACreateSessionResponse::m_ServerNonce>("ServerNonce"),
    UAField<&OpcUACreateSessionResponse::m_ServerCertificate>("ServerCertificate"),
    UAField<&OpcUACreateSessionResponse::m_ServerEndpoints>("ServerEndpoints"),
    UAField<&OpcUACreateSessionResponse::m_ServerSoftwareCertificates>("ServerSoftwareCertificates"),
    UAField<&OpcUACreateSessionResponse::m_ServerSignature>("ServerSignature"),
    UAField<&OpcUACreateSessionResponse::m_MaxRequestMessageSize>("MaxRequestMessageSize"),
};

// UserIdentityToken can hold different structures, depending on how the user logs in, so its
// concrete type is known only from the encoded value. UserTokenSignature follows it and is a
// second signature, separate from ClientSignature, which speaks for the client application.
// ClientSoftwareCertificates must stay between its neighbours even when empty.
OpcUAFieldDescriptor const g_ActivateSessionRequestFields[] = {
    UAField<&OpcUAActivateSessionRequest::m_RequestHeader>("RequestHeader"),
    UAField<&OpcUAActivateSessionRequest::m_ClientSignature>("ClientSignature"),
    UAField<&OpcUAActivateSessionRequest::m_ClientSoftwareCertificates>("ClientSoftwareCertificates"),
    UAField<&OpcUAActivateSessionRequest::m_LocaleIds, OpcUAArrayCodec<OpcUAString, OpcUALocaleIdCodec>>("LocaleIds"),
    UAField<&OpcUAActivateSessionRequest::m_UserIdentityToken>("UserIdentityToken"),
    UAField<&OpcUAActivateSessionRequest::m_UserTokenSignature>("UserTokenSignature"),
};

// Results holds status codes as uint32_t, which is also the C++ type of an ordinary unsigned
// number, so the array codec names the element codec. ServerNonce is a fresh value that replaces
// the one from CreateSession; the next activation of the session has to sign this newer nonce.
OpcUAFieldDescriptor const g_ActivateSessionResponseFields[] = {
    UAField<&OpcUAActivateSessionResponse::m_ResponseHeader>("ResponseHeader"),
    UAField<&OpcUAActivateSessionResponse::m_ServerNonce>("ServerNonce"),
    UAField<&OpcUAActivateSessionResponse::m_Results, OpcUAArrayCodec<uint32_t, OpcUAStatusCodeCodec>>("Results"),
    UAField<&OpcUAActivateSessionResponse::m_DiagnosticInfos>("DiagnosticInfos"),
};

// DeleteSubscriptions is a flag about what happens to the session's subscriptions when it closes.
// It is unrelated to the DeleteSubscriptions service further down, which takes a list of
// subscription ids.
OpcUAFieldDescriptor const g_CloseSessionRequestFields[] = {
    UAField<&OpcUACloseSessionRequest::m_RequestHeader>("RequestHeader"),
    UAField<&OpcUACloseSessionRequest::m_DeleteSubscriptions>("DeleteSubscriptions"),
};

OpcUAFieldDescriptor const g_CloseSessionResponseFields[] = {
    UAField<&OpcUACloseSessionResponse::m_ResponseHeader>("ResponseHeader"),
};

// RequestedMaxReferencesPerNode limits each node's list and not the whole answer: with a limit of
// 100 and 3 nodes, up to 300 references may come back. Zero asks for no limit on the client's
// side. A node with more references than fit returns a continuation point for BrowseNext.
OpcUAFieldDescriptor const g_BrowseRequestFields[] = {
    UAField<&OpcUABrowseRequest::m_RequestHeader>("RequestHeader"),
    UAField<&OpcUABrowseRequest::m_View>("View"),
    UAField<&OpcUABrowseRequest::m_RequestedMaxReferencesPerNode>("RequestedMaxReferencesPerNode"),
    UAField<&OpcUABrowseRequest::m_NodesToBrowse>("NodesToBrowse"),
};

// Results are structures here, each with its own status, so they use the default codec and not the
// status-code array. They match NodesToBrowse by position, so a node that fails still takes up its
// entry.
OpcUAFieldDescriptor const g_BrowseResponseFields[] = {
    UAField<&OpcUABrowseResponse::m_ResponseHeader>("ResponseHeader"),
    UAField<&OpcUABrowseResponse::m_Results>("Results"),
    UAField<&OpcUABrowseResponse::m_DiagnosticInfos>("DiagnosticInfos"),
};

// The flag applies to every continuation point in the list. When it is true the server frees the
// points and returns no further references; when false it continues each browse. A client that
// stops early should send true, as servers keep only a limited number of points.
OpcUAFieldDescriptor const g_BrowseNextRequestFields[] = {
    UAField<&OpcUABrowseNextRequest::m_RequestHeader>("RequestHeader"),
    UAField<&OpcUABrowseNextRequest::m_ReleaseContinuationPoints>("ReleaseContinuationPoints"),
    UAField<&OpcUABrowseNextRequest::m_ContinuationPoints>("ContinuationPoints"),
};

// Same shape as BrowseResponse, but entries match ContinuationPoints by position, not the nodes of
// the first request. The caller has to remember which node each point came from.
OpcUAFieldDescriptor const g_BrowseNextResponseFields[] = {
    UAField<&OpcUABrowseNextResponse::m_ResponseHeader>("ResponseHeader"),
    UAField<&OpcUABrowseNextResponse::m_Results>("Results"),
    UAField<&OpcUABrowseNextResponse::m_DiagnosticInfos>("DiagnosticInfos"),
};

// Each browse path gets one result, and one path may lead to several target nodes, so the number
// of targets cannot be worked out from the number of paths.
OpcUAFieldDescriptor const g_TranslateBrowsePathsToNodeIdsRequestFields[] = {
    UAField<&OpcUATranslateBrowsePathsToNodeIdsRequest::m_RequestHeader>("RequestHeader"),
    UAField<&OpcUATranslateBrowsePathsToNodeIdsRequest::m_BrowsePaths>("BrowsePaths"),
};

OpcUAFieldDescriptor const g_TranslateBrowsePathsToNodeIdsResponseFields[] = {
    UAField<&OpcUATranslateBrowsePathsToNodeIdsResponse::m_ResponseHeader>("ResponseHeader"),
    UAField<&OpcUATranslateBrowsePathsToNodeIdsResponse::m_Results>("Results"),
    UAField<&OpcUATranslateBrowsePathsToNodeIdsResponse::m_DiagnosticInfos>("DiagnosticInfos"),
};

OpcUAFieldDescriptor const g_RegisterNodesRequestFields[] = {
    UAField<&OpcUARegisterNodesRequest::m_RequestHeader>("RequestHeader"),
    UAField<&OpcUARegisterNodesRequest::m_NodesToRegister>("NodesToRegister"),
};

// Unlike the other services that work on a list, this response has neither Results nor
// DiagnosticInfos. The returned ids stand in the order of NodesToRegister, and an error is
// reported for the whole call in the header.
OpcUAFieldDescriptor const g_RegisterNodesResponseFields[] = {
    UAField<&OpcUARegisterNodesResponse::m_ResponseHeader>("ResponseHeader"),
    UAField<&OpcUARegisterNodesResponse::m_RegisteredNodeIds>("RegisteredNodeIds"),
};

OpcUAFieldDescriptor const g_UnregisterNodesRequestFields[] = {
    UAField<&OpcUAUnregisterNodesRequest::m_RequestHeader>("RequestHeader"),
    UAField<&OpcUAUnregisterNodesRequest::m_NodesToUnregister>("NodesToUnregister"),
};

// Only the header comes back, so the caller cannot learn which of several nodes was not
// unregistered.
OpcUAFieldDescriptor const g_UnregisterNodesResponseFields[] = {
    UAField<&OpcUAUnregisterNodesResponse::m_ResponseHeader>("ResponseHeader"),
};

// MaxAge is a Duration in milliseconds, so 2000.0 accepts a cached value up to two seconds old,
// and 0 asks for a fresh one. TimestampsToReturn uses alias number 625 here and in the history
// read, create-items and modify-items requests; those four entries have to stay alike.
OpcUAFieldDescriptor const g_ReadRequestFields[] = {
    UAField<&OpcUAReadRequest::m_RequestHeader>("RequestHeader"),
    UAField<&OpcUAReadRequest::m_MaxAge, OpcUADurationCodec>("MaxAge"),
    UAField<&OpcUAReadRequest::m_TimestampsToReturn, OpcUAAliasCodec<int32_t, 625>>("TimestampsToReturn"),
    UAField<&OpcUAReadRequest::m_NodesToRead>("NodesToRead"),
};

// Each result carries its own value and status, so one unreadable node does not fail the whole
// read. The match with NodesToRead is by position.
OpcUAFieldDescriptor const g_ReadResponseFields[] = {
    UAField<&OpcUAReadResponse::m_ResponseHeader>("ResponseHeader"),
    UAField<&OpcUAReadResponse::m_Results>("Results"),
    UAField<&OpcUAReadResponse::m_DiagnosticInfos>("DiagnosticInfos"),
};

// HistoryReadDetails comes before the nodes and applies to all of them; like a user token, it
// holds a different structure for each kind of history read. ReleaseContinuationPoints, when true,
// frees the points named in NodesToRead and returns no data, so it must not be set on a call that
// is meant to fetch the next part.
OpcUAFieldDescriptor const g_HistoryReadRequestFields[] = {
    UAField<&OpcUAHistoryReadRequest::m_RequestHeader>("RequestHeader"),
    UAField<&OpcUAHistoryReadRequest::m_HistoryReadDetails>("HistoryReadDetails"),
    UAField<&OpcUAHistoryReadRequest::m_TimestampsToReturn, OpcUAAliasCodec<int32_t, 625>>("TimestampsToReturn"),
    UAField<&OpcUAHistoryReadRequest::m_ReleaseContinuationPoints>("ReleaseContinuationPoints"),
    UAField<&OpcUAHistoryReadRequest::m_NodesToRead>("NodesToRead"),
};

OpcUAFieldDescriptor const g_HistoryReadResponseFields[] = {
    UAField<&OpcUAHistoryReadResponse::m_ResponseHeader>("ResponseHeader"),
    UAField<&OpcUAHistoryReadResponse::m_Results>("Results"),
    UAField<&OpcUAHistoryReadResponse::m_DiagnosticInfos>("DiagnosticInfos"),
};

// The nodes and their new values travel together in NodesToWrite, so there is no second list to
// keep in step.
OpcUAFieldDescriptor const g_WriteRequestFields[] = {
    UAField<&OpcUAWriteRequest::m_RequestHeader>("RequestHeader"),
    UAField<&OpcUAWriteRequest::m_NodesToWrite>("NodesToWrite"),
};

// A write returns nothing but a status for each item, hence uint32_t with the status-code codec,
// where the read response above holds full structures.
OpcUAFieldDescriptor const g_WriteResponseFields[] = {
    UAField<&OpcUAWriteResponse::m_ResponseHeader>("ResponseHeader"),
    UAField<&OpcUAWriteResponse::m_Results, OpcUAArrayCodec<uint32_t, OpcUAStatusCodeCodec>>("Results"),
    UAField<&OpcUAWriteResponse::m_DiagnosticInfos>("DiagnosticInfos"),
};

// One SubscriptionId and one timestamp choice apply to all items of the call, so items for two
// subscriptions need two requests.
OpcUAFieldDescriptor const g_CreateMonitoredItemsRequestFields[] = {
    UAField<&OpcUACreateMonitoredItemsRequest::m_RequestHeader>("RequestHeader"),
    UAField<&OpcUACreateMonitoredItemsRequest::m_SubscriptionId>("SubscriptionId"),
    UAField<&OpcUACreateMonitoredItemsRequest::m_TimestampsToReturn, OpcUAAliasCodec<int32_t, 625>>("TimestampsToReturn"),
    UAField<&OpcUACreateMonitoredItemsRequest::m_ItemsToCreate>("ItemsToCreate"),
};

// Each result holds the id the server gave the item along with revised settings. The modify,
// set-mode and delete requests below need those server ids, so they have to be kept from here.
OpcUAFieldDescriptor const g_CreateMonitoredItemsResponseFields[] = {
    UAField<&OpcUACreateMonitoredItemsResponse::m_ResponseHeader>("ResponseHeader"),
    UAField<&OpcUACreateMonitoredItemsResponse::m_Results>("Results"),
    UAField<&OpcUACreateMonitoredItemsResponse::m_DiagnosticInfos>("DiagnosticInfos"),
};

// Same frame as the create request, but ItemsToModify names existing items by id, and its element
// type differs from that of ItemsToCreate.
OpcUAFieldDescriptor const g_ModifyMonitoredItemsRequestFields[] = {
    UAField<&OpcUAModifyMonitoredItemsRequest::m_RequestHeader>("RequestHeader"),
    UAField<&OpcUAModifyMonitoredItemsRequest::m_SubscriptionId>("SubscriptionId"),
    UAField<&OpcUAModifyMonitoredItemsRequest::m_TimestampsToReturn, OpcUAAliasCodec<int32_t, 625>>("TimestampsToReturn"),
    UAField<&OpcUAModifyMonitoredItemsRequest::m_ItemsToModify>("ItemsToModify"),
};

OpcUAFieldDescriptor const g_ModifyMonitoredItemsResponseFields[] = {
    UAField<&OpcUAModifyMonitoredItemsResponse::m_ResponseHeader>("ResponseHeader"),
    UAField<&OpcUAModifyMonitoredItemsResponse::m_Results>("Results"),
    UAField<&OpcUAModifyMonitoredItemsResponse::m_DiagnosticInfos>("DiagnosticInfos"),
};

// MonitoringMode is another enumeration held as int32_t and has its own alias number, 716. The one
// mode applies to every id in MonitoredItemIds, so setting two different modes takes two calls.
OpcUAFieldDescriptor const g_SetMonitoringModeRequestFields[] = {
    UAField<&OpcUASetMonitoringModeRequest::m_RequestHeader>("RequestHeader"),
    UAField<&OpcUASetMonitoringModeRequest::m_SubscriptionId>("SubscriptionId"),
    UAField<&OpcUASetMonitoringModeRequest::m_MonitoringMode, OpcUAAliasCodec<int32_t, 716>>("MonitoringMode"),
    UAField<&OpcUASetMonitoringModeRequest::m_MonitoredItemIds>("MonitoredItemIds"),
};

OpcUAFieldDescriptor const g_SetMonitoringModeResponseFields[] = {
    UAField<&OpcUASetMonitoringModeResponse::m_ResponseHeader>("ResponseHeader"),
    UAField<&OpcUASetMonitoringModeResponse::m_Results, OpcUAArrayCodec<uint32_t, OpcUAStatusCodeCodec>>("Results"),
    UAField<&OpcUASetMonitoringModeResponse::m_DiagnosticInfos>("DiagnosticInfos"),
};

// The ids are only meaningful together with SubscriptionId, so both have to be sent. With 3 ids
// the response holds 3 status codes in the same order.
OpcUAFieldDescriptor const g_DeleteMonitoredItemsRequestFields[] = {
    UAField<&OpcUADeleteMonitoredItemsRequest::m_RequestHeader>("RequestHeader"),
    UAField<&OpcUADeleteMonitoredItemsRequest::m_SubscriptionId>("SubscriptionId"),
    UAField<&OpcUADeleteMonitoredItemsRequest::m_MonitoredItemIds>("MonitoredItemIds"),
};

OpcUAFieldDescriptor const g_DeleteMonitoredItemsResponseFields[] = {
    UAField<&OpcUADeleteMonitoredItemsResponse::m_ResponseHeader>("ResponseHeader"),
    UAField<&OpcUADeleteMonitoredItemsResponse::m_Results, OpcUAArrayCodec<uint32_t, OpcUAStatusCodeCodec>>("Results"),
    UAField<&OpcUADeleteMonitoredItemsResponse::m_DiagnosticInfos>("DiagnosticInfos"),
};

// The two counts are multiples of the publishing interval, not times. With an interval of 500.0 ms
// and a keep-alive count of 10, a silent subscription sends a keep-alive after 5 seconds; a
// lifetime count of 30 lets it expire after 15 seconds without a publish request. OPC UA requires
// the lifetime count to be at least three times the keep-alive count.
OpcUAFieldDescriptor const g_CreateSubscriptionRequestFields[] = {
    UAField<&OpcUACreateSubscriptionRequest::m_RequestHeader>("RequestHeader"),
    UAField<&OpcUACreateSubscriptionRequest::m_RequestedPublishingInterval, OpcUADurationCodec>("RequestedPublishingInterval"),
    UAField<&OpcUACreateSubscriptionRequest::m_RequestedLifetimeCount>("RequestedLifetimeCount"),
    UAField<&OpcUACreateSubscriptionRequest::m_RequestedMaxKeepAliveCount>("RequestedMaxKeepAliveCount"),
    UAField<&OpcUACreateSubscriptionRequest::m_MaxNotificationsPerPublish>("MaxNotificationsPerPublish"),
    UAField<&OpcUACreateSubscriptionRequest::m_PublishingEnabled>("PublishingEnabled"),
    UAField<&OpcUACreateSubscriptionRequest::m_Priority>("Priority"),
};

// The server may change all three requested values, so timers on the client have to be computed
// from the revised ones. MaxNotificationsPerPublish and Priority are not answered.
OpcUAFieldDescriptor const g_CreateSubscriptionResponseFields[] = {
    UAField<&OpcUACreateSubscriptionResponse::m_ResponseHeader>("ResponseHeader"),
    UAField<&OpcUACreateSubscriptionResponse::m_SubscriptionId>("SubscriptionId"),
    UAField<&OpcUACreateSubscriptionResponse::m_RevisedPublishingInterval, OpcUADurationCodec>("RevisedPublishingInterval"),
    UAField<&OpcUACreateSubscriptionResponse::m_RevisedLifetimeCount>("RevisedLifetimeCount"),
    UAField<&OpcUACreateSubscriptionResponse::m_RevisedMaxKeepAliveCount>("RevisedMaxKeepAliveCount"),
};

// Differs from the create request by adding SubscriptionId and leaving out PublishingEnabled.
// Switching publishing on or off for an existing subscription goes through SetPublishingMode.
OpcUAFieldDescriptor const g_ModifySubscriptionRequestFields[] = {
    UAField<&OpcUAModifySubscriptionRequest::m_RequestHeader>("RequestHeader"),
    UAField<&OpcUAModifySubscriptionRequest::m_SubscriptionId>("SubscriptionId"),
    UAField<&OpcUAModifySubscriptionRequest::m_RequestedPublishingInterval, OpcUADurationCodec>("RequestedPublishingInterval"),
    UAField<&OpcUAModifySubscriptionRequest::m_RequestedLifetimeCount>("RequestedLifetimeCount"),
    UAField<&OpcUAModifySubscriptionRequest::m_RequestedMaxKeepAliveCount>("RequestedMaxKeepAliveCount"),
    UAField<&OpcUAModifySubscriptionRequest::m_MaxNotificationsPerPublish>("MaxNotificationsPerPublish"),
    UAField<&OpcUAModifySubscriptionRequest::m_Priority>("Priority"),
};

// The id is not repeated, since the caller supplied it. The revised values replace those from
// creation, and any timer based on the old interval or counts has to be reset.
OpcUAFieldDescriptor const g_ModifySubscriptionResponseFields[] = {
    UAField<&OpcUAModifySubscriptionResponse::m_ResponseHeader>("ResponseHeader"),
    UAField<&OpcUAModifySubscriptionResponse::m_RevisedPublishingInterval, OpcUADurationCodec>("RevisedPublishingInterval"),
    UAField<&OpcUAModifySubscriptionResponse::m_RevisedLifetimeCount>("RevisedLifetimeCount"),
    UAField<&OpcUAModifySubscriptionResponse::m_RevisedMaxKeepAliveCount>("RevisedMaxKeepAliveCount"),
};

// The flag comes before the list and holds for every subscription named in it.
OpcUAFieldDescriptor const g_SetPublishingModeRequestFields[] = {
    UAField<&OpcUASetPublishingModeRequest::m_RequestHeader>("RequestHeader"),
    UAField<&OpcUASetPublishingModeRequest::m_PublishingEnabled>("PublishingEnabled"),
    UAField<&OpcUASetPublishingModeRequest::m_SubscriptionIds>("SubscriptionIds"),
};

OpcUAFieldDescriptor const g_SetPublishingModeResponseFields[] = {
    UAField<&OpcUASetPublishingModeResponse::m_ResponseHeader>("ResponseHeader"),
    UAField<&OpcUASetPublishingModeResponse::m_Results, OpcUAArrayCodec<uint32_t, OpcUAStatusCodeCodec>>("Results"),
    UAField<&OpcUASetPublishingModeResponse::m_DiagnosticInfos>("DiagnosticInfos"),
};

// A publish request names no subscription to listen to; the server answers for whichever one in
// the session has something to send. The acknowledgements concern notifications received earlier,
// so they may belong to other subscriptions than the one in the answer.
OpcUAFieldDescriptor const g_PublishRequestFields[] = {
    UAField<&OpcUAPublishRequest::m_RequestHeader>("RequestHeader"),
    UAField<&OpcUAPublishRequest::m_SubscriptionAcknowledgements>("SubscriptionAcknowledgements"),
};

// Results answers the acknowledgements of the matching request, not the notifications carried
// here: 3 acknowledgements give 3 status codes. SubscriptionId tells whom NotificationMessage
// belongs to, and has to be read from each response. MoreNotifications means that not everything
// fitted and more is ready to be sent.
OpcUAFieldDescriptor const g_PublishResponseFields[] = {
    UAField<&OpcUAPublishResponse::m_ResponseHeader>("ResponseHeader"),
    UAField<&OpcUAPublishResponse::m_SubscriptionId>("SubscriptionId"),
    UAField<&OpcUAPublishResponse::m_AvailableSequenceNumbers>("AvailableSequenceNumbers"),
    UAField<&OpcUAPublishResponse::m_MoreNotifications>("MoreNotifications"),
    UAField<&OpcUAPublishResponse::m_NotificationMessage>("NotificationMessage"),
    UAField<&OpcUAPublishResponse::m_Results, OpcUAArrayCodec<uint32_t, OpcUAStatusCodeCodec>>("Results"),
    UAField<&OpcUAPublishResponse::m_DiagnosticInfos>("DiagnosticInfos"),
};

// Asks again for a message that was missed. RetransmitSequenceNumber is useful only while the
// server still holds that message, which AvailableSequenceNumbers in a publish response shows.
OpcUAFieldDescriptor const g_RepublishRequestFields[] = {
    UAField<&OpcUARepublishRequest::m_RequestHeader>("RequestHeader"),
    UAField<&OpcUARepublishRequest::m_SubscriptionId>("SubscriptionId"),
    UAField<&OpcUARepublishRequest::m_RetransmitSequenceNumber>("RetransmitSequenceNumber"),
};

// Carries the same kind of NotificationMessage as a publish response but none of the fields around
// it. The subscription is known only from the request.
OpcUAFieldDescriptor const g_RepublishResponseFields[] = {
    UAField<&OpcUARepublishResponse::m_ResponseHeader>("ResponseHeader"),
    UAField<&OpcUARepublishResponse::m_NotificationMessage>("NotificationMessage"),
};

// Takes a list of subscriptions, unlike the monitored-item services, which work within a single
// one.
OpcUAFieldDescriptor const g_DeleteSubscriptionsRequestFields[] = {
    UAField<&OpcUADeleteSubscriptionsRequest::m_RequestHeader>("RequestHeader"),
    UAField<&OpcUADeleteSubscriptionsRequest::m_SubscriptionIds>("SubscriptionIds"),
};

OpcUAFieldDescriptor const g_DeleteSubscriptionsResponseFields[] = {
    UAField<&OpcUADeleteSubscriptionsResponse::m_ResponseHeader>("ResponseHeader"),
    UAField<&OpcUADeleteSubscriptionsResponse::m_Results, OpcUAArrayCodec<uint32_t, OpcUAStatusCodeCodec>>("Results"),
    UAField<&OpcUADeleteSubscriptionsResponse::m_DiagnosticInfos>("DiagnosticInfos"),
};

} // namespace

// TypeInfo is a static member, so it needs exactly one definition in the program, and for these
// messages it is here. The definitions follow the tables because they refer to them, and because
// objects in one source file that need run-time initialization are initialized from top to bottom.
// Startup code in another source file has no such guarantee of order.
OpcUATypeInfo const OpcUAServiceFault::TypeInfo = UATypeInfo<OpcUAServiceFault>("ServiceFault", g_ServiceFaultFields);
// Each definition names its message four times: as owner, template argument, type name and table.
// All tables have the same element type, so the compiler would accept the table of another
// message, and the mistake would only show when a message is handled. Check all four when copying
// a line.
OpcUATypeInfo const OpcUAOpenSecureChannelRequest::TypeInfo = UATypeInfo<OpcUAOpenSecureChannelRequest>("OpenSecureChannelRequest", g_OpenSecureChannelRequestFields);
OpcUATypeInfo const OpcUAOpenSecureChannelResponse::TypeInfo = UATypeInfo<OpcUAOpenSecureChannelResponse>("OpenSecureChannelResponse", g_OpenSecureChannelResponseFields);
OpcUATypeInfo const OpcUACloseSecureChannelRequest::TypeInfo = UATypeInfo<OpcUACloseSecureChannelRequest>("CloseSecureChannelRequest", g_CloseSecureChannelRequestFields);
OpcUATypeInfo const OpcUACloseSecureChannelResponse::TypeInfo = UATypeInfo<OpcUACloseSecureChannelResponse>("CloseSecureChannelResponse", g_CloseSecureChannelResponseFields);
OpcUATypeInfo const OpcUAFindServersRequest::TypeInfo = UATypeInfo<OpcUAFindServersRequest>("FindServersRequest", g_FindServersRequestFields);
OpcUATypeInfo const OpcUAFindServersResponse::TypeInfo = UATypeInfo<OpcUAFindServersResponse>("FindServersResponse", g_FindServersResponseFields);
OpcUATypeInfo const OpcUAGetEndpointsRequest::TypeInfo = UATypeInfo<OpcUAGetEndpointsRequest>("GetEndpointsRequest", g_GetEndpointsRequestFields);
OpcUATypeInfo const OpcUAGetEndpointsResponse::TypeInfo = UATypeInfo<OpcUAGetEndpointsResponse>("GetEndpointsResponse", g_GetEndpointsResponseFields);
OpcUATypeInfo const OpcUACreateSessionRequest::TypeInfo = UATypeInfo<OpcUACreateSessionRequest>("CreateSessionRequest", g_CreateSessionRequestFields);
OpcUATypeInfo const OpcUACreateSessionResponse::TypeInfo = UATypeInfo<OpcUACreateSessionResponse>("CreateSessionResponse", g_CreateSessionResponseFields);
OpcUATypeInfo const OpcUAActivateSessionRequest::TypeInfo = UATypeInfo<OpcUAActivateSessionRequest>("ActivateSessionRequest", g_ActivateSessionRequestFields);
OpcUATypeInfo const OpcUAActivateSessionResponse::TypeInfo = UATypeInfo<OpcUAActivateSessionResponse>("ActivateSessionResponse", g_ActivateSessionResponseFields);
OpcUATypeInfo const OpcUACloseSessionRequest::TypeInfo = UATypeInfo<OpcUACloseSessionRequest>("CloseSessionRequest", g_CloseSessionRequestFields);
OpcUATypeInfo const OpcUACloseSessionResponse::TypeInfo = UATypeInfo<OpcUACloseSessionResponse>("CloseSessionResponse", g_CloseSessionResponseFields);
OpcUATypeInfo const OpcUABrowseRequest::TypeInfo = UATypeInfo<OpcUABrowseRequest>("BrowseRequest", g_BrowseRequestFields);
OpcUATypeInfo const OpcUABrowseResponse::TypeInfo = UATypeInfo<OpcUABrowseResponse>("BrowseResponse", g_BrowseResponseFields);
// The Browse and BrowseNext tables differ by one word in their names, but their entries refer to
// members of different structs, so one cannot serve for the other.
OpcUATypeInfo const OpcUABrowseNextRequest::TypeInfo = UATypeInfo<OpcUABrowseNextRequest>("BrowseNextRequest", g_BrowseNextRequestFields);
OpcUATypeInfo const OpcUABrowseNextResponse::TypeInfo = UATypeInfo<OpcUABrowseNextResponse>("BrowseNextResponse", g_BrowseNextResponseFields);
OpcUATypeInfo const OpcUATranslateBrowsePathsToNodeIdsRequest::TypeInfo = UATypeInfo<OpcUATranslateBrowsePathsToNodeIdsRequest>("TranslateBrowsePathsToNodeIdsRequest", g_TranslateBrowsePathsToNodeIdsRequestFields);
OpcUATypeInfo const OpcUATranslateBrowsePathsToNodeIdsResponse::TypeInfo = UATypeInfo<OpcUATranslateBrowsePathsToNodeIdsResponse>("TranslateBrowsePathsToNodeIdsResponse", g_TranslateBrowsePathsToNodeIdsResponseFields);
OpcUATypeInfo const OpcUARegisterNodesRequest::TypeInfo = UATypeInfo<OpcUARegisterNodesRequest>("RegisterNodesRequest", g_RegisterNodesRequestFields);
OpcUATypeInfo const OpcUARegisterNodesResponse::TypeInfo = UATypeInfo<OpcUARegisterNodesResponse>("RegisterNodesResponse", g_RegisterNodesResponseFields);
OpcUATypeInfo const OpcUAUnregisterNodesRequest::TypeInfo = UATypeInfo<OpcUAUnregisterNodesRequest>("UnregisterNodesRequest", g_UnregisterNodesRequestFields);
OpcUATypeInfo const OpcUAUnregisterNodesResponse::TypeInfo = UATypeInfo<OpcUAUnregisterNodesResponse>("UnregisterNodesResponse", g_UnregisterNodesResponseFields);
OpcUATypeInfo const OpcUAReadRequest::TypeInfo = UATypeInfo<OpcUAReadRequest>("ReadRequest", g_ReadRequestFields);
OpcUATypeInfo const OpcUAReadResponse::TypeInfo = UATypeInfo<OpcUAReadResponse>("ReadResponse", g_ReadResponseFields);
OpcUATypeInfo const OpcUAHistoryReadRequest::TypeInfo = UATypeInfo<OpcUAHistoryReadRequest>("HistoryReadRequest", g_HistoryReadRequestFields);
OpcUATypeInfo const OpcUAHistoryReadResponse::TypeInfo = UATypeInfo<OpcUAHistoryReadResponse>("HistoryReadResponse", g_HistoryReadResponseFields);
OpcUATypeInfo const OpcUAWriteRequest::TypeInfo = UATypeInfo<OpcUAWriteRequest>("WriteRequest", g_WriteRequestFields);
OpcUATypeInfo const OpcUAWriteResponse::TypeInfo = UATypeInfo<OpcUAWriteResponse>("WriteResponse", g_WriteResponseFields);
OpcUATypeInfo const OpcUACreateMonitoredItemsRequest::TypeInfo = UATypeInfo<OpcUACreateMonitoredItemsRequest>("CreateMonitoredItemsRequest", g_CreateMonitoredItemsRequestFields);
OpcUATypeInfo const OpcUACreateMonitoredItemsResponse::TypeInfo = UATypeInfo<OpcUACreateMonitoredItemsResponse>("CreateMonitoredItemsResponse", g_CreateMonitoredItemsResponseFields);
// The create and modify tables list nearly the same field names. A mix-up would be hard to spot by
// the names alone, since the member offsets and element types behind them belong to separate
// structs.
OpcUATypeInfo const OpcUAModifyMonitoredItemsRequest::TypeInfo = UATypeInfo<OpcUAModifyMonitoredItemsRequest>("ModifyMonitoredItemsRequest", g_ModifyMonitoredItemsRequestFields);
OpcUATypeInfo const OpcUAModifyMonitoredItemsResponse::TypeInfo = UATypeInfo<OpcUAModifyMonitoredItemsResponse>("ModifyMonitoredItemsResponse", g_ModifyMonitoredItemsResponseFields);
OpcUATypeInfo const OpcUASetMonitoringModeRequest::TypeInfo = UATypeInfo<OpcUASetMonitoringModeRequest>("SetMonitoringModeRequest", g_SetMonitoringModeRequestFields);
OpcUATypeInfo const OpcUASetMonitoringModeResponse::TypeInfo = UATypeInfo<OpcUASetMonitoringModeResponse>("SetMonitoringModeResponse", g_SetMonitoringModeResponseFields);
OpcUATypeInfo const OpcUADeleteMonitoredItemsRequest::TypeInfo = UATypeInfo<OpcUADeleteMonitoredItemsRequest>("DeleteMonitoredItemsRequest", g_DeleteMonitoredItemsRequestFields);
OpcUATypeInfo const OpcUADeleteMonitoredItemsResponse::TypeInfo = UATypeInfo<OpcUADeleteMonitoredItemsResponse>("DeleteMonitoredItemsResponse", g_DeleteMonitoredItemsResponseFields);
OpcUATypeInfo const OpcUACreateSubscriptionRequest::TypeInfo = UATypeInfo<OpcUACreateSubscriptionRequest>("CreateSubscriptionRequest", g_CreateSubscriptionRequestFields);
OpcUATypeInfo const OpcUACreateSubscriptionResponse::TypeInfo = UATypeInfo<OpcUACreateSubscriptionResponse>("CreateSubscriptionResponse", g_CreateSubscriptionResponseFields);
OpcUATypeInfo const OpcUAModifySubscriptionRequest::TypeInfo = UATypeInfo<OpcUAModifySubscriptionRequest>("ModifySubscriptionRequest", g_ModifySubscriptionRequestFields);
OpcUATypeInfo const OpcUAModifySubscriptionResponse::TypeInfo = UATypeInfo<OpcUAModifySubscriptionResponse>("ModifySubscriptionResponse", g_ModifySubscriptionResponseFields);
OpcUATypeInfo const OpcUASetPublishingModeRequest::TypeInfo = UATypeInfo<OpcUASetPublishingModeRequest>("SetPublishingModeRequest", g_SetPublishingModeRequestFields);
OpcUATypeInfo const OpcUASetPublishingModeResponse::TypeInfo = UATypeInfo<OpcUASetPublishingModeResponse>("SetPublishingModeResponse", g_SetPublishingModeResponseFields);
OpcUATypeInfo const OpcUAPublishRequest::TypeInfo = UATypeInfo<OpcUAPublishRequest>("PublishRequest", g_PublishRequestFields);
OpcUATypeInfo const OpcUAPublishResponse::TypeInfo = UATypeInfo<OpcUAPublishResponse>("PublishResponse", g_PublishResponseFields);
OpcUATypeInfo const OpcUARepublishRequest::TypeInfo = UATypeInfo<OpcUARepublishRequest>("RepublishRequest", g_RepublishRequestFields);
OpcUATypeInfo const OpcUARepublishResponse::TypeInfo = UATypeInfo<OpcUARepublishResponse>("RepublishResponse", g_RepublishResponseFields);
OpcUATypeInfo const OpcUADeleteSubscriptionsRequest::TypeInfo = UATypeInfo<OpcUADeleteSubscriptionsRequest>("DeleteSubscriptionsRequest", g_DeleteSubscriptionsRequestFields);
// The type name is the protocol's name, without the OpcUA prefix of the C++ class. A new message
// follows the same pattern, with its table inside the unnamed namespace above.
OpcUATypeInfo const OpcUADeleteSubscriptionsResponse::TypeInfo = UATypeInfo<OpcUADeleteSubscriptionsResponse>("DeleteSubscriptionsResponse", g_DeleteSubscriptionsResponseFields);
