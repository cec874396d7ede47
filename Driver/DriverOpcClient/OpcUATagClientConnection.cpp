/*
 * Runs an OPC UA client connection as a channel tag: it opens the session, polls the nodes of its
 * data point tags, writes single values and answers browse requests. A step queues a transaction,
 * and OnTransactionComplete picks the handler that queues the next one, from Hello through
 * OpenSecureChannel, CreateSession and ActivateSession to online. With a security policy but no
 * stored server certificate, an unsecured pass fetches the certificate and restarts the
 * connection. Values live in m_ValueMap, used under the I/O data source lock. The protocol object
 * belongs to the I/O handler and is only borrowed here.
 */
#include "OpcUATagClientConnection.h"

#include "BaseTagDataPoint.h"
#include "CertificateAndKeyTagFile.h"
#include "ChannelIONone.h"
#include "ChannelTaskActive.h"
#include "CommProtocolOpcUAClient.h"
#include "DataAddressOpcUANodeId.h"
#include "DeviceErrorOpcUAStatusCode.h"
#include "DriverKitModule.h"
#include "DriverHostInformation.h"
#include "DriverInstanceCollection.h"
#include "DriverTaskClock.h"
#include "DriverOpcClient.h"
#include "DriverOpcClientModule.h"
#include "IOItemValue.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "MetadataTagTypeShowMenuList.h"
#include "OpcUACertificateTrust.h"
#include "OpcUAChannelIO.h"
#include "OpcUASecurityPolicy.h"
#include "OpcUAStandardNodeIds.h"
#include "OpcUAStatusCodes.h"
#include "OpcUATransactions.h"
#include "PasswordMasterKey.h"
#include "TagCompletionCodes.h"
#include "TagConfiguration.h"
#include "TagConfigurationFields.h"
#include "TagDataMemoryBlock.h"
#include "TagStatusReport.h"
#include "TaskQueueReq.h"
#include "TextInputZVString.h"
#include "TextOutput.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ValueQualityTimestampStatus.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeEnum.h"
#include "ZVObjPropertyTypePassword.h"
#include "ZVScopedLock.h"
#include "ZVSecureWString.h"
#include "ZVTimeInterval.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

char const* const OpcClientConnectionHelp = "/drivers/opc-client/opc-client-tag-ua-connection.html";
// The tag type, its files and most of its properties are registered at this number; the user name
// and password carry the one below. CertificateAndKeyTagFile::FileVersion has the same number for
// the files it makes.
constexpr unsigned int OpcClientTypeVersion = 369;
constexpr unsigned int OpcClientUserVersion = 333;

// The standard node ids browsing starts from and follows.
constexpr uint32_t OpcClientRootFolder = 84;
// This reference type is abstract, so a browse for it alone would match nothing;
// StartBrowseTransaction asks for its subtypes as well.
constexpr uint32_t OpcClientHierarchicalReferences = 33;
constexpr uint32_t OpcClientAttributeBrowseName = 3;
// Browsing up from a node stops after this many steps: a deeper path is a
// loop of references.
constexpr size_t OpcClientMaximumPathDepth = 256;
// A server that hands out continuation points without end is not followed
// further than this many BrowseNext requests per browse.
constexpr unsigned OpcClientMaximumBrowseNextRounds = 1000;

// Indexed by the SecurityPolicy property, in the order of the resource texts from 140 on: index 4
// is text 144 and the Aes128_Sha256_RsaOaep URI. Code below tests the indexes 0, 1 and 2 by
// number, so the order must not change.
char const* const OpcClientPolicyUris[OpcUATagClientConnection::SecurityPolicyCount] = {
    "http://opcfoundation.org/UA/SecurityPolicy#None",
    "http://opcfoundation.org/UA/SecurityPolicy#Basic128Rsa15",
    "http://opcfoundation.org/UA/SecurityPolicy#Basic256",
    "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256",
    "http://opcfoundation.org/UA/SecurityPolicy#Aes128_Sha256_RsaOaep",
    "http://opcfoundation.org/UA/SecurityPolicy#Aes256_Sha256_RsaPss",
};

// The run-time data type of the connection. m_Type must stay the first member: the timers are
// handed a reference to it when they are constructed, and members are constructed in the order of
// their declaration.
struct OpcClientConnectionDataType {
    MetadataTagType m_Type{g_DriverOpcClientModule, "OpcUATagClientConnectionData", 100,
                           MetadataTagChannelActiveData(), nullptr, OPCCLIENT_MSG_CONNECTION,
                           OpcClientConnectionHelp, 0};
    // The timers stand in the order of m_TimerStates, whose bytes SyncTagDatabaseFromLocalCache
    // copies into the data block: scan first, security token second.
    CMetadataTagTimer m_ScanTimer{m_Type, 100, "ScanTimer", 1};
    CMetadataTagTimer m_SecurityTokenTimer{m_Type, 100, "SecurityTokenTimer", 1};
};

// Node-id addresses (kind 8) without address flags.
bool OpcClientAddressMetadata(TagConfiguration const&, uint8_t& kind, uint8_t& flags)
{
    // The configuration is not consulted: ParseDataAddress makes node-id addresses only, so the
    // answer is the same for each tag.
    kind = 8;
    flags = 0;
    return true;
}

// The configuration type of the connection with its properties, creation functions and tag files.
// Members are constructed from top to bottom, so the groups and m_Type must stand before the
// properties that refer to them. ReadSettings finds the properties by the names given here; a name
// changed in one place must be changed in the other.
struct OpcClientConnectionType {
    CZVObjPropertyGroup m_GroupScan{g_DriverOpcClientModule, OPCCLIENT_MSG_GROUP_SCAN_INTERVAL, 10, 0};
    CZVObjPropertyGroup m_GroupConnection{g_DriverOpcClientModule, OPCCLIENT_MSG_GROUP_CONNECTION, 11, 0};
    CZVObjPropertyGroup m_GroupAuthentication{g_DriverOpcClientModule, OPCCLIENT_MSG_GROUP_AUTHENTICATION, 12, 2};
    MetadataTagType m_Type{g_DriverOpcClientModule, "OpcUATagClientConnection", OpcClientTypeVersion,
                           MetadataTagChannelActive(), &OpcClientDriver(), OPCCLIENT_MSG_CONNECTION,
                           OpcClientConnectionHelp, 129};
    // Times are in milliseconds: 15000 gives a scan every 15 seconds, and the 3600000 of the
    // channel lifetime below is one hour.
    CZVObjPropertyType m_ScanInterval{m_Type, "ScanInterval", OpcClientTypeVersion, &m_GroupScan,
                                      OPCCLIENT_MSG_SCAN_INTERVAL, 0x1, CValue(15000LL, ET_TIME)};
    CZVObjPropertyType m_ScanOffset{m_Type, "ScanOffset", OpcClientTypeVersion, &m_GroupScan,
                                    OPCCLIENT_MSG_SCAN_OFFSET, 0x1, CValue(0LL, ET_TIME)};
    CZVObjPropertyType m_EndpointURL{m_Type, "EndpointURL", OpcClientTypeVersion, &m_GroupConnection,
                                     OPCCLIENT_MSG_ENDPOINT_URL, 0x411, CValue("", ET_WSTRING)};
    // The 6 counts the text ids that follow it and has to grow with them and with
    // OpcClientPolicyUris. The stored value is the option's index: 3 shows text 143 and connects
    // with OpcClientPolicyUris[3].
    CZVObjPropertyTypeEnum m_SecurityPolicy{m_Type,
                                            "SecurityPolicy",
                                            OpcClientTypeVersion,
                                            &m_GroupConnection,
                                            OPCCLIENT_MSG_SECURITY_POLICY,
                                            0x401,
                                            ET_USINT,
                                            6,
                                            OPCCLIENT_MSG_POLICY_NONE,
                                            OPCCLIENT_MSG_POLICY_NONE + 1,
                                            OPCCLIENT_MSG_POLICY_NONE + 2,
                                            OPCCLIENT_MSG_POLICY_NONE + 3,
                                            OPCCLIENT_MSG_POLICY_NONE + 4,
                                            OPCCLIENT_MSG_POLICY_NONE + 5};
    CZVObjPropertyType m_Lifetime{m_Type, "SecureChannelLifetime", OpcClientTypeVersion, &m_GroupConnection,
                                  OPCCLIENT_MSG_CHANNEL_LIFETIME, 0x1,
                                  CValue(3600000LL, ET_TIME)};
    // Option 0 is anonymous and option 1 user name and password. ProcessCompletedCreateSession
    // tests for 1, and so do the condition texts of the two properties below, so the order of the
    // options is fixed.
    CZVObjPropertyTypeEnum m_Authentication{m_Type,
                                            "AuthenticationMethod",
                                            OpcClientTypeVersion,
                                            &m_GroupAuthentication,
                                            OPCCLIENT_MSG_AUTHENTICATION,
                                            0x401,
                                            ET_USINT,
                                            2,
                                            OPCCLIENT_MSG_AUTH_ANONYMOUS,
                                            OPCCLIENT_MSG_AUTH_USER_NAME};
    CZVObjPropertyType m_UserName{m_Type,
                                  "UserName",
                                  OpcClientUserVersion,
                                  &m_GroupAuthentication,
                                  OPCCLIENT_MSG_USER_NAME,
                                  0x11,
                                  "AuthenticationMethod = 1",
                                  CValue("", ET_WSTRING)};
    // The setting holds the password in an encoded form, which ChangeConfiguration loads with
    // SetFromBase64String. The plain text is recovered only while the ActivateSession request is
    // built.
    CZVObjPropertyTypePassword m_Password{m_Type,
                                          "Password",
                                          OpcClientUserVersion,
                                          &m_GroupAuthentication,
                                          OPCCLIENT_MSG_PASSWORD,
                                          0x1,
                                          "AuthenticationMethod = 1"};
    // The call builds the data type if it does not exist yet, so the two types come up in the
    // right order whichever is asked for first.
    CMetadataTagRuntimeDataType m_RuntimeData{m_Type, MetadataOpcUAClientData()};
    MetadataTagTypeCreatable m_Creatable{m_Type, static_cast<TagIcon>(15), OpcUATagClientConnection::GetSizes,
                                         OpcUATagClientConnection::Create};
    MetadataTagTypeDataSource m_DataSource{m_Type, OpcUATagClientConnection::PrintDataSource};
    MetadataTagTypeShowMenuList m_ShowMenu{m_Type, IODataSource::AddTagDataPointShowMenu};
    // The server's certificate and the client's own pair. The private key
    // is stored but never offered to clients (no view flag).
    CMetadataTagFile m_ServerCert{m_Type, "ServerCert", 0, OpcClientTypeVersion, 27, OPCCLIENT_MSG_FILE_SERVER_CERT};
    CMetadataTagFile m_ClientKey{m_Type, "ClientKey", 0, OpcClientTypeVersion, 17, OPCCLIENT_MSG_FILE_CLIENT_KEY};
    CMetadataTagFile m_ClientCert{m_Type, "ClientCert", 0, OpcClientTypeVersion, 27, OPCCLIENT_MSG_FILE_CLIENT_CERT};

