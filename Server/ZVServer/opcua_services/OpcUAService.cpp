/*
 * Maps the binary encoding id of a request to a service object through one static table, and
 * carries out the steps the services share around their own work. A request passes through
 * CreateOpcUAService, ReadRequest, ProcessRequest and WriteResponseEncodableObject in that order,
 * since each step uses what the one before left in the object: the header read first supplies the
 * token for the session check, and the service result set by processing decides between a normal
 * response and a ServiceFault. The service objects keep pointers into the table, which therefore
 * has to live as long as the program.
 */
#include "OpcUAService.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "OpcUAClientLink.h"
#include "OpcUAQualifiedName.h"
#include "OpcUAServer.h"
#include "OpcUAServiceFindServers.h"
#include "OpcUAServiceGetEndpoints.h"
#include "OpcUAServiceHistoryRead.h"
// Subscriptions, monitored items and Publish.
#include "OpcUAServiceCreateMonitoredItems.h"
#include "OpcUAServiceCreateSubscription.h"
#include "OpcUAServiceDeleteMonitoredItems.h"
#include "OpcUAServiceDeleteSubscriptions.h"
#include "OpcUAServiceModifyMonitoredItems.h"
#include "OpcUAServiceModifySubscription.h"
#include "OpcUAServicePublish.h"
#include "OpcUAServiceRepublish.h"
#include "OpcUAServiceSetMonitoringMode.h"
#include "OpcUAServiceSetPublishingMode.h"
// OPC UA address space: view, read and write services
#include "OpcUAServiceBrowse.h"
#include "OpcUAServiceBrowseNext.h"
#include "OpcUAServiceRead.h"
#include "OpcUAServiceRegisterNodes.h"
#include "OpcUAServiceTranslateBrowsePathsToNodeIds.h"
#include "OpcUAServiceUnregisterNodes.h"
#include "OpcUAServiceWrite.h"
#include "OpcUAServiceActivateSession.h"
#include "OpcUAServiceCloseSession.h"
#include "OpcUAServiceCreateSession.h"
#include "OpcUASession.h"
#include "TextOutput.h"
#include "ZVTimestamp.h"

