/*
 * Declares passive data types for OPC UA service messages, holding default values and no methods
 * of their own. Each struct hands itself to the OpcUAStructure template and adds two numeric ids
 * and a TypeInfo object that is only declared here. Apart from the fault, the types come in
 * request and response pairs, a request starting with the request header and a response with the
 * response header. A client usually works through them in order: open a channel, create and
 * activate a session, browse, read, write or subscribe, then close the session and the channel.
 */
#pragma once

// The request and response of each service the server answers and the
// client calls, and the secure-channel requests. Each travels as the node id
// of its binary encoding followed by its fields.
#include "OpcUAType.h"
#include "OpcUABrowseDescription.h"
#include "OpcUABrowseResult.h"
#include "OpcUAStructures.h"

#include <cstdint>

// ServiceFault (binary encoding 397).
struct OPCUA_STACK_API OpcUAServiceFault : OpcUAStructure<OpcUAServiceFault> {
    // Names the structure itself, while the id below names its binary form, so a receiver matches
    // the leading node id against UABinaryEncoding and not against this. In this header the
    // encoding id is the type id plus 2, and a response's ids are its request's plus 3.
    static constexpr uint32_t UADataType = 395;
    static constexpr uint32_t UABinaryEncoding = 397;
    // A static member that needs one definition outside the class. Each message repeats the
    // declaration because each has its own object.
    static OpcUATypeInfo const TypeInfo;

    // A fault is a header and nothing else: the service result gives the error and the request
    // handle ties it to the failed request. A client has to accept this type in place of the
    // response it expects.
    OpcUAResponseHeader m_ResponseHeader;
};

// OpenSecureChannelRequest (binary encoding 446).
struct OPCUA_STACK_API OpcUAOpenSecureChannelRequest : OpcUAStructure<OpcUAOpenSecureChannelRequest> {
    static constexpr uint32_t UADataType = 444;
    static constexpr uint32_t UABinaryEncoding = 446;
    static OpcUATypeInfo const TypeInfo;

    OpcUARequestHeader m_RequestHeader;
    uint32_t m_ClientProtocolVersion = 0;
    // The binary encoding carries enumerations as 32-bit integers, hence the plain type. The
    // default 0 issues a new token and 1 renews the token of an open channel.
    int32_t m_RequestType = 0;
    // Zero is the invalid mode in OPC UA, so the sender has to set this: 1 for none, 2 for sign, 3
    // for sign and encrypt.
    int32_t m_SecurityMode = 0;
    // Combined with the server's nonce to derive the channel's symmetric keys, so a secured
    // channel needs a fresh one for each issue or renewal.
    OpcUAByteString m_ClientNonce;
    // In milliseconds, and only a proposal. The granted lifetime comes back inside
    // m_SecurityToken, and renewal has to be timed from that.
    uint32_t m_RequestedLifetime = 0;
};

// OpenSecureChannelResponse (binary encoding 449).
struct OPCUA_STACK_API OpcUAOpenSecureChannelResponse : OpcUAStructure<OpcUAOpenSecureChannelResponse> {
    static constexpr uint32_t UADataType = 447;
    static constexpr uint32_t UABinaryEncoding = 449;
    static OpcUATypeInfo const TypeInfo;

    OpcUAResponseHeader m_ResponseHeader;
    uint32_t m_ServerProtocolVersion = 0;
    // Must outlive the handling of this response, because later messages on the channel quote its
    // channel id and token id.
    OpcUATypeChannelSecurityToken m_SecurityToken;
    OpcUAByteString m_ServerNonce;
};

// CloseSecureChannelRequest (binary encoding 452).
struct OPCUA_STACK_API OpcUACloseSecureChannelRequest : OpcUAStructure<OpcUACloseSecureChannelRequest> {
    static constexpr uint32_t UADataType = 450;
    static constexpr uint32_t UABinaryEncoding = 452;
    static OpcUATypeInfo const TypeInfo;

    // There is no field for the channel, since the message closes the one it is sent on.
    OpcUARequestHeader m_RequestHeader;
};

// CloseSecureChannelResponse (binary encoding 455).
struct OPCUA_STACK_API OpcUACloseSecureChannelResponse : OpcUAStructure<OpcUACloseSecureChannelResponse> {
    static constexpr uint32_t UADataType = 453;
    static constexpr uint32_t UABinaryEncoding = 455;
    static OpcUATypeInfo const TypeInfo;

    // Over the binary TCP transport the server drops the connection without sending this, so a
    // client there should not wait for it.
    OpcUAResponseHeader m_ResponseHeader;
};