    OpcClientConnectionType() { IODataSource::RegisterAddressMetadata(m_Type, OpcClientAddressMetadata); }
};

// Registers the connection when the library loads.
[[maybe_unused]] MetadataTagType const& g_OpcClientConnectionAtLoad = MetadataOpcUAClient();

// Relies on the numeric types standing side by side in BuiltInType, from Boolean to Double.
// Boolean counts as a number, so 0 and 1 can be converted to and from it.
bool OpcClientIsNumeric(OpcUAVariant::BuiltInType type)
{
    return type >= OpcUAVariant::TypeBoolean && type <= OpcUAVariant::TypeDouble;
}

// The name of a numeric node type in messages.
char const* OpcClientNumericTypeName(OpcUAVariant::BuiltInType type)
{
    // The default stands for Double. Only refused conversions come here, and
    // OpcClientConvertNumber refuses nothing unless the target is numeric.
    switch (type) {
    case OpcUAVariant::TypeBoolean:
        return "an OPC UA Boolean";
    case OpcUAVariant::TypeSByte:
        return "an OPC UA SByte";
    case OpcUAVariant::TypeByte:
        return "an OPC UA Byte";
    case OpcUAVariant::TypeInt16:
        return "an OPC UA Int16";
    case OpcUAVariant::TypeUInt16:
        return "an OPC UA UInt16";
    case OpcUAVariant::TypeInt32:
        return "an OPC UA Int32";
    case OpcUAVariant::TypeUInt32:
        return "an OPC UA UInt32";
    case OpcUAVariant::TypeInt64:
        return "an OPC UA Int64";
    case OpcUAVariant::TypeUInt64:
        return "an OPC UA UInt64";
    case OpcUAVariant::TypeFloat:
        return "an OPC UA Float";
    default:
        return "an OPC UA Double";
    }
}

// OpcClientConvertToNodeType's conversion; false when the type cannot hold
// the number.
bool OpcClientConvertNumber(OpcUAVariant& variant, OpcUAVariant::BuiltInType type)
{
    OpcUAVariant::BuiltInType const from = variant.GetType();
    // Arrays, equal types and types that are not numeric on either side are left as they are and
    // count as success; it is then up to the server to take or refuse the value.
    if (variant.IsArray() || from == type || !OpcClientIsNumeric(from) || !OpcClientIsNumeric(type))
        return true;
    bool const floating = from == OpcUAVariant::TypeFloat || from == OpcUAVariant::TypeDouble;
    bool const isUnsigned = from == OpcUAVariant::TypeByte || from == OpcUAVariant::TypeUInt16 ||
                            from == OpcUAVariant::TypeUInt32 || from == OpcUAVariant::TypeUInt64;
    double const number = floating ? variant.GetDouble()
                          : isUnsigned ? static_cast<double>(variant.GetUnsigned())
                                       : static_cast<double>(variant.GetSigned());
    // Both limits are inclusive. A fraction is refused because it differs from its truncated
    // value: 12.5 against 12. NaN fails the comparisons and is refused too.
    auto fits = [&](double low, double high) { return number >= low && number <= high && number == std::trunc(number); };
    switch (type) {
    case OpcUAVariant::TypeBoolean:
        // Only what means true or false: 2, 0.5 or a NaN is no Boolean.
        return (number == 0 || number == 1) && (variant.SetBoolean(number != 0), true);
    // The && keeps the cast and the setter from running unless fits has passed; casting a double
    // outside the target's range would be undefined. For SByte, 127 passes and 128 is refused.
    case OpcUAVariant::TypeSByte:
        return fits(-128, 127) && (variant.SetSByte(static_cast<int8_t>(number)), true);
    case OpcUAVariant::TypeByte:
        return fits(0, 255) && (variant.SetByte(static_cast<uint8_t>(number)), true);
    case OpcUAVariant::TypeInt16:
        return fits(-32768, 32767) && (variant.SetInt16(static_cast<int16_t>(number)), true);
    case OpcUAVariant::TypeUInt16:
        return fits(0, 65535) && (variant.SetUInt16(static_cast<uint16_t>(number)), true);
    case OpcUAVariant::TypeInt32:
        return fits(-2147483648.0, 2147483647.0) && (variant.SetInt32(static_cast<int32_t>(number)), true);
    case OpcUAVariant::TypeUInt32:
        return fits(0, 4294967295.0) && (variant.SetUInt32(static_cast<uint32_t>(number)), true);
    case OpcUAVariant::TypeInt64:
        // A signed source fits whatever its value and is copied as an integer. Taking it from
        // number would round values beyond 2^53.
        if (!floating && !isUnsigned)
            return variant.SetInt64(variant.GetSigned()), true;
        // The upper limit is 2^63 - 1024, the largest double below 2^63. The next double is 2^63
        // itself, which an int64_t cannot hold.
        return fits(-9223372036854775808.0, 9223372036854774784.0) &&
               (variant.SetInt64(static_cast<int64_t>(number)), true);
    case OpcUAVariant::TypeUInt64:
        // An unsigned source is copied as an integer as well: 18446744073709551615 turned into a
        // double becomes 2^64, which is out of range.
        if (isUnsigned)
            return variant.SetUInt64(variant.GetUnsigned()), true;
        // The upper limit is 2^64 - 2048, the largest double below 2^64.
        return fits(0, 18446744073709549568.0) && (variant.SetUInt64(static_cast<uint64_t>(number)), true);
    case OpcUAVariant::TypeFloat:
    case OpcUAVariant::TypeDouble: {
        // The rule of every 32-bit float item (IOItemValue::HeldAsSingle):
        // beyond Float's range, or a non-zero number that would arrive as 0
        // or a subnormal (1e-50), is refused; a fraction becomes the nearest
        // Float (0.1). A whole number is held exactly or refused (Int64
        // 2^53 + 1 is no Double). NaN and the infinities pass.
        CValue given;
        // Fits judges a CValue, so the variant is first converted back to one; a variant without
        // such a form is refused.
        if (!variant.GetVMValue(given))
            return false;
        bool const single = type == OpcUAVariant::TypeFloat;
        if (!IOItemValue::Fits(given, single ? ET_REAL : ET_LREAL))
            return false;
        if (single)
            variant.SetFloat(static_cast<float>(number));
        else
            variant.SetDouble(isUnsigned ? static_cast<double>(variant.GetUnsigned())
                              : floating ? number
                                         : static_cast<double>(variant.GetSigned()));
        return true;
    }
    default:
        return true;
    }
}

// A written number takes the type of the node's value as last read:
// servers refuse a value of another type (Double for Float, say). A number
// the type cannot hold (a fraction for an integer type, one beyond the
// range of the type, Float's included) is refused with message 889 and
// false, never sent as another number.
bool OpcClientConvertToNodeType(OpcUAVariant& variant, OpcUAVariant::BuiltInType type,
                                TaskQueueReqTagCommand* request)
{
    // The variant is changed only when the conversion succeeds. After a refusal it still holds the
    // number as written, and that is what the message shows.
    bool const held = OpcClientConvertNumber(variant, type);
    if (!held) {
        CValue given;
        std::string text;
        if (variant.GetVMValue(given))
            text = IOItemValue::ValueText(given);
        IOItemValue::Refuse(request, text, OpcClientNumericTypeName(type));
    }
    return held;
}

// The text can be parsed again: GetIOItemNameEnum reads it back as a browse position, and
// OnIODataTagIOItemNameChange turns it into a data address.
std::string OpcClientPrintNodeId(OpcUANodeId const& node)
{
    CTextOutputString out;
    node.PrintNodeId(out);
    return out.GetString();
}

} // namespace

MetadataTagType& MetadataOpcUAClientData()
{
    // Built on the first call, which may come from a static initialiser. An object at namespace
    // level might not be constructed yet at that time.
    static OpcClientConnectionDataType type;
    return type.m_Type;
}

MetadataTagType& MetadataOpcUAClient()
{
    // Built on first use for the same reason. Its construction in turn calls OpcClientDriver and
    // MetadataOpcUAClientData, which work the same way.
    static OpcClientConnectionType type;
    return type.m_Type;
}

// Creates the channel task and registers both timers, so that OnTimeout is called for them.
// Nothing is connected yet: ChangeConfiguration builds the I/O handler once the endpoint is known.
// The data block and the tag files come from the context and are not freed by this class.
OpcUATagClientConnection::OpcUATagClientConnection(TagCreationContext& context)
    : CBaseTagChannelActive(context), m_ScanTimer(this), m_SecurityTokenTimer(this), m_pData(context.m_pData),
      m_pTagFiles(context.m_pTagFiles)
{
    CreateActiveChannelTask(context.m_pDriverInstance);
    AddTagTimer(m_ScanTimer);
    AddTagTimer(m_SecurityTokenTimer);
}

OpcUATagClientConnection::~OpcUATagClientConnection()
{
    // The certificate is a raw OpenSSL pointer, which no member destructor would free.
    ClearServerCertificate();
}

void OpcUATagClientConnection::GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    // The kit's channel size counts the base configuration, which the
    // callback leaves out.
    configurationSize =
        GetTagChannelActiveConfigSize(version) - GetSizeOfTagBaseConfigStr(version) + ConfigurationPartSize;
    // The connection's own part lies behind the kit's data. SyncTagDatabaseFromLocalCache writes
    // it at exactly that offset, so the two must agree.
    dataSize = GetTagChannelActiveDataSize() + DataPartSize;
}

CBaseTag* OpcUATagClientConnection::Create(TagCreationContext& context)
{
    return new OpcUATagClientConnection(context);
}