namespace {

// The metadata argument goes unused because a service's constructor takes only the link;
// OpcUAServiceOf finds the same row again through FindServiceMetadata. The parameter keeps the
// signature equal to m_Create, so one template serves as the factory of the whole table.
template <class Service>
OpcUAService* OpcUANewService(OpcUAClientLink* link, OpcUAService::ServiceMetadata const*)
{
    return new Service(link);
}

// One service's description together with the function that builds it. Services hold the address
// of m_Metadata, so rows must not be copied into temporary storage and handed out from there.
struct OpcUAServiceRow {
    OpcUAService::ServiceMetadata m_Metadata;
    // Null: built by the link itself (OpenSecureChannel).
    OpcUAService* (*m_Create)(OpcUAClientLink*, OpcUAService::ServiceMetadata const*);
};

// The services by request binary encoding id, in the order they are
// looked up. Name, needs a session, request data type and its XML, binary and
// JSON encodings, the same for the response; then the factory.
OpcUAServiceRow const kServiceTable[] = {
    {{"ActivateSession", true, 465, 466, 467, 15145, 468, 469, 470, 15146}, OpcUANewService<OpcUAServiceActivateSession>},
    {{"Browse", true, 525, 526, 527, 15184, 528, 529, 530, 15185}, OpcUANewService<OpcUAServiceBrowse>},
    {{"BrowseNext", true, 531, 532, 533, 15186, 534, 535, 536, 15187}, OpcUANewService<OpcUAServiceBrowseNext>},
    {{"CloseSession", true, 471, 472, 473, 15147, 474, 475, 476, 15148}, OpcUANewService<OpcUAServiceCloseSession>},
    {{"CreateMonitoredItems", true, 749, 750, 751, 15323, 752, 753, 754, 15324}, OpcUANewService<OpcUAServiceCreateMonitoredItems>},
    {{"CreateSession", false, 459, 460, 461, 15138, 462, 463, 464, 15139}, OpcUANewService<OpcUAServiceCreateSession>},
    {{"CreateSubscription", true, 785, 786, 787, 15337, 788, 789, 790, 15338}, OpcUANewService<OpcUAServiceCreateSubscription>},
    {{"DeleteMonitoredItems", true, 779, 780, 781, 15335, 782, 783, 784, 15336}, OpcUANewService<OpcUAServiceDeleteMonitoredItems>},
    {{"DeleteSubscriptions", true, 845, 846, 847, 15359, 848, 849, 850, 15360}, OpcUANewService<OpcUAServiceDeleteSubscriptions>},
    {{"FindServers", false, 420, 421, 422, 15093, 423, 424, 425, 15094}, OpcUANewService<OpcUAServiceFindServers>},
    {{"GetEndpoints", false, 426, 427, 428, 15100, 429, 430, 431, 15101}, OpcUANewService<OpcUAServiceGetEndpoints>},
    {{"HistoryRead", true, 662, 663, 664, 15274, 665, 666, 667, 15275}, OpcUANewService<OpcUAServiceHistoryRead>},
    {{"ModifyMonitoredItems", true, 761, 762, 763, 15327, 764, 765, 766, 15328}, OpcUANewService<OpcUAServiceModifyMonitoredItems>},
    {{"ModifySubscription", true, 791, 792, 793, 15339, 794, 795, 796, 15340}, OpcUANewService<OpcUAServiceModifySubscription>},
    {{"Publish", true, 824, 825, 826, 15352, 827, 828, 829, 15353}, OpcUANewService<OpcUAServicePublish>},
    {{"Read", true, 629, 630, 631, 15257, 632, 633, 634, 15258}, OpcUANewService<OpcUAServiceRead>},
    {{"Republish", true, 830, 831, 832, 15354, 833, 834, 835, 15355}, OpcUANewService<OpcUAServiceRepublish>},
    {{"RegisterNodes", true, 558, 559, 560, 15195, 561, 562, 563, 15196}, OpcUANewService<OpcUAServiceRegisterNodes>},
    {{"SetMonitoringMode", true, 767, 768, 769, 15329, 770, 771, 772, 15331}, OpcUANewService<OpcUAServiceSetMonitoringMode>},
    {{"SetPublishingMode", true, 797, 798, 799, 15341, 800, 801, 802, 15342}, OpcUANewService<OpcUAServiceSetPublishingMode>},
    {{"TranslateBrowsePathsToNodeIds", true, 552, 553, 554, 15193, 555, 556, 557, 15194}, OpcUANewService<OpcUAServiceTranslateBrowsePathsToNodeIds>},
    {{"UnregisterNodes", true, 564, 565, 566, 15197, 567, 568, 569, 15198}, OpcUANewService<OpcUAServiceUnregisterNodes>},
    {{"Write", true, 671, 672, 673, 15277, 674, 675, 676, 15278}, OpcUANewService<OpcUAServiceWrite>},
    {{"OpenSecureChannel", false, 444, 445, 446, 15132, 447, 448, 449, 15133}, nullptr},
};

// These two are data type ids, compared with m_RequestDataType, not the binary encoding ids used
// for lookup: ActivateSession is 465 here but arrives as 467. They must stay equal to the table's
// rows, or CheckSession would treat both services like ordinary ones.
constexpr uint32_t kActivateSessionRequest = 465;
constexpr uint32_t kCloseSessionRequest = 471;

} // namespace

// Works from the structure's field table, so a new field is printed without a change here.
void PrintFieldsAfterHeader(OpcUAType const& structure, CTextOutput& out)
{
    auto const fields = structure.GetTypeInfo().m_Fields;
    // Field 0 is the header, which PrintMessage has already printed. A structure with only a
    // header prints nothing.
    for (size_t i = 1; i < fields.size(); ++i) {
        // A block field starts its own output after the colon, so only a value on the same line
        // gets the separating space.
        out.Print(fields[i].m_PrintsBlock ? "%s:" : "%s: ", fields[i].m_Name);
        fields[i].m_Print(structure, out);
    }
}

// The link is used at once for the request id, and the metadata is read later without a null
// check, so both must be valid. For OpcUAServiceOf this means that the request type's binary
// encoding needs a row in the table.
OpcUAService::OpcUAService(OpcUAClientLink* link, ServiceMetadata const* metadata)
    : m_pLink(link), m_pMetadata(metadata), m_RequestId(link->GetNextRequestId())
{
}

OpcUAService::~OpcUAService() = default;

