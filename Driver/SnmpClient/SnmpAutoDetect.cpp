/*
 * Probes one network address at a time with a single SNMP request and turns an answer into
 * configuration tags. The constructor equips the detector with its protocol, SetupNextTransaction
 * supplies the request, ProcessDetectTransaction judges the reply and AddDetectedDevice writes the
 * tags. The last two share m_Description, so a device must be added before the next reply is
 * processed.
 */
#include "SnmpAutoDetect.h"

#include "CommProtocolSNMP.h"
#include "DEREncodedOID.h"
#include "GeneratedConfigFolder.h"
#include "GeneratedConfigTag.h"
#include "SnmpClientDriver.h"
#include "SnmpTransGetRequest.h"

namespace {

constexpr int DetectFound = 4;
constexpr int DetectNothing = 0;

} // namespace

SnmpAutoDetect::SnmpAutoDetect(CDriverInstance* instance)
    : CDetectDeviceUDP(instance, CDriverSnmp::DetectorName, CDriverSnmp::DetectorPort)
{
    auto* protocol = new CommProtocolSNMP(this, this, "SNMP", true, nullptr, nullptr);
    SnmpProtocolParams params;
    params.Version = 0;
    params.ReadCommunity = DetectionCommunity;
    // Version 0 is SNMP V1. The parameters go in before the protocol is handed over.
    protocol->SetProtocolParams(params);
    SetCommProtocol(protocol);
}

bool SnmpAutoDetect::SetupNextTransaction(DetectionContext& context)
{
    auto* transaction = new SnmpTransGetRequest(*this, TagIdentification{}, 1, nullptr);
    transaction->AddOID(DEREncodedOID(SysDescrOID));
    context.SetTransaction(transaction, ReplyTimeoutMs);
    return true;
}

int SnmpAutoDetect::ProcessDetectTransaction(DetectionContext&, CChannelTrans* transaction)
{
    auto const* read = dynamic_cast<SnmpTransGetRequest const*>(transaction);
    if (read == nullptr || !read->IsSuccess())
        return DetectNothing;
    // Reset for each reply, so that one device's text is not carried over to the next. A reply
    // without a usable string still counts as found.
    m_Description = "Unknown";
    CSnmpValueMap::TagValue const* entry = read->GetValueMap().Find(DEREncodedOID(SysDescrOID));
    if (entry != nullptr && entry->m_ErrorCode == 0 && entry->m_Quality == CSnmpValueMap::GoodQuality &&
        (entry->m_Value.GetType() == ET_WSTRING || entry->m_Value.GetType() == ET_STRING))
        entry->m_Value.GetStringValue(m_Description);
    return DetectFound;
}

void SnmpAutoDetect::AddDetectedDevice(DetectionContext& context)
{
    GetConfiguration().AddDeviceDescription(m_Description);
    CGeneratedConfigFolder& root = GetGeneratedRoot();
    CGeneratedConfigTag* agent = root.AddTag("SnmpAgent", "SNMP-Device");
    if (agent == nullptr)
        return;
    // The context's m_Port holds the host and its m_PortMode the port number.
    agent->SetProperty("HostName", CValue(context.m_Port.c_str(), ET_WSTRING));
    agent->SetProperty("PortNumber", CValue(context.m_PortMode.c_str(), ET_WSTRING));
    struct Item {
        char const* name;
        char const* oid;
    };
    for (Item const& item : {Item{"sysDescr", SysDescrOID}, Item{"sysLocation", SysLocationOID}}) {
        CGeneratedConfigTag* tag = root.AddTag("IODataTagString", item.name);
        if (tag == nullptr)
            continue;
        // The source is named relative to the agent, so the agent tag must exist first.
        tag->SetProperty("IODataSource", tag->GetRelativeNameTo(agent));
        tag->SetProperty("IOItemName", CValue(item.oid, ET_WSTRING));
    }
}