// FindServersRequest (binary encoding 422).
struct OPCUA_STACK_API OpcUAFindServersRequest : OpcUAStructure<OpcUAFindServersRequest> {
    static constexpr uint32_t UADataType = 420;
    static constexpr uint32_t UABinaryEncoding = 422;
    static OpcUATypeInfo const TypeInfo;

    OpcUARequestHeader m_RequestHeader;
    OpcUAString m_EndpointUrl;
    OpcUAArray<OpcUAString> m_LocaleIds;
    // Acts as a filter; an empty list asks for all servers known to the one called.
    OpcUAArray<OpcUAString> m_ServerUris;
};

// FindServersResponse (binary encoding 425).
struct OPCUA_STACK_API OpcUAFindServersResponse : OpcUAStructure<OpcUAFindServersResponse> {
    static constexpr uint32_t UADataType = 423;
    static constexpr uint32_t UABinaryEncoding = 425;
    static OpcUATypeInfo const TypeInfo;

    OpcUAResponseHeader m_ResponseHeader;
    OpcUAArray<OpcUATypeApplicationDescription> m_Servers;
};

// GetEndpointsRequest (binary encoding 428).
struct OPCUA_STACK_API OpcUAGetEndpointsRequest : OpcUAStructure<OpcUAGetEndpointsRequest> {
    static constexpr uint32_t UADataType = 426;
    static constexpr uint32_t UABinaryEncoding = 428;
    static OpcUATypeInfo const TypeInfo;

    // Needs no session, so a client can call this first and choose its security settings from the
    // answer.
    OpcUARequestHeader m_RequestHeader;
    OpcUAString m_EndpointUrl;
    OpcUAArray<OpcUAString> m_LocaleIds;
    OpcUAArray<OpcUAString> m_ProfileUris;
};

// GetEndpointsResponse (binary encoding 431).
struct OPCUA_STACK_API OpcUAGetEndpointsResponse : OpcUAStructure<OpcUAGetEndpointsResponse> {
    static constexpr uint32_t UADataType = 429;
    static constexpr uint32_t UABinaryEncoding = 431;
    static OpcUATypeInfo const TypeInfo;

    OpcUAResponseHeader m_ResponseHeader;
    // One server address can appear several times, because each entry is one combination of URL,
    // security mode and security policy.
    OpcUAArray<OpcUATypeEndpointDescription> m_Endpoints;
};

// CreateSessionRequest (binary encoding 461).
struct OPCUA_STACK_API OpcUACreateSessionRequest : OpcUAStructure<OpcUACreateSessionRequest> {
    static constexpr uint32_t UADataType = 459;
    static constexpr uint32_t UABinaryEncoding = 461;
    static OpcUATypeInfo const TypeInfo;

    OpcUARequestHeader m_RequestHeader;
    OpcUATypeApplicationDescription m_ClientDescription;
    OpcUAString m_ServerUri;
    OpcUAString m_EndpointUrl;
    OpcUAString m_SessionName;
    // The server signs the client certificate followed by this nonce and returns the result as
    // m_ServerSignature. The client has to keep the nonce until it has verified that.
    OpcUAByteString m_ClientNonce;
    OpcUAByteString m_ClientCertificate;
    double m_RequestedSessionTimeout = 0.0;
    // In bytes, with zero meaning that the client states no limit.
    uint32_t m_MaxResponseMessageSize = 0;
};

// CreateSessionResponse (binary encoding 464).
struct OPCUA_STACK_API OpcUACreateSessionResponse : OpcUAStructure<OpcUACreateSessionResponse> {
    static constexpr uint32_t UADataType = 462;
    static constexpr uint32_t UABinaryEncoding = 464;
    static OpcUATypeInfo const TypeInfo;

    OpcUAResponseHeader m_ResponseHeader;
    OpcUANodeId m_SessionId;
    // The session has two ids. m_SessionId may be shown to others, while this token is the secret
    // that goes into the header of later requests, so it does not belong in logs or diagnostics.
    OpcUANodeId m_AuthenticationToken;
    double m_RevisedSessionTimeout = 0.0;
    // The client signs this when it activates the session, so it has to be stored with the
    // session.
    OpcUAByteString m_ServerNonce;
    OpcUAByteString m_ServerCertificate;
    // Repeats what GetEndpoints returned, which lets the client compare the two lists and notice
    // if the earlier one, possibly fetched without security, was altered.
    OpcUAArray<OpcUATypeEndpointDescription> m_ServerEndpoints;
    OpcUAArray<OpcUATypeSignedSoftwareCertificate> m_ServerSoftwareCertificates;
    OpcUATypeSignatureData m_ServerSignature;
    uint32_t m_MaxRequestMessageSize = 0;
};

