/*
 * Declares the plain data side of the OPC UA services: one struct for each standard structure,
 * with members in the order the standard gives the fields. Each struct passes itself to the
 * OpcUAStructure base template and supplies two numeric ids and a TypeInfo, so loading and saving
 * go through the base instead of being written out here. A request enters through
 * LoadRequestHeader and a response leaves through SaveResponseHeader. Structures nest by value or
 * in arrays, so a type must stand above the types that contain it. The two session and
 * subscription diagnostics types at the end also carry a little behaviour, chiefly counting
 * service calls.
 */
#pragma once

// The standard structures that requests and responses are built from and
// the status and diagnostics structures of the server object.
#include "OpcUAType.h"
#include "OpcUALocalizedText.h"
#include "OpcUAQualifiedName.h"

#include <cstdint>

// Forward declarations are enough for these three because they appear below only as pointer or
// reference parameters; a source file that uses their members must include the full definitions.
class OpcUABrowseResult;

class CertificateAndKey;
class CZVSecureWString;

// RequestHeader (binary encoding 391).
struct OPCUA_STACK_API OpcUARequestHeader : OpcUAStructure<OpcUARequestHeader> {
    // Node ids of the data type and of its binary encoding. In each struct here the encoding id is
    // the data type id plus 2, as in 389 and 391, but both are assigned by the standard, so look
    // them up for a new type rather than computing them.
    static constexpr uint32_t UADataType = 389;
    static constexpr uint32_t UABinaryEncoding = 391;
    // Declared here without a value, so each struct needs exactly one definition of its TypeInfo
    // in a source file; leaving it out shows up as a link error, not a compile error.
    static OpcUATypeInfo const TypeInfo;

    // Identifies the session on each request. It is not the public session id kept in the session
    // diagnostics, and the two must not be swapped, since whoever knows this token can speak for
    // the session.
    OpcUANodeId m_AuthenticationToken;
    // A UA DateTime, as are the other int64_t times in these structures: 100-nanosecond ticks
    // since the start of 1601 in UTC, so one second is 10,000,000.
    int64_t m_Timestamp = 0;
    // Chosen by the client and returned unchanged in the response header, which lets the client
    // match the two.
    uint32_t m_RequestHandle = 0;
    // Bit mask of the diagnostics the client wants back; 0 asks for none.
    uint32_t m_ReturnDiagnostics = 0;
    OpcUAString m_AuditEntryId;
    // Milliseconds the client is prepared to wait; 0 means it gives no limit, not that the request
    // has already expired.
    uint32_t m_TimeoutHint = 0;
    OpcUAExtensionObject m_AdditionalHeader;

    // The header at the start of every request body.
    void LoadRequestHeader(CBinaryInput& in) { LoadUAItem(in); }
};

// ResponseHeader (binary encoding 394).
struct OPCUA_STACK_API OpcUAResponseHeader : OpcUAStructure<OpcUAResponseHeader> {
    static constexpr uint32_t UADataType = 392;
    static constexpr uint32_t UABinaryEncoding = 394;
    static OpcUATypeInfo const TypeInfo;

    int64_t m_Timestamp = 0;
    // Must be copied from the request header being answered, or the client cannot pair the
    // response with its call.
    uint32_t m_RequestHandle = 0;
    // A status code, where 0 is Good. A freshly built header therefore reports success, and a
    // failing service has to set this before the header is saved.
    uint32_t m_ServiceResult = 0;
    OpcUADiagnosticInfo m_ServiceDiagnostics;
    // Diagnostic infos refer to their texts by index into this table, so entries must not be
    // reordered or removed once an info points at them.
    OpcUAArray<OpcUAString> m_StringTable;
    OpcUAExtensionObject m_AdditionalHeader;

    // The header at the start of every response body.
    void SaveResponseHeader(CBinaryOutput& out) const { SaveUAItem(out); }
};

// ChannelSecurityToken (binary encoding 443).
struct OPCUA_STACK_API OpcUATypeChannelSecurityToken : OpcUAStructure<OpcUATypeChannelSecurityToken> {
    static constexpr uint32_t UADataType = 441;
    static constexpr uint32_t UABinaryEncoding = 443;
    static OpcUATypeInfo const TypeInfo;

    // A renewal keeps the channel id and issues a new token id, so the pair, not the channel id
    // alone, tells which keys protect a message.
    uint32_t m_ChannelId = 0;
    uint32_t m_TokenId = 0;
    int64_t m_CreatedAt = 0;
    // Milliseconds, counted from m_CreatedAt. It is the lifetime the server granted, which may
    // differ from what the client asked for.
    uint32_t m_RevisedLifetime = 0;
};

// ApplicationDescription (binary encoding 310).
struct OPCUA_STACK_API OpcUATypeApplicationDescription : OpcUAStructure<OpcUATypeApplicationDescription> {
    static constexpr uint32_t UADataType = 308;
    static constexpr uint32_t UABinaryEncoding = 310;
    static OpcUATypeInfo const TypeInfo;

