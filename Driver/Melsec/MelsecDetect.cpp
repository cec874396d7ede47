/*
 * Finds Melsec PLCs over serial, TCP or UDP and generates a channel, a device tag and example I/O
 * tags for a PLC that answers. The three detectors follow the same path: BeginDetection clears the
 * identity, SetupNextTransaction queues a probe, ProcessDetectTransaction keeps the identity from
 * a successful reply, and AddDetectedDevice turns it into configuration. The identity in
 * m_Identity is what links the last two steps, so the device must be added before another
 * successful probe overwrites it. Creating the device and its I/O is shared code; the transports
 * differ in their probe, channel type and addressing.
 */
#include "MelsecDetect.h"

#include "CommProtocolMelsecEthernetMaster.h"
#include "CommProtocolMelsecSerialMaster.h"
#include "DetectedConfiguration.h"
#include "DeviceIORecipeTable.h"
#include "ErrorLog.h"
#include "GeneratedConfigFolder.h"
#include "GeneratedConfigTag.h"
#include "MelsecDriver.h"
#include "MelsecModule.h"
#include "MelsecTransactions.h"
#include "OutputLog.h"
#include "TagName.h"
#include "Value.h"
#include "ZVLocale.h"
#include "ZVModule.h"

#include <cstdio>

namespace {

// The Ethernet probe: the model reads of a device's first poll, with the
// PC number of the local station.
CChannelTrans* MelsecEthernetProbe(TransactionHost& host)
{
    MelsecPLCParameters plc;
    plc.addressScheme = 0;
    plc.plcType = 0;
    plc.station = 0;
    plc.pcNumber = 0xFF;
    plc.qna = false;
    plc.extendedCommands = false;
    plc.maxWordsPerRead = 0;
    plc.maxWordsPerWrite = 0;
    // Created with new and passed straight on to SetTransaction by the TCP and UDP detectors;
    // nothing in this code deletes it.
    return new MelsecTransPollDevice1E3E(host, TagIdentification{}, plc, true, nullptr);
}

} // namespace

// --- shared -----------------------------------------------------------------------

unsigned int CMelsecDetect::MelsecPLCTypeOf(CMelsecDeviceIdentity const& identity)
{
    // The FX scheme is tested first and gives 0 whatever commands the PLC supports. For other
    // schemes the supported commands decide between 2 and 1. AddDevice writes the result to the
    // PLCType property.
    if (identity.GetAddressSchemeType() == CMelsecDeviceIdentity::SchemeFX)
        return 0;
    return identity.SupportsQnACompatible3Cor3ECommands() ? 2 : 1;
}

std::string CMelsecDetect::DetectedModelName() const
{
    // The substitute name is for descriptions only. AddDevice passes the model name on as it was
    // read, even when it is empty.
    return m_Identity.GetModelName().empty() ? std::string("Unknown") : m_Identity.GetModelName();
}

void CMelsecDetect::AddIOForModel(std::string const& model, CGeneratedConfigTag const& device, unsigned int scheme,
                                  CGeneratedConfigFolder& folder, COutputLog* log)
{
    // The example tags sit one folder below the device's folder: name the
    // device relative to them.
    std::string deviceName;
    device.GetTagFullName(deviceName);
    std::string folderName;
    folder.GetTagFullName(folderName);
    CTagName relative(deviceName);
    // For a folder "Line1" the base is "Line1.Group.Tag": the two added parts stand in for the
    // place of an example tag, so the device name comes out as seen from there.
    relative.ToRelative(folderName + ".Group.Tag");
    // CErrorLog is always given a log to write to, so without a caller's log the messages go into
    // this list and are dropped. It is declared before errors and therefore outlives it.
    COutputLogToRawList discarded;
    CErrorLog errors(log != nullptr ? log : &discarded);
    g_MelsecDeviceData.GenerateConfigurationForModel(model, relative.TagName(), static_cast<int>(scheme), folder,
                                                     errors);
}