// Scans the table from the top and lets the first matching row build the service. Id 527, for
// example, reaches the Browse row and returns a new OpcUAServiceBrowse. Id 446 matches
// OpenSecureChannel, whose factory is null, so the row is passed over and the result is null.
OpcUAService* OpcUAService::CreateOpcUAService(OpcUAClientLink* link, OpcUANodeId const& encodingId)
{
    for (OpcUAServiceRow const& row : kServiceTable)
        if (row.m_Create != nullptr && encodingId.IsInteger(row.m_Metadata.m_RequestBinaryEncoding))
            return row.m_Create(link, &row.m_Metadata);
    return nullptr;
}

// Unlike CreateOpcUAService this does not look at the factory, so 446 finds the OpenSecureChannel
// description too. The pointer refers to the static table and must not be deleted.
OpcUAService::ServiceMetadata const* OpcUAService::FindServiceMetadata(uint32_t requestBinaryEncoding)
{
    for (OpcUAServiceRow const& row : kServiceTable)
        if (row.m_Metadata.m_RequestBinaryEncoding == requestBinaryEncoding)
            return &row.m_Metadata;
    return nullptr;
}

bool OpcUAService::IsDataEncodingNullOrDefaultBinary(OpcUAQualifiedName const& encoding)
{
    // The null test comes first so that GetString is asked only of a name that is present. Such a
    // name must match exactly, including case.
    return encoding.GetNamespaceIndex() == 0
           && (encoding.GetName().IsNull() || encoding.GetName().GetString() == "Default Binary");
}

OpcUAServer* OpcUAService::GetOpcUAServer() const
{
    return m_pLink->GetOpcUAServer();
}

CServer* OpcUAService::GetServer() const
{
    return m_pLink->GetOpcUAServer()->GetServer();
}

void OpcUAService::ReadRequest(CBinaryInput& in)
{
    // The header comes first in the stream, and reading it moves the input to the body. That is
    // why OpcUAServiceOf starts loading at field 1.
    m_RequestHeader.LoadUAItem(in);
    ReadServiceRequest(in);
}

// Finds the session by the link, or for ActivateSession possibly by the token across the server,
// then tests it in a fixed order where the first failure decides the status. On success the caller
// owns one reference if the session is not null; on failure the reference is released here.
uint32_t OpcUAService::CheckSession(OpcUASession*& session)
{
    session = nullptr;
    uint32_t const dataType = m_pMetadata->m_RequestDataType;
    // ActivateSession has to accept a session that is only created, and CloseSession may end one
    // that was never activated. Both skip the activation test below but still need a session with
    // a matching token that is not closed.
    bool const ownChecks = dataType == kActivateSessionRequest || dataType == kCloseSessionRequest;
    // Services such as GetEndpoints and CreateSession end here with Good and a null session, so
    // their code must not expect one.
    if (!ownChecks && !m_pMetadata->m_RequiresSession)
        return OpcUAServerStatus::Good;
    OpcUANodeId const& token = m_RequestHeader.m_AuthenticationToken;
    OpcUASession* held = m_pLink->GetSession();
    if (dataType == kActivateSessionRequest && (held == nullptr || !(token == m_pLink->GetSessionAuthenticationToken()))) {
        // A session of another channel: an activated one may move here, if
        // ActivateSession's own checks pass.
        if (held != nullptr)
            held->Release();
        held = GetOpcUAServer()->FindSession(token);
        // Only an activated session can move between channels. One still in the Created state
        // belongs to the channel that made it, and a try from elsewhere ends as
        // Bad_SessionIdInvalid.
        if (held != nullptr && held->GetSessionState() != OpcUASession::Activated) {
            held->Release();
            held = nullptr;
        }
    }
    if (held == nullptr)
        return OpcUAServerStatus::Bad_SessionIdInvalid;
    uint32_t status = OpcUAServerStatus::Good;
    // An absent token gets its own status only for ordinary services, and only when the link holds
    // a session. ActivateSession and CloseSession go on to the comparison below.
    if (!ownChecks && token == OpcUANodeId())
        status = OpcUAServerStatus::Bad_SecurityChecksFailed;
    else if (!(token == held->GetSessionAuthenticationToken()))
        status = OpcUAServerStatus::Bad_SessionIdInvalid;
    // A session that moved to another channel is no longer this one's.
    else if (dataType != kActivateSessionRequest && held->GetSessionState() == OpcUASession::Activated
             && held->GetClientLinkId() != m_pLink->GetLinkId())
        status = OpcUAServerStatus::Bad_SessionIdInvalid;
    else if (!ownChecks && held->GetSessionState() == OpcUASession::Created)
        status = OpcUAServerStatus::Bad_SessionNotActivated;
    else if (held->GetSessionState() == OpcUASession::Closed)
        status = OpcUAServerStatus::Bad_SessionClosed;
    if (status != OpcUAServerStatus::Good) {
        held->Release();
        return status;
    }
    // Contact is noted only after the checks have passed, so a refused request does not count as a
    // sign of life from the client.
    held->NoteClientContact();
    session = held;
    return OpcUAServerStatus::Good;
}