    OpcUAString m_ApplicationUri;
    OpcUAString m_ProductUri;
    OpcUALocalizedText m_ApplicationName;
    // UA enumerations travel as Int32, which is why this and the other enumerated fields are
    // int32_t rather than a C++ enum; a value received from the peer can lie outside the defined
    // set.
    int32_t m_ApplicationType = 0;
    OpcUAString m_GatewayServerUri;
    OpcUAString m_DiscoveryProfileUri;
    OpcUAArray<OpcUAString> m_DiscoveryUrls;
};

// UserTokenPolicy (binary encoding 306).
struct OPCUA_STACK_API OpcUAUserTokenPolicy : OpcUAStructure<OpcUAUserTokenPolicy> {
    static constexpr uint32_t UADataType = 304;
    static constexpr uint32_t UABinaryEncoding = 306;
    static OpcUATypeInfo const TypeInfo;

    // The client repeats this id in its identity token to say which policy it follows, so it must
    // be unique among the policies of one endpoint.
    OpcUAString m_PolicyId;
    // Holds a UserTokenType value. The default 0 equals TokenAnonymous, so a policy whose type is
    // left unset offers anonymous access.
    int32_t m_TokenType = 0;
    OpcUAString m_IssuedTokenType;
    OpcUAString m_IssuerEndpointUrl;
    OpcUAString m_SecurityPolicyUri;

    // These numbers go over the wire and must not be changed. The enum is unscoped with an int32_t
    // base, so its values assign to m_TokenType without a cast.
    enum UserTokenType : int32_t { TokenAnonymous = 0, TokenUserName = 1, TokenCertificate = 2, TokenIssued = 3 };

    // The anonymous policy ("anonymous"), and the user-name policy
    // ("username") whose password is encrypted as policyUri says (the
    // channel's own policy when policyUri is null).
    void SetAnonymous();
    void SetUsername(OpcUAString const& policyUri);
};

// EndpointDescription (binary encoding 314).
struct OPCUA_STACK_API OpcUATypeEndpointDescription : OpcUAStructure<OpcUATypeEndpointDescription> {
    static constexpr uint32_t UADataType = 312;
    static constexpr uint32_t UABinaryEncoding = 314;
    static OpcUATypeInfo const TypeInfo;

    OpcUAString m_EndpointUrl;
    OpcUATypeApplicationDescription m_Server;
    OpcUAByteString m_ServerCertificate;
    // The default 0 is the standard's Invalid mode, so an endpoint is not usable until a real mode
    // has been set.
    int32_t m_SecurityMode = 0;
    OpcUAString m_SecurityPolicyUri;
    // The ways a user may log on at this endpoint; each entry's m_PolicyId is what the identity
    // token structures below refer to.
    OpcUAArray<OpcUAUserTokenPolicy> m_UserIdentityTokens;
    OpcUAString m_TransportProfileUri;
    // Ranks the endpoints of one server against each other, higher being more secure; the number
    // has no meaning across servers.
    uint8_t m_SecurityLevel = 0;
};

// SignatureData (binary encoding 458).
struct OPCUA_STACK_API OpcUATypeSignatureData : OpcUAStructure<OpcUATypeSignatureData> {
    static constexpr uint32_t UADataType = 456;
    static constexpr uint32_t UABinaryEncoding = 458;
    static OpcUATypeInfo const TypeInfo;

    // URI of the signature algorithm. It has to agree with the channel's security policy, because
    // the receiver needs it to check m_Signature.
    OpcUAString m_Algorithm;
    OpcUAByteString m_Signature;
};

// SignedSoftwareCertificate (binary encoding 346).
struct OPCUA_STACK_API OpcUATypeSignedSoftwareCertificate : OpcUAStructure<OpcUATypeSignedSoftwareCertificate> {
    static constexpr uint32_t UADataType = 344;
    static constexpr uint32_t UABinaryEncoding = 346;
    static OpcUATypeInfo const TypeInfo;

    OpcUAByteString m_CertificateData;
    OpcUAByteString m_Signature;
};

// AnonymousIdentityToken (binary encoding 321).
struct OPCUA_STACK_API OpcUATypeAnonymousIdentityToken : OpcUAStructure<OpcUATypeAnonymousIdentityToken> {
    static constexpr uint32_t UADataType = 319;
    static constexpr uint32_t UABinaryEncoding = 321;
    static OpcUATypeInfo const TypeInfo;

    // The m_PolicyId of the chosen OpcUAUserTokenPolicy; the other identity tokens start with the
    // same field.
    OpcUAString m_PolicyId;
};

// UserNameIdentityToken (binary encoding 324).
struct OPCUA_STACK_API OpcUATypeUserNameIdentityToken : OpcUAStructure<OpcUATypeUserNameIdentityToken> {
    static constexpr uint32_t UADataType = 322;
    static constexpr uint32_t UABinaryEncoding = 324;
    static OpcUATypeInfo const TypeInfo;

    OpcUAString m_PolicyId;
    OpcUAString m_UserName;
    // Still in the form it was received, so read it through GetPassword. The length at the front
    // of the plain text counts password and nonce but not itself: an 8-byte password with a
    // 32-byte nonce gives length 40 and 44 bytes in total.
    OpcUASecretByteString m_Password;
    // URI of the algorithm that encrypted m_Password. It comes from the client, and GetPassword
    // picks the decryption by it.
    OpcUAString m_EncryptionAlgorithm;

