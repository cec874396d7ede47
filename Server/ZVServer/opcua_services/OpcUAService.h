#pragma once

// The base of every OPC UA service request the server runs. One object per
// request: it is created from the request's binary encoding id
// (CreateOpcUAService), decodes the request, passes the session checks, runs
// the service now or later (asynchronous services), and encodes its response
// or a ServiceFault. Services are reference counted because a Publish is also
// held by its session's queue and by the subscription code on the OPC UA
// server's socket thread; the last Release deletes the object.
//
// Adding a service: a class deriving OpcUAServiceOf<Request, Response> (or
// OpcUAService), and its row of the service table in OpcUAService.cpp.
#include <cstdint>
#include <string>

#include "OpcUANodeId.h"
#include "OpcUAStatusCodes.h"
#include "OpcUAStructures.h"
#include "ZVRefCount.h"
#include "ZVServerExport.h"

class CBinaryInput;
class CBinaryOutput;
class CServer;
class CTextOutput;
class OpcUAClientLink;
class OpcUAServer;
class OpcUASession;
class TaskQueueReq;
class OpcUAQualifiedName;

// The status codes the server answers with: the stack's, and those its list
// does not hold.
namespace OpcUAServerStatus {
using OpcUAStatusCode::Bad_DecodingError;
using OpcUAStatusCode::Bad_TcpSecureChannelUnknown;
using OpcUAStatusCode::Bad_UnexpectedError;
using OpcUAStatusCode::Good;
using OpcUAStatusCode::Good_CompletesAsynchronously;
constexpr uint32_t Bad_ServiceUnsupported = 0x800B0000;
constexpr uint32_t Bad_CertificateInvalid = 0x80120000;
constexpr uint32_t Bad_SecurityChecksFailed = 0x80130000;
constexpr uint32_t Bad_IdentityTokenInvalid = 0x80200000;
constexpr uint32_t Bad_IdentityTokenRejected = 0x80210000;
constexpr uint32_t Bad_SecureChannelIdInvalid = 0x80220000;
constexpr uint32_t Bad_NonceInvalid = 0x80240000;
constexpr uint32_t Bad_SessionIdInvalid = 0x80250000;
constexpr uint32_t Bad_SessionClosed = 0x80260000;
constexpr uint32_t Bad_SessionNotActivated = 0x80270000;
constexpr uint32_t Bad_SubscriptionIdInvalid = 0x80280000;
constexpr uint32_t Bad_RequestTypeInvalid = 0x80530000;
constexpr uint32_t Bad_SecurityModeRejected = 0x80540000;
constexpr uint32_t Bad_TooManySessions = 0x80560000;
constexpr uint32_t Bad_ApplicationSignatureInvalid = 0x80580000;
constexpr uint32_t Bad_IdentityChangeNotSupported = 0x80C60000;
// Client certificates of sessions.
constexpr uint32_t Bad_CertificateUriInvalid = 0x80170000;
} // namespace OpcUAServerStatus

class SERVER_API OpcUAService {
public:
    // The static description of a service: its name, whether it needs an
    // activated session, and the standard ids of its request and response
    // data types and their XML, binary and JSON encodings.
    struct ServiceMetadata {
        char const* m_Name;
        bool m_RequiresSession;
        uint32_t m_RequestDataType;
        uint32_t m_RequestXmlEncoding;
        uint32_t m_RequestBinaryEncoding;
        uint32_t m_RequestJsonEncoding;
        uint32_t m_ResponseDataType;
        uint32_t m_ResponseXmlEncoding;
        uint32_t m_ResponseBinaryEncoding;
        uint32_t m_ResponseJsonEncoding;
    };

    // The node id of the ServiceFault's binary encoding.
    static constexpr uint32_t ServiceFaultBinaryEncoding = 397;
    // The most operations (nodes, items, paths) one request may hold; the
    // server's OperationLimits say so, and more are refused with
    // Bad_TooManyOperations.
    static constexpr uint32_t MaxNodesPerOperation = 65536;

    // Takes the next request id of the link.
    OpcUAService(OpcUAClientLink* link, ServiceMetadata const* metadata);
    virtual ~OpcUAService();
    OpcUAService(OpcUAService const&) = delete;
    OpcUAService& operator=(OpcUAService const&) = delete;