OpcUATagClientConnection::Settings OpcUATagClientConnection::ReadSettings(TagConfiguration const& configuration)
{
    // Fields are looked up by the property names registered in OpcClientConnectionType. Values are
    // taken as stored; the limits are applied later, to the lifetime in ClampChannelLifetime and
    // to the policy index in SecurityPolicyUri.
    TagConfigurationFields const fields(configuration, MetadataOpcUAClient());
    Settings settings;
    settings.m_ScanIntervalMS = fields.Number<int64_t>("ScanInterval", settings.m_ScanIntervalMS);
    settings.m_ScanOffsetMS = fields.Number<int64_t>("ScanOffset", 0);
    settings.m_EndpointURL = fields.Text("EndpointURL");
    settings.m_SecurityPolicy = fields.Number<uint8_t>("SecurityPolicy", 0);
    settings.m_ChannelLifetimeMS = fields.Number<int64_t>("SecureChannelLifetime", DefaultChannelLifetimeMs);
    settings.m_AuthenticationMethod = fields.Number<uint8_t>("AuthenticationMethod", 0);
    settings.m_UserName = fields.Text("UserName");
    settings.m_Password = fields.Text("Password");
    return settings;
}

void OpcUATagClientConnection::PrintDataSource(TagConfiguration const* configuration, CTextOutput& out)
{
    // Prints the endpoint URL alone. The user name and password read along with it are dropped
    // with the temporary settings.
    if (configuration != nullptr)
        out.WriteString(ReadSettings(*configuration).m_EndpointURL);
}

int64_t OpcUATagClientConnection::ClampChannelLifetime(int64_t milliseconds)
{
    // A value beyond a limit becomes that limit and is not refused. ChangeConfiguration clamps
    // before the requests cast the lifetime to uint32_t.
    return std::clamp(milliseconds, MinimumChannelLifetimeMs, MaximumChannelLifetimeMs);
}

char const* OpcUATagClientConnection::SecurityPolicyUri(unsigned int index)
{
    // Null marks an index outside the table, on which ChangeConfiguration refuses to connect. With
    // the six policies above, 5 is the last index accepted and 6 gives null.
    return index < SecurityPolicyCount ? OpcClientPolicyUris[index] : nullptr;
}

MetadataTagType const& OpcUATagClientConnection::GetMetadataTagType() const
{
    return MetadataOpcUAClient();
}

bool OpcUATagClientConnection::IsOnline() const
{
    // ProcessCompletedActivateSession sets the online state, so an open TCP link is not enough:
    // during the setup steps this is still false.
    CChannelTask const* task = GetChannelTask();
    return task != nullptr && task->GetChannelState() == ChannelStateOnline;
}

std::string OpcUATagClientConnection::HostName() const
{
    // The fallback applies both without host information and with an empty name. The application
    // description and the client certificate take their name from here in that case, so the two
    // agree.
    DriverHostInformation const* host = GetCollection().GetHostInformation();
    std::string name = host != nullptr ? host->GetNetworkInfo().GetCanonicalHostName() : std::string();
    return name.empty() ? "localhost" : name;
}

bool OpcUATagClientConnection::CanAcceptTransactions() const
{
    // Both are needed: a session to send requests in, and a running task to take them from the
    // queue. Timed scans and newly added tags ask here before they queue a poll.
    return IsOnline() && IsChannelTaskRunning();
}

OpcUANodeId OpcUATagClientConnection::SessionToken() const
{
    // Without a protocol, or before a session is created, this is a default node id. It is read
    // when a transaction is built, not when it is sent.
    return m_pProtocol != nullptr ? m_pProtocol->GetSessionAuthenticationToken() : OpcUANodeId();
}

void OpcUATagClientConnection::CopyTimerStates()
{
    // Must follow each change to one of the timers, or the data block keeps the old state. The
    // flag makes the next SyncTagDatabaseFromLocalCache write the copy.
    m_TimerStates[0] = m_ScanTimer.GetTimerState();
    m_TimerStates[1] = m_SecurityTokenTimer.GetTimerState();
    m_bDataChanged = true;
}

// Takes over new settings in two stages. The scan timer, lifetime and login data change at once
// and serve the next request that uses them. The I/O handler, the endpoint and the security policy
// are replaced only while the channel task is not running, since a live connection still works
// with the old ones. m_EndpointURL and m_SecurityPolicy therefore hold what the connection was
// built with and may differ from m_Settings.
void OpcUATagClientConnection::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    ChangeActiveChannelConfiguration(reason, configuration);
    m_Settings = ReadSettings(configuration);
    m_ScanTimer.ChangeTimerConfiguration(m_Settings.m_ScanIntervalMS, m_Settings.m_ScanOffsetMS);
    m_SecurityTokenTimer.ChangeTimerConfiguration(int64_t{0}, int64_t{0});
    CopyTimerStates();
    m_RequestedLifetimeMs = ClampChannelLifetime(m_Settings.m_ChannelLifetimeMS);
    m_AuthenticationMethod = m_Settings.m_AuthenticationMethod;
    m_UserName = m_Settings.m_UserName;
    m_Password.SetFromBase64String(m_Settings.m_Password);

    CChannelTaskActive* task = GetActiveChannelTask();
    if (task != nullptr && !IsChannelTaskRunning()) {
        OpcUAEndpointURL url;
        char const* policyUri = SecurityPolicyUri(m_Settings.m_SecurityPolicy);
        if (!OpcUAEndpointURL::ParseOpcUAEndpointURL(m_Settings.m_EndpointURL, url)) {
            // The protocol belongs to the I/O handler that is about to be replaced, so the
            // borrowed pointer is dropped first. ChannelIONone takes its place and carries the
            // reason as its text.
            m_pProtocol = nullptr;
            SetIOHandler(new ChannelIONone(task, "Invalid EndpointURL"), m_Settings.m_EndpointURL);
        } else if (policyUri == nullptr) {
            // Never a silent fall-back to no security.
            char text[64];
            std::snprintf(text, sizeof text, "Invalid SecurityPolicy %u", m_Settings.m_SecurityPolicy);
            m_pProtocol = nullptr;
            SetIOHandler(new ChannelIONone(task, text), m_Settings.m_EndpointURL);
        } else {
            m_EndpointURL = url;
            m_SecurityPolicy = m_Settings.m_SecurityPolicy;
            m_SecurityPolicyUri = policyUri;
            // The order counts: the I/O must exist first, as the protocol is built on it; the
            // protocol is described completely before SetUAClientCommProtocol passes its ownership
            // to the I/O; the handler is installed last, when nothing is left to add.
            auto* io = new OpcUAChannelIO(task, url);
            auto* protocol = new CommProtocolOpcUAClient(io, io, url.GetAuthority(),
                                                         GetCollection().GetDriverLogLevel() > DriverLogTransactions);
            protocol->SetEndpointURL(url);
            protocol->DeriveServerURIFromEndpointURL();
            // ProcessHelloTransactionComplete takes the application URI out of this description
            // for the client certificate, so it has to be set before the channel connects.
            protocol->SetAppDescription(HostName(), "DriverOpcUAClient", "Velmarck SCADA OPC UA Client Driver");
            io->SetUAClientCommProtocol(protocol);
            m_pProtocol = protocol;
            SetIOHandler(io, url.GetHost());
        }
    }
    m_bDataChanged = true;
}

void OpcUATagClientConnection::GetTagStatusReport(CTagStatusReport& report) const
{
    CBaseTagChannelActive::GetTagStatusReport(report);
    ZVTimerStatus const scan = m_ScanTimer.GetTimerState();
    report.AddTimerStatus(nullptr, "Scan Timer",
                          CZVTimeInterval(m_Settings.m_ScanIntervalMS * CZVTimeInterval::Millisecond),
                          CZVTimeInterval(m_Settings.m_ScanOffsetMS * CZVTimeInterval::Millisecond), &scan);
    ZVTimerStatus const token = m_SecurityTokenTimer.GetTimerState();
    // Reported with interval and offset 0, as neither is a setting: the renewal time follows from
    // the lifetime the server grants.
    report.AddTimerStatus(nullptr, "Security Token Timer", CZVTimeInterval(0), CZVTimeInterval(0), &token);
}

void OpcUATagClientConnection::SyncTagDatabaseFromLocalCache()
{
    if (m_bDataChanged && m_pData != nullptr) {
        // The states are copied as raw bytes, so their size must equal the part reserved by
        // GetSizes. If the timer state grows and DataPartSize does not, the build stops here.
        static_assert(sizeof m_TimerStates == DataPartSize);
        uint8_t bytes[DataPartSize];
        std::memcpy(bytes, m_TimerStates, sizeof bytes);
        m_pData->UpdateData(GetTagChannelActiveDataSize(), bytes, sizeof bytes);
        m_bDataChanged = false;
    }
    // Runs on each call, changed timers or not, as the base class has data of its own to write.
    CBaseTagChannelActive::SyncTagDatabaseFromLocalCache();
}

// The result tells whether the command is finished. True means that it ended here, with or without
// an error; false means that it travels with a queued transaction, whose end completes it.
bool OpcUATagClientConnection::ExecuteTagCommand(TaskQueueReqTagCommand* request)
{
    bool const refresh = request->IsFunction("Refresh");
    if (!refresh && !request->IsFunction("RenewSecurityToken"))
        return CBaseTagChannelActive::ExecuteTagCommand(request);
    if (refresh && !request->CheckUserRight(RefreshRight))
        return true;
    if (!IsOnline()) {
        request->LogError(g_DriverOpcClientModule, OPCCLIENT_MSG_SERVER_OFFLINE);
        request->SetCompletionCode(TagCompletionFailed);
        return true;
    }
    if (!refresh) {
        BeginRenewSecurityTokenTransaction(request);
        return false;
    }
    // A refresh is treated like a timed scan: it counts as an event of the scan timer and marks
    // all values stale before the poll is made. The lock is released before BeginPollTransaction
    // takes it again.
    m_ScanTimer.IncrementEventCount();
    CopyTimerStates();
    {
        CZVScopedLock const lock(GetIODataSourceLock());
        m_ValueMap.MarkAllValuesStale();
    }
    // Nothing to read: the command is complete at once.
    return !BeginPollTransaction(request, PriorityScan);
}

// Lets the value map make the read request and queues it together with the command, if there is
// one. False means that there was nothing to read: no transaction exists, and the caller still has
// to complete its command. The lock covers the map only and is released before the transaction is
// queued.
bool OpcUATagClientConnection::BeginPollTransaction(TaskQueueReqTagCommand* command, int priority)
{
    std::unique_ptr<OpcUAMessageRead> message;
    {
        CZVScopedLock const lock(GetIODataSourceLock());
        message = m_ValueMap.GetNewUAReadMessageRequest();
    }
    if (!message)
        return false;
    auto* transaction = new OpcUATransMessage(GetCollection(), GetIdentification(), std::move(message), SessionToken(),
                                              command);
    // OnTimeout holds back a scan while this pointer is set. Polls for a Refresh command and the
    // first poll after activation, queued at PrioritySetup, are not remembered. The pointer is set
    // before queueing, so the completion cannot come ahead of it.
    if (command == nullptr && priority == PriorityScan)
        m_pScanPoll = transaction;
    AddTransactionToChannelTaskTransactionQueue(transaction, priority);
    return true;
}