    // The password of a token encrypted for this side's key with the
    // algorithm it names (RSA-OAEP, RSA-OAEP-SHA256 or PKCS#1 v1.5): the
    // plain text is an UInt32 length, the password and serverNonce. 0, or
    // Bad_IdentityTokenInvalid when the token is not encrypted, does not
    // decrypt, or does not end with serverNonce (OpcUAUserNameIdentityToken.cpp).
    unsigned GetPassword(CertificateAndKey const* certificateAndKey, OpcUAByteString const& serverNonce,
                         CZVSecureWString& password) const;
};

// X509IdentityToken (binary encoding 327).
struct OPCUA_STACK_API OpcUATypeX509IdentityToken : OpcUAStructure<OpcUATypeX509IdentityToken> {
    static constexpr uint32_t UADataType = 325;
    static constexpr uint32_t UABinaryEncoding = 327;
    static OpcUATypeInfo const TypeInfo;

    OpcUAString m_PolicyId;
    // A certificate is public, so this token alone proves nothing about the user; the proof is a
    // signature made with the matching private key, sent beside the token when the session is
    // activated.
    OpcUAByteString m_CertificateData;
};

// IssuedIdentityToken (binary encoding 940).
struct OPCUA_STACK_API OpcUATypeIssuedIdentityToken : OpcUAStructure<OpcUATypeIssuedIdentityToken> {
    static constexpr uint32_t UADataType = 938;
    static constexpr uint32_t UABinaryEncoding = 940;
    static OpcUATypeInfo const TypeInfo;

    OpcUAString m_PolicyId;
    // Uses the same secret type as the user-name password, as the token data can be enough to act
    // as the user.
    OpcUASecretByteString m_TokenData;
    OpcUAString m_EncryptionAlgorithm;
};

// ViewDescription (binary encoding 513).
struct OPCUA_STACK_API OpcUATypeViewDescription : OpcUAStructure<OpcUATypeViewDescription> {
    static constexpr uint32_t UADataType = 511;
    static constexpr uint32_t UABinaryEncoding = 513;
    static OpcUATypeInfo const TypeInfo;

    // A null id means the whole address space, not an error, so a default view description places
    // no restriction on a browse.
    OpcUANodeId m_ViewId;
    int64_t m_Timestamp = 0;
    uint32_t m_ViewVersion = 0;
};

// RelativePathElement (binary encoding 539).
struct OPCUA_STACK_API OpcUATypeRelativePathElement : OpcUAStructure<OpcUATypeRelativePathElement> {
    static constexpr uint32_t UADataType = 537;
    static constexpr uint32_t UABinaryEncoding = 539;
    static OpcUATypeInfo const TypeInfo;

    OpcUANodeId m_ReferenceTypeId;
    // With both flags left false, the step follows references forward and matches
    // m_ReferenceTypeId exactly, without its subtypes.
    bool m_IsInverse = false;
    bool m_IncludeSubtypes = false;
    // Compared as a qualified name, so the namespace index must match as well as the text.
    OpcUAQualifiedName m_TargetName;
};

// RelativePath (binary encoding 542).
struct OPCUA_STACK_API OpcUATypeRelativePath : OpcUAStructure<OpcUATypeRelativePath> {
    static constexpr uint32_t UADataType = 540;
    static constexpr uint32_t UABinaryEncoding = 542;
    static OpcUATypeInfo const TypeInfo;

    // Steps in order from the starting node: each element is applied to the nodes the previous one
    // found, so one path can end at several targets.
    OpcUAArray<OpcUATypeRelativePathElement> m_Elements;
};

// BrowsePath (binary encoding 545).
struct OPCUA_STACK_API OpcUATypeBrowsePath : OpcUAStructure<OpcUATypeBrowsePath> {
    static constexpr uint32_t UADataType = 543;
    static constexpr uint32_t UABinaryEncoding = 545;
    static OpcUATypeInfo const TypeInfo;

    OpcUANodeId m_StartingNode;
    OpcUATypeRelativePath m_RelativePath;
};

// BrowsePathTarget (binary encoding 548).
struct OPCUA_STACK_API OpcUATypeBrowsePathTarget : OpcUAStructure<OpcUATypeBrowsePathTarget> {
    static constexpr uint32_t UADataType = 546;
    static constexpr uint32_t UABinaryEncoding = 548;
    static OpcUATypeInfo const TypeInfo;

    // An expanded id, because a path may lead to a node that lives in another server.
    OpcUAExpandedNodeId m_TargetId;
    // Index of the first path element not yet followed, or the largest UInt32 when the path was
    // followed to its end. With three elements of which 0 and 1 were resolved, it is 2. The
    // default 0 means that nothing was followed, so a complete match must set it explicitly.
    uint32_t m_RemainingPathIndex = 0;
};