// ActivateSessionRequest (binary encoding 467).
struct OPCUA_STACK_API OpcUAActivateSessionRequest : OpcUAStructure<OpcUAActivateSessionRequest> {
    static constexpr uint32_t UADataType = 465;
    static constexpr uint32_t UABinaryEncoding = 467;
    static OpcUATypeInfo const TypeInfo;

    OpcUARequestHeader m_RequestHeader;
    // Covers the server certificate followed by the most recent server nonce, which comes from
    // CreateSession the first time and from the previous activation after that.
    OpcUATypeSignatureData m_ClientSignature;
    OpcUAArray<OpcUATypeSignedSoftwareCertificate> m_ClientSoftwareCertificates;
    OpcUAArray<OpcUAString> m_LocaleIds;
    // An extension object because the kind of token varies: anonymous, user name, certificate or
    // issued token. The type id inside it tells the receiver which structure to decode.
    OpcUAExtensionObject m_UserIdentityToken;
    OpcUATypeSignatureData m_UserTokenSignature;
};

// ActivateSessionResponse (binary encoding 470).
struct OPCUA_STACK_API OpcUAActivateSessionResponse : OpcUAStructure<OpcUAActivateSessionResponse> {
    static constexpr uint32_t UADataType = 468;
    static constexpr uint32_t UABinaryEncoding = 470;
    static OpcUATypeInfo const TypeInfo;

    OpcUAResponseHeader m_ResponseHeader;
    // Replaces the nonce from CreateSession or the previous activation. Signing the next
    // activation with an older one makes it fail.
    OpcUAByteString m_ServerNonce;
    // Reports on the software certificates in the request, one status each. Whether the activation
    // itself worked is told by the response header.
    OpcUAArray<uint32_t> m_Results;
    OpcUAArray<OpcUADiagnosticInfo> m_DiagnosticInfos;
};

// CloseSessionRequest (binary encoding 473).
struct OPCUA_STACK_API OpcUACloseSessionRequest : OpcUAStructure<OpcUACloseSessionRequest> {
    static constexpr uint32_t UADataType = 471;
    static constexpr uint32_t UABinaryEncoding = 473;
    static OpcUATypeInfo const TypeInfo;

    OpcUARequestHeader m_RequestHeader;
    // The default false leaves the subscriptions on the server until their lifetime runs out; true
    // deletes them along with the session.
    bool m_DeleteSubscriptions = false;
};

// CloseSessionResponse (binary encoding 476).
struct OPCUA_STACK_API OpcUACloseSessionResponse : OpcUAStructure<OpcUACloseSessionResponse> {
    static constexpr uint32_t UADataType = 474;
    static constexpr uint32_t UABinaryEncoding = 476;
    static OpcUATypeInfo const TypeInfo;

    OpcUAResponseHeader m_ResponseHeader;
};

// BrowseRequest (binary encoding 527).
struct OPCUA_STACK_API OpcUABrowseRequest : OpcUAStructure<OpcUABrowseRequest> {
    static constexpr uint32_t UADataType = 525;
    static constexpr uint32_t UABinaryEncoding = 527;
    static OpcUATypeInfo const TypeInfo;

    OpcUARequestHeader m_RequestHeader;
    // A null view id browses the whole address space.
    OpcUATypeViewDescription m_View;
    // Zero sets no limit from the client. With 100 and a node of 250 references, a server that
    // applies no lower limit returns 100 here, then 100 and 50 through two BrowseNext calls.
    uint32_t m_RequestedMaxReferencesPerNode = 0;
    OpcUAArray<OpcUABrowseDescription> m_NodesToBrowse;
};

// BrowseResponse (binary encoding 530).
struct OPCUA_STACK_API OpcUABrowseResponse : OpcUAStructure<OpcUABrowseResponse> {
    static constexpr uint32_t UADataType = 528;
    static constexpr uint32_t UABinaryEncoding = 530;
    static OpcUATypeInfo const TypeInfo;

    OpcUAResponseHeader m_ResponseHeader;
    // Results match m_NodesToBrowse by position, and each has its own status. A good status in the
    // header therefore does not mean that each node could be browsed.
    OpcUAArray<OpcUABrowseResult> m_Results;
    // Stays empty unless the request header asked for diagnostics, so check its length before
    // indexing it alongside m_Results.
    OpcUAArray<OpcUADiagnosticInfo> m_DiagnosticInfos;
};

// BrowseNextRequest (binary encoding 533).
struct OPCUA_STACK_API OpcUABrowseNextRequest : OpcUAStructure<OpcUABrowseNextRequest> {
    static constexpr uint32_t UADataType = 531;
    static constexpr uint32_t UABinaryEncoding = 533;
    static OpcUATypeInfo const TypeInfo;