// The common way for requests that need nothing else set on their transaction. GetEndpoints and
// CreateSession are queued before a session exists and so carry a default token. A null request
// means that no command waits for the answer.
void OpcUATagClientConnection::QueueMessage(std::unique_ptr<OpcUAMessage> message, int priority, TaskQueueReq* request)
{
    AddTransactionToChannelTaskTransactionQueue(
        new OpcUATransMessage(GetCollection(), GetIdentification(), std::move(message), SessionToken(), request),
        priority);
}

// Serves both timers, told apart by the address of the entry. The token timer asks for a renewal,
// if online, and is done; whatever else arrives is taken as the scan timer.
void OpcUATagClientConnection::OnTimeout(CTimerEntry* entry, CZVTimestamp const&, int)
{
    if (entry == &m_SecurityTokenTimer) {
        if (IsOnline())
            BeginRenewSecurityTokenTransaction(nullptr);
        CopyTimerStates();
        return;
    }
    if (CanAcceptTransactions()) {
        {
            // Marked before the check for an outstanding poll, so the values become stale even
            // when this scan is skipped.
            CZVScopedLock const lock(GetIODataSourceLock());
            m_ValueMap.MarkAllValuesStale();
        }
        // A timed scan is not queued while the remembered one is unanswered. With an interval of 1
        // second and an answer that takes 3, the scans due meanwhile are counted as missed and do
        // not pile up in the queue.
        if (m_pScanPoll != nullptr) {
            PrintLog(10, "Timeout with previous transaction still in progress. Read transaction not queued.");
            m_ScanTimer.IncrementMissedEventCount();
        } else {
            BeginPollTransaction(nullptr, PriorityScan);
        }
    }
    CopyTimerStates();
}

// The TCP link stands but there is no session yet, so the state goes to connecting until
// ActivateSession succeeds. Remains of an earlier link are dropped before the sequence starts: the
// session token, and the remembered poll, which would otherwise hold back later scans.
void OpcUATagClientConnection::OnChannelConnected()
{
    CBaseTagChannelActive::OnChannelConnected();
    PrintLog(DriverLogChannelEvents, "Channel is now connected");
    if (CChannelTaskActive* task = GetActiveChannelTask())
        task->SetChannelState(ChannelStateConnecting, ChannelQualityWaiting, "Opening the OPC UA session");
    m_pScanPoll = nullptr;
    if (m_pProtocol != nullptr)
        m_pProtocol->ClearSession();
    // Hello is the first message on a new link. It offers 65536 bytes for both directions, the
    // buffer size the I/O itself was created with.
    AddTransactionToChannelTaskTransactionQueue(
        new OpcUATransHello(GetCollection(), GetIdentification(), OpcUAChannelIO::BufferSize,
                            OpcUAChannelIO::BufferSize, m_EndpointURL.GetURL()),
        PrioritySetup);
}

void OpcUATagClientConnection::OnChannelDisconnected()
{
    CBaseTagChannelActive::OnChannelDisconnected();
    PrintLog(DriverLogChannelEvents, "Channel is not or is no longer connected");
    // Without a channel there is no token to renew. The timer stays at 0 until the next
    // OpenSecureChannel answer sets it from the new lifetime.
    m_SecurityTokenTimer.ChangeTimerConfiguration(int64_t{0}, int64_t{0});
    CopyTimerStates();
    // The session ended with its link: nothing to close any more.
    if (m_pProtocol != nullptr)
        m_pProtocol->ClearSession();
    CZVScopedLock const lock(GetIODataSourceLock());
    UpdateTagQuality(QualityOffline, CZVTimestamp::UTCNow());
}

// ---- Connect sequence

void OpcUATagClientConnection::StoreSetupTransactionFailureReason(CChannelTrans const& transaction,
                                                                  char const* operation)
{
    // With the operation cut to 80 characters the text has at most 7 + 80 + 15 = 102, which fits
    // the buffer. The error is only stored here. FailChannelDueToSetupTransactionFailure reports
    // it, either at once or, after a refused ActivateSession, when CloseSession is done.
    char reason[128];
    std::snprintf(reason, sizeof reason, "OPC UA %.80s request failed", operation);
    m_SetupError.m_Reason = reason;
    m_SetupError.m_Operation = operation;
    m_SetupError.m_ErrorCode = transaction.GetDeviceErrorCode();
    m_SetupError.m_ErrorText = transaction.GetErrorText();
}

// For failures that come without a device error. Code and text are reset, so nothing of an earlier
// failure is reported along with the new reason.
void OpcUATagClientConnection::StoreSetupTransactionFailureReason(char const* reason, char const* operation)
{
    m_SetupError.m_Reason = reason;
    m_SetupError.m_Operation = operation;
    m_SetupError.m_ErrorCode = 0;
    m_SetupError.m_ErrorText.clear();
}

// Reports what m_SetupError holds, so callers must store the failure first. The error is kept
// afterwards; a successful ActivateSession clears it.
void OpcUATagClientConnection::FailChannelDueToSetupTransactionFailure()
{
    CChannelTaskActive* task = GetActiveChannelTask();
    if (task == nullptr)
        return;
    PrintLog(DriverLogChannelEvents, "%s: %s %s", m_SetupError.m_Reason.c_str(), m_SetupError.m_Operation.c_str(),
             m_SetupError.m_ErrorText.c_str());
    // The invalid configuration state is set after the fail-over, so the state with the operation,
    // code and text is the last one set.
    task->FailOverIOHandlerConnection(ChannelStateFailed, m_SetupError.m_Reason);
    task->SetChannelStateInvalidConfig(m_SetupError.m_Reason.c_str(), m_SetupError.m_Operation.c_str(),
                                       m_SetupError.m_ErrorCode, m_SetupError.m_ErrorText);
}

// Chooses by the dynamic type of the transaction; kinds not listed are ignored. General messages
// are told apart further by their request id in ProcessMessageTransactionComplete.
void OpcUATagClientConnection::OnTransactionComplete(CChannelTrans* transaction)
{
    if (auto* hello = dynamic_cast<OpcUATransHello*>(transaction))
        ProcessHelloTransactionComplete(*hello);
    else if (auto* open = dynamic_cast<OpcUATransOpenSecureChannel*>(transaction))
        ProcessOpenSecureChannelTransactionComplete(*open);
    else if (auto* message = dynamic_cast<OpcUATransMessage*>(transaction))
        ProcessMessageTransactionComplete(*message);
}

// Decides how the secure channel is opened and queues the request. Policy 0 needs no certificate.
// For the others, the stored server certificate has to pass the trust check and the client needs a
// certificate of its own; with no server certificate stored, an unsecured channel is opened to
// fetch it. Each branch sets the protocol's security policy before
// ConfigureOpenSecureChannelMessage fills in the request.
void OpcUATagClientConnection::ProcessHelloTransactionComplete(OpcUATransHello& transaction)
{
    if (!transaction.IsSuccess()) {
        // A lost link is the kit's to deal with.
        if (transaction.GetCompletionCode() != TagCompletionCommunicationFailure) {
            StoreSetupTransactionFailureReason(transaction, "Hello");
            FailChannelDueToSetupTransactionFailure();
        }
        return;
    }
    if (m_pProtocol == nullptr)
        return;
    // Reset for each connection, so that the restart after GetEndpoints can take the secured
    // branch once the certificate is found in the tag file.
    m_bGetEndpointsFirst = false;
    if (m_SecurityPolicy != 0) {
        // Read again at each connect, so a certificate file replaced in the meantime counts from
        // the next connection on.
        LoadServerCertificateFromTagFile();
        if (m_pServerCertificate != nullptr) {
            std::string reason;
            // The file may hold a certificate that arrived over an unsecured channel, which proves
            // nothing about its origin. It is therefore checked against the certificates folder at
            // each connect, before it is used.
            if (!IsServerCertificateTrusted(reason)) {
                StoreSetupTransactionFailureReason(reason.c_str(), "OpenSecureChannel");
                FailChannelDueToSetupTransactionFailure();
                return;
            }
            // SetSecurityPolicy below receives the bare pointer, so the object is kept in a member
            // and not in a local variable.
            m_pClientCertificate = std::make_unique<CertificateAndKeyTagFile>(m_pTagFiles, "ClientKey", "ClientCert");
            // The start is moved back to a multiple of 86400 seconds: a certificate made at 14:30
            // UTC is valid from 00:00. This leaves some margin for a server whose clock runs
            // behind.
            CZVTimestamp today = CZVTimestamp::UTCNow();
            today = CZVTimestamp(today.GetValue() - today.GetValue() % (CZVTimeInterval::Second * 86400));
            CZVTimestamp end;
            end.SetDate(2049, 12, 31);
            m_pClientCertificate->SetNotValidTimes(today, end);
            // The certificate names the host as the application URI does.
            DriverHostInformation const* host = GetCollection().GetHostInformation();
            ZVNetworkInfo network;
            if (host != nullptr)
                network = host->GetNetworkInfo();
            // Without a name from the host information the certificate would name no host.
            // HostName() then gives localhost, the same name the application description received.
            if (network.GetCanonicalHostName().empty()) {
                network.SetCanonicalHostName(HostName());
                network.AddHostName(HostName());
            }
            if (!m_pClientCertificate->InitCertificateAndKey(
                    CertificateAndKey::SelfSigned, nullptr, "Velmarck SCADA", "OPC UA Client Driver",
                    m_pProtocol->GetAppDescription().m_ApplicationUri.GetString().c_str(), network,
                    GetCollection().GetOutputLog())) {
                m_pClientCertificate.reset();
                StoreSetupTransactionFailureReason(
                    "Could not initialise the client public certificate and private key", "Hello");
                FailChannelDueToSetupTransactionFailure();
                return;
            }
            std::string const serverDer = OpcUASecurityPolicy::CertificateDer(m_pServerCertificate);
            // The second argument is true for the indexes 1 and 2, Basic128Rsa15 and Basic256.
            // BeginRenewSecurityTokenTransaction passes the same arguments, so a renewal keeps the
            // policy the channel was opened with.
            uint32_t const status = m_pProtocol->SetSecurityPolicy(
                m_SecurityPolicyUri, m_SecurityPolicy == 1 || m_SecurityPolicy == 2, m_pClientCertificate.get(),
                serverDer);
            if (status != 0) {
                m_pClientCertificate.reset();
                DeviceErrorOpcUAStatusCode const error(status);
                std::string text;
                error.GetErrorText(text);
                // Filled in by hand because the status comes from the protocol object; the Hello
                // transaction itself succeeded and has no error to take over.
                m_SetupError = {"OPC UA Hello request failed", "Hello", status, text};
                FailChannelDueToSetupTransactionFailure();
                return;
            }
        } else {
            // No certificate yet: an unsecured channel first, to fetch it.
            m_bGetEndpointsFirst = true;
            m_pProtocol->SetSecurityPolicy(OpcUAConnectionProtocol::SecurityPolicyUriNone, false, nullptr,
                                           std::string());
        }
    } else {
        m_pProtocol->SetSecurityPolicy(OpcUAConnectionProtocol::SecurityPolicyUriNone, false, nullptr, std::string());
    }
    auto message = std::make_unique<OpcUAMessageOpenSecureChannel>();
    // The false asks for a new channel, where a renewal passes true. ChangeConfiguration has
    // already clamped the lifetime that is cast here.
    m_pProtocol->ConfigureOpenSecureChannelMessage(message->Req(), false,
                                                   static_cast<uint32_t>(m_RequestedLifetimeMs));
    AddTransactionToChannelTaskTransactionQueue(
        new OpcUATransOpenSecureChannel(GetCollection(), GetIdentification(), std::move(message), OpcUANodeId()),
        PrioritySetup);
}