// BrowsePathResult (binary encoding 551).
struct OPCUA_STACK_API OpcUATypeBrowsePathResult : OpcUAStructure<OpcUATypeBrowsePathResult> {
    static constexpr uint32_t UADataType = 549;
    static constexpr uint32_t UABinaryEncoding = 551;
    static OpcUATypeInfo const TypeInfo;

    uint32_t m_StatusCode = 0;
    OpcUAArray<OpcUATypeBrowsePathTarget> m_Targets;
};

// ReadValueId (binary encoding 628).
struct OPCUA_STACK_API OpcUATypeReadValueId : OpcUAStructure<OpcUATypeReadValueId> {
    static constexpr uint32_t UADataType = 626;
    static constexpr uint32_t UABinaryEncoding = 628;
    static OpcUATypeInfo const TypeInfo;

    OpcUANodeId m_NodeId;
    // Attribute ids start at 1, so the default 0 names no attribute and has to be replaced.
    uint32_t m_AttributeId = 0;
    // Selects part of an array with zero-based, inclusive bounds: "1:3" is the three elements 1, 2
    // and 3. A null string selects the whole value.
    OpcUAString m_IndexRange;
    OpcUAQualifiedName m_DataEncoding;
};

// HistoryReadValueId (binary encoding 637).
struct OPCUA_STACK_API OpcUATypeHistoryReadValueId : OpcUAStructure<OpcUATypeHistoryReadValueId> {
    static constexpr uint32_t UADataType = 635;
    static constexpr uint32_t UABinaryEncoding = 637;
    static OpcUATypeInfo const TypeInfo;

    OpcUANodeId m_NodeId;
    OpcUAString m_IndexRange;
    OpcUAQualifiedName m_DataEncoding;
    // Null on the first read. To go on, the client sends back the continuation point from the
    // previous OpcUATypeHistoryReadResult for the same node.
    OpcUAByteString m_ContinuationPoint;
};

// HistoryReadResult (binary encoding 640).
struct OPCUA_STACK_API OpcUATypeHistoryReadResult : OpcUAStructure<OpcUATypeHistoryReadResult> {
    static constexpr uint32_t UADataType = 638;
    static constexpr uint32_t UABinaryEncoding = 640;
    static OpcUATypeInfo const TypeInfo;

    uint32_t m_StatusCode = 0;
    // Non-null when more history remains; the bytes mean something to the server alone, and the
    // client just returns them.
    OpcUAByteString m_ContinuationPoint;
    // An extension object because the type of the history data depends on the kind of history read
    // that was asked for.
    OpcUAExtensionObject m_HistoryData;
};

// WriteValue (binary encoding 671).
struct OPCUA_STACK_API OpcUATypeWriteValue : OpcUAStructure<OpcUATypeWriteValue> {
    static constexpr uint32_t UADataType = 669;
    static constexpr uint32_t UABinaryEncoding = 671;
    static OpcUATypeInfo const TypeInfo;

    OpcUANodeId m_NodeId;
    uint32_t m_AttributeId = 0;
    // When a range is given, m_Value carries just the elements being written, not the whole array.
    OpcUAString m_IndexRange;
    OpcUADataValue m_Value;
};

// MonitoringParameters (binary encoding 742).
struct OPCUA_STACK_API OpcUATypeMonitoringParameters : OpcUAStructure<OpcUATypeMonitoringParameters> {
    static constexpr uint32_t UADataType = 740;
    static constexpr uint32_t UABinaryEncoding = 742;
    static OpcUATypeInfo const TypeInfo;

    // Chosen by the client and sent back in each OpcUATypeMonitoredItemNotification, whereas the
    // server's own id for the item is m_MonitoredItemId in the create result.
    uint32_t m_ClientHandle = 0;
    // Milliseconds. 0 asks for the fastest rate the server can manage, and a negative value asks
    // for the publishing interval of the subscription.
    double m_SamplingInterval = 0.0;
    // Null, or a filter structure such as OpcUATypeDataChangeFilter; its type has to be checked
    // before the contents are used.
    OpcUAExtensionObject m_Filter;
    uint32_t m_QueueSize = 0;
    // Decides what gives way when the queue is full. With size 3 holding 1, 2, 3 and a new value
    // 4, true leaves 2, 3, 4 and false leaves 1, 2, 4.
    bool m_DiscardOldest = false;
};

// MonitoredItemCreateRequest (binary encoding 745).
struct OPCUA_STACK_API OpcUATypeMonitoredItemCreateRequest : OpcUAStructure<OpcUATypeMonitoredItemCreateRequest> {
    static constexpr uint32_t UADataType = 743;
    static constexpr uint32_t UABinaryEncoding = 745;
    static OpcUATypeInfo const TypeInfo;

    OpcUATypeReadValueId m_ItemToMonitor;
    // The default 0 is Disabled: such an item is created but neither sampled nor reported until
    // its mode is changed.
    int32_t m_MonitoringMode = 0;
    OpcUATypeMonitoringParameters m_RequestedParameters;
};

// MonitoredItemCreateResult (binary encoding 748).
struct OPCUA_STACK_API OpcUATypeMonitoredItemCreateResult : OpcUAStructure<OpcUATypeMonitoredItemCreateResult> {
    static constexpr uint32_t UADataType = 746;
    static constexpr uint32_t UABinaryEncoding = 748;
    static OpcUATypeInfo const TypeInfo;