    // The service of that request encoding id; null for a service this
    // server does not run.
    static OpcUAService* CreateOpcUAService(OpcUAClientLink* link, OpcUANodeId const& encodingId);
    // The description of the service whose request has that binary encoding
    // id (the 22 of the table and OpenSecureChannel); null for any other.
    static ServiceMetadata const* FindServiceMetadata(uint32_t requestBinaryEncoding);
    // Namespace 0 and a null name or "Default Binary".
    static bool IsDataEncodingNullOrDefaultBinary(OpcUAQualifiedName const& encoding);

    // The request header, then the service's own fields.
    void ReadRequest(CBinaryInput& in);
    // The session checks, then the service. False when the response follows
    // later (the service completes asynchronously).
    bool ProcessRequest();
    // The response's encoding id, header and body; a ServiceFault (encoding
    // id and header) when the service result is not Good.
    void WriteResponseEncodableObject(CBinaryOutput& out) const;
    void PrintRequest(bool verbose, CTextOutput& out) const;
    void PrintResponse(bool verbose, CTextOutput& out) const;

    // An asynchronous tag request the service started has ended; true when
    // the response can be sent now. Base: true.
    virtual bool SetAsyncReply(std::string const& name, unsigned char completionCode, std::string const& errors,
                               TaskQueueReq* request);

    ServiceMetadata const* GetMetadata() const { return m_pMetadata; }
    uint32_t GetRequestId() const { return m_RequestId; }
    OpcUARequestHeader const& GetRequestHeader() const { return m_RequestHeader; }
    OpcUAResponseHeader& GetResponseHeader() { return m_ResponseHeader; }
    OpcUAResponseHeader const& GetResponseHeader() const { return m_ResponseHeader; }
    OpcUAClientLink* GetLink() const { return m_pLink; }
    OpcUAServer* GetOpcUAServer() const;
    CServer* GetServer() const;

    void AddRef() { m_RefCount.Increment(); }
    void Release()
    {
        if (m_RefCount.Decrement() == 0)
            delete this;
    }

protected:
    // The request body after its header.
    virtual void ReadServiceRequest(CBinaryInput& in) = 0;
    // The service; its result becomes the response's service result.
    virtual uint32_t ProcessServiceRequest(OpcUASession* session) = 0;
    // The response body after its header.
    virtual void WriteServiceResponse(CBinaryOutput& out) const = 0;
    virtual void PrintServiceRequest(CTextOutput& out) const = 0;
    virtual void PrintServiceResponse(CTextOutput& out) const = 0;

    OpcUAClientLink* m_pLink;
    ServiceMetadata const* m_pMetadata;
    uint32_t m_RequestId;
    OpcUARequestHeader m_RequestHeader;
    OpcUAResponseHeader m_ResponseHeader;

private:
    // The session for the service, with a reference, or a failed check's
    // status (and null).
    uint32_t CheckSession(OpcUASession*& session);
    // "<name> <what>:", and when verbose the header and the body indented.
    void PrintMessage(bool verbose, char const* what, char const* headerName, OpcUAType const& header,
                      void (OpcUAService::*body)(CTextOutput&) const, CTextOutput& out) const;

    CZVRefCount m_RefCount;
};

// A service whose request and response are the stack's structures: the
// fields after the header are read, written and printed from the
// structure's field table.
template <class Request, class Response>
class OpcUAServiceOf : public OpcUAService {
public:
    explicit OpcUAServiceOf(OpcUAClientLink* link)
        : OpcUAService(link, FindServiceMetadata(Request::UABinaryEncoding))
    {
    }

    Request const& GetRequest() const { return m_Request; }
    Response const& GetResponse() const { return m_Response; }

protected:
    void ReadServiceRequest(CBinaryInput& in) override
    {
        auto const fields = m_Request.GetTypeInfo().m_Fields;
        for (size_t i = 1; i < fields.size(); ++i)
            fields[i].m_Load(m_Request, in);
    }
    void WriteServiceResponse(CBinaryOutput& out) const override
    {
        auto const fields = m_Response.GetTypeInfo().m_Fields;
        for (size_t i = 1; i < fields.size(); ++i)
            fields[i].m_Save(m_Response, out);
    }
    void PrintServiceRequest(CTextOutput& out) const override { PrintFieldsAfterHeader(m_Request, out); }
    void PrintServiceResponse(CTextOutput& out) const override { PrintFieldsAfterHeader(m_Response, out); }

    Request m_Request;
    Response m_Response;
};

// Prints every field of a service structure but its header.
SERVER_API void PrintFieldsAfterHeader(OpcUAType const& structure, CTextOutput& out);
