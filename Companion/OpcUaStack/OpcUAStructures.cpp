/*
 * Describes the standard OPC UA structures as data. A table for each structure pairs its members
 * with their field names and, where the default does not fit, with a codec; UATypeInfo then joins
 * the table and the structure's name in the static TypeInfo of the class. Rows stand in the field
 * order of the standard. The binary encoding puts no names or tags between fields, so a row moved,
 * dropped or added changes how a peer reads what follows. The tables stand above the TypeInfo
 * definitions that take them, as initialization within a source file runs from top to bottom.
 */
#include "OpcUAStructures.h"

namespace {

// Rows without a second template argument leave the codec to UAField's default. Timestamp names
// OpcUAUtcTimeCodec, as do the other points in time in the tables below, so that the field is
// described as a time and not as a bare number. A new time field needs the same argument.
OpcUAFieldDescriptor const g_RequestHeaderFields[] = {
    UAField<&OpcUARequestHeader::m_AuthenticationToken>("AuthenticationToken"),
    UAField<&OpcUARequestHeader::m_Timestamp, OpcUAUtcTimeCodec>("Timestamp"),
    UAField<&OpcUARequestHeader::m_RequestHandle>("RequestHandle"),
    UAField<&OpcUARequestHeader::m_ReturnDiagnostics>("ReturnDiagnostics"),
    UAField<&OpcUARequestHeader::m_AuditEntryId>("AuditEntryId"),
    UAField<&OpcUARequestHeader::m_TimeoutHint>("TimeoutHint"),
    UAField<&OpcUARequestHeader::m_AdditionalHeader>("AdditionalHeader"),
};

// RequestHandle brings back the number from the request header, by which a client matches an
// answer to its request. ServiceResult names the status code codec because a status is a 32-bit
// number that would otherwise look like any UInt32. ServiceDiagnostics refers to its texts by
// index into StringTable, so the two belong together.
OpcUAFieldDescriptor const g_ResponseHeaderFields[] = {
    UAField<&OpcUAResponseHeader::m_Timestamp, OpcUAUtcTimeCodec>("Timestamp"),
    UAField<&OpcUAResponseHeader::m_RequestHandle>("RequestHandle"),
    UAField<&OpcUAResponseHeader::m_ServiceResult, OpcUAStatusCodeCodec>("ServiceResult"),
    UAField<&OpcUAResponseHeader::m_ServiceDiagnostics>("ServiceDiagnostics"),
    UAField<&OpcUAResponseHeader::m_StringTable>("StringTable"),
    UAField<&OpcUAResponseHeader::m_AdditionalHeader>("AdditionalHeader"),
};

// RevisedLifetime is a UInt32 of milliseconds in the standard, not a Duration, so it takes no
// OpcUADurationCodec, unlike the sampling and publishing intervals further down. Renewing a
// channel gives a new TokenId under the same ChannelId.
OpcUAFieldDescriptor const g_ChannelSecurityTokenFields[] = {
    UAField<&OpcUATypeChannelSecurityToken::m_ChannelId>("ChannelId"),
    UAField<&OpcUATypeChannelSecurityToken::m_TokenId>("TokenId"),
    UAField<&OpcUATypeChannelSecurityToken::m_CreatedAt, OpcUAUtcTimeCodec>("CreatedAt"),
    UAField<&OpcUATypeChannelSecurityToken::m_RevisedLifetime>("RevisedLifetime"),
};

// ApplicationType is an enumeration and travels as an Int32. OpcUAAliasCodec takes that carrier
// type and a number that differs for each enumeration in these tables, so a row copied for another
// enumeration needs its own number.
OpcUAFieldDescriptor const g_ApplicationDescriptionFields[] = {
    UAField<&OpcUATypeApplicationDescription::m_ApplicationUri>("ApplicationUri"),
    UAField<&OpcUATypeApplicationDescription::m_ProductUri>("ProductUri"),
    UAField<&OpcUATypeApplicationDescription::m_ApplicationName>("ApplicationName"),
    UAField<&OpcUATypeApplicationDescription::m_ApplicationType, OpcUAAliasCodec<int32_t, 307>>("ApplicationType"),
    UAField<&OpcUATypeApplicationDescription::m_GatewayServerUri>("GatewayServerUri"),
    UAField<&OpcUATypeApplicationDescription::m_DiscoveryProfileUri>("DiscoveryProfileUri"),
    UAField<&OpcUATypeApplicationDescription::m_DiscoveryUrls>("DiscoveryUrls"),
};

// SetAnonymous and SetUsername fill this structure. The fields they leave at their defaults still
// take their place in the encoding, because the structure has no optional fields and a reader
// expects all five.
OpcUAFieldDescriptor const g_UserTokenPolicyFields[] = {
    UAField<&OpcUAUserTokenPolicy::m_PolicyId>("PolicyId"),
    UAField<&OpcUAUserTokenPolicy::m_TokenType, OpcUAAliasCodec<int32_t, 303>>("TokenType"),
    UAField<&OpcUAUserTokenPolicy::m_IssuedTokenType>("IssuedTokenType"),
    UAField<&OpcUAUserTokenPolicy::m_IssuerEndpointUrl>("IssuerEndpointUrl"),
    UAField<&OpcUAUserTokenPolicy::m_SecurityPolicyUri>("SecurityPolicyUri"),
};

// Server nests a whole ApplicationDescription and UserIdentityTokens an array of UserTokenPolicy,
// so a change to either of those tables also changes the bytes of every endpoint. SecurityLevel
// only ranks the endpoints of one server against each other; it is not a measure to compare
// between servers.
OpcUAFieldDescriptor const g_EndpointDescriptionFields[] = {
    UAField<&OpcUATypeEndpointDescription::m_EndpointUrl>("EndpointUrl"),
    UAField<&OpcUATypeEndpointDescription::m_Server>("Server"),
    UAField<&OpcUATypeEndpointDescription::m_ServerCertificate>("ServerCertificate"),
    UAField<&OpcUATypeEndpointDescription::m_SecurityMode, OpcUAAliasCodec<int32_t, 302>>("SecurityMode"),
    UAField<&OpcUATypeEndpointDescription::m_SecurityPolicyUri>("SecurityPolicyUri"),
    UAField<&OpcUATypeEndpointDescription::m_UserIdentityTokens>("UserIdentityTokens"),
    UAField<&OpcUATypeEndpointDescription::m_TransportProfileUri>("TransportProfileUri"),
    UAField<&OpcUATypeEndpointDescription::m_SecurityLevel>("SecurityLevel"),
};

// Algorithm is the URI of the signature algorithm and Signature the raw bytes. Both are sent as a
// byte count followed by bytes, so swapped rows would still decode, but with the contents
// exchanged.
OpcUAFieldDescriptor const g_SignatureDataFields[] = {
    UAField<&OpcUATypeSignatureData::m_Algorithm>("Algorithm"),
    UAField<&OpcUATypeSignatureData::m_Signature>("Signature"),
};

// Has the same two-part shape as SignatureData, but the first field is the certificate itself and
// not an algorithm URI, so the two tables cannot stand in for each other.
OpcUAFieldDescriptor const g_SignedSoftwareCertificateFields[] = {
    UAField<&OpcUATypeSignedSoftwareCertificate::m_CertificateData>("CertificateData"),
    UAField<&OpcUATypeSignedSoftwareCertificate::m_Signature>("Signature"),
};

// The four identity tokens all begin with PolicyId, which repeats the PolicyId of a
// UserTokenPolicy that the endpoint offered, such as "anonymous" from SetAnonymous. An anonymous
// token carries nothing more.
OpcUAFieldDescriptor const g_AnonymousIdentityTokenFields[] = {
    UAField<&OpcUATypeAnonymousIdentityToken::m_PolicyId>("PolicyId"),
};

// Password is a byte string and not text, since it may hold encrypted data. EncryptionAlgorithm
// tells the server how to read it, and is null or empty when the password was not encrypted at
// this level.
OpcUAFieldDescriptor const g_UserNameIdentityTokenFields[] = {
    UAField<&OpcUATypeUserNameIdentityToken::m_PolicyId>("PolicyId"),
    UAField<&OpcUATypeUserNameIdentityToken::m_UserName>("UserName"),
    UAField<&OpcUATypeUserNameIdentityToken::m_Password>("Password"),
    UAField<&OpcUATypeUserNameIdentityToken::m_EncryptionAlgorithm>("EncryptionAlgorithm"),
};

// Carries only the certificate. The proof that the client holds the private key is a separate
// SignatureData in the request that activates the session.
OpcUAFieldDescriptor const g_X509IdentityTokenFields[] = {
    UAField<&OpcUATypeX509IdentityToken::m_PolicyId>("PolicyId"),
    UAField<&OpcUATypeX509IdentityToken::m_CertificateData>("CertificateData"),
};

// TokenData is opaque bytes whose form depends on the kind of token that the policy names. As with
// the user name token, the algorithm comes after the data it applies to.
OpcUAFieldDescriptor const g_IssuedIdentityTokenFields[] = {
    UAField<&OpcUATypeIssuedIdentityToken::m_PolicyId>("PolicyId"),
    UAField<&OpcUATypeIssuedIdentityToken::m_TokenData>("TokenData"),
    UAField<&OpcUATypeIssuedIdentityToken::m_EncryptionAlgorithm>("EncryptionAlgorithm"),
};

// In the standard, Timestamp and ViewVersion are two ways to pick a state of the view, and a
// request uses at most one of them. Both are still encoded, with zero in the one not used.
OpcUAFieldDescriptor const g_ViewDescriptionFields[] = {
    UAField<&OpcUATypeViewDescription::m_ViewId>("ViewId"),
    UAField<&OpcUATypeViewDescription::m_Timestamp, OpcUAUtcTimeCodec>("Timestamp"),
    UAField<&OpcUATypeViewDescription::m_ViewVersion>("ViewVersion"),
};

// IsInverse and IncludeSubtypes are neighbouring Booleans of one byte each. Swapping the rows
// would shift no later field and raise no decoding error, yet the path would be followed in the
// wrong direction or without subtypes.
OpcUAFieldDescriptor const g_RelativePathElementFields[] = {
    UAField<&OpcUATypeRelativePathElement::m_ReferenceTypeId>("ReferenceTypeId"),
    UAField<&OpcUATypeRelativePathElement::m_IsInverse>("IsInverse"),
    UAField<&OpcUATypeRelativePathElement::m_IncludeSubtypes>("IncludeSubtypes"),
    UAField<&OpcUATypeRelativePathElement::m_TargetName>("TargetName"),
};

// The single field is an array, sent as an Int32 element count and then the elements, each laid
// out by the table above. A path without elements therefore still takes four bytes.
OpcUAFieldDescriptor const g_RelativePathFields[] = {
    UAField<&OpcUATypeRelativePath::m_Elements>("Elements"),
};

// The relative path is nested in place, without a length around it, so a reader finds its end only
// by decoding each element in turn.
OpcUAFieldDescriptor const g_BrowsePathFields[] = {
    UAField<&OpcUATypeBrowsePath::m_StartingNode>("StartingNode"),
    UAField<&OpcUATypeBrowsePath::m_RelativePath>("RelativePath"),
};

// RemainingPathIndex is the largest UInt32 when the whole path was resolved. Any other value is
// the index of the first element not followed, for example because the target lies on another
// server.
OpcUAFieldDescriptor const g_BrowsePathTargetFields[] = {
    UAField<&OpcUATypeBrowsePathTarget::m_TargetId>("TargetId"),
    UAField<&OpcUATypeBrowsePathTarget::m_RemainingPathIndex>("RemainingPathIndex"),
};

// Targets is an array because several nodes may match one path: browse names need not be unique
// below a node. The status stands first and applies to the path as a whole.
OpcUAFieldDescriptor const g_BrowsePathResultFields[] = {
    UAField<&OpcUATypeBrowsePathResult::m_StatusCode, OpcUAStatusCodeCodec>("StatusCode"),
    UAField<&OpcUATypeBrowsePathResult::m_Targets>("Targets"),
};

// IndexRange is text such as "1:3", which selects elements 1 to 3 of an array; null asks for the
// whole value. DataEncoding is a qualified name, so its namespace index goes out before its text.
OpcUAFieldDescriptor const g_ReadValueIdFields[] = {
    UAField<&OpcUATypeReadValueId::m_NodeId>("NodeId"),
    UAField<&OpcUATypeReadValueId::m_AttributeId>("AttributeId"),
    UAField<&OpcUATypeReadValueId::m_IndexRange>("IndexRange"),
    UAField<&OpcUATypeReadValueId::m_DataEncoding>("DataEncoding"),
};

// Differs from ReadValueId in having no AttributeId and in ending with a ContinuationPoint, so the
// two tables cannot be shared although three fields have the same names.
OpcUAFieldDescriptor const g_HistoryReadValueIdFields[] = {
    UAField<&OpcUATypeHistoryReadValueId::m_NodeId>("NodeId"),
    UAField<&OpcUATypeHistoryReadValueId::m_IndexRange>("IndexRange"),
    UAField<&OpcUATypeHistoryReadValueId::m_DataEncoding>("DataEncoding"),
    UAField<&OpcUATypeHistoryReadValueId::m_ContinuationPoint>("ContinuationPoint"),
};

// A ContinuationPoint that is not null means there is more to read: the client puts it in the
// HistoryReadValueId of its next request. HistoryData is a wrapped structure whose type depends on
// the kind of history read.
OpcUAFieldDescriptor const g_HistoryReadResultFields[] = {
    UAField<&OpcUATypeHistoryReadResult::m_StatusCode, OpcUAStatusCodeCodec>("StatusCode"),
    UAField<&OpcUATypeHistoryReadResult::m_ContinuationPoint>("ContinuationPoint"),
    UAField<&OpcUATypeHistoryReadResult::m_HistoryData>("HistoryData"),
};

// Begins like ReadValueId, but ends with the value to write in place of a data encoding. Value is
// a DataValue, which can carry a status and timestamps along with the value itself.
OpcUAFieldDescriptor const g_WriteValueFields[] = {
    UAField<&OpcUATypeWriteValue::m_NodeId>("NodeId"),
    UAField<&OpcUATypeWriteValue::m_AttributeId>("AttributeId"),
    UAField<&OpcUATypeWriteValue::m_IndexRange>("IndexRange"),
    UAField<&OpcUATypeWriteValue::m_Value>("Value"),
};

// SamplingInterval is a Duration, a Double of milliseconds, hence its codec: half a second is
// 500.0. Filter is a wrapped structure of varying size, for instance a DataChangeFilter, so
// QueueSize has no fixed offset. Both the create and the modify request nest this table, and a
// change here reaches both.
OpcUAFieldDescriptor const g_MonitoringParametersFields[] = {
    UAField<&OpcUATypeMonitoringParameters::m_ClientHandle>("ClientHandle"),
    UAField<&OpcUATypeMonitoringParameters::m_SamplingInterval, OpcUADurationCodec>("SamplingInterval"),
    UAField<&OpcUATypeMonitoringParameters::m_Filter>("Filter"),
    UAField<&OpcUATypeMonitoringParameters::m_QueueSize>("QueueSize"),
    UAField<&OpcUATypeMonitoringParameters::m_DiscardOldest>("DiscardOldest"),
};

// Nests a ReadValueId and a MonitoringParameters around the mode. MonitoringMode is an enumeration
// and takes OpcUAAliasCodec with a number of its own.
OpcUAFieldDescriptor const g_MonitoredItemCreateRequestFields[] = {
    UAField<&OpcUATypeMonitoredItemCreateRequest::m_ItemToMonitor>("ItemToMonitor"),
    UAField<&OpcUATypeMonitoredItemCreateRequest::m_MonitoringMode, OpcUAAliasCodec<int32_t, 716>>("MonitoringMode"),
    UAField<&OpcUATypeMonitoredItemCreateRequest::m_RequestedParameters>("RequestedParameters"),
};

// The revised interval and queue size are what the server grants and may differ from what was
// asked. The fields after StatusCode are encoded even when the status is Bad, so a reader must
// check the status before using them.
OpcUAFieldDescriptor const g_MonitoredItemCreateResultFields[] = {
    UAField<&OpcUATypeMonitoredItemCreateResult::m_StatusCode, OpcUAStatusCodeCodec>("StatusCode"),
    UAField<&OpcUATypeMonitoredItemCreateResult::m_MonitoredItemId>("MonitoredItemId"),
    UAField<&OpcUATypeMonitoredItemCreateResult::m_RevisedSamplingInterval, OpcUADurationCodec>("RevisedSamplingInterval"),
    UAField<&OpcUATypeMonitoredItemCreateResult::m_RevisedQueueSize>("RevisedQueueSize"),
    UAField<&OpcUATypeMonitoredItemCreateResult::m_FilterResult>("FilterResult"),
};

// Names the item by the id that the server gave in the create result, not by the client's own
// handle. That handle is inside RequestedParameters and can be changed by this very request.
OpcUAFieldDescriptor const g_MonitoredItemModifyRequestFields[] = {
    UAField<&OpcUATypeMonitoredItemModifyRequest::m_MonitoredItemId>("MonitoredItemId"),
    UAField<&OpcUATypeMonitoredItemModifyRequest::m_RequestedParameters>("RequestedParameters"),
};

// Equals the create result without MonitoredItemId, since the client already knows the id. The two
// tables are separate, so a codec changed in one has to be changed in the other.
OpcUAFieldDescriptor const g_MonitoredItemModifyResultFields[] = {
    UAField<&OpcUATypeMonitoredItemModifyResult::m_StatusCode, OpcUAStatusCodeCodec>("StatusCode"),
    UAField<&OpcUATypeMonitoredItemModifyResult::m_RevisedSamplingInterval, OpcUADurationCodec>("RevisedSamplingInterval"),
    UAField<&OpcUATypeMonitoredItemModifyResult::m_RevisedQueueSize>("RevisedQueueSize"),
    UAField<&OpcUATypeMonitoredItemModifyResult::m_FilterResult>("FilterResult"),
};

// Trigger is an enumeration and uses the alias codec. DeadbandType is declared as a plain UInt32
// in the standard, although it too selects among named choices, so it stays without one.
// DeadbandValue is a Double whose meaning depends on DeadbandType.
OpcUAFieldDescriptor const g_DataChangeFilterFields[] = {
    UAField<&OpcUATypeDataChangeFilter::m_Trigger, OpcUAAliasCodec<int32_t, 717>>("Trigger"),
    UAField<&OpcUATypeDataChangeFilter::m_DeadbandType>("DeadbandType"),
    UAField<&OpcUATypeDataChangeFilter::m_DeadbandValue>("DeadbandValue"),
};

// Both numbers are needed because sequence numbers run separately in each subscription: message 5
// may exist in two subscriptions of one session.
OpcUAFieldDescriptor const g_SubscriptionAcknowledgementFields[] = {
    UAField<&OpcUATypeSubscriptionAcknowledgement::m_SubscriptionId>("SubscriptionId"),
    UAField<&OpcUATypeSubscriptionAcknowledgement::m_SequenceNumber>("SequenceNumber"),
};

// SequenceNumber is the number a client sends back in a SubscriptionAcknowledgement.
// NotificationData is an array of wrapped structures, so one message can mix kinds such as
// DataChangeNotification and StatusChangeNotification.
OpcUAFieldDescriptor const g_NotificationMessageFields[] = {
    UAField<&OpcUATypeNotificationMessage::m_SequenceNumber>("SequenceNumber"),
    UAField<&OpcUATypeNotificationMessage::m_PublishTime, OpcUAUtcTimeCodec>("PublishTime"),
    UAField<&OpcUATypeNotificationMessage::m_NotificationData>("NotificationData"),
};

// ClientHandle is the number the client chose in MonitoringParameters. No node id is sent, so the
// client has to find the item by this handle alone.
OpcUAFieldDescriptor const g_MonitoredItemNotificationFields[] = {
    UAField<&OpcUATypeMonitoredItemNotification::m_ClientHandle>("ClientHandle"),
    UAField<&OpcUATypeMonitoredItemNotification::m_Value>("Value"),
};

// DiagnosticInfos runs parallel to MonitoredItems, entry by entry, and is empty when no
// diagnostics were asked for. An empty array still sends its count.
OpcUAFieldDescriptor const g_DataChangeNotificationFields[] = {
    UAField<&OpcUATypeDataChangeNotification::m_MonitoredItems>("MonitoredItems"),
    UAField<&OpcUATypeDataChangeNotification::m_DiagnosticInfos>("DiagnosticInfos"),
};

// Holds one DiagnosticInfo, where the data change notification has an array: the status concerns
// the subscription as a whole and not single items.
OpcUAFieldDescriptor const g_StatusChangeNotificationFields[] = {
    UAField<&OpcUATypeStatusChangeNotification::m_Status, OpcUAStatusCodeCodec>("Status"),
    UAField<&OpcUATypeStatusChangeNotification::m_DiagnosticInfo>("DiagnosticInfo"),
};

// Five texts and then a time. The texts share one wire form, so an exchanged pair of rows would
// decode without error and show up only as wrong contents.
OpcUAFieldDescriptor const g_BuildInfoFields[] = {
    UAField<&OpcUATypeBuildInfo::m_ProductUri>("ProductUri"),
    UAField<&OpcUATypeBuildInfo::m_ManufacturerName>("ManufacturerName"),
    UAField<&OpcUATypeBuildInfo::m_ProductName>("ProductName"),
    UAField<&OpcUATypeBuildInfo::m_SoftwareVersion>("SoftwareVersion"),
    UAField<&OpcUATypeBuildInfo::m_BuildNumber>("BuildNumber"),
    UAField<&OpcUATypeBuildInfo::m_BuildDate, OpcUAUtcTimeCodec>("BuildDate"),
};

// SetServerStatus fills StartTime, CurrentTime and State; the other fields come from elsewhere.
// BuildInfo is nested in the middle, so a change to its table also moves SecondsTillShutdown and
// ShutdownReason.
OpcUAFieldDescriptor const g_ServerStatusFields[] = {
    UAField<&OpcUATypeServerStatus::m_StartTime, OpcUAUtcTimeCodec>("StartTime"),
    UAField<&OpcUATypeServerStatus::m_CurrentTime, OpcUAUtcTimeCodec>("CurrentTime"),
    UAField<&OpcUATypeServerStatus::m_State, OpcUAAliasCodec<int32_t, 852>>("State"),
    UAField<&OpcUATypeServerStatus::m_BuildInfo>("BuildInfo"),
    UAField<&OpcUATypeServerStatus::m_SecondsTillShutdown>("SecondsTillShutdown"),
    UAField<&OpcUATypeServerStatus::m_ShutdownReason>("ShutdownReason"),
};

// The fields are UInt32 counters in the standard. With equal types and sizes, two exchanged rows
// cause no decoding error and only put numbers under the wrong names, so the order has to be
// checked by hand.
OpcUAFieldDescriptor const g_ServerDiagnosticsSummaryFields[] = {
    UAField<&OpcUATypeServerDiagnosticsSummary::m_ServerViewCount>("ServerViewCount"),
    UAField<&OpcUATypeServerDiagnosticsSummary::m_CurrentSessionCount>("CurrentSessionCount"),
    UAField<&OpcUATypeServerDiagnosticsSummary::m_CumulatedSessionCount>("CumulatedSessionCount"),
    UAField<&OpcUATypeServerDiagnosticsSummary::m_SecurityRejectedSessionCount>("SecurityRejectedSessionCount"),
    UAField<&OpcUATypeServerDiagnosticsSummary::m_RejectedSessionCount>("RejectedSessionCount"),
    UAField<&OpcUATypeServerDiagnosticsSummary::m_SessionTimeoutCount>("SessionTimeoutCount"),
    UAField<&OpcUATypeServerDiagnosticsSummary::m_SessionAbortCount>("SessionAbortCount"),
    UAField<&OpcUATypeServerDiagnosticsSummary::m_CurrentSubscriptionCount>("CurrentSubscriptionCount"),
    UAField<&OpcUATypeServerDiagnosticsSummary::m_CumulatedSubscriptionCount>("CumulatedSubscriptionCount"),
    UAField<&OpcUATypeServerDiagnosticsSummary::m_PublishingIntervalCount>("PublishingIntervalCount"),
    UAField<&OpcUATypeServerDiagnosticsSummary::m_SecurityRejectedRequestsCount>("SecurityRejectedRequestsCount"),
    UAField<&OpcUATypeServerDiagnosticsSummary::m_RejectedRequestsCount>("RejectedRequestsCount"),
};

// OpcUATypeSessionDiagnostics::Count raises these two numbers. ErrorCount is part of TotalCount
// and not added to it: three requests with one error give 3 and 1. A counter takes eight bytes,
// two UInt32.
OpcUAFieldDescriptor const g_ServiceCounterFields[] = {
    UAField<&OpcUATypeServiceCounter::m_TotalCount>("TotalCount"),
    UAField<&OpcUATypeServiceCounter::m_ErrorCount>("ErrorCount"),
};

// Low comes before High, both Doubles, so an exchange of the rows would turn the range round
// without an error.
OpcUAFieldDescriptor const g_RangeFields[] = {
    UAField<&OpcUATypeRange::m_Low>("Low"),
    UAField<&OpcUATypeRange::m_High>("High"),
};

// LocaleIds spells out its array codec because the elements are held as OpcUAString but have to be
// described as locale ids. Most rows from TotalRequestCount on are nested ServiceCounters of eight
// bytes. UnauthorizedRequestCount is the exception: the standard makes it a single UInt32 of four
// bytes, so giving it the type of its neighbours would shift every counter after it.
OpcUAFieldDescriptor const g_SessionDiagnosticsFields[] = {
    UAField<&OpcUATypeSessionDiagnostics::m_SessionId>("SessionId"),
    UAField<&OpcUATypeSessionDiagnostics::m_SessionName>("SessionName"),
    UAField<&OpcUATypeSessionDiagnostics::m_ClientDescription>("ClientDescription"),
    UAField<&OpcUATypeSessionDiagnostics::m_ServerUri>("ServerUri"),
    UAField<&OpcUATypeSessionDiagnostics::m_EndpointUrl>("EndpointUrl"),
    UAField<&OpcUATypeSessionDiagnostics::m_LocaleIds, OpcUAArrayCodec<OpcUAString, OpcUALocaleIdCodec>>("LocaleIds"),
    UAField<&OpcUATypeSessionDiagnostics::m_ActualSessionTimeout, OpcUADurationCodec>("ActualSessionTimeout"),
    UAField<&OpcUATypeSessionDiagnostics::m_MaxResponseMessageSize>("MaxResponseMessageSize"),
    UAField<&OpcUATypeSessionDiagnostics::m_ClientConnectionTime, OpcUAUtcTimeCodec>("ClientConnectionTime"),
    UAField<&OpcUATypeSessionDiagnostics::m_ClientLastContactTime, OpcUAUtcTimeCodec>("ClientLastContactTime"),
    UAField<&OpcUATypeSessionDiagnostics::m_CurrentSubscriptionsCount>("CurrentSubscriptionsCount"),
    UAField<&OpcUATypeSessionDiagnostics::m_CurrentMonitoredItemsCount>("CurrentMonitoredItemsCount"),
    UAField<&OpcUATypeSessionDiagnostics::m_CurrentPublishRequestsInQueue>("CurrentPublishRequestsInQueue"),
    UAField<&OpcUATypeSessionDiagnostics::m_TotalRequestCount>("TotalRequestCount"),
    UAField<&OpcUATypeSessionDiagnostics::m_UnauthorizedRequestCount>("UnauthorizedRequestCount"),
    UAField<&OpcUATypeSessionDiagnostics::m_ReadCount>("ReadCount"),
    UAField<&OpcUATypeSessionDiagnostics::m_HistoryReadCount>("HistoryReadCount"),
    UAField<&OpcUATypeSessionDiagnostics::m_WriteCount>("WriteCount"),
    UAField<&OpcUATypeSessionDiagnostics::m_HistoryUpdateCount>("HistoryUpdateCount"),
    UAField<&OpcUATypeSessionDiagnostics::m_CallCount>("CallCount"),
    UAField<&OpcUATypeSessionDiagnostics::m_CreateMonitoredItemsCount>("CreateMonitoredItemsCount"),
    UAField<&OpcUATypeSessionDiagnostics::m_ModifyMonitoredItemsCount>("ModifyMonitoredItemsCount"),
    UAField<&OpcUATypeSessionDiagnostics::m_SetMonitoringModeCount>("SetMonitoringModeCount"),
    UAField<&OpcUATypeSessionDiagnostics::m_SetTriggeringCount>("SetTriggeringCount"),
    UAField<&OpcUATypeSessionDiagnostics::m_DeleteMonitoredItemsCount>("DeleteMonitoredItemsCount"),
    UAField<&OpcUATypeSessionDiagnostics::m_CreateSubscriptionCount>("CreateSubscriptionCount"),
    UAField<&OpcUATypeSessionDiagnostics::m_ModifySubscriptionCount>("ModifySubscriptionCount"),
    UAField<&OpcUATypeSessionDiagnostics::m_SetPublishingModeCount>("SetPublishingModeCount"),
    UAField<&OpcUATypeSessionDiagnostics::m_PublishCount>("PublishCount"),
    UAField<&OpcUATypeSessionDiagnostics::m_RepublishCount>("RepublishCount"),
    UAField<&OpcUATypeSessionDiagnostics::m_TransferSubscriptionsCount>("TransferSubscriptionsCount"),
    UAField<&OpcUATypeSessionDiagnostics::m_DeleteSubscriptionsCount>("DeleteSubscriptionsCount"),
    UAField<&OpcUATypeSessionDiagnostics::m_AddNodesCount>("AddNodesCount"),
    UAField<&OpcUATypeSessionDiagnostics::m_AddReferencesCount>("AddReferencesCount"),
    UAField<&OpcUATypeSessionDiagnostics::m_DeleteNodesCount>("DeleteNodesCount"),
    UAField<&OpcUATypeSessionDiagnostics::m_DeleteReferencesCount>("DeleteReferencesCount"),
    UAField<&OpcUATypeSessionDiagnostics::m_BrowseCount>("BrowseCount"),
    UAField<&OpcUATypeSessionDiagnostics::m_BrowseNextCount>("BrowseNextCount"),
    UAField<&OpcUATypeSessionDiagnostics::m_TranslateBrowsePathsToNodeIdsCount>("TranslateBrowsePathsToNodeIdsCount"),
    UAField<&OpcUATypeSessionDiagnostics::m_QueryFirstCount>("QueryFirstCount"),
    UAField<&OpcUATypeSessionDiagnostics::m_QueryNextCount>("QueryNextCount"),
    UAField<&OpcUATypeSessionDiagnostics::m_RegisterNodesCount>("RegisterNodesCount"),
    UAField<&OpcUATypeSessionDiagnostics::m_UnregisterNodesCount>("UnregisterNodesCount"),
};

// PublishingInterval is a Duration and needs its codec; the long run of counters after
// PublishingEnabled consists of plain UInt32 fields, where exchanged rows would go unnoticed. The
// last name is spelled OverFlow as in the standard, unlike MonitoringQueueOverflowCount two rows
// above it.
OpcUAFieldDescriptor const g_SubscriptionDiagnosticsFields[] = {
    UAField<&OpcUATypeSubscriptionDiagnostics::m_SessionId>("SessionId"),
    UAField<&OpcUATypeSubscriptionDiagnostics::m_SubscriptionId>("SubscriptionId"),
    UAField<&OpcUATypeSubscriptionDiagnostics::m_Priority>("Priority"),
    UAField<&OpcUATypeSubscriptionDiagnostics::m_PublishingInterval, OpcUADurationCodec>("PublishingInterval"),
    UAField<&OpcUATypeSubscriptionDiagnostics::m_MaxKeepAliveCount>("MaxKeepAliveCount"),
    UAField<&OpcUATypeSubscriptionDiagnostics::m_MaxLifetimeCount>("MaxLifetimeCount"),
    UAField<&OpcUATypeSubscriptionDiagnostics::m_MaxNotificationsPerPublish>("MaxNotificationsPerPublish"),
    UAField<&OpcUATypeSubscriptionDiagnostics::m_PublishingEnabled>("PublishingEnabled"),
    UAField<&OpcUATypeSubscriptionDiagnostics::m_ModifyCount>("ModifyCount"),
    UAField<&OpcUATypeSubscriptionDiagnostics::m_EnableCount>("EnableCount"),
    UAField<&OpcUATypeSubscriptionDiagnostics::m_DisableCount>("DisableCount"),
    UAField<&OpcUATypeSubscriptionDiagnostics::m_RepublishRequestCount>("RepublishRequestCount"),
    UAField<&OpcUATypeSubscriptionDiagnostics::m_RepublishMessageRequestCount>("RepublishMessageRequestCount"),
    UAField<&OpcUATypeSubscriptionDiagnostics::m_RepublishMessageCount>("RepublishMessageCount"),
    UAField<&OpcUATypeSubscriptionDiagnostics::m_TransferRequestCount>("TransferRequestCount"),
    UAField<&OpcUATypeSubscriptionDiagnostics::m_TransferredToAltClientCount>("TransferredToAltClientCount"),
    UAField<&OpcUATypeSubscriptionDiagnostics::m_TransferredToSameClientCount>("TransferredToSameClientCount"),
    UAField<&OpcUATypeSubscriptionDiagnostics::m_PublishRequestCount>("PublishRequestCount"),
    UAField<&OpcUATypeSubscriptionDiagnostics::m_DataChangeNotificationsCount>("DataChangeNotificationsCount"),
    UAField<&OpcUATypeSubscriptionDiagnostics::m_EventNotificationsCount>("EventNotificationsCount"),
    UAField<&OpcUATypeSubscriptionDiagnostics::m_NotificationsCount>("NotificationsCount"),
    UAField<&OpcUATypeSubscriptionDiagnostics::m_LatePublishRequestCount>("LatePublishRequestCount"),
    UAField<&OpcUATypeSubscriptionDiagnostics::m_CurrentKeepAliveCount>("CurrentKeepAliveCount"),
    UAField<&OpcUATypeSubscriptionDiagnostics::m_CurrentLifetimeCount>("CurrentLifetimeCount"),
    UAField<&OpcUATypeSubscriptionDiagnostics::m_UnacknowledgedMessageCount>("UnacknowledgedMessageCount"),
    UAField<&OpcUATypeSubscriptionDiagnostics::m_DiscardedMessageCount>("DiscardedMessageCount"),
    UAField<&OpcUATypeSubscriptionDiagnostics::m_MonitoredItemCount>("MonitoredItemCount"),
    UAField<&OpcUATypeSubscriptionDiagnostics::m_DisabledMonitoredItemCount>("DisabledMonitoredItemCount"),
    UAField<&OpcUATypeSubscriptionDiagnostics::m_MonitoringQueueOverflowCount>("MonitoringQueueOverflowCount"),
    UAField<&OpcUATypeSubscriptionDiagnostics::m_NextSequenceNumber>("NextSequenceNumber"),
    UAField<&OpcUATypeSubscriptionDiagnostics::m_EventQueueOverFlowCount>("EventQueueOverFlowCount"),
};

} // namespace