    // Each item has its own result, so one bad item does not fail the others; the remaining fields
    // count only if this status is not bad.
    uint32_t m_StatusCode = 0;
    uint32_t m_MonitoredItemId = 0;
    // The interval and queue size actually in force. They may differ from the requested ones, and
    // the client must go by these.
    double m_RevisedSamplingInterval = 0.0;
    uint32_t m_RevisedQueueSize = 0;
    OpcUAExtensionObject m_FilterResult;
};

// MonitoredItemModifyRequest (binary encoding 757).
struct OPCUA_STACK_API OpcUATypeMonitoredItemModifyRequest : OpcUAStructure<OpcUATypeMonitoredItemModifyRequest> {
    static constexpr uint32_t UADataType = 755;
    static constexpr uint32_t UABinaryEncoding = 757;
    static OpcUATypeInfo const TypeInfo;

    // The id from the create result, not the client handle. m_RequestedParameters may carry a new
    // client handle, which then replaces the old one.
    uint32_t m_MonitoredItemId = 0;
    OpcUATypeMonitoringParameters m_RequestedParameters;
};

// MonitoredItemModifyResult (binary encoding 760).
struct OPCUA_STACK_API OpcUATypeMonitoredItemModifyResult : OpcUAStructure<OpcUATypeMonitoredItemModifyResult> {
    static constexpr uint32_t UADataType = 758;
    static constexpr uint32_t UABinaryEncoding = 760;
    static OpcUATypeInfo const TypeInfo;

    uint32_t m_StatusCode = 0;
    double m_RevisedSamplingInterval = 0.0;
    uint32_t m_RevisedQueueSize = 0;
    OpcUAExtensionObject m_FilterResult;
};

// DataChangeFilter (binary encoding 724).
struct OPCUA_STACK_API OpcUATypeDataChangeFilter : OpcUAStructure<OpcUATypeDataChangeFilter> {
    static constexpr uint32_t UADataType = 722;
    static constexpr uint32_t UABinaryEncoding = 724;
    static OpcUATypeInfo const TypeInfo;

    // The default 0 reports changes of status alone; a change of value needs one of the higher
    // trigger values.
    int32_t m_Trigger = 0;
    uint32_t m_DeadbandType = 0;
    // Read according to m_DeadbandType: an absolute difference, or a percentage of the item's
    // OpcUATypeRange. With a range from -50 to 150 and 5 percent, a value must move by more than
    // 10 to be reported.
    double m_DeadbandValue = 0.0;
};

// SubscriptionAcknowledgement (binary encoding 823).
struct OPCUA_STACK_API OpcUATypeSubscriptionAcknowledgement : OpcUAStructure<OpcUATypeSubscriptionAcknowledgement> {
    static constexpr uint32_t UADataType = 821;
    static constexpr uint32_t UABinaryEncoding = 823;
    static OpcUATypeInfo const TypeInfo;

    uint32_t m_SubscriptionId = 0;
    // The m_SequenceNumber of a received OpcUATypeNotificationMessage. Once it is acknowledged,
    // the server may drop that message, which can then no longer be republished.
    uint32_t m_SequenceNumber = 0;
};

// NotificationMessage (binary encoding 805).
struct OPCUA_STACK_API OpcUATypeNotificationMessage : OpcUAStructure<OpcUATypeNotificationMessage> {
    static constexpr uint32_t UADataType = 803;
    static constexpr uint32_t UABinaryEncoding = 805;
    static OpcUATypeInfo const TypeInfo;

    // Counts from 1 and returns to 1 after the largest UInt32, so 0 is not a valid message number.
    // Gaps tell the client that a message was lost.
    uint32_t m_SequenceNumber = 0;
    int64_t m_PublishTime = 0;
    // Each element wraps a notification structure such as OpcUATypeDataChangeNotification or
    // OpcUATypeStatusChangeNotification. An empty array makes the message a keep-alive, whose
    // sequence number is the one the next real message will use.
    OpcUAArray<OpcUAExtensionObject> m_NotificationData;
};

// MonitoredItemNotification (binary encoding 808).
struct OPCUA_STACK_API OpcUATypeMonitoredItemNotification : OpcUAStructure<OpcUATypeMonitoredItemNotification> {
    static constexpr uint32_t UADataType = 806;
    static constexpr uint32_t UABinaryEncoding = 808;
    static OpcUATypeInfo const TypeInfo;

    // The handle from the item's OpcUATypeMonitoringParameters; it is the client's sole means of
    // telling which item the value belongs to.
    uint32_t m_ClientHandle = 0;
    OpcUADataValue m_Value;
};

// DataChangeNotification (binary encoding 811).
struct OPCUA_STACK_API OpcUATypeDataChangeNotification : OpcUAStructure<OpcUATypeDataChangeNotification> {
    static constexpr uint32_t UADataType = 809;
    static constexpr uint32_t UABinaryEncoding = 811;
    static OpcUATypeInfo const TypeInfo;

