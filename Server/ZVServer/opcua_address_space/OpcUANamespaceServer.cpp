/*
 * Answers look-ups and value reads for the standard information model. A look-up wraps a
 * compiled-in table entry in a new OpcUANode that points back to this namespace, and that node
 * later calls OpcUAReadAttributeValue with its numeric id to get its value. A read tries the
 * values fixed in this code first, then the properties of the namespace's metadata object, then
 * the values that need the running server. False from the whole chain means that no value is
 * supplied here, and the node decides what to answer then. The only state is the server pointer,
 * which may be null.
 */
#include "OpcUANamespaceServer.h"

#include "OpcUAInformationModel.h"
#include "OpcUANode.h"
#include "OpcUAService.h"
#include "OpcUAServer.h"
#include "OpcUASession.h"
#include "OpcUAStructures.h"
#include "OpcUAVariant.h"
#include "ZVTimestamp.h"

#include <string>
#include <vector>

namespace {

// Values of the Server object that do not depend on the running server.
constexpr char const* kProductName = "Velmarck SCADA";
constexpr char const* kProductUri = "urn:VelmarckSoftware:VelmarckSCADA";
constexpr char const* kManufacturerName = "Velmarck Software";
constexpr char const* kSoftwareVersion = "3.78";
constexpr char const* kBuildNumber = "3.78.7088";
// 2021-11-30 20:30:03.679 UTC.
constexpr int64_t kBuildDate = 132827778036790043LL;
// 2021-01-21 00:00:00 UTC, the publication date of the standard model.
constexpr int64_t kModelPublicationDate = 132556608000000000LL;

// What a session keeps (browse and history continuation points share it).
constexpr uint16_t kMaxContinuationPoints = OpcUASession::MaxContinuationPoints;
// These limits are only reported to clients from here; nothing in this namespace applies them.
constexpr uint32_t kMaxArrayLength = 65536;
constexpr uint32_t kMaxStringLength = 0xFE0001;
// Taken from the service's own constant, so the limit clients read follows a change made there.
constexpr uint32_t kMaxNodesPerOperation = OpcUAService::MaxNodesPerOperation;
constexpr uint32_t kMaxTrustListSize = 65535;

// The profiles the server implements, in the order ServerProfileArray lists them.
char const* const kServerProfiles[] = {
    "http://opcfoundation.org/UA-Profile/Server/StandardUA",
    "http://opcfoundation.org/UA-Profile/Server/DataAccess",
    "http://opcfoundation.org/UA-Profile/Server/StandardEventSubscription",
    "http://opcfoundation.org/UA-Profile/Server/HistoricalRawData",
    "http://opcfoundation.org/UA-Profile/Server/AggregateHistorical",
    "http://opcfoundation.org/UA-Profile/Server/HistoricalDataAtTime",
};

// Each text becomes a String variant, and the element type is passed separately, so an empty list
// still gives an array typed as String, with no elements.
void SetStringArray(OpcUAVariant& value, std::vector<std::string> const& texts)
{
    std::vector<OpcUAVariant> elements(texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
        elements[i].SetString(texts[i]);
    value.SetArray(OpcUAVariant::TypeString, std::move(elements));
}

} // namespace

OpcUANamespaceServer::OpcUANamespaceServer(OpcUAServer* server) : OpcUANamespace(kNamespaceUri), m_Server(server) {}

OpcUANodeInterface* OpcUANamespaceServer::OpcUAFindNode(CClientAccessContext const& /*context*/, OpcUANodeId const& id)
{
    // The range test comes before the cast to int: without it an id above 2^31 - 1 would not fit
    // and could turn into a negative table key. 65535 is the last id looked up, and 65536 gives
    // null.
    if (id.GetIdentifierType() != OpcUANodeId::IdentifierNumeric || id.GetNumericId() > 0xFFFF)
        return nullptr;
    OpcUAInfoModelNode const* node = OpcUAInformationModel::FindNode(static_cast<int>(id.GetNumericId()));
    // The table entry is shared and constant; only the small node around it is allocated for each
    // look-up.
    return node != nullptr ? new OpcUANode(m_Server, this, node) : nullptr;
}

void OpcUANamespaceServer::OpcUALockNamespace() {}

void OpcUANamespaceServer::OpcUAUnlockNamespace() {}

char const* OpcUANamespaceServer::GetNamespaceVersion() const
{
    return kNamespaceVersion;
}

// The id alone selects the value, so the setter called in each case has to match the data type the
// model declares for that variable. Ids that share a body must share both type and value; to
// change one of them, move it to a case of its own. The cases in this switch need no server and
// answer even when m_Server is null.
bool OpcUANamespaceServer::OpcUAReadAttributeValue(int id, OpcUAVariant& value) const
{
    switch (id) {
    case 2259: // ServerStatus.State: Running
        value.SetInt32(0);
        return true;
    case 2258: // ServerStatus.CurrentTime
        // Taken afresh at each read, unlike the start time in ReadServerValue, which the server
        // keeps.
        value.SetDateTime(CZVTimestamp::UTCNow().GetValue());
        return true;
    case 2260: // ServerStatus.BuildInfo
        // The structure is default-constructed, so its fields come from OpcUATypeBuildInfo and not
        // from the constants that answer the single members 2261 to 2266. A change to those
        // constants does not reach this value by itself.
        value.SetExtensionObject(OpcUAExtensionObject(OpcUATypeBuildInfo()));
        return true;
    case 2261:
        value.SetString(kProductName);
        return true;
    case 2262:
        value.SetString(kProductUri);
        return true;
    case 2263:
        value.SetString(kManufacturerName);
        return true;
    case 2264:
        value.SetString(kSoftwareVersion);
        return true;
    case 2265:
        value.SetString(kBuildNumber);
        return true;
    case 2266:
        value.SetDateTime(kBuildDate);
        return true;
    case 2267: // ServiceLevel
        // 255 is the top of the Byte range, which in OPC UA stands for full service.
        value.SetByte(255);
        return true;
    case 2272: // ServerCapabilities.MinSupportedSampleRate, a Duration
        // A Duration is carried as a Double, so the zero has to be set with SetDouble and not as
        // an integer.
        value.SetDouble(0);
        return true;
    case 2992: // ServerStatus.SecondsTillShutdown
    case 11273: // HistoryServerCapabilities.MaxReturnDataValues
    case 11274: // HistoryServerCapabilities.MaxReturnEventValues
        value.SetUInt32(0);
        return true;
    case 2993: // ServerStatus.ShutdownReason
        value.SetLocalizedText(OpcUALocalizedText(OpcUAString(), OpcUAString("")));
        return true;
    case 2994: // Auditing
    case 12641: // ServerConfiguration.MulticastDnsEnabled
    case 11196: // HistoryServerCapabilities: InsertDataCapability ...
    case 11197:
    case 11198:
    case 11199:
    case 11200:
    case 11242:
    case 11275:
    case 11281:
    case 11282:
    case 11283:
    case 11502: // ... DeleteEventCapability
        value.SetBoolean(false);
        return true;
    case 11193: // HistoryServerCapabilities.AccessHistoryDataCapability
    case 19091: // HistoryServerCapabilities.ServerTimestampSupported
    case 2294: // ServerDiagnostics.EnabledFlag
        value.SetBoolean(true);
        return true;
    case 2269: // ServerCapabilities.ServerProfileArray
        // Copied into a vector because SetStringArray takes one; a profile added to the table is
        // reported without a change here.
        SetStringArray(value, std::vector<std::string>(std::begin(kServerProfiles), std::end(kServerProfiles)));
        return true;
    case 2271: // ServerCapabilities.LocaleIdArray
        SetStringArray(value, {"en"});
        return true;
    case 2735: // ServerCapabilities.MaxBrowseContinuationPoints
    case 2736: // ... MaxQueryContinuationPoints
    case 2737: // ... MaxHistoryContinuationPoints
        value.SetUInt16(kMaxContinuationPoints);
        return true;
    case 3704: // ServerCapabilities.SoftwareCertificates: readable, empty
        // Clear drops whatever the caller left in value, and true marks the empty result as the
        // answer, so the later look-ups are not tried.
        value.Clear();
        return true;
    case 11702: // ServerCapabilities.MaxArrayLength
        value.SetUInt32(kMaxArrayLength);
        return true;
    case 11703: // ServerCapabilities.MaxStringLength
    case 12911: // ServerCapabilities.MaxByteStringLength
        value.SetUInt32(kMaxStringLength);
        return true;
    case 11705: // ServerCapabilities.OperationLimits.MaxNodesPerRead ...
    case 11707:
    case 11709:
    case 11710:
    case 11711:
    case 11712:
    case 11713:
    case 11714:
    case 12165:
    case 12166:
    case 12167:
    case 12168: // ... MaxNodesPerHistoryUpdateEvents
        value.SetUInt32(kMaxNodesPerOperation);
        return true;
    case 12639: // ServerConfiguration.SupportedPrivateKeyFormats
        SetStringArray(value, {});
        return true;
    case 12640: // ServerConfiguration.MaxTrustListSize
        value.SetUInt32(kMaxTrustListSize);
        return true;
    default:
        // The second call runs only when the first does not know the id. When neither does, the
        // result is false.
        return ReadNamespaceProperty(id, value) || ReadServerValue(id, value);
    }
}

// Works without the server: the values come from the namespace itself or from constants, so they
// are readable for the model alone.
bool OpcUANamespaceServer::ReadNamespaceProperty(int id, OpcUAVariant& value) const
{
    switch (id) {
    case 15958: // NamespaceUri
        value.SetString(GetNamespaceUri());
        return true;
    case 15959: // NamespaceVersion
        value.SetString(GetNamespaceVersion());
        return true;
    case 15960: // NamespacePublicationDate
        value.SetDateTime(kModelPublicationDate);
        return true;
    case 15961: // IsNamespaceSubset
        value.SetBoolean(false);
        return true;
    case 15962: { // StaticNodeIdTypes: numeric ids only
        OpcUAVariant numeric;
        numeric.SetInt32(0);
        // The property is an array even with a single entry, so the one Int32 is wrapped; 0 is the
        // numeric id type.
        value.SetArray(OpcUAVariant::TypeInt32, {numeric});
        return true;
    }
    case 15963: // StaticNumericNodeIdRange
        // The upper end agrees with OpcUAFindNode, which refuses numeric ids above 0xFFFF, that is
        // 65535. Change the two together.
        SetStringArray(value, {"1:65535"});
        return true;
    case 15964: // StaticStringNodeIdPattern
        value.SetString("");
        return true;
    default:
        return false;
    }
}

// The null test comes before everything else because each value below is fetched through m_Server.
bool OpcUANamespaceServer::ReadServerValue(int id, OpcUAVariant& value) const
{
    if (m_Server == nullptr)
        return false;
    // ServerDiagnostics.ServerDiagnosticsSummary's members.
    using Summary = OpcUATypeServerDiagnosticsSummary;
    // Maps a variable's id to the summary field that holds its value, so one loop serves all the
    // counters: id 2277 reads m_CurrentSessionCount. A new counter needs only a row, but its field
    // must be a uint32_t to fit the member pointer and SetUInt32.
    static constexpr struct {
        int m_Id;
        uint32_t Summary::*m_Member;
    } kSummaryMembers[] = {
        {2276, &Summary::m_ServerViewCount},
        {2277, &Summary::m_CurrentSessionCount},
        {2278, &Summary::m_CumulatedSessionCount},
        {2279, &Summary::m_SecurityRejectedSessionCount},
        {3705, &Summary::m_RejectedSessionCount},
        {2281, &Summary::m_SessionTimeoutCount},
        {2282, &Summary::m_SessionAbortCount},
        {2284, &Summary::m_PublishingIntervalCount},
        {2285, &Summary::m_CurrentSubscriptionCount},
        {2286, &Summary::m_CumulatedSubscriptionCount},
        {2287, &Summary::m_SecurityRejectedRequestsCount},
        {2288, &Summary::m_RejectedRequestsCount},
    };
    for (auto const& member : kSummaryMembers)
        if (member.m_Id == id) {
            // The summary is requested again for each counter, so counters read one after another
            // may come from different moments. Id 2275 below returns the whole structure from a
            // single call.
            value.SetUInt32(m_Server->GetServerDiagnosticsSummary().*member.m_Member);
            return true;
        }
    switch (id) {
    case 2254: // ServerArray
        // The array has one entry, this server's own application URN.
        SetStringArray(value, {m_Server->GetApplicationUrn()});
        return true;
    case 2255: // NamespaceArray
        m_Server->GetServerNamespaceNames(value);
        return true;
    case 2256: { // ServerStatus
        OpcUATypeServerStatus status;
        // The structure is built for this read, with the same start time that id 2257 returns on
        // its own.
        status.SetServerStatus(m_Server->GetServerStartTime().GetValue(), 0);
        value.SetExtensionObject(OpcUAExtensionObject(status));
        return true;
    }
    case 2257: // ServerStatus.StartTime
        value.SetDateTime(m_Server->GetServerStartTime().GetValue());
        return true;
    case 2275: // ServerDiagnostics.ServerDiagnosticsSummary
        value.SetExtensionObject(OpcUAExtensionObject(m_Server->GetServerDiagnosticsSummary()));
        return true;
    case 2290: // ServerDiagnostics.SubscriptionDiagnosticsArray
        // The server fills value itself, and true is returned without looking at what it put
        // there.
        m_Server->GetSubscriptionDiagnosticArray(value);
        return true;
    case 3707: // ServerDiagnostics.SessionsDiagnosticsSummary.SessionDiagnosticsArray
        m_Server->GetSessionDiagnosticsArrayValue(value);
        return true;
    case 12710: // ServerConfiguration.ServerCapabilities
        m_Server->GetServerConfigurationServerCapabilities(value);
        return true;
    default:
        return false;
    }
}