    OpcUARequestHeader m_RequestHeader;
    // True frees the listed continuation points on the server and returns no more references;
    // false fetches the next batch. A client that stops early should send true, as servers hold a
    // limited number.
    bool m_ReleaseContinuationPoints = false;
    // Opaque bytes from earlier results, to be sent back unchanged and within the same session.
    OpcUAArray<OpcUAByteString> m_ContinuationPoints;
};

// BrowseNextResponse (binary encoding 536).
struct OPCUA_STACK_API OpcUABrowseNextResponse : OpcUAStructure<OpcUABrowseNextResponse> {
    static constexpr uint32_t UADataType = 534;
    static constexpr uint32_t UABinaryEncoding = 536;
    static OpcUATypeInfo const TypeInfo;

    OpcUAResponseHeader m_ResponseHeader;
    // The same element type as in BrowseResponse, so one loop can serve both, repeating until a
    // result comes back without a continuation point.
    OpcUAArray<OpcUABrowseResult> m_Results;
    OpcUAArray<OpcUADiagnosticInfo> m_DiagnosticInfos;
};

// TranslateBrowsePathsToNodeIdsRequest (binary encoding 554).
struct OPCUA_STACK_API OpcUATranslateBrowsePathsToNodeIdsRequest : OpcUAStructure<OpcUATranslateBrowsePathsToNodeIdsRequest> {
    static constexpr uint32_t UADataType = 552;
    static constexpr uint32_t UABinaryEncoding = 554;
    static OpcUATypeInfo const TypeInfo;

    OpcUARequestHeader m_RequestHeader;
    // Each path is a starting node plus browse names to follow, which lets a client find a known
    // component without knowing its node id.
    OpcUAArray<OpcUATypeBrowsePath> m_BrowsePaths;
};

// TranslateBrowsePathsToNodeIdsResponse (binary encoding 557).
struct OPCUA_STACK_API OpcUATranslateBrowsePathsToNodeIdsResponse : OpcUAStructure<OpcUATranslateBrowsePathsToNodeIdsResponse> {
    static constexpr uint32_t UADataType = 555;
    static constexpr uint32_t UABinaryEncoding = 557;
    static OpcUATypeInfo const TypeInfo;

    OpcUAResponseHeader m_ResponseHeader;
    // One path can yield several targets, because browse names need not be unique below a node, so
    // code should not assume exactly one.
    OpcUAArray<OpcUATypeBrowsePathResult> m_Results;
    OpcUAArray<OpcUADiagnosticInfo> m_DiagnosticInfos;
};

// RegisterNodesRequest (binary encoding 560).
struct OPCUA_STACK_API OpcUARegisterNodesRequest : OpcUAStructure<OpcUARegisterNodesRequest> {
    static constexpr uint32_t UADataType = 558;
    static constexpr uint32_t UABinaryEncoding = 560;
    static OpcUATypeInfo const TypeInfo;

    OpcUARequestHeader m_RequestHeader;
    OpcUAArray<OpcUANodeId> m_NodesToRegister;
};

// RegisterNodesResponse (binary encoding 563).
struct OPCUA_STACK_API OpcUARegisterNodesResponse : OpcUAStructure<OpcUARegisterNodesResponse> {
    static constexpr uint32_t UADataType = 561;
    static constexpr uint32_t UABinaryEncoding = 563;
    static OpcUATypeInfo const TypeInfo;

    OpcUAResponseHeader m_ResponseHeader;
    // In the order of m_NodesToRegister. The ids may be aliases that hold only for this session,
    // so keep the original ids for registering again after a reconnect.
    OpcUAArray<OpcUANodeId> m_RegisteredNodeIds;
};

// UnregisterNodesRequest (binary encoding 566).
struct OPCUA_STACK_API OpcUAUnregisterNodesRequest : OpcUAStructure<OpcUAUnregisterNodesRequest> {
    static constexpr uint32_t UADataType = 564;
    static constexpr uint32_t UABinaryEncoding = 566;
    static OpcUATypeInfo const TypeInfo;

    OpcUARequestHeader m_RequestHeader;
    // Takes the ids that RegisterNodes returned, which can differ from those that were passed to
    // it.
    OpcUAArray<OpcUANodeId> m_NodesToUnregister;
};

// UnregisterNodesResponse (binary encoding 569).
struct OPCUA_STACK_API OpcUAUnregisterNodesResponse : OpcUAStructure<OpcUAUnregisterNodesResponse> {
    static constexpr uint32_t UADataType = 567;
    static constexpr uint32_t UABinaryEncoding = 569;
    static OpcUATypeInfo const TypeInfo;

    // Carries no list of results, so the caller learns only how the call went as a whole.
    OpcUAResponseHeader m_ResponseHeader;
};