    OpcUAArray<OpcUATypeMonitoredItemNotification> m_MonitoredItems;
    // Either empty or the same length and order as m_MonitoredItems, since an info is matched to
    // its item by index.
    OpcUAArray<OpcUADiagnosticInfo> m_DiagnosticInfos;
};

// StatusChangeNotification (binary encoding 820).
struct OPCUA_STACK_API OpcUATypeStatusChangeNotification : OpcUAStructure<OpcUATypeStatusChangeNotification> {
    static constexpr uint32_t UADataType = 818;
    static constexpr uint32_t UABinaryEncoding = 820;
    static OpcUATypeInfo const TypeInfo;

    uint32_t m_Status = 0;
    OpcUADiagnosticInfo m_DiagnosticInfo;
};

// BuildInfo (binary encoding 340).
struct OPCUA_STACK_API OpcUATypeBuildInfo : OpcUAStructure<OpcUATypeBuildInfo> {
    static constexpr uint32_t UADataType = 338;
    static constexpr uint32_t UABinaryEncoding = 340;
    static OpcUATypeInfo const TypeInfo;

    OpcUAString m_ProductUri;
    OpcUAString m_ManufacturerName;
    OpcUAString m_ProductName;
    OpcUAString m_SoftwareVersion;
    OpcUAString m_BuildNumber;
    int64_t m_BuildDate = 0;
};

// ServerStatusDataType (binary encoding 864).
struct OPCUA_STACK_API OpcUATypeServerStatus : OpcUAStructure<OpcUATypeServerStatus> {
    static constexpr uint32_t UADataType = 862;
    static constexpr uint32_t UABinaryEncoding = 864;
    static OpcUATypeInfo const TypeInfo;

    int64_t m_StartTime = 0;
    // A snapshot that does not advance by itself, so it has to be set again before each use in
    // which the client expects the present time.
    int64_t m_CurrentTime = 0;
    int32_t m_State = 0;
    OpcUATypeBuildInfo m_BuildInfo;
    // Has meaning only while the server is shutting down, together with m_ShutdownReason.
    uint32_t m_SecondsTillShutdown = 0;
    OpcUALocalizedText m_ShutdownReason;

    // Start time and state; the current time is set to now.
    void SetServerStatus(int64_t startTime, int32_t state);
};

// ServerDiagnosticsSummaryDataType (binary encoding 861).
struct OPCUA_STACK_API OpcUATypeServerDiagnosticsSummary : OpcUAStructure<OpcUATypeServerDiagnosticsSummary> {
    static constexpr uint32_t UADataType = 859;
    static constexpr uint32_t UABinaryEncoding = 861;
    static OpcUATypeInfo const TypeInfo;

    uint32_t m_ServerViewCount = 0;
    // Current counts go down again when a session or subscription ends; cumulated counts only grow
    // while the server runs.
    uint32_t m_CurrentSessionCount = 0;
    uint32_t m_CumulatedSessionCount = 0;
    uint32_t m_SecurityRejectedSessionCount = 0;
    // Includes the sessions rejected for security reasons, so the two must not be added: 5 here
    // with 2 security rejections means 5 in all. The two request counters at the end relate in the
    // same way.
    uint32_t m_RejectedSessionCount = 0;
    uint32_t m_SessionTimeoutCount = 0;
    uint32_t m_SessionAbortCount = 0;
    uint32_t m_CurrentSubscriptionCount = 0;
    uint32_t m_CumulatedSubscriptionCount = 0;
    uint32_t m_PublishingIntervalCount = 0;
    uint32_t m_SecurityRejectedRequestsCount = 0;
    uint32_t m_RejectedRequestsCount = 0;
};

// ServiceCounterDataType (binary encoding 873).
struct OPCUA_STACK_API OpcUATypeServiceCounter : OpcUAStructure<OpcUATypeServiceCounter> {
    static constexpr uint32_t UADataType = 871;
    static constexpr uint32_t UABinaryEncoding = 873;
    static OpcUATypeInfo const TypeInfo;

    // Includes the failed calls, so successes are the difference: a total of 10 with 3 errors
    // leaves 7.
    uint32_t m_TotalCount = 0;
    uint32_t m_ErrorCount = 0;
};

// Range (binary encoding 886): the engineering range of an analog value.
struct OPCUA_STACK_API OpcUATypeRange : OpcUAStructure<OpcUATypeRange> {
    static constexpr uint32_t UADataType = 884;
    static constexpr uint32_t UABinaryEncoding = 886;
    static OpcUATypeInfo const TypeInfo;

    // Both bounds default to 0, a range of no width, so a percentage taken of it is 0 until real
    // bounds are set.
    double m_Low = 0.0;
    double m_High = 0.0;
};

// SessionDiagnosticsDataType (binary encoding 867).
struct OPCUA_STACK_API OpcUATypeSessionDiagnostics : OpcUAStructure<OpcUATypeSessionDiagnostics> {
    static constexpr uint32_t UADataType = 865;
    static constexpr uint32_t UABinaryEncoding = 867;
    static OpcUATypeInfo const TypeInfo;