// Adds the device tag beside the channel, or in a folder of its own when a station is given.
// Returns null as soon as the parent folder, the new folder or the tag is not available.
CGeneratedConfigTag* CMelsecDetect::AddDevice(CGeneratedConfigTag& channel, std::string const& description,
                                              int station, COutputLog* log)
{
    CGeneratedConfigFolder* folder = channel.GetParentFolder();
    if (folder == nullptr)
        return nullptr;
    // Station 0 is a real station; only a negative number means that there is none. Station 5
    // gives the folder "Melsec_05", which keeps the "PLC" tags of several stations on one channel
    // apart.
    if (station >= 0) {
        char name[32];
        std::snprintf(name, sizeof name, "Melsec_%02d", station);
        folder = folder->AddFolder(name);
        if (folder == nullptr)
            return nullptr;
    }
    CGeneratedConfigTag* device = folder->AddTag("MelsecDevice", "PLC");
    if (device == nullptr)
        return nullptr;
    unsigned int const plcType = MelsecPLCTypeOf(m_Identity);
    device->SetProperty("Description", CValue(description.c_str(), ET_WSTRING));
    device->SetReferenceProperty("Channel", &channel);
    if (station >= 0)
        device->SetProperty("StationNumber", CValue(static_cast<long long>(station), ET_USINT));
    device->SetProperty("PLCType", CValue(static_cast<long long>(plcType), ET_USINT));
    // Comes last because it needs the device's full name and the folder the device ended up in.
    AddIOForModel(m_Identity.GetModelName(), *device, m_Identity.GetAddressSchemeType(), *folder, log);
    return device;
}

// --- serial -----------------------------------------------------------------------

CMelsecDetectSerial::CMelsecDetectSerial(CDriverInstance* instance) : CDetectDeviceSerial(instance, "Melsec Serial")
{
    // The link starts with the format held in m_Parameters at this moment; later changes reach it
    // through SelectProtocol.
    SetCommProtocol(new CommProtocolMelsecSerialMaster(this, this, "Melsec Serial", m_Parameters.format, true));
}

bool CMelsecDetectSerial::SelectProtocol(std::string const& protocol)
{
    // Format 4 is also the fallback: a name that is none of the three below selects it, and the
    // method still returns true.
    uint8_t format = 4;
    if (protocol == "Format 1")
        format = 1;
    else if (protocol == "Format 2")
        format = 2;
    else if (protocol == "Format 3")
        format = 3;
    // The format is kept in two places that must agree: m_Parameters goes into the probes and the
    // generated CommFormat, while the link has its own setting.
    m_Parameters.format = format;
    if (auto* link = dynamic_cast<CommProtocolMelsecSerialMaster*>(GetCommProtocol()))
        link->SetFormat(format);
    return true;
}

bool CMelsecDetectSerial::BeginDetection()
{
    // Cleared before the base class starts, so that no model from an earlier run can end up in the
    // new configuration.
    m_Identity.ResetIdentity();
    return CDetectDeviceSerial::BeginDetection();
}

bool CMelsecDetectSerial::SetupNextTransaction(DetectionContext& context)
{
    // A second probe of the station leaves out the read-CPU-model command
    // the first one found unanswered.
    context.SetTransaction(new CMelsecTransSerialQueryModel(*this, TagIdentification{}, m_Parameters,
                                                            static_cast<uint8_t>(context.m_Address), 0xFF,
                                                            context.m_Step == 0),
                           ProbeTimeoutMs);
    return true;
}

// Returns 4 for a found device, 2 to have the station probed once more, and 0 otherwise.
int CMelsecDetectSerial::ProcessDetectTransaction(DetectionContext& context, CChannelTrans* transaction)
{
    auto const* query = dynamic_cast<CMelsecTransSerialQueryModel const*>(transaction);
    if (query == nullptr)
        return 0;
    // Success alone is not enough, the query must also have found a device. If the CPU model read
    // went unanswered at step 0 the result is 2; at a later step the same outcome gives 0, so a
    // silent station is not probed forever.
    if (!query->IsSuccess() || !query->GetFoundDevice())
        return query->GetCPUModelUnanswered() && context.m_Step == 0 ? 2 : 0;
    // Stored in the detector because AddDetectedDevice gets only the context, not the transaction.
    m_Identity = query->GetDeviceIdentity();
    if (GetLog() != nullptr)
        GetLog()->Print("Found %s", m_Identity.GetModelName().c_str());
    return 4;
}

void CMelsecDetectSerial::AddDetectedDevice(DetectionContext& context)
{
    CGeneratedConfigTag* channel = AddSerialChannel("MelsecChannelSerial", false);
    if (channel == nullptr)
        return;
    // The property counts from zero: Format 1 is stored as 0 and Format 4 as 3.
    channel->SetProperty("CommFormat", CValue(static_cast<long long>(m_Parameters.format - 1), ET_USINT));
    std::string description;
    g_DriverMelsecModule.FormatResourceString(CZVLocale(), description, MELSEC_MSG_DETECTED_SERIAL,
                                              DetectedModelName().c_str(), context.m_Address, context.m_Port.c_str());
    // The same text goes into the list of found devices and into the Description property of the
    // device tag.
    GetConfiguration().AddDeviceDescription(description);
    AddDevice(*channel, description, static_cast<int>(context.m_Address), GetLog());
}