// ReadRequest (binary encoding 631).
struct OPCUA_STACK_API OpcUAReadRequest : OpcUAStructure<OpcUAReadRequest> {
    static constexpr uint32_t UADataType = 629;
    static constexpr uint32_t UABinaryEncoding = 631;
    static OpcUATypeInfo const TypeInfo;

    OpcUARequestHeader m_RequestHeader;
    // In milliseconds. Zero asks the server for a fresh value from the source, while a larger age
    // allows a cached one.
    double m_MaxAge = 0.0;
    // The values are 0 for source, 1 for server, 2 for both and 3 for neither. The integer type
    // admits others, so a receiver has to check the range.
    int32_t m_TimestampsToReturn = 0;
    // Each entry names one node and one attribute, so reading three attributes of a node takes
    // three entries.
    OpcUAArray<OpcUATypeReadValueId> m_NodesToRead;
};

// ReadResponse (binary encoding 634).
struct OPCUA_STACK_API OpcUAReadResponse : OpcUAStructure<OpcUAReadResponse> {
    static constexpr uint32_t UADataType = 632;
    static constexpr uint32_t UABinaryEncoding = 634;
    static OpcUATypeInfo const TypeInfo;

    OpcUAResponseHeader m_ResponseHeader;
    // A read that fails still fills its place with a bad status, which keeps the positions in step
    // with m_NodesToRead.
    OpcUAArray<OpcUADataValue> m_Results;
    OpcUAArray<OpcUADiagnosticInfo> m_DiagnosticInfos;
};

// HistoryReadRequest (binary encoding 664).
struct OPCUA_STACK_API OpcUAHistoryReadRequest : OpcUAStructure<OpcUAHistoryReadRequest> {
    static constexpr uint32_t UADataType = 662;
    static constexpr uint32_t UABinaryEncoding = 664;
    static OpcUATypeInfo const TypeInfo;

    OpcUARequestHeader m_RequestHeader;
    // The structure inside selects the kind of history read, such as raw, processed or event data,
    // and it applies to all nodes in the request.
    OpcUAExtensionObject m_HistoryReadDetails;
    int32_t m_TimestampsToReturn = 0;
    // Works as in BrowseNext, except that the continuation points travel inside the entries of
    // m_NodesToRead.
    bool m_ReleaseContinuationPoints = false;
    OpcUAArray<OpcUATypeHistoryReadValueId> m_NodesToRead;
};

// HistoryReadResponse (binary encoding 667).
struct OPCUA_STACK_API OpcUAHistoryReadResponse : OpcUAStructure<OpcUAHistoryReadResponse> {
    static constexpr uint32_t UADataType = 665;
    static constexpr uint32_t UABinaryEncoding = 667;
    static OpcUATypeInfo const TypeInfo;

    OpcUAResponseHeader m_ResponseHeader;
    OpcUAArray<OpcUATypeHistoryReadResult> m_Results;
    OpcUAArray<OpcUADiagnosticInfo> m_DiagnosticInfos;
};

// WriteRequest (binary encoding 673).
struct OPCUA_STACK_API OpcUAWriteRequest : OpcUAStructure<OpcUAWriteRequest> {
    static constexpr uint32_t UADataType = 671;
    static constexpr uint32_t UABinaryEncoding = 673;
    static OpcUATypeInfo const TypeInfo;

    OpcUARequestHeader m_RequestHeader;
    // The list is not a transaction: some writes can succeed while others fail, so the caller has
    // to look at each result.
    OpcUAArray<OpcUATypeWriteValue> m_NodesToWrite;
};

// WriteResponse (binary encoding 676).
struct OPCUA_STACK_API OpcUAWriteResponse : OpcUAStructure<OpcUAWriteResponse> {
    static constexpr uint32_t UADataType = 674;
    static constexpr uint32_t UABinaryEncoding = 676;
    static OpcUATypeInfo const TypeInfo;

    OpcUAResponseHeader m_ResponseHeader;
    // Status codes as raw numbers. Zero is good and the top two bits give the severity, so a value
    // of 0x80000000 or above is bad.
    OpcUAArray<uint32_t> m_Results;
    OpcUAArray<OpcUADiagnosticInfo> m_DiagnosticInfos;
};

// CreateMonitoredItemsRequest (binary encoding 751).
struct OPCUA_STACK_API OpcUACreateMonitoredItemsRequest : OpcUAStructure<OpcUACreateMonitoredItemsRequest> {
    static constexpr uint32_t UADataType = 749;
    static constexpr uint32_t UABinaryEncoding = 751;
    static OpcUATypeInfo const TypeInfo;