// Sends OpenSecureChannel as a renewal of the channel in use, started by the token timer or by the
// RenewSecurityToken command, which then travels with the transaction. The session is not touched:
// the handler of the answer sets the timer again and stops there.
void OpcUATagClientConnection::BeginRenewSecurityTokenTransaction(TaskQueueReqTagCommand* command)
{
    if (m_pProtocol == nullptr)
        return;
    PrintLog(5, "Renew security token...");
    // Repeats the choice made after Hello: no security if the channel was opened that way,
    // otherwise the same policy and the same two certificates.
    if (m_bGetEndpointsFirst || m_SecurityPolicy == 0 || m_pServerCertificate == nullptr)
        m_pProtocol->SetSecurityPolicy(OpcUAConnectionProtocol::SecurityPolicyUriNone, false, nullptr, std::string());
    else
        m_pProtocol->SetSecurityPolicy(m_SecurityPolicyUri, m_SecurityPolicy == 1 || m_SecurityPolicy == 2,
                                       m_pClientCertificate.get(),
                                       OpcUASecurityPolicy::CertificateDer(m_pServerCertificate));
    auto message = std::make_unique<OpcUAMessageOpenSecureChannel>();
    m_pProtocol->ConfigureOpenSecureChannelMessage(message->Req(), true, static_cast<uint32_t>(m_RequestedLifetimeMs));
    AddTransactionToChannelTaskTransactionQueue(new OpcUATransOpenSecureChannel(GetCollection(), GetIdentification(),
                                                                                std::move(message), SessionToken(),
                                                                                command),
                                                PrioritySetup);
}

// Hands the answer to the protocol and then goes one of three ways: GetEndpoints when the channel
// was opened only to fetch the certificate, nothing but the timer for a renewal, or CreateSession
// for a new channel. A lost link is passed over, since the channel ends with it anyway.
void OpcUATagClientConnection::ProcessOpenSecureChannelTransactionComplete(OpcUATransOpenSecureChannel& transaction)
{
    if (!transaction.IsSuccess()) {
        if (transaction.GetCompletionCode() != TagCompletionCommunicationFailure) {
            StoreSetupTransactionFailureReason(transaction, "OpenSecureChannel");
            FailChannelDueToSetupTransactionFailure();
        }
        return;
    }
    OpcUAMessageOpenSecureChannel& message = transaction.GetOpenSecureChannelMessage();
    if (m_pProtocol == nullptr || message.Resp() == nullptr)
        return;
    m_pProtocol->ProcessCompletedOpenSecureChannelMessage(*message.Resp());
    // This channel lasts only until the certificate has arrived, so it gets neither a renewal
    // timer nor a session.
    if (m_bGetEndpointsFirst && !transaction.IsRenewal()) {
        auto endpoints = std::make_unique<OpcUAMessageGetEndpoints>();
        endpoints->Req().m_EndpointUrl = m_EndpointURL.GetURL();
        QueueMessage(std::move(endpoints), PrioritySetup);
        return;
    }
    m_RevisedLifetimeMs = m_pProtocol->GetRevisedLifetime();
    PrintLog(DriverLogTransactions, "RevisedLifetime = %lld ms", static_cast<long long>(m_RevisedLifetimeMs));
    // Renewed at three quarters of the lifetime: the token's own time
    // stamps, not this timer, decide when it expires.
    if (m_RevisedLifetimeMs > 0) {
        // The slot's phase is now, so that the first renewal comes three
        // quarters of the lifetime from now.
        int64_t const renewAfter = std::max<int64_t>(m_RevisedLifetimeMs * 3 / 4, 1);
        CDriverTaskClock* clock = GetCollection().GetTaskClock();
        CZVTimestamp const now = clock != nullptr ? clock->Now() : CDriverTaskClock::GetSystemClock().Now();
        m_SecurityTokenTimer.ChangeTimerConfiguration(renewAfter, now.GetVMTimeMS() % renewAfter);
    }
    CopyTimerStates();
    // The session goes on over the renewed channel; a second CreateSession would open another one
    // beside it.
    if (transaction.IsRenewal())
        return;
    auto create = std::make_unique<OpcUAMessageCreateSession>();
    CertificateAndKey const* certificate = m_bGetEndpointsFirst ? nullptr : m_pClientCertificate.get();
    // Puts the client's certificate and a newly generated nonce into the request. A failure shows
    // before anything is sent, so it is stored without a device code.
    if (!m_pProtocol->SetClientCertificateAndGenerateClientNonce(certificate, create->Req())) {
        StoreSetupTransactionFailureReason("OPC UA CreateSession request failed", "CreateSession");
        FailChannelDueToSetupTransactionFailure();
        return;
    }
    // The tag's full name lets the session be recognised on the server.
    create->Req().m_SessionName = GetFullName();
    create->Req().m_RequestedSessionTimeout = SessionTimeoutMs;
    QueueMessage(std::move(create), PrioritySetup);
}

// Passes a finished message to its handler by the encoding id of its request. The handlers rely on
// this choice when they cast the message to its class without a check.
void OpcUATagClientConnection::ProcessMessageTransactionComplete(OpcUATransMessage& transaction)
{
    OpcUAMessage& message = transaction.GetUAMessage();
    // A lost link may leave no response, so a header is made if needed and given a status.
    // ProcessCompletedUAMessageRead can then pass that status on to the value map.
    if (transaction.GetCompletionCode() == TagCompletionCommunicationFailure)
        message.GetOrMakeResponseHeader().m_ServiceResult = OpcUAStatusCode::Bad_CommunicationError;
    // Cleared before a handler runs and whatever the outcome; otherwise one failed poll would hold
    // back the timed scans that follow.
    if (&transaction == m_pScanPoll)
        m_pScanPoll = nullptr;
    switch (message.GetRequestEncodingId()) {
    case OpcUAGetEndpointsRequest::UABinaryEncoding:
        ProcessCompletedGetEndpoints(transaction);
        break;
    case OpcUACreateSessionRequest::UABinaryEncoding:
        ProcessCompletedCreateSession(transaction);
        break;
    case OpcUAActivateSessionRequest::UABinaryEncoding:
        ProcessCompletedActivateSession(transaction);
        break;
    case OpcUACloseSessionRequest::UABinaryEncoding:
        // The CloseSession after a refused ActivateSession: now the
        // channel fails with why.
        if (!m_SetupError.m_Reason.empty() && transaction.GetCompletionCode() != TagCompletionCommunicationFailure)
            FailChannelDueToSetupTransactionFailure();
        break;
    case OpcUABrowseRequest::UABinaryEncoding:
    case OpcUABrowseNextRequest::UABinaryEncoding:
        ProcessCompletedUAMessageBrowse(transaction);
        break;
    case OpcUAReadRequest::UABinaryEncoding:
        ProcessCompletedUAMessageRead(transaction);
        break;
    case OpcUAWriteRequest::UABinaryEncoding:
        ProcessCompletedUAMessageWrite(transaction);
        break;
    default:
        break;
    }
}

// Takes the first endpoint that has the configured policy, the required security mode and the
// binary transport. Its certificate is stored and the connection restarted, so that the Hello
// handler can read it from the tag file. If no endpoint matches, the channel fails and the reason
// names the policy.
void OpcUATagClientConnection::ProcessCompletedGetEndpoints(OpcUATransMessage& transaction)
{
    if (transaction.GetCompletionCode() == TagCompletionCommunicationFailure)
        return;
    if (!transaction.IsSuccess()) {
        StoreSetupTransactionFailureReason(transaction, "GetEndpoints");
        FailChannelDueToSetupTransactionFailure();
        return;
    }
    auto const* response = static_cast<OpcUAMessageGetEndpoints&>(transaction.GetUAMessage()).Resp();
    if (response != nullptr) {
        for (OpcUATypeEndpointDescription const& endpoint : response->m_Endpoints) {
            if (endpoint.m_SecurityMode != 3 || endpoint.m_SecurityPolicyUri.GetString() != m_SecurityPolicyUri
                || endpoint.m_TransportProfileUri.GetString()
                       != OpcUAConnectionProtocolClient::TransportProfileBinary)
                continue;
            // The certificate is not judged here. The trust check follows after the restart, when
            // the Hello handler has loaded it.
            auto const& bytes = endpoint.m_ServerCertificate.GetBytes();
            SetServerCertificate(std::string(bytes.begin(), bytes.end()));
            if (CChannelTaskActive* task = GetActiveChannelTask())
                task->RestartConnection();
            return;
        }
    }
    char reason[256];
    std::snprintf(reason, sizeof reason, "The OPC UA Server does not support security policy '%s'",
                  m_SecurityPolicyUri.c_str());
    StoreSetupTransactionFailureReason(reason, "GetEndpoints");
    FailChannelDueToSetupTransactionFailure();
}