// --- Ethernet ---------------------------------------------------------------------

bool CMelsecDetect::TakeFoundIdentity(CChannelTrans* transaction, COutputLog* log)
{
    // A transaction of another class gives null here and counts as nothing found, just like a
    // failed poll. In both cases the identity stays as it was.
    auto const* poll = dynamic_cast<CMelsecTransPollDevice const*>(transaction);
    if (poll == nullptr || !poll->IsSuccess())
        return false;
    m_Identity = poll->GetDeviceIdentity();
    if (log != nullptr)
        log->Print("Found %s", m_Identity.GetModelName().c_str());
    return true;
}

void CMelsecDetect::AddEthernetDevice(CGeneratedConfigTag* channel, DetectionContext const& context,
                                      CDetectedConfiguration& configuration, COutputLog* log)
{
    // Without a channel nothing is added, not even the description, so the list of found devices
    // does not name a device that has no tags.
    if (channel == nullptr)
        return;
    std::string description;
    g_DriverMelsecModule.FormatResourceString(CZVLocale(), description, MELSEC_MSG_DETECTED_IP,
                                              DetectedModelName().c_str(), context.m_Port.c_str());
    configuration.AddDeviceDescription(description);
    // An Ethernet device is added with station -1: it sits in the channel's own folder and gets no
    // StationNumber.
    AddDevice(*channel, description, -1, log);
}

MelsecDetectTCP::MelsecDetectTCP(CDriverInstance* instance)
    : CDetectDeviceTCP(instance, "Melsec TCP", CDriverMelsec::EthernetPort)
{
    SetCommProtocol(new CommProtocolMelsecEthernetMaster(this, this, "Melsec TCP", true));
}

bool MelsecDetectTCP::BeginDetection()
{
    // Clears the identity before the base class starts, as the serial detector does.
    m_Identity.ResetIdentity();
    return CDetectDeviceTCP::BeginDetection();
}

bool MelsecDetectTCP::SetupNextTransaction(DetectionContext& context)
{
    context.SetTransaction(MelsecEthernetProbe(*this), ProbeTimeoutMs);
    return true;
}

int MelsecDetectTCP::ProcessDetectTransaction(DetectionContext&, CChannelTrans* transaction)
{
    // Either a device was found, 4, or not, 0. Unlike on the serial line, no second form of the
    // probe is asked for.
    return TakeFoundIdentity(transaction, GetLog()) ? 4 : 0;
}

void MelsecDetectTCP::AddDetectedDevice(DetectionContext& context)
{
    // A null result from AddIPChannel needs no check here, since AddEthernetDevice tests for it.
    AddEthernetDevice(AddIPChannel("MelsecChannelTCP"), context, GetConfiguration(), GetLog());
}

CMelsecDetectUDP::CMelsecDetectUDP(CDriverInstance* instance)
    : CDetectDeviceUDP(instance, "Melsec UDP", CDriverMelsec::EthernetPort)
{
    // Same protocol class as for TCP; the transport comes from the base class.
    SetCommProtocol(new CommProtocolMelsecEthernetMaster(this, this, "Melsec UDP", true));
}

bool CMelsecDetectUDP::BeginDetection()
{
    m_Identity.ResetIdentity();
    return CDetectDeviceUDP::BeginDetection();
}

bool CMelsecDetectUDP::SetupNextTransaction(DetectionContext& context)
{
    // A new probe is created for each call, with the same fixed parameters as over TCP.
    context.SetTransaction(MelsecEthernetProbe(*this), ProbeTimeoutMs);
    return true;
}

int CMelsecDetectUDP::ProcessDetectTransaction(DetectionContext&, CChannelTrans* transaction)
{
    return TakeFoundIdentity(transaction, GetLog()) ? 4 : 0;
}

void CMelsecDetectUDP::AddDetectedDevice(DetectionContext& context)
{
    // Differs from the TCP detector only in the type of channel tag it creates.
    AddEthernetDevice(AddIPChannel("MelsecChannelUDP"), context, GetConfiguration(), GetLog());
}