    OpcUARequestHeader m_RequestHeader;
    uint32_t m_SubscriptionId = 0;
    int32_t m_TimestampsToReturn = 0;
    // Each item carries a handle chosen by the client. Notifications quote that handle, so it
    // should be unique within the subscription.
    OpcUAArray<OpcUATypeMonitoredItemCreateRequest> m_ItemsToCreate;
};

// CreateMonitoredItemsResponse (binary encoding 754).
struct OPCUA_STACK_API OpcUACreateMonitoredItemsResponse : OpcUAStructure<OpcUACreateMonitoredItemsResponse> {
    static constexpr uint32_t UADataType = 752;
    static constexpr uint32_t UABinaryEncoding = 754;
    static OpcUATypeInfo const TypeInfo;

    OpcUAResponseHeader m_ResponseHeader;
    // Holds the item id assigned by the server, which the modify, set-mode and delete requests
    // need later, along with the sampling interval and queue size actually granted.
    OpcUAArray<OpcUATypeMonitoredItemCreateResult> m_Results;
    OpcUAArray<OpcUADiagnosticInfo> m_DiagnosticInfos;
};

// ModifyMonitoredItemsRequest (binary encoding 763).
struct OPCUA_STACK_API OpcUAModifyMonitoredItemsRequest : OpcUAStructure<OpcUAModifyMonitoredItemsRequest> {
    static constexpr uint32_t UADataType = 761;
    static constexpr uint32_t UABinaryEncoding = 763;
    static OpcUATypeInfo const TypeInfo;

    OpcUARequestHeader m_RequestHeader;
    uint32_t m_SubscriptionId = 0;
    int32_t m_TimestampsToReturn = 0;
    OpcUAArray<OpcUATypeMonitoredItemModifyRequest> m_ItemsToModify;
};

// ModifyMonitoredItemsResponse (binary encoding 766).
struct OPCUA_STACK_API OpcUAModifyMonitoredItemsResponse : OpcUAStructure<OpcUAModifyMonitoredItemsResponse> {
    static constexpr uint32_t UADataType = 764;
    static constexpr uint32_t UABinaryEncoding = 766;
    static OpcUATypeInfo const TypeInfo;

    OpcUAResponseHeader m_ResponseHeader;
    // Returns revised settings without item ids, so a result can be matched to its item only by
    // position.
    OpcUAArray<OpcUATypeMonitoredItemModifyResult> m_Results;
    OpcUAArray<OpcUADiagnosticInfo> m_DiagnosticInfos;
};

// SetMonitoringModeRequest (binary encoding 769).
struct OPCUA_STACK_API OpcUASetMonitoringModeRequest : OpcUAStructure<OpcUASetMonitoringModeRequest> {
    static constexpr uint32_t UADataType = 767;
    static constexpr uint32_t UABinaryEncoding = 769;
    static OpcUATypeInfo const TypeInfo;

    OpcUARequestHeader m_RequestHeader;
    uint32_t m_SubscriptionId = 0;
    // The values are 0 for disabled, 1 for sampling and 2 for reporting. One mode applies to all
    // the listed items, so setting two different modes takes two requests.
    int32_t m_MonitoringMode = 0;
    OpcUAArray<uint32_t> m_MonitoredItemIds;
};

// SetMonitoringModeResponse (binary encoding 772).
struct OPCUA_STACK_API OpcUASetMonitoringModeResponse : OpcUAStructure<OpcUASetMonitoringModeResponse> {
    static constexpr uint32_t UADataType = 770;
    static constexpr uint32_t UABinaryEncoding = 772;
    static OpcUATypeInfo const TypeInfo;

    OpcUAResponseHeader m_ResponseHeader;
    OpcUAArray<uint32_t> m_Results;
    OpcUAArray<OpcUADiagnosticInfo> m_DiagnosticInfos;
};

// DeleteMonitoredItemsRequest (binary encoding 781).
struct OPCUA_STACK_API OpcUADeleteMonitoredItemsRequest : OpcUAStructure<OpcUADeleteMonitoredItemsRequest> {
    static constexpr uint32_t UADataType = 779;
    static constexpr uint32_t UABinaryEncoding = 781;
    static OpcUATypeInfo const TypeInfo;

    OpcUARequestHeader m_RequestHeader;
    uint32_t m_SubscriptionId = 0;
    // These are the ids assigned by the server, not the client's handles, and they are looked up
    // within the subscription named above.
    OpcUAArray<uint32_t> m_MonitoredItemIds;
};

// DeleteMonitoredItemsResponse (binary encoding 784).
struct OPCUA_STACK_API OpcUADeleteMonitoredItemsResponse : OpcUAStructure<OpcUADeleteMonitoredItemsResponse> {
    static constexpr uint32_t UADataType = 782;
    static constexpr uint32_t UABinaryEncoding = 784;
    static OpcUATypeInfo const TypeInfo;