// Checks the server before login data goes out: the protocol's own checks of the answer first,
// then the selected endpoint, then the server's URI in its certificate. Only after that is
// ActivateSession built, with the user token and then the client's signature.
void OpcUATagClientConnection::ProcessCompletedCreateSession(OpcUATransMessage& transaction)
{
    if (transaction.GetCompletionCode() == TagCompletionCommunicationFailure || m_pProtocol == nullptr)
        return;
    auto const* response = static_cast<OpcUAMessageCreateSession&>(transaction.GetUAMessage()).Resp();
    if (!transaction.IsSuccess() || response == nullptr) {
        StoreSetupTransactionFailureReason(transaction, "CreateSession");
        FailChannelDueToSetupTransactionFailure();
        return;
    }
    // The service call succeeded, but the protocol may still refuse what the answer contains; the
    // status is then the protocol's result and not the transaction's.
    if (uint32_t const status = m_pProtocol->ProcessCompletedCreateSession(*response); status != 0) {
        DeviceErrorOpcUAStatusCode const error(status);
        std::string text;
        error.GetErrorText(text);
        m_SetupError = {"OPC UA CreateSession request failed", "CreateSession", status, text};
        FailChannelDueToSetupTransactionFailure();
        return;
    }
    // Must stay ahead of the certificate check, which uses the selected endpoint description
    // without testing it for null.
    if (!m_pProtocol->IsSelectedEndpointDescriptionValid()) {
        StoreSetupTransactionFailureReason("The server does not support the selected security policy",
                                           "CreateSession");
        FailChannelDueToSetupTransactionFailure();
        return;
    }
    // The trusted certificate must also name the server the session is
    // with.
    if (m_SecurityPolicy != 0 && m_pServerCertificate != nullptr) {
        OpcUATypeEndpointDescription const* endpoint = m_pProtocol->GetSelectedEndpointDescription();
        std::string const& uri = endpoint->m_Server.m_ApplicationUri.GetString();
        // A certificate can pass the trust check and still belong to another server. Comparing the
        // application URI ties it to the server that answered.
        if (!OpcUACertificateTrust::CertificateHasUri(OpcUASecurityPolicy::CertificateDer(m_pServerCertificate), uri)) {
            std::string const reason = "The OPC UA server certificate does not name the server '" + uri + "'";
            StoreSetupTransactionFailureReason(reason.c_str(), "CreateSession");
            FailChannelDueToSetupTransactionFailure();
            return;
        }
    }
    auto activate = std::make_unique<OpcUAMessageActivateSession>();
    bool token = false;
    if (m_AuthenticationMethod == 1) {
        CZVSecureWString password;
        PasswordMasterKey const* key = GetCollection().GetPasswordMasterKey();
        // An empty password needs no key and is used as it is. Otherwise the master key has to
        // recover it, with 0 as the sign of success. Without a key, or when that fails, no user
        // token is made and the channel fails below.
        if (m_Password.IsEmpty() || (key != nullptr && m_Password.GetPassword(*key, password) == 0))
            token = m_pProtocol->SetUserNameAndPasswordUserTokenInActivateSessionMessage(
                activate->Req(), m_UserName, password, m_SecurityPolicy == 1 || m_SecurityPolicy == 2);
        // The plain password is wiped as soon as the token has been built, ahead of the checks
        // that may return early.
        password.Clear();
    } else {
        token = m_pProtocol->SetAnonymousUserTokenInActivateSessionMessage(activate->Req());
    }
    if (!token) {
        // The stored reason does not say what the server would accept, so the policies it offers
        // are written to the log.
        if (OpcUATypeEndpointDescription const* endpoint = m_pProtocol->GetSelectedEndpointDescription())
            for (OpcUAUserTokenPolicy const& policy : endpoint->m_UserIdentityTokens)
                PrintLog(DriverLogChannelEvents, "User identity policy '%s': token type %d, security policy '%s'",
                         policy.m_PolicyId.GetString().c_str(), int(policy.m_TokenType),
                         policy.m_SecurityPolicyUri.GetString().c_str());
        StoreSetupTransactionFailureReason("No suitable user identity policy found", "CreateSession");
        FailChannelDueToSetupTransactionFailure();
        return;
    }
    if (!m_pProtocol->SetClientSignatureInActivateSessionMessage(activate->Req())) {
        // The CreateSession transaction succeeded, so it is failed by hand to give
        // StoreSetupTransactionFailureReason an error text to take over.
        transaction.FailTransaction(TagCompletionFailed, "There was a failure setting the client signature");
        StoreSetupTransactionFailureReason(transaction, "CreateSession");
        FailChannelDueToSetupTransactionFailure();
        return;
    }
    QueueMessage(std::move(activate), PrioritySetup);
}

// On success the channel goes online and the first poll is queued. A refusal does not fail the
// channel yet: the session made by CreateSession still exists on the server, so it is closed
// first, and ProcessMessageTransactionComplete reports the stored error when the close has
// finished.
void OpcUATagClientConnection::ProcessCompletedActivateSession(OpcUATransMessage& transaction)
{
    if (transaction.GetCompletionCode() == TagCompletionCommunicationFailure || m_pProtocol == nullptr)
        return;
    auto const* response = static_cast<OpcUAMessageActivateSession&>(transaction.GetUAMessage()).Resp();
    if (!transaction.IsSuccess() || response == nullptr) {
        StoreSetupTransactionFailureReason(transaction, "ActivateSession");
        auto close = std::make_unique<OpcUAMessageCloseSession>();
        close->Req().m_DeleteSubscriptions = true;
        QueueMessage(std::move(close), PriorityCloseSession);
        return;
    }
    m_pProtocol->ProcessCompletedActivateSession(*response);
    // A reason left over from an earlier attempt would make the answer to a later CloseSession
    // fail the channel.
    m_SetupError = SetupTransactionError();
    if (CChannelTaskActive* task = GetActiveChannelTask())
        task->SetChannelStateOnline();
    // Reads the values at once and does not wait for the next scan, which by default may be up to
    // 15 seconds away.
    BeginPollTransaction(nullptr, PrioritySetup);
}

// ---- Secure policies

bool OpcUATagClientConnection::LoadServerCertificateFromTagFile()
{
    // Dropped first, so that the member is null after any failure below. The Hello handler takes
    // null as no certificate stored; text that is not PEM ends the same way as an empty file.
    ClearServerCertificate();
    std::string const text = ReadTagFileText(m_pTagFiles, "ServerCert");
    if (text.empty())
        return false;
    // The BIO reads straight from the memory of text and makes no copy, so text must live until
    // BIO_free.
    BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    if (bio == nullptr)
        return false;
    m_pServerCertificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return m_pServerCertificate != nullptr;
}

// Takes the certificate as DER, stores it as PEM in the tag file and keeps the parsed form. Bytes
// that do not parse leave the member null and the file as it was.
void OpcUATagClientConnection::SetServerCertificate(std::string const& der)
{
    ClearServerCertificate();
    OpcUASecurityPolicy::X509Ptr certificate = OpcUASecurityPolicy::ParseCertificate(der);
    if (!certificate)
        return;
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio != nullptr && PEM_write_bio_X509(bio, certificate.get()) == 1) {
        char* data = nullptr;
        // The buffer belongs to the BIO and has no terminating zero, so it is copied by its length
        // before the BIO is freed.
        long const length = BIO_get_mem_data(bio, &data);
        if (length > 0)
            WriteTagFileText(m_pTagFiles, "ServerCert", std::string(data, static_cast<size_t>(length)));
    }
    BIO_free(bio);
    // Ownership passes from the smart pointer to the member, and ClearServerCertificate frees it
    // from now on.
    m_pServerCertificate = certificate.release();
}

void OpcUATagClientConnection::ClearServerCertificate()
{
    if (m_pServerCertificate != nullptr)
        X509_free(m_pServerCertificate);
    // Lets the function be called again without a second free, as loading, storing and the
    // destructor all start with it.
    m_pServerCertificate = nullptr;
}

// An empty result means that no working folder is set. IsServerCertificateTrusted then refuses,
// and a folder at the root of the file system is not tried by mistake.
std::string OpcUATagClientConnection::GetCertificatesFolder() const
{
    std::string const& working = GetCollection().GetWorkingFolder();
    return working.empty() ? std::string() : working + "/Certificates";
}

// True only when the check against the certificates folder answers Trusted; reason is set only
// when the result is false. The fixed text before the thumbprint has 26 characters, so 40 digits
// end at 66, within the 80 that clients read.
bool OpcUATagClientConnection::IsServerCertificateTrusted(std::string& reason)
{
    std::string const der = OpcUASecurityPolicy::CertificateDer(m_pServerCertificate);
    std::string const folder = GetCertificatesFolder();
    // The reason becomes the channel's state text, which clients read from
    // a field of 80 characters: the whole thumbprint (40) fits before the
    // detail.
    std::string const prefix =
        "OPC UA server certificate " + OpcUACertificateTrust::ThumbprintHex(der) + " not trusted: ";
    if (folder.empty()) {
        reason = prefix + "no certificates folder";
        return false;
    }
    OpcUACertificateTrust trust(folder, false);
    std::string why;
    if (trust.CheckClientCertificate(der, why) == OpcUACertificateTrust::Trusted)
        return true;
    reason = prefix + why;
    return false;
}

// ---- Values

void OpcUATagClientConnection::OnAddIODataTag(CBaseTagDataPoint* dataPoint)
{
    {
        // The lock ends with this block, because BeginPollTransaction takes it itself.
        CZVScopedLock const lock(GetIODataSourceLock());
        m_ValueMap.AddIODataPointTag(dataPoint, GetDataAddress(dataPoint));
    }
    // Reads the new node without waiting for the next scan. If the channel is not ready, the poll
    // after activation comes to it.
    if (CanAcceptTransactions())
        BeginPollTransaction(nullptr, PriorityScan);
    dataPoint->UpdateValueFromDataSource(false);
}

void OpcUATagClientConnection::OnRemoveIODataTag(CBaseTagDataPoint* dataPoint)
{
    CZVScopedLock const lock(GetIODataSourceLock());
    m_ValueMap.RemoveIODataPointTag(dataPoint, GetDataAddress(dataPoint));
}

void OpcUATagClientConnection::OnIODataTagIOItemNameChange(CBaseTagDataPoint* dataPoint)
{
    {
        // The kit gives the new address only: the old entry is found by tag.
        CZVScopedLock const lock(GetIODataSourceLock());
        // The map removes entries by data address, but only node ids are at hand, so each id is
        // printed and parsed again. If the old entry stayed, the tag would remain listed under its
        // former node as well.
        for (OpcUANodeId const& node : m_ValueMap.GetNodesOfTag(dataPoint)) {
            DataAddressOpcUANodeId old;
            std::string text = OpcClientPrintNodeId(node);
            TextInputZVString in(text, "IOItemName");
            if (old.ParseAddress(in))
                m_ValueMap.RemoveIODataPointTag(dataPoint, &old);
        }
    }
    // From here on the tag is treated like a newly added one. The lock has been released, as
    // OnAddIODataTag takes it itself.
    OnAddIODataTag(dataPoint);
}

