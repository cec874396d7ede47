/*
 * Defines the metadata of the abstract channel type and of the creatable TCP channel, and gives
 * the channel base class its default behaviour. The metadata sits in function-local statics, and
 * building the TCP type asks for the base type, so the parent exists before its child. The kit
 * creates a TCP channel through the callbacks registered here, and the base constructor requests
 * the channel task that the derived channels fetch when they are configured. The station calls at
 * the end are the defaults for links that do not poll.
 */
#include "AllenBradleyTagChannel.h"

#include "AllenBradleyModule.h"
#include "AllenBradleyTagChannelTCP.h"
#include "TagConfigurationFields.h"
#include "TextOutput.h"
#include "DriverAllenBradley.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "TagConfiguration.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeEnum.h"

namespace {

// The TCP channel's part: the host text reference and the protocol.
constexpr unsigned int TCPPartSize = 9;

// Adds 9 bytes for this type's own fields: an 8-byte text reference for Host and one byte for
// Protocol. A property added to ChannelTCPType has to be counted here as well.
void GetTCPSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    // The kit's channel size counts the base configuration, which the
    // callback leaves out.
    configurationSize = CBaseTagChannelActive::GetTagChannelActiveConfigSize(version) -
                        GetSizeOfTagBaseConfigStr(version) + TCPPartSize;
    dataSize = CBaseTagChannelActive::GetTagChannelActiveDataSize();
}

CBaseTag* CreateTCP(TagCreationContext& context)
{
    return CAllenBradleyTagChannelTCP::Create(context);
}

// Without a configuration nothing is written. The host is looked up by property name, so the name
// used here must match the one registered in ChannelTCPType.
void PrintTCPDataSource(TagConfiguration const* configuration, CTextOutput& out)
{
    if (configuration == nullptr)
        return;
    out.WriteString(TagConfigurationFields(*configuration, MetadataAllenBradleyChannelTCP()).Text("Host"));
}

// Has no creatable member, so this type brings no factory and no sizes; it serves as the parent of
// the concrete channel types.
struct ChannelBaseType {
    MetadataTagType m_Type{g_AllenBradleyModule, "AllenBradleyChannel", 104, MetadataTagChannelActive(), nullptr, 0,
                           "", 0};
};

// Members are constructed in declaration order, and m_Type has to stay first because the members
// after it are built with a reference to it.
struct ChannelTCPType {
    MetadataTagType m_Type{g_AllenBradleyModule,   "AllenBradleyChannelTCP",
                           104,                    MetadataAllenBradleyChannel(),
                           &AllenBradleyDriver(),  AB_MSG_CHANNEL_TCP,
                           "/drivers/allen-bradley/allen-bradley-tag-channel-ethernet.html", 1};
    MetadataTagTypeCreatable m_Creatable{m_Type, static_cast<TagIcon>(17), GetTCPSizes, CreateTCP};
    CZVObjPropertyType m_Host{m_Type, "Host", 104, &g_PropGroupProperties, AB_MSG_HOST, 0x411, CValue("", ET_WSTRING)};
    // The order of the two texts has to agree with ProtocolEthernetIP (0) and ProtocolCSPv4 (1),
    // which the TCP channel compares with the stored byte.
    CZVObjPropertyTypeEnum m_Protocol{m_Type,
                                      "Protocol",
                                      104,
                                      &g_PropGroupProperties,
                                      AB_MSG_PROTOCOL_TCP,
                                      0x401,
                                      ET_USINT,
                                      2,
                                      static_cast<unsigned>(AB_MSG_ETHERNET_IP),
                                      static_cast<unsigned>(AB_MSG_CSPV4)};
    MetadataTagTypeDataSource m_DataSource{m_Type, PrintTCPDataSource};
};

} // namespace

MetadataTagType& MetadataAllenBradleyChannel()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // usable for callers that hold on to it.
    static ChannelBaseType type;
    return type.m_Type;
}

MetadataTagType& MetadataAllenBradleyChannelTCP()
{
    static ChannelTCPType type;
    return type.m_Type;
}

CAllenBradleyTagChannel::CAllenBradleyTagChannel(TagCreationContext& context) : CBaseTagChannelActive(context)
{
    // The task is requested before any configuration arrives. Derived channels fetch it in
    // ChangeConfiguration and return early if there is none.
    CreateActiveChannelTask(context.m_pDriverInstance);
}

CAllenBradleyTagChannel::~CAllenBradleyTagChannel() = default;

void CAllenBradleyTagChannel::AddSlave(uint8_t) {}

void CAllenBradleyTagChannel::RemoveSlave(uint8_t) {}

// A device asks this before each comm check; the constant answer means that a link without polling
// never holds a check back.
bool CAllenBradleyTagChannel::CanPollSlave(uint8_t)
{
    return true;
}