    OpcUAResponseHeader m_ResponseHeader;
    OpcUAArray<uint32_t> m_Results;
    OpcUAArray<OpcUADiagnosticInfo> m_DiagnosticInfos;
};

// CreateSubscriptionRequest (binary encoding 787).
struct OPCUA_STACK_API OpcUACreateSubscriptionRequest : OpcUAStructure<OpcUACreateSubscriptionRequest> {
    static constexpr uint32_t UADataType = 785;
    static constexpr uint32_t UABinaryEncoding = 787;
    static OpcUATypeInfo const TypeInfo;

    OpcUARequestHeader m_RequestHeader;
    double m_RequestedPublishingInterval = 0.0;
    // Counted in publishing intervals and at least three times the keep-alive count. With 500 ms,
    // a keep-alive count of 10 and a lifetime count of 30, a quiet subscription sends a keep-alive
    // after 5 s and expires after 15 s without a publish request.
    uint32_t m_RequestedLifetimeCount = 0;
    uint32_t m_RequestedMaxKeepAliveCount = 0;
    // Zero sets no limit. A limit splits a large backlog over several publish responses.
    uint32_t m_MaxNotificationsPerPublish = 0;
    // With the default false the subscription exists but delivers no notifications until
    // SetPublishingMode enables it.
    bool m_PublishingEnabled = false;
    uint8_t m_Priority = 0;
};

// CreateSubscriptionResponse (binary encoding 790).
struct OPCUA_STACK_API OpcUACreateSubscriptionResponse : OpcUAStructure<OpcUACreateSubscriptionResponse> {
    static constexpr uint32_t UADataType = 788;
    static constexpr uint32_t UABinaryEncoding = 790;
    static OpcUATypeInfo const TypeInfo;

    OpcUAResponseHeader m_ResponseHeader;
    uint32_t m_SubscriptionId = 0;
    // The server may change the interval and both counts, so client timers have to use the revised
    // values and not the requested ones.
    double m_RevisedPublishingInterval = 0.0;
    uint32_t m_RevisedLifetimeCount = 0;
    uint32_t m_RevisedMaxKeepAliveCount = 0;
};

// ModifySubscriptionRequest (binary encoding 793).
struct OPCUA_STACK_API OpcUAModifySubscriptionRequest : OpcUAStructure<OpcUAModifySubscriptionRequest> {
    static constexpr uint32_t UADataType = 791;
    static constexpr uint32_t UABinaryEncoding = 793;
    static OpcUATypeInfo const TypeInfo;

    OpcUARequestHeader m_RequestHeader;
    uint32_t m_SubscriptionId = 0;
    // No field here is optional, so a setting that should stay as it is has to be filled in again.
    // Left at zero, it is sent as a request for zero.
    double m_RequestedPublishingInterval = 0.0;
    uint32_t m_RequestedLifetimeCount = 0;
    uint32_t m_RequestedMaxKeepAliveCount = 0;
    uint32_t m_MaxNotificationsPerPublish = 0;
    uint8_t m_Priority = 0;
};

// ModifySubscriptionResponse (binary encoding 796).
struct OPCUA_STACK_API OpcUAModifySubscriptionResponse : OpcUAStructure<OpcUAModifySubscriptionResponse> {
    static constexpr uint32_t UADataType = 794;
    static constexpr uint32_t UABinaryEncoding = 796;
    static OpcUATypeInfo const TypeInfo;

    OpcUAResponseHeader m_ResponseHeader;
    double m_RevisedPublishingInterval = 0.0;
    uint32_t m_RevisedLifetimeCount = 0;
    uint32_t m_RevisedMaxKeepAliveCount = 0;
};

// SetPublishingModeRequest (binary encoding 799).
struct OPCUA_STACK_API OpcUASetPublishingModeRequest : OpcUAStructure<OpcUASetPublishingModeRequest> {
    static constexpr uint32_t UADataType = 797;
    static constexpr uint32_t UABinaryEncoding = 799;
    static OpcUATypeInfo const TypeInfo;

    OpcUARequestHeader m_RequestHeader;
    // One flag for all the listed subscriptions. It is the way to switch publishing after
    // creation, as ModifySubscription has no such field.
    bool m_PublishingEnabled = false;
    OpcUAArray<uint32_t> m_SubscriptionIds;
};

// SetPublishingModeResponse (binary encoding 802).
struct OPCUA_STACK_API OpcUASetPublishingModeResponse : OpcUAStructure<OpcUASetPublishingModeResponse> {
    static constexpr uint32_t UADataType = 800;
    static constexpr uint32_t UABinaryEncoding = 802;
    static OpcUATypeInfo const TypeInfo;