// Runs in this order: response header, session checks, service, release of the session, result. A
// failed check skips the service, and its status becomes the service result.
bool OpcUAService::ProcessRequest()
{
    m_ResponseHeader.m_Timestamp = CZVTimestamp::UTCNow().GetValue();
    m_ResponseHeader.m_RequestHandle = m_RequestHeader.m_RequestHandle;
    OpcUASession* session = nullptr;
    uint32_t result = CheckSession(session);
    if (result == OpcUAServerStatus::Good) {
        OpcUAServer* server = GetOpcUAServer();
        // In this test mode the chosen service is not run and answers with the configured status
        // instead. The session checks still come first, so their errors win over the test's.
        if (server->GetUATestMode() == OpcUAServer::TestModeServiceFault
            && server->GetUATestModeRequestDataType() == m_pMetadata->m_RequestDataType)
            result = server->GetUATestModeErrorResponse();
        else
            result = ProcessServiceRequest(session);
    }
    // This gives back the reference from CheckSession even when the service completes later. A
    // service that still needs the session then must take its own reference, as ActivateSession
    // does for its password check.
    if (session != nullptr)
        session->Release();
    // For an asynchronous service this stores only a provisional result. The completion has to
    // replace it before the response is written, as CompleteLogon does, because the provisional
    // code is not 0 and would be encoded as a fault.
    m_ResponseHeader.m_ServiceResult = result;
    return result != OpcUAServerStatus::Good_CompletesAsynchronously;
}

void OpcUAService::WriteResponseEncodableObject(CBinaryOutput& out) const
{
    // The test is for 0, not for the Bad range, so a nonzero Good or Uncertain code also sends a
    // fault without a body. With Bad_SessionIdInvalid the output is node id 397 and the header; a
    // successful Browse writes 530, the header and its results.
    if (m_ResponseHeader.m_ServiceResult != 0) {
        OpcUANodeId(0, ServiceFaultBinaryEncoding).SaveUAItem(out);
        m_ResponseHeader.SaveUAItem(out);
        return;
    }
    OpcUANodeId(0, m_pMetadata->m_ResponseBinaryEncoding).SaveUAItem(out);
    m_ResponseHeader.SaveUAItem(out);
    WriteServiceResponse(out);
}

// The body is passed as a pointer to a virtual member, so the call through it reaches the derived
// service's override. This lets requests and responses share one layout.
void OpcUAService::PrintMessage(bool verbose, char const* what, char const* headerName, OpcUAType const& header,
                                void (OpcUAService::*body)(CTextOutput&) const, CTextOutput& out) const
{
    out.Print("%s %s:", m_pMetadata->m_Name, what);
    out.PrintLine();
    // Leaving before the first AdjustIndent keeps the indentation balanced; the verbose path
    // undoes both of its steps.
    if (!verbose)
        return;
    out.AdjustIndent(1);
    out.Print("%s", headerName);
    out.PrintLine();
    out.AdjustIndent(1);
    header.PrintUAItem(out);
    out.AdjustIndent(-1);
    (this->*body)(out);
    out.AdjustIndent(-1);
}

void OpcUAService::PrintRequest(bool verbose, CTextOutput& out) const
{
    PrintMessage(verbose, "request", "RequestHeader", m_RequestHeader, &OpcUAService::PrintServiceRequest, out);
}

void OpcUAService::PrintResponse(bool verbose, CTextOutput& out) const
{
    PrintMessage(verbose, "response", "ResponseHeader", m_ResponseHeader, &OpcUAService::PrintServiceResponse, out);
}

// The base ignores the outcome and has nothing to wait for. A service that starts tag requests and
// needs their results overrides this.
bool OpcUAService::SetAsyncReply(std::string const&, unsigned char, std::string const&, TaskQueueReq*)
{
    return true;
}