// In each definition the template argument, the name and the table must belong to the same
// structure. The name is the one the standard uses, without the OpcUA or OpcUAType prefix of the
// C++ class.
OpcUATypeInfo const OpcUARequestHeader::TypeInfo = UATypeInfo<OpcUARequestHeader>("RequestHeader", g_RequestHeaderFields);
OpcUATypeInfo const OpcUAResponseHeader::TypeInfo = UATypeInfo<OpcUAResponseHeader>("ResponseHeader", g_ResponseHeaderFields);
OpcUATypeInfo const OpcUATypeChannelSecurityToken::TypeInfo = UATypeInfo<OpcUATypeChannelSecurityToken>("ChannelSecurityToken", g_ChannelSecurityTokenFields);
OpcUATypeInfo const OpcUATypeApplicationDescription::TypeInfo = UATypeInfo<OpcUATypeApplicationDescription>("ApplicationDescription", g_ApplicationDescriptionFields);
OpcUATypeInfo const OpcUAUserTokenPolicy::TypeInfo = UATypeInfo<OpcUAUserTokenPolicy>("UserTokenPolicy", g_UserTokenPolicyFields);
OpcUATypeInfo const OpcUATypeEndpointDescription::TypeInfo = UATypeInfo<OpcUATypeEndpointDescription>("EndpointDescription", g_EndpointDescriptionFields);
OpcUATypeInfo const OpcUATypeSignatureData::TypeInfo = UATypeInfo<OpcUATypeSignatureData>("SignatureData", g_SignatureDataFields);
OpcUATypeInfo const OpcUATypeSignedSoftwareCertificate::TypeInfo = UATypeInfo<OpcUATypeSignedSoftwareCertificate>("SignedSoftwareCertificate", g_SignedSoftwareCertificateFields);
OpcUATypeInfo const OpcUATypeAnonymousIdentityToken::TypeInfo = UATypeInfo<OpcUATypeAnonymousIdentityToken>("AnonymousIdentityToken", g_AnonymousIdentityTokenFields);
OpcUATypeInfo const OpcUATypeUserNameIdentityToken::TypeInfo = UATypeInfo<OpcUATypeUserNameIdentityToken>("UserNameIdentityToken", g_UserNameIdentityTokenFields);
OpcUATypeInfo const OpcUATypeX509IdentityToken::TypeInfo = UATypeInfo<OpcUATypeX509IdentityToken>("X509IdentityToken", g_X509IdentityTokenFields);
OpcUATypeInfo const OpcUATypeIssuedIdentityToken::TypeInfo = UATypeInfo<OpcUATypeIssuedIdentityToken>("IssuedIdentityToken", g_IssuedIdentityTokenFields);
OpcUATypeInfo const OpcUATypeViewDescription::TypeInfo = UATypeInfo<OpcUATypeViewDescription>("ViewDescription", g_ViewDescriptionFields);
OpcUATypeInfo const OpcUATypeRelativePathElement::TypeInfo = UATypeInfo<OpcUATypeRelativePathElement>("RelativePathElement", g_RelativePathElementFields);
OpcUATypeInfo const OpcUATypeRelativePath::TypeInfo = UATypeInfo<OpcUATypeRelativePath>("RelativePath", g_RelativePathFields);
OpcUATypeInfo const OpcUATypeBrowsePath::TypeInfo = UATypeInfo<OpcUATypeBrowsePath>("BrowsePath", g_BrowsePathFields);
OpcUATypeInfo const OpcUATypeBrowsePathTarget::TypeInfo = UATypeInfo<OpcUATypeBrowsePathTarget>("BrowsePathTarget", g_BrowsePathTargetFields);
OpcUATypeInfo const OpcUATypeBrowsePathResult::TypeInfo = UATypeInfo<OpcUATypeBrowsePathResult>("BrowsePathResult", g_BrowsePathResultFields);
OpcUATypeInfo const OpcUATypeReadValueId::TypeInfo = UATypeInfo<OpcUATypeReadValueId>("ReadValueId", g_ReadValueIdFields);
OpcUATypeInfo const OpcUATypeHistoryReadValueId::TypeInfo = UATypeInfo<OpcUATypeHistoryReadValueId>("HistoryReadValueId", g_HistoryReadValueIdFields);
OpcUATypeInfo const OpcUATypeHistoryReadResult::TypeInfo = UATypeInfo<OpcUATypeHistoryReadResult>("HistoryReadResult", g_HistoryReadResultFields);
OpcUATypeInfo const OpcUATypeWriteValue::TypeInfo = UATypeInfo<OpcUATypeWriteValue>("WriteValue", g_WriteValueFields);
OpcUATypeInfo const OpcUATypeMonitoringParameters::TypeInfo = UATypeInfo<OpcUATypeMonitoringParameters>("MonitoringParameters", g_MonitoringParametersFields);
OpcUATypeInfo const OpcUATypeMonitoredItemCreateRequest::TypeInfo = UATypeInfo<OpcUATypeMonitoredItemCreateRequest>("MonitoredItemCreateRequest", g_MonitoredItemCreateRequestFields);
OpcUATypeInfo const OpcUATypeMonitoredItemCreateResult::TypeInfo = UATypeInfo<OpcUATypeMonitoredItemCreateResult>("MonitoredItemCreateResult", g_MonitoredItemCreateResultFields);
OpcUATypeInfo const OpcUATypeMonitoredItemModifyRequest::TypeInfo = UATypeInfo<OpcUATypeMonitoredItemModifyRequest>("MonitoredItemModifyRequest", g_MonitoredItemModifyRequestFields);
OpcUATypeInfo const OpcUATypeMonitoredItemModifyResult::TypeInfo = UATypeInfo<OpcUATypeMonitoredItemModifyResult>("MonitoredItemModifyResult", g_MonitoredItemModifyResultFields);
OpcUATypeInfo const OpcUATypeDataChangeFilter::TypeInfo = UATypeInfo<OpcUATypeDataChangeFilter>("DataChangeFilter", g_DataChangeFilterFields);
OpcUATypeInfo const OpcUATypeSubscriptionAcknowledgement::TypeInfo = UATypeInfo<OpcUATypeSubscriptionAcknowledgement>("SubscriptionAcknowledgement", g_SubscriptionAcknowledgementFields);
OpcUATypeInfo const OpcUATypeNotificationMessage::TypeInfo = UATypeInfo<OpcUATypeNotificationMessage>("NotificationMessage", g_NotificationMessageFields);
OpcUATypeInfo const OpcUATypeMonitoredItemNotification::TypeInfo = UATypeInfo<OpcUATypeMonitoredItemNotification>("MonitoredItemNotification", g_MonitoredItemNotificationFields);
OpcUATypeInfo const OpcUATypeDataChangeNotification::TypeInfo = UATypeInfo<OpcUATypeDataChangeNotification>("DataChangeNotification", g_DataChangeNotificationFields);
OpcUATypeInfo const OpcUATypeStatusChangeNotification::TypeInfo = UATypeInfo<OpcUATypeStatusChangeNotification>("StatusChangeNotification", g_StatusChangeNotificationFields);
OpcUATypeInfo const OpcUATypeBuildInfo::TypeInfo = UATypeInfo<OpcUATypeBuildInfo>("BuildInfo", g_BuildInfoFields);
// The standard name here ends in DataType although the C++ class name does not. The same holds for
// the diagnostics summary, the service counter and the session and subscription diagnostics,
// whereas BuildInfo and Range have no such ending.
OpcUATypeInfo const OpcUATypeServerStatus::TypeInfo = UATypeInfo<OpcUATypeServerStatus>("ServerStatusDataType", g_ServerStatusFields);
OpcUATypeInfo const OpcUATypeServerDiagnosticsSummary::TypeInfo = UATypeInfo<OpcUATypeServerDiagnosticsSummary>("ServerDiagnosticsSummaryDataType", g_ServerDiagnosticsSummaryFields);
OpcUATypeInfo const OpcUATypeServiceCounter::TypeInfo = UATypeInfo<OpcUATypeServiceCounter>("ServiceCounterDataType", g_ServiceCounterFields);
OpcUATypeInfo const OpcUATypeRange::TypeInfo = UATypeInfo<OpcUATypeRange>("Range", g_RangeFields);
OpcUATypeInfo const OpcUATypeSessionDiagnostics::TypeInfo = UATypeInfo<OpcUATypeSessionDiagnostics>("SessionDiagnosticsDataType", g_SessionDiagnosticsFields);
OpcUATypeInfo const OpcUATypeSubscriptionDiagnostics::TypeInfo = UATypeInfo<OpcUATypeSubscriptionDiagnostics>("SubscriptionDiagnosticsDataType", g_SubscriptionDiagnosticsFields);