// The caller receives the ownership of the address. A text that is no node id gives null, and the
// unique pointer frees the object.
DataAddress* OpcUATagClientConnection::ParseDataAddress(CBaseTagDataPoint*, std::string const& text)
{
    auto address = std::make_unique<DataAddressOpcUANodeId>();
    TextInputZVString in(text, "IOItemName");
    return address->ParseAddress(in) ? address.release() : nullptr;
}

char const* OpcUATagClientConnection::TranslateTagConfigurationErrorCode(int code) const
{
    // Texts for the result codes that IOReadVMValue adds in this class; other codes are left to
    // the base class.
    switch (code) {
    case ResultOffline:
        return "The OPC UA Server is offline";
    case ResultNotSupported:
        return "The data type returned by the OPC UA Server is not supported";
    case ResultArrayNode:
        return "The OPC UA node holds an array: a tag reads and writes a single value";
    default:
        return IODataSourceVMValue::TranslateTagConfigurationErrorCode(code);
    }
}

// Serves the value last read, out of the map; no request goes to the server. The quality is set on
// every path, the value in vqts only if it could be converted. When several things are wrong, a
// bad status takes precedence over the codes for an array or an unsupported type.
int OpcUATagClientConnection::IOReadVMValue(CBaseTagDataPoint* dataPoint, CValue& value,
                                            CValueQualityTimestampStatus& vqts)
{
    vqts.m_Status = 0;
    vqts.m_Timestamp = CZVTimestamp::UTCNow();
    if (!IsOnline()) {
        vqts.m_Quality = QualityOffline;
        return ResultOffline;
    }
    // Held until the return, since entry and data refer to memory of the map.
    CZVScopedLock const lock(GetIODataSourceLock());
    OpcUANodeId const* node = OpcUAValueMap::GetNodeId(GetDataAddress(dataPoint));
    OpcUAValueMap::DataValue const* entry = node == nullptr ? nullptr : m_ValueMap.Find(*node);
    if (entry == nullptr) {
        vqts.m_Quality = QualityConfigError;
        return ReadNoAddress;
    }
    OpcUADataValue const& data = entry->m_Value;
    vqts.m_Quality = QualityGood;
    // The source's own time replaces the time of this call, which stands when the server sent
    // none.
    if (data.Has(OpcUADataValue::MaskSourceTimestamp))
        vqts.m_Timestamp = CZVTimestamp(data.GetSourceTimestamp());
    int result = ReadOk;
    // A status other than 0 does not end the read. The value that came with it is still converted
    // and passed on, together with the status, the lower quality and ResultStatusNotGood.
    if (data.GetStatus() != 0) {
        vqts.m_Status = data.GetStatus();
        vqts.m_Quality = QualityConfigError;
        result = ResultStatusNotGood;
    }
    // A tag holds one value: an array is no value of it (its first element,
    // or 0, served as Good would be wrong).
    if (data.Has(OpcUADataValue::MaskValue) && data.GetValue().IsArray()) {
        vqts.m_Quality = QualityConfigError;
        return result == ReadOk ? ResultArrayNode : result;
    }
    if (!data.GetValue().GetVMValue(value)) {
        vqts.m_Quality = QualityConfigError;
        return result == ReadOk ? ResultNotSupported : result;
    }
    vqts.m_Value = value;
    return result;
}

// Checks and converts the value, then queues a Write for it. True means that the request ended
// here; false means that it travels with the Write transaction, which completes it when the server
// has answered.
bool OpcUATagClientConnection::IOWriteVMValue(CBaseTagDataPoint* dataPoint, CValue const& value,
                                              TaskQueueReqTagCommand* request)
{
    if (!IsOnline()) {
        // As the read reports it: no communication.
        request->LogError(g_DriverOpcClientModule, OPCCLIENT_MSG_SERVER_OFFLINE);
        request->SetCompletionCode(TagCompletionCommunicationFailure);
        return true;
    }
    OpcUANodeId const* node = OpcUAValueMap::GetNodeId(GetDataAddress(dataPoint));
    if (node == nullptr) {
        request->LogError(g_DriverOpcClientModule, OPCCLIENT_MSG_ITEM_NAME_FORMAT);
        request->SetCompletionCode(TagCompletionFailed);
        return true;
    }
    OpcUAVariant variant;
    if (!variant.SetVMValue(value)) {
        request->SetCompletionCode(TagCompletionFailed);
        return true;
    }
    {
        CZVScopedLock const lock(GetIODataSourceLock());
        OpcUAValueMap::DataValue const* entry = m_ValueMap.Find(*node);
        // A single value written over a whole array would be refused by the
        // server at best, or replace the array.
        if (entry != nullptr && entry->m_Value.Has(OpcUADataValue::MaskValue) && entry->m_Value.GetValue().IsArray()) {
            request->LogError(g_DriverOpcClientModule, OPCCLIENT_MSG_ARRAY_NODE, OpcClientPrintNodeId(*node).c_str());
            request->SetCompletionCode(TagCompletionTypeMismatch);
            return true;
        }
        // The node's type is known only after a first read; until then the number goes out in the
        // type it came in. Once known, 21.5 given as Double is sent as Float to a Float node and
        // refused for an Int16 node.
        if (entry != nullptr && entry->m_Value.Has(OpcUADataValue::MaskValue) &&
            !OpcClientConvertToNodeType(variant, entry->m_Value.GetValue().GetType(), request))
            return true;
    }
    // Each request writes a single node, so the result in the answer belongs to this command
    // alone.
    auto message = std::make_unique<OpcUAMessageWrite>();
    OpcUATypeWriteValue write;
    write.m_NodeId = *node;
    write.m_AttributeId = OpcUAValueMap::AttributeValue;
    write.m_Value.SetValue(std::move(variant));
    message->Req().m_NodesToWrite.push_back(std::move(write));
    QueueMessage(std::move(message), PriorityWrite, request);
    return false;
}

// Takes the results of a poll into the map and updates the tags from it. The name read that starts
// a path browse arrives here too; it is recognised by the enumeration request it carries and
// handled apart, as it has no part in the value map.
void OpcUATagClientConnection::ProcessCompletedUAMessageRead(OpcUATransMessage& transaction)
{
    if (TaskQueueReqTagGetPropertyEnum* request = transaction.TakePropertyEnumRequest()) {
        ProcessCompletedBrowseNameRead(transaction, request);
        return;
    }
    auto& message = static_cast<OpcUAMessageRead&>(transaction.GetUAMessage());
    // The transaction's own error comes first. If it has none, the service result of the header
    // counts, which after a lost link is the status set in ProcessMessageTransactionComplete.
    uint32_t failure = transaction.GetDeviceErrorCode();
    if (failure == 0 && message.GetResponseHeader() != nullptr)
        failure = message.GetResponseHeader()->m_ServiceResult;
    CZVScopedLock const lock(GetIODataSourceLock());
    // The map is told of failures as well, in which case the response may be null. This must come
    // before TakeUAMessage, because message refers to the object that is handed back below.
    m_ValueMap.ProcessCompletedRead(message.Req(), message.Resp(), transaction.IsSuccess(), failure);
    // The next poll sends the same message again.
    std::unique_ptr<OpcUAMessage> done = transaction.TakeUAMessage();
    m_ValueMap.RecycleReadMessage(std::unique_ptr<OpcUAMessageRead>(static_cast<OpcUAMessageRead*>(done.release())));
    UpdateTagsAfterGoodScan();
}

void OpcUATagClientConnection::ProcessCompletedUAMessageWrite(OpcUATransMessage& transaction)
{
    auto& message = static_cast<OpcUAMessageWrite&>(transaction.GetUAMessage());
    if (message.Resp() == nullptr || transaction.GetCompletionCode() == TagCompletionCommunicationFailure)
        return;
    // The transaction checked the results before its command completed:
    // the values up to the first refused one are stored.
    CZVScopedLock const lock(GetIODataSourceLock());
    auto const& results = message.Resp()->m_Results;
    auto const& written = message.Req().m_NodesToWrite;
    // Stops at the first result other than 0: results of 0, 0, an error and 0 store the first two
    // values. Both lengths are checked, as a server may return fewer results than there were
    // values.
    for (size_t i = 0; i < written.size() && i < results.size() && results[i] == 0; ++i)
        m_ValueMap.UpdateValueFromWriteValue(written[i]);
    // The tags show the written value now, before the next scan reads it back.
    UpdateTagsAfterGoodScan();
}

// ---- Browsing

bool OpcUATagClientConnection::RequestIOItemNameEnum(CBaseTagDataPoint* dataPoint, int browseType,
                                                     std::string const& position, TagIcon icon,
                                                     TaskQueueReqTagGetPropertyEnum* request)
{
    return GetIOItemNameEnum(dataPoint, icon, browseType, position, request);
}

// BrowseItems lists the children of the position with a forward browse. BrowsePath first reads the
// browse name of the position and then climbs to the root folder with inverse browses. An empty
// position stands for the root folder, node 84. False means that a queued transaction now holds
// the request.
bool OpcUATagClientConnection::GetIOItemNameEnum(CBaseTagDataPoint*, TagIcon, int browseType,
                                                 std::string const& position, TaskQueueReqTagGetPropertyEnum* request)
{
    if (!IsOnline()) {
        request->LogError(g_DriverOpcClientModule, OPCCLIENT_MSG_SERVER_OFFLINE);
        request->SetCompletionCode(TagCompletionFailed);
        return true;
    }
    OpcUANodeId node(0, OpcClientRootFolder);
    if (!position.empty()) {
        std::string text = position;
        TextInputZVString in(text, "Position");
        if (node.ParseNodeId(&in) != OpcUANodeId::ParseOk) {
            request->LogError(g_DriverOpcClientModule, OPCCLIENT_MSG_BROWSE_POSITION);
            request->SetCompletionCode(TagCompletionFailed);
            return true;
        }
    }
    if (browseType == BrowseItems) {
        StartBrowseTransaction(node, OpcUABrowseDescription::BrowseForward, request, false);
        return false;
    }
    if (browseType == BrowsePath) {
        auto message = std::make_unique<OpcUAMessageRead>();
        OpcUATypeReadValueId read;
        read.m_NodeId = node;
        read.m_AttributeId = OpcClientAttributeBrowseName;
        message->Req().m_NodesToRead.push_back(std::move(read));
        // Not sent through QueueMessage: the enumeration request has to be on the transaction
        // before it is queued, since ProcessCompletedUAMessageRead tells a name read from a poll
        // by it.
        auto* transaction = new OpcUATransMessage(GetCollection(), GetIdentification(), std::move(message),
                                                  SessionToken());
        transaction->SetPropertyEnumRequest(request);
        AddTransactionToChannelTaskTransactionQueue(transaction, PriorityBrowse);
        return false;
    }
    return true;
}