    OpcUANodeId m_SessionId;
    OpcUAString m_SessionName;
    OpcUATypeApplicationDescription m_ClientDescription;
    OpcUAString m_ServerUri;
    OpcUAString m_EndpointUrl;
    OpcUAArray<OpcUAString> m_LocaleIds;
    double m_ActualSessionTimeout = 0.0;
    uint32_t m_MaxResponseMessageSize = 0;
    int64_t m_ClientConnectionTime = 0;
    int64_t m_ClientLastContactTime = 0;
    uint32_t m_CurrentSubscriptionsCount = 0;
    uint32_t m_CurrentMonitoredItemsCount = 0;
    uint32_t m_CurrentPublishRequestsInQueue = 0;
    // Shared by all the Increment methods below: each raises its own service's counter and this
    // one.
    OpcUATypeServiceCounter m_TotalRequestCount;
    // A plain number and not a service counter, so Count cannot take it and none of the Increment
    // methods is named for it; it is updated directly.
    uint32_t m_UnauthorizedRequestCount = 0;
    OpcUATypeServiceCounter m_ReadCount;
    OpcUATypeServiceCounter m_HistoryReadCount;
    OpcUATypeServiceCounter m_WriteCount;
    OpcUATypeServiceCounter m_HistoryUpdateCount;
    OpcUATypeServiceCounter m_CallCount;
    OpcUATypeServiceCounter m_CreateMonitoredItemsCount;
    OpcUATypeServiceCounter m_ModifyMonitoredItemsCount;
    OpcUATypeServiceCounter m_SetMonitoringModeCount;
    OpcUATypeServiceCounter m_SetTriggeringCount;
    OpcUATypeServiceCounter m_DeleteMonitoredItemsCount;
    OpcUATypeServiceCounter m_CreateSubscriptionCount;
    OpcUATypeServiceCounter m_ModifySubscriptionCount;
    OpcUATypeServiceCounter m_SetPublishingModeCount;
    OpcUATypeServiceCounter m_PublishCount;
    OpcUATypeServiceCounter m_RepublishCount;
    OpcUATypeServiceCounter m_TransferSubscriptionsCount;
    OpcUATypeServiceCounter m_DeleteSubscriptionsCount;
    OpcUATypeServiceCounter m_AddNodesCount;
    OpcUATypeServiceCounter m_AddReferencesCount;
    OpcUATypeServiceCounter m_DeleteNodesCount;
    OpcUATypeServiceCounter m_DeleteReferencesCount;
    OpcUATypeServiceCounter m_BrowseCount;
    OpcUATypeServiceCounter m_BrowseNextCount;
    OpcUATypeServiceCounter m_TranslateBrowsePathsToNodeIdsCount;
    OpcUATypeServiceCounter m_QueryFirstCount;
    OpcUATypeServiceCounter m_QueryNextCount;
    OpcUATypeServiceCounter m_RegisterNodesCount;
    OpcUATypeServiceCounter m_UnregisterNodesCount;

    // Declaring the constructor below suppresses the implicit default one, which is still needed
    // to create an empty object and fill it afterwards. Here the times stay 0 instead of being set
    // to now.
    OpcUATypeSessionDiagnostics() = default;
    // A session's diagnostics: connection and last contact time are now.
    OpcUATypeSessionDiagnostics(OpcUAString name, OpcUATypeApplicationDescription const& clientDescription,
                                OpcUAString serverUri, OpcUAString endpointUrl);

    // One more call of the service (and of the total); with error, one
    // more failed call too.
    void IncrementReadCount(bool error = false) { Count(m_ReadCount, error); }
    // Call one of these once per service call, when the outcome is known. Reporting a failed call
    // first without and then with error would count two calls where there was one.
    void IncrementHistoryReadCount(bool error = false) { Count(m_HistoryReadCount, error); }
    void IncrementWriteCount(bool error = false) { Count(m_WriteCount, error); }
    void IncrementHistoryUpdateCount(bool error = false) { Count(m_HistoryUpdateCount, error); }
    void IncrementCallCount(bool error = false) { Count(m_CallCount, error); }
    void IncrementCreateMonitoredItemsCount(bool error = false) { Count(m_CreateMonitoredItemsCount, error); }
    void IncrementModifyMonitoredItemsCount(bool error = false) { Count(m_ModifyMonitoredItemsCount, error); }
    void IncrementSetMonitoringModeCount(bool error = false) { Count(m_SetMonitoringModeCount, error); }
    void IncrementSetTriggeringCount(bool error = false) { Count(m_SetTriggeringCount, error); }
    void IncrementDeleteMonitoredItemsCount(bool error = false) { Count(m_DeleteMonitoredItemsCount, error); }
    void IncrementCreateSubscriptionCount(bool error = false) { Count(m_CreateSubscriptionCount, error); }
    void IncrementModifySubscriptionCount(bool error = false) { Count(m_ModifySubscriptionCount, error); }
    void IncrementSetPublishingModeCount(bool error = false) { Count(m_SetPublishingModeCount, error); }
    void IncrementPublishCount(bool error = false) { Count(m_PublishCount, error); }
    void IncrementRepublishCount(bool error = false) { Count(m_RepublishCount, error); }
    void IncrementTransferSubscriptionsCount(bool error = false) { Count(m_TransferSubscriptionsCount, error); }
    void IncrementDeleteSubscriptionsCount(bool error = false) { Count(m_DeleteSubscriptionsCount, error); }
    void IncrementAddNodesCount(bool error = false) { Count(m_AddNodesCount, error); }
    void IncrementAddReferencesCount(bool error = false) { Count(m_AddReferencesCount, error); }
    void IncrementDeleteNodesCount(bool error = false) { Count(m_DeleteNodesCount, error); }
    void IncrementDeleteReferencesCount(bool error = false) { Count(m_DeleteReferencesCount, error); }
    void IncrementBrowseCount(bool error = false) { Count(m_BrowseCount, error); }
    void IncrementBrowseNextCount(bool error = false) { Count(m_BrowseNextCount, error); }
    void IncrementTranslateBrowsePathsToNodeIdsCount(bool error = false) { Count(m_TranslateBrowsePathsToNodeIdsCount, error); }
    void IncrementQueryFirstCount(bool error = false) { Count(m_QueryFirstCount, error); }
    void IncrementQueryNextCount(bool error = false) { Count(m_QueryNextCount, error); }
    void IncrementRegisterNodesCount(bool error = false) { Count(m_RegisterNodesCount, error); }
    void IncrementUnregisterNodesCount(bool error = false) { Count(m_UnregisterNodesCount, error); }
    void SetClientConnectionTime(int64_t time) { m_ClientConnectionTime = time; }
    void SetClientLastContactTime(int64_t time) { m_ClientLastContactTime = time; }
    // The id is not a constructor argument, so it stays at its default until this is called.
    void SetSessionId(OpcUANodeId const& id) { m_SessionId = id; }