    OpcUAResponseHeader m_ResponseHeader;
    OpcUAArray<uint32_t> m_Results;
    OpcUAArray<OpcUADiagnosticInfo> m_DiagnosticInfos;
};

// PublishRequest (binary encoding 826).
struct OPCUA_STACK_API OpcUAPublishRequest : OpcUAStructure<OpcUAPublishRequest> {
    static constexpr uint32_t UADataType = 824;
    static constexpr uint32_t UABinaryEncoding = 826;
    static OpcUATypeInfo const TypeInfo;

    OpcUARequestHeader m_RequestHeader;
    // Names no subscription to publish for, because the server holds the request and answers it
    // for whichever subscription of the session is ready. The acknowledgements let the server
    // discard messages it kept for resending.
    OpcUAArray<OpcUATypeSubscriptionAcknowledgement> m_SubscriptionAcknowledgements;
};

// PublishResponse (binary encoding 829).
struct OPCUA_STACK_API OpcUAPublishResponse : OpcUAStructure<OpcUAPublishResponse> {
    static constexpr uint32_t UADataType = 827;
    static constexpr uint32_t UABinaryEncoding = 829;
    static OpcUATypeInfo const TypeInfo;

    OpcUAResponseHeader m_ResponseHeader;
    uint32_t m_SubscriptionId = 0;
    // Messages the server still holds for Republish. A client that sees a gap in the sequence can
    // check here whether the missing one can be fetched.
    OpcUAArray<uint32_t> m_AvailableSequenceNumbers;
    // True when the limit per publish left some notifications behind. With 25 waiting and a limit
    // of 10, three responses carry 10, 10 and 5, and the flag reads true, true, false.
    bool m_MoreNotifications = false;
    // A keep-alive arrives as a message without notification data. Its sequence number is the one
    // the next real message will use, so it must not be acknowledged.
    OpcUATypeNotificationMessage m_NotificationMessage;
    // Answers the acknowledgements sent in the request, by position, and says nothing about the
    // notifications above.
    OpcUAArray<uint32_t> m_Results;
    OpcUAArray<OpcUADiagnosticInfo> m_DiagnosticInfos;
};

// RepublishRequest (binary encoding 832).
struct OPCUA_STACK_API OpcUARepublishRequest : OpcUAStructure<OpcUARepublishRequest> {
    static constexpr uint32_t UADataType = 830;
    static constexpr uint32_t UABinaryEncoding = 832;
    static OpcUATypeInfo const TypeInfo;

    OpcUARequestHeader m_RequestHeader;
    uint32_t m_SubscriptionId = 0;
    // Asks for a single message, so if 7 and 8 are missing the client sends two requests.
    uint32_t m_RetransmitSequenceNumber = 0;
};

// RepublishResponse (binary encoding 835).
struct OPCUA_STACK_API OpcUARepublishResponse : OpcUAStructure<OpcUARepublishResponse> {
    static constexpr uint32_t UADataType = 833;
    static constexpr uint32_t UABinaryEncoding = 835;
    static OpcUATypeInfo const TypeInfo;

    OpcUAResponseHeader m_ResponseHeader;
    // Keeps its original sequence number, and still has to be acknowledged in a later Publish
    // request.
    OpcUATypeNotificationMessage m_NotificationMessage;
};

// DeleteSubscriptionsRequest (binary encoding 847).
struct OPCUA_STACK_API OpcUADeleteSubscriptionsRequest : OpcUAStructure<OpcUADeleteSubscriptionsRequest> {
    static constexpr uint32_t UADataType = 845;
    static constexpr uint32_t UABinaryEncoding = 847;
    static OpcUATypeInfo const TypeInfo;

    OpcUARequestHeader m_RequestHeader;
    // Deleting a subscription also deletes its monitored items, so their ids must not be used
    // afterwards.
    OpcUAArray<uint32_t> m_SubscriptionIds;
};

// DeleteSubscriptionsResponse (binary encoding 850).
struct OPCUA_STACK_API OpcUADeleteSubscriptionsResponse : OpcUAStructure<OpcUADeleteSubscriptionsResponse> {
    static constexpr uint32_t UADataType = 848;
    static constexpr uint32_t UABinaryEncoding = 850;
    static OpcUATypeInfo const TypeInfo;

    OpcUAResponseHeader m_ResponseHeader;
    // One status for each subscription id, in request order, so some deletions can fail while
    // others succeed.
    OpcUAArray<uint32_t> m_Results;
    OpcUAArray<OpcUADiagnosticInfo> m_DiagnosticInfos;
};