// Asks for the nodes one step away, forward for children and inverse for parents. The path flag is
// kept on the transaction because both kinds of answer come back through
// ProcessCompletedUAMessageBrowse, which treats them differently.
void OpcUATagClientConnection::StartBrowseTransaction(OpcUANodeId const& node, int direction,
                                                      TaskQueueReqTagGetPropertyEnum* request, bool path)
{
    auto message = std::make_unique<OpcUAMessageBrowse>();
    OpcUABrowseDescription description;
    description.m_NodeId = node;
    description.m_BrowseDirection = static_cast<uint32_t>(direction);
    description.m_ReferenceTypeId = OpcUANodeId(0, OpcClientHierarchicalReferences);
    description.m_IncludeSubtypes = true;
    message->Req().m_NodesToBrowse.push_back(std::move(description));
    auto* transaction = new OpcUATransMessage(GetCollection(), GetIdentification(), std::move(message), SessionToken());
    transaction->SetPropertyEnumRequest(request);
    transaction->SetBrowsePath(path);
    AddTransactionToChannelTaskTransactionQueue(transaction, PriorityBrowse);
}

// With release false this fetches the next part of a list, and round counts such requests for the
// limit. With release true the server only gives up its continuation point; the callers then pass
// no request, and the answer is dropped.
void OpcUATagClientConnection::StartBrowseNextTransaction(OpcUAByteString const& point, bool release,
                                                          TaskQueueReqTagGetPropertyEnum* request, unsigned round)
{
    auto message = std::make_unique<OpcUAMessageBrowseNext>();
    message->Req().m_ReleaseContinuationPoints = release;
    message->Req().m_ContinuationPoints.push_back(point);
    auto* transaction = new OpcUATransMessage(GetCollection(), GetIdentification(), std::move(message), SessionToken());
    transaction->SetPropertyEnumRequest(request);
    transaction->SetBrowseRound(round);
    AddTransactionToChannelTaskTransactionQueue(transaction, PriorityBrowse);
}

namespace {

// The first result of a Browse or BrowseNext response; null without one.
OpcUABrowseResult const* OpcClientFirstBrowseResult(OpcUATransMessage& transaction)
{
    // The two responses hold the same kind of result but are different classes, so the request id
    // decides the cast. One node or one continuation point is sent per request, so the first
    // result is the one wanted. The pointer refers into the transaction's message and is valid no
    // longer than that.
    OpcUAMessage& message = transaction.GetUAMessage();
    if (message.GetRequestEncodingId() == OpcUABrowseNextRequest::UABinaryEncoding) {
        OpcUABrowseNextResponse const* response = static_cast<OpcUAMessageBrowseNext&>(message).Resp();
        return response == nullptr || response->m_Results.empty() ? nullptr : &response->m_Results[0];
    }
    OpcUABrowseResponse const* response = static_cast<OpcUAMessageBrowse&>(message).Resp();
    return response == nullptr || response->m_Results.empty() ? nullptr : &response->m_Results[0];
}

// Fails a browse request with the text and completes it.
void OpcClientFailBrowse(TaskQueueReqTagGetPropertyEnum* request, CChannelTrans const& transaction,
                         std::string const& text)
{
    request->LogError(g_DriverKitModule, DK_MSG_TRANSACTION_FAILED, request->GetTagFullName().c_str(), text.c_str());
    // A transaction can succeed and still bring an unusable answer. Its success code must not
    // reach the client then, so TagCompletionFailed is used. The request must not be touched after
    // Release.
    request->Complete(transaction.GetCompletionCode() == TagCompletionSuccess ? TagCompletionFailed
                                                                             : transaction.GetCompletionCode());
    request->Release();
}

// The entries were gathered from the node upwards, while a path is given from the top: Pump,
// Plant, Objects becomes Objects, Plant, Pump. A climb that stops early ends here too, as a
// success with the entries found so far.
void OpcClientFinishPath(TaskQueueReqTagGetPropertyEnum* request)
{
    request->GetEnumeration().ReverseEnumValues();
    request->Complete(TagCompletionSuccess);
    request->Release();
}

} // namespace

// The first step of a path browse. The browse name of the starting node becomes the first entry,
// and an inverse browse from that node begins the climb.
void OpcUATagClientConnection::ProcessCompletedBrowseNameRead(OpcUATransMessage& transaction,
                                                              TaskQueueReqTagGetPropertyEnum* request)
{
    if (!transaction.IsSuccess()) {
        OpcClientFailBrowse(request, transaction, transaction.GetErrorText());
        return;
    }
    auto& message = static_cast<OpcUAMessageRead&>(transaction.GetUAMessage());
    OpcUAReadResponse const* response = message.Resp();
    char text[128];
    size_t const count = response != nullptr ? response->m_Results.size() : 0;
    if (count != 1) {
        std::snprintf(text, sizeof text, "A read request returned %d results when one was expected", int(count));
        OpcClientFailBrowse(request, transaction, text);
        return;
    }
    OpcUADataValue const& value = response->m_Results[0];
    if (!value.Has(OpcUADataValue::MaskValue)) {
        OpcClientFailBrowse(request, transaction, "A read request for a browse name did not return a value");
        return;
    }
    // GetQualifiedName may be called only when the variant holds that type. An array of names is
    // refused too, as exactly one name is expected.
    if (value.GetValue().GetType() != OpcUAVariant::TypeQualifiedName || value.GetValue().IsArray()) {
        OpcClientFailBrowse(request, transaction, "A read request for a browse name did not return a qualified name");
        return;
    }
    // The answer carries only the value, so the node it belongs to is taken from the request.
    OpcUANodeId const& node = message.Req().m_NodesToRead[0].m_NodeId;
    request->GetEnumeration().AddEnumValue(false, value.GetValue().GetQualifiedName().GetName().GetString(),
                                           OpcClientPrintNodeId(node));
    StartBrowseTransaction(node, OpcUABrowseDescription::BrowseInverse, request, true);
    // The next transaction holds the request now.
    request->Release();
}

// Handles the answers to Browse and BrowseNext, for lists and for paths. An answer without a
// request is that of a released continuation point and is dropped. The other ways out either
// complete the request and release it, or queue a further transaction that holds it and then give
// up the hold taken here.
void OpcUATagClientConnection::ProcessCompletedUAMessageBrowse(OpcUATransMessage& transaction)
{
    TaskQueueReqTagGetPropertyEnum* request = transaction.TakePropertyEnumRequest();
    if (request == nullptr)
        return;
    if (!transaction.IsSuccess()) {
        OpcClientFailBrowse(request, transaction, transaction.GetErrorText());
        return;
    }
    OpcUABrowseResult const* first = OpcClientFirstBrowseResult(transaction);
    if (first == nullptr) {
        OpcClientFailBrowse(request, transaction, "A browse request returned no result");
        return;
    }
    OpcUABrowseResult const& result = *first;
    // The service can succeed as a whole while the single node fails, for example when the server
    // does not know it. That status stands in the result and is turned into text here.
    if (result.GetStatusCode() != 0) {
        DeviceErrorOpcUAStatusCode const error(result.GetStatusCode());
        std::string text;
        error.GetErrorText(text);
        OpcClientFailBrowse(request, transaction, text);
        return;
    }
    CTagPropertyEnumeration& entries = request->GetEnumeration();
    OpcUAByteString const& point = result.GetContinuationPoint();
    // An empty continuation point says that the server has sent all references.
    bool const more = !point.GetBytes().empty();
    if (!transaction.IsBrowsePath()) {
        entries.EnableBranchOrFolderSelection();
        // The node id is stored with the display name, and a client passes it back as the position
        // to open the entry. The entries of a follow-up answer are added to those already there.
        for (OpcUAReferenceDescription const& reference : result.GetReferences())
            entries.AddEnumValue(true, static_cast<TagIcon>(4), reference.m_DisplayName.GetText().GetString(),
                                 OpcClientPrintNodeId(reference.m_NodeId));
        // The server had more references than it sent at once: the next
        // ones are asked for until it has none left.
        if (more && transaction.GetBrowseRound() < OpcClientMaximumBrowseNextRounds) {
            // The round is 0 for the Browse itself and rises by one per follow-up, so a list takes
            // one Browse and at most 1000 BrowseNext requests.
            StartBrowseNextTransaction(point, false, request, transaction.GetBrowseRound() + 1);
            request->Release();
            return;
        }
        // Reached only at the limit. The entries gathered so far are delivered as a success, and
        // the server gets its continuation point back.
        if (more) {
            PrintLog(DriverLogTransactions, "Warning: browse stopped after %u BrowseNext requests",
                     OpcClientMaximumBrowseNextRounds);
            StartBrowseNextTransaction(point, true, nullptr, 0);
        }
        request->Complete(TagCompletionSuccess);
        request->Release();
        return;
    }
    // A path needs only the first parent: the server's continuation point
    // is given back, as servers keep only a few per session.
    if (more)
        StartBrowseNextTransaction(point, true, nullptr, 0);
    if (result.GetReferences().size() != 1) {
        PrintLog(DriverLogTransactions, "Warning: Get path returns 0 entries before arriving at root folder !");
        OpcClientFinishPath(request);
        return;
    }
    OpcUAReferenceDescription const& parent = result.GetReferences()[0];
    // The root folder ends the climb and is not entered in the path itself.
    if (parent.m_NodeId.IsInteger(OpcClientRootFolder)) {
        PrintLog(DriverLogTransactions, "Get path complete");
        OpcClientFinishPath(request);
        return;
    }
    // A path longer than any address space's is a loop of references.
    if (entries.GetEnumValues().size() >= OpcClientMaximumPathDepth) {
        PrintLog(DriverLogTransactions, "Warning: Get path returns 0 entries before arriving at root folder !");
        OpcClientFinishPath(request);
        return;
    }
    // The parent becomes an entry and the start of the next inverse browse, one request per level.
    // For Pump under Plant under Objects that is one name read and three inverse browses, the
    // third of which finds the root folder.
    entries.AddEnumValue(true, parent.m_DisplayName.GetText().GetString(), OpcClientPrintNodeId(parent.m_NodeId));
    StartBrowseTransaction(parent.m_NodeId, OpcUABrowseDescription::BrowseInverse, request, true);
    request->Release();
}