    private:
    // Takes the service's counter by reference so that one routine serves all the services; it is
    // not static because it also has to reach m_TotalRequestCount of the same session.
    void Count(OpcUATypeServiceCounter& counter, bool error);
};

// SubscriptionDiagnosticsDataType (binary encoding 876).
struct OPCUA_STACK_API OpcUATypeSubscriptionDiagnostics : OpcUAStructure<OpcUATypeSubscriptionDiagnostics> {
    static constexpr uint32_t UADataType = 874;
    static constexpr uint32_t UABinaryEncoding = 876;
    static OpcUATypeInfo const TypeInfo;

    OpcUANodeId m_SessionId;
    uint32_t m_SubscriptionId = 0;
    uint8_t m_Priority = 0;
    double m_PublishingInterval = 0.0;
    // Counted in publishing intervals, like m_MaxLifetimeCount. At an interval of 500 ms, a value
    // of 10 lets 5 seconds pass without notifications before a keep-alive is sent.
    uint32_t m_MaxKeepAliveCount = 0;
    uint32_t m_MaxLifetimeCount = 0;
    uint32_t m_MaxNotificationsPerPublish = 0;
    bool m_PublishingEnabled = false;
    uint32_t m_ModifyCount = 0;
    uint32_t m_EnableCount = 0;
    uint32_t m_DisableCount = 0;
    // Three stages of republishing: requests received, messages asked for and messages actually
    // sent again. The last can be lower, because a message may already be gone.
    uint32_t m_RepublishRequestCount = 0;
    uint32_t m_RepublishMessageRequestCount = 0;
    uint32_t m_RepublishMessageCount = 0;
    uint32_t m_TransferRequestCount = 0;
    uint32_t m_TransferredToAltClientCount = 0;
    uint32_t m_TransferredToSameClientCount = 0;
    uint32_t m_PublishRequestCount = 0;
    uint32_t m_DataChangeNotificationsCount = 0;
    uint32_t m_EventNotificationsCount = 0;
    // Data change and event notifications together, so it should move along with the two counters
    // before it.
    uint32_t m_NotificationsCount = 0;
    uint32_t m_LatePublishRequestCount = 0;
    // Runs up towards m_MaxKeepAliveCount, as m_CurrentLifetimeCount does towards
    // m_MaxLifetimeCount; both are reset by activity and are therefore not running totals.
    uint32_t m_CurrentKeepAliveCount = 0;
    uint32_t m_CurrentLifetimeCount = 0;
    uint32_t m_UnacknowledgedMessageCount = 0;
    uint32_t m_DiscardedMessageCount = 0;
    // Includes the disabled items counted in the next field.
    uint32_t m_MonitoredItemCount = 0;
    uint32_t m_DisabledMonitoredItemCount = 0;
    uint32_t m_MonitoringQueueOverflowCount = 0;
    // The number the next notification message will carry, not that of the last one sent.
    uint32_t m_NextSequenceNumber = 0;
    uint32_t m_EventQueueOverFlowCount = 0;

    // Browse of the diagnostics namespace (OpcUATypeSubscriptionDiagnostics.cpp):
    // the subscription's diagnostics variable "Subscription.<id>" in namespace
    // 2, reached by HasComponent forward, of type SubscriptionDiagnosticsType.
    static void AddSubscriptionDiagnosticsToBrowseResult(uint32_t subscriptionId, OpcUABrowseResult& result);
};
