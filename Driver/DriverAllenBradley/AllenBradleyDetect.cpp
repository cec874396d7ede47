/*
 * Finds Allen-Bradley PLCs by sending each candidate a short series of probes, and turns each PLC
 * found into generated configuration tags. Selecting a protocol sets the parameters and the
 * protocol object; after that SetupNextTransaction asks GetNextTransaction for the probe that
 * m_Step calls for, and ProcessDetectTransaction reads its result, moves m_Step on and answers
 * Continue, Found or NoDevice. These calls share m_Identity, m_ProtocolParameters and m_Step, so
 * BeginCommonDetection must run before the first poll of a candidate. The Ethernet detector puts a
 * session step in front and may repeat the series for the slots of a bridge.
 */
#include "AllenBradleyDetect.h"

#include "AllenBradleyTransCSPv4Connect.h"
#include "AllenBradleyTransEIPRegisterSession.h"
#include "AllenBradleyTransFileReadConfig.h"
#include "AllenBradleyTransLogixReadClassAC.h"
#include "AllenBradleyTransPoll.h"
#include "CommProtocolABCSPv4.h"
#include "CommProtocolDF1FullDuplex.h"
#include "CommProtocolDF1HalfDuplexMaster.h"
#include "CommProtocolEthernetIP.h"
#include "DF1HalfDuplexConfig.h"
#include "DataAddressRegs.h"
#include "DetectedConfiguration.h"
#include "DeviceIORecipeTable.h"
#include "DriverAllenBradley.h"
#include "ErrorLog.h"
#include "GeneratedConfigFolder.h"
#include "GeneratedConfigTag.h"
#include "MessageDecoderDF1.h"
#include "OutputLog.h"
#include "TagName.h"
#include "TextOutputString.h"
#include "Value.h"

#include <cstdio>
#include <memory>

namespace {

constexpr unsigned int ABDetectDecoderSize = 1024;
// The identification the detection's transactions report under.
TagIdentification const ABDetectionTag{0, 0};
constexpr size_t ABDetectModelInformationSize = 80;

// The device's name relative to the example tags, which sit one folder
// below folder.
std::string RelativeDeviceName(CGeneratedConfigTag const& device, CGeneratedConfigFolder const& folder)
{
    std::string deviceName;
    device.GetTagFullName(deviceName);
    std::string folderName;
    folder.GetTagFullName(folderName);
    CTagName relative(deviceName);
    // Group and Tag are placeholders: they give the reference path the depth of an example tag,
    // one folder below the given one.
    relative.ToRelative(folderName + ".Group.Tag");
    return relative.TagName();
}

} // namespace

// --- common --------------------------------------------------------------------------

CAllenBradleyDetect::CAllenBradleyDetect(CDetectDeviceAsyncIO& detector) : m_Detector(detector)
{
    m_DataFiles.SetConfigFileType(0);
}

CAllenBradleyDetect::~CAllenBradleyDetect() = default;

// Without the identity reset, a silent host would still show the Logix type of the one before it
// and be walked as a bridge. The route path and session values are left alone, because the slot
// walk calls this in the middle of a session.
void CAllenBradleyDetect::BeginCommonDetection()
{
    m_Identity.ResetIdentity();
    m_ProtocolParameters.m_ViaGateway = 0;
    m_Step = StepPoll;
}

// Only reads m_Step; ProcessDetectTransaction is what advances it. Calling this again without
// processing a result therefore builds the same probe again, and StepDone falls to the default and
// gives null. The caller takes over the new transaction.
CChannelTrans* CAllenBradleyDetect::GetNextTransaction(bool ethernet)
{
    switch (m_Step) {
    case StepPoll:
        // A serial link, a CSPv4 session or a PLC behind a gateway is polled with PCCC; only a
        // host reached directly over EtherNet/IP gets the CIP poll.
        if (!ethernet || m_Identity.IsViaGateway())
            return new AllenBradleyTransPollPCCC(m_Detector, ABDetectionTag, m_ProtocolParameters, m_TNS, nullptr);
        return new AllenBradleyTransPollCIP(m_Detector, ABDetectionTag, m_ProtocolParameters, m_TNS, nullptr);
    case StepConfigFile: {
        // The file type is set in a copy, so it applies to this one read and does not stay in the
        // shared parameters.
        AllenBradleyProtocolParameters parameters = m_ProtocolParameters;
        parameters.m_ConfigFileType = m_Identity.GetConfigFileType();
        return new AllenBradleyTransFileReadConfig(m_Detector, ABDetectionTag, parameters, m_TNS);
    }
    case StepLogixCheck:
        // A Logix controller answers the class-AC read; a communication
        // module that also reports a tag-based identity does not.
        return new AllenBradleyTransLogixReadClassAC(m_Detector, ABDetectionTag, m_ProtocolParameters, m_TNS,
                                                     nullptr);
    default:
        return nullptr;
    }
}

int CAllenBradleyDetect::ProcessDetectTransaction(CChannelTrans* transaction, COutputLog* log)
{
    switch (m_Step) {
    case StepPoll: {
        auto const* poll = dynamic_cast<AllenBradleyTransPoll const*>(transaction);
        if (poll == nullptr || !poll->IsSuccess()) {
            m_Step = StepDone;
            return NoDevice;
        }
        AllenBradleyModelIdentity const& identity = poll->GetModelIdentity();
        // m_Step stays at StepPoll here, so the next probe is another poll, now sent as PCCC to
        // the PLC behind the gateway. The IsViaGateway test lets this branch run once per
        // candidate; a second gateway identity is taken as the PLC's own instead of polling on
        // forever.
        if (identity.GetModelType() == ABModelNetGateway && !m_Identity.IsViaGateway()) {
            m_Identity.SetGatewayModel(identity);
            m_ProtocolParameters.m_ViaGateway = 1;
            return Continue;
        }
        m_Identity.SetPLCModel(identity);
        m_ProtocolParameters.m_ProtectedTypedLogical = identity.SupportsProtectedTypedLogicalCommands() ? 1 : 0;
        if (identity.GetModelType() == ABModelMicro800) {
            m_Step = StepDone;
            return Found;
        }
        if (identity.GetModelType() == ABModelLogix) {
            m_Step = StepLogixCheck;
            return Continue;
        }
        if (identity.SupportsConfigFile()) {
            m_Step = StepConfigFile;
            return Continue;
        }
        m_Step = StepDone;
        return Found;
    }
    case StepLogixCheck:
        m_Step = StepDone;
        // On failure the identity still says Logix. The Ethernet detector relies on that pair,
        // NoDevice with a Logix type, to recognise a communication bridge.
        return transaction != nullptr && transaction->IsSuccess() ? Found : NoDevice;
    case StepConfigFile: {
        m_Step = StepDone;
        auto const* config = dynamic_cast<AllenBradleyTransFileReadConfig const*>(transaction);
        // The poll has already identified the PLC, so a failed read of the configuration file does
        // not undo the find.
        if (config == nullptr || !config->IsSuccess())
            return Found;
        m_DataFiles = config->GetDataFileConfig();
        if (log != nullptr)
            m_DataFiles.DumpConfig(*log);
        return Found;
    }
    default:
        return NoDevice;
    }
}

void CAllenBradleyDetect::AddAllenBradleyDevice(CDetectedConfiguration& configuration, CGeneratedConfigTag* channel,
                                                bool withStation, unsigned int station, COutputLog* log)
{
    // The text is cut to at most 79 characters. It is added before the channel is checked, so the
    // find is still described when no channel tag could be made.
    configuration.AddDeviceDescription(m_Identity.FormatModelInformation().substr(0, ABDetectModelInformationSize - 1));
    if (channel == nullptr || channel->GetParentFolder() == nullptr)
        return;
    CGeneratedConfigFolder* beside = channel->GetParentFolder();
    uint32_t const type = m_Identity.GetPLCModelType();
    std::string const& model = m_Identity.GetModelName();
    CGeneratedConfigFolder* folder = beside;
    CGeneratedConfigTag* device = nullptr;
    if (withStation) {
        char name[64];
        // Station 5 with model X gives "STN 5 - X". A long model name is cut to fit the 64-byte
        // buffer, terminator included.
        std::snprintf(name, sizeof name, "STN %u - %s", station, model.c_str());
        folder = beside->AddFolder(name);
        if (folder == nullptr)
            return;
        // The fixed name PLC is enough because the folder already carries the station and model.
        device = folder->AddTag("AllenBradleyDevice", "PLC");
        if (device == nullptr)
            return;
        device->SetReferenceProperty("Channel", channel);
        device->SetProperty("DestinationNode", CValue(static_cast<long long>(station), ET_USINT));
        if (type == ABModelLogix)
            device->SetProperty("PLCType", CValue(1LL, ET_USINT));
    } else {
        CTextOutputString route;
        // The printed route and the channel together tell PLCs apart: controllers behind one
        // bridge share a channel and differ only in their route.
        m_ProtocolParameters.m_RoutePath.PrintCIPRoutePath(route);
        PLCPlace const place{channel, route.GetString()};
        device = beside->AddTag("AllenBradleyDevice", FreeDeviceName(*beside, model, place));
        if (device == nullptr)
            return;
        // Remembered so that FreeDeviceName can tell this PLC, found again, from another one of
        // the same model.
        m_AddedDevices[device] = place;
        device->SetReferenceProperty("Channel", channel);
        if (type == ABModelLogix || type == ABModelMicro800)
            device->SetProperty("PLCType", CValue(1LL, ET_USINT));
        if (type == ABModelLogix)
            device->SetProperty("RoutePath", CValue(place.m_Route.c_str(), ET_WSTRING));
    }
    // The error log needs an output even when the caller gave none. The substitute is declared
    // first so that it outlives the error log that refers to it.
    COutputLogToRawList discarded;
    CErrorLog errors(log != nullptr ? log : &discarded);
    g_ABDeviceData.GenerateConfigurationForModel(model, RelativeDeviceName(*device, *folder),
                                                 DataAddressRegs::AddressSchemeAllenBradley, *folder, errors);
}

// Tries the model name, then numbered variants, until one is free or already belongs to this
// place. If X was added for slot 0 and another X turns up in slot 1, the name is taken and the
// routes differ, so the result is "X (2)"; finding slot 0 again on the same channel gives X once
// more. The lookup uses the cleaned form of the name, while the uncleaned form is returned.
std::string CAllenBradleyDetect::FreeDeviceName(CGeneratedConfigFolder const& folder, std::string const& model,
                                                PLCPlace const& place) const
{
    std::string name = model;
    for (unsigned int n = 2;; ++n) {
        std::string cleaned;
        CGeneratedConfigFolder::RemoveInvalidCharactersFromName(name, cleaned);
        auto const taken = folder.GetChildren().find(cleaned);
        if (taken == folder.GetChildren().end())
            return name;
        // The same PLC found again (by another protocol) keeps its device.
        auto const added = m_AddedDevices.find(taken->second);
        // A tag missing from m_AddedDevices was not added by this detector without a station
        // folder, so its name counts as taken.
        if (added != m_AddedDevices.end() && added->second == place)
            return name;
        name = model + " (" + std::to_string(n) + ")";
    }
}

// --- DF1 full duplex ---------------------------------------------------------------

CAllenBradleyDetectDF1FullDuplex::CAllenBradleyDetectDF1FullDuplex(CDriverInstance* instance)
    : CDetectDeviceSerial(instance, "AB DF1"), CAllenBradleyDetect(static_cast<CDetectDeviceAsyncIO&>(*this))
{
}

bool CAllenBradleyDetectDF1FullDuplex::SelectProtocol(std::string const& protocol)
{
    m_ProtocolParameters = AllenBradleyProtocolParameters();
    m_ProtocolParameters.m_LinkKind = ABLinkDF1FullDuplex;
    m_ProtocolParameters.m_Tries = 1;
    m_ProtocolParameters.m_SourceNode = 0;
    m_ProtocolParameters.m_DestinationNode = 1;
    // Any name other than the CRC one selects the other check. The flag must reach both the
    // decoder and the config, and AddDetectedDevice later writes it to the channel.
    m_bCRC = protocol == "DF1 Full Duplex CRC";
    m_Config = DF1FullDuplexConfig{static_cast<unsigned char>(m_bCRC ? 1 : 0), 2, 1};
    auto* decoder = new CMessageDecoderDF1(m_bCRC, DF1FullDuplex, ABDetectDecoderSize);
    SetCommProtocol(new CommProtocolDF1FullDuplex(this, this, GetName(), decoder, m_Config, false));
    return true;
}

bool CAllenBradleyDetectDF1FullDuplex::BeginDetection()
{
    BeginCommonDetection();
    return CDetectDeviceSerial::BeginDetection();
}

bool CAllenBradleyDetectDF1FullDuplex::SetupNextTransaction(DetectionContext& context)
{
    // The step in the context counts the kit's probes of this candidate and is separate from
    // m_Step; zero marks a new candidate, whose shared state must start afresh.
    if (context.m_Step == 0)
        BeginCommonDetection();
    CChannelTrans* transaction = GetNextTransaction(false);
    if (transaction == nullptr)
        return false;
    context.SetTransaction(transaction, ProbeTimeoutMs);
    return true;
}

int CAllenBradleyDetectDF1FullDuplex::ProcessDetectTransaction(DetectionContext&, CChannelTrans* transaction)
{
    return CAllenBradleyDetect::ProcessDetectTransaction(transaction, GetLog());
}

void CAllenBradleyDetectDF1FullDuplex::AddDetectedDevice(DetectionContext&)
{
    CGeneratedConfigTag* channel = AddSerialChannel("AllenBradleyChannelSerial", false);
    // The property runs opposite to the flag: 0 stands for CRC and 1 for the other check.
    if (channel != nullptr)
        channel->SetProperty("ErrorCheck", CValue(m_bCRC ? 0LL : 1LL, ET_USINT));
    // A null channel may be passed on: the description is still recorded and no device is added.
    AddAllenBradleyDevice(GetConfiguration(), channel, false, 0, GetLog());
}

// --- DF1 half duplex ---------------------------------------------------------------

CAllenBradleyDetectDF1HalfDuplex::CAllenBradleyDetectDF1HalfDuplex(CDriverInstance* instance)
    : CDetectDeviceSerial(instance, "AB DF1 Half Duplex"), CAllenBradleyDetect(static_cast<CDetectDeviceAsyncIO&>(*this))
{
}

bool CAllenBradleyDetectDF1HalfDuplex::SelectProtocol(std::string const& protocol)
{
    m_bCRC = protocol == "DF1 Half Duplex CRC";
    DF1HalfDuplexConfig config;
    config.useCRC = m_bCRC ? 1 : 0;
    config.masterStation = 0;
    config.sendAttempts = 1;
    // This wait is far shorter than the 2500 ms probe timeout, so an unanswered poll runs out well
    // before the probe does.
    config.replyTimeoutMs = 350;
    config.turnaroundDelayMs = 10;
    m_ProtocolParameters = AllenBradleyProtocolParameters();
    m_ProtocolParameters.m_LinkKind = ABLinkDF1HalfDuplex;
    m_ProtocolParameters.m_Tries = 1;
    m_ProtocolParameters.m_SourceNode = 0;
    m_ProtocolParameters.m_DestinationNode = 1;
    auto* decoder = new CMessageDecoderDF1(m_bCRC, DF1HalfDuplex, ABDetectDecoderSize);
    m_pMaster = new CommProtocolDF1HalfDuplexMaster(this, this, GetName(), decoder, config, true);
    SetCommProtocol(m_pMaster);
    // The new master has no stations yet; -1 keeps UseStation from removing one that belonged to
    // the previous master.
    m_Station = -1;
    m_pMaster->StartPolling();
    return true;
}

bool CAllenBradleyDetectDF1HalfDuplex::BeginDetection()
{
    BeginCommonDetection();
    return CDetectDeviceSerial::BeginDetection();
}

// Keeps at most one candidate station in the master. Going from station 3 to 4 removes 3, sets the
// destination node to 4 and adds 4, so the station polled and the node addressed by the probes
// agree. The number is narrowed to 8 bits and must therefore lie in 0 to 255.
void CAllenBradleyDetectDF1HalfDuplex::UseStation(unsigned int station)
{
    if (m_pMaster == nullptr)
        return;
    if (m_Station >= 0)
        m_pMaster->RemoveStation(static_cast<unsigned char>(m_Station));
    m_Station = static_cast<int>(station);
    m_ProtocolParameters.m_DestinationNode = static_cast<uint8_t>(station);
    m_pMaster->AddStation(static_cast<unsigned char>(station));
}

bool CAllenBradleyDetectDF1HalfDuplex::SetupNextTransaction(DetectionContext& context)
{
    if (context.m_Step == 0) {
        // Must come before GetNextTransaction, which builds the probe from the destination node
        // set here. Later steps of the same candidate keep the station.
        UseStation(context.m_Address);
        BeginCommonDetection();
    }
    CChannelTrans* transaction = GetNextTransaction(false);
    if (transaction == nullptr)
        return false;
    context.SetTransaction(transaction, ProbeTimeoutMs);
    return true;
}

int CAllenBradleyDetectDF1HalfDuplex::ProcessDetectTransaction(DetectionContext&, CChannelTrans* transaction)
{
    return CAllenBradleyDetect::ProcessDetectTransaction(transaction, GetLog());
}

void CAllenBradleyDetectDF1HalfDuplex::AddDetectedDevice(DetectionContext& context)
{
    CGeneratedConfigTag* channel = AddSerialChannel("AllenBradleyChannelSerial", false);
    if (channel != nullptr) {
        channel->SetProperty("ErrorCheck", CValue(m_bCRC ? 0LL : 1LL, ET_USINT));
        // Marks the channel as half duplex; the full-duplex detector leaves this property unset.
        channel->SetProperty("Protocol", CValue(1LL, ET_USINT));
    }
    // Several stations can share this channel, so each device goes into a folder named after its
    // station.
    AddAllenBradleyDevice(GetConfiguration(), channel, true, context.m_Address, GetLog());
}

// --- Ethernet ------------------------------------------------------------------------

namespace {

// The probes of a candidate host: the session first, then the common ones.
constexpr unsigned int ABSessionStep = 0;

} // namespace

CAllenBradleyDetectEthernet::CAllenBradleyDetectEthernet(CDriverInstance* instance)
    : CDetectDeviceTCP(instance, "AB Ethernet", 44818), CAllenBradleyDetect(static_cast<CDetectDeviceAsyncIO&>(*this))
{
}

bool CAllenBradleyDetectEthernet::SelectTCPProtocol(std::string const& protocol)
{
    // Any name other than CSPv4 selects EtherNet/IP.
    m_bCSPv4 = protocol == "CSPv4";
    m_ProtocolParameters = AllenBradleyProtocolParameters();
    m_ProtocolParameters.m_LinkKind = m_bCSPv4 ? ABLinkCSPv4 : ABLinkEthernetIP;
    m_ProtocolParameters.m_Tries = 1;
    m_ProtocolParameters.m_DestinationNode = 1;
    if (m_bCSPv4)
        SetCommProtocol(new CommProtocolABCSPv4(this, this, 2, GetName(), false));
    else
        SetCommProtocol(new CommProtocolEthernetIP(this, this, GetName(), false));
    return true;
}

bool CAllenBradleyDetectEthernet::SetupNextTransaction(DetectionContext& context)
{
    // The first step opens the session, since the later probes carry the values it returns. The
    // route and slot are cleared here because the host before may have ended in a slot walk, and
    // its route would misdirect the first poll.
    if (context.m_Step == ABSessionStep) {
        BeginCommonDetection();
        m_ProtocolParameters.m_RoutePath = CIPRoutePath();
        m_BridgeSlot = NotWalkingBridge;
        CChannelTrans* session = nullptr;
        if (m_bCSPv4)
            session = new AllenBradleyTransCSPv4Connect(*this, ABDetectionTag);
        else
            session = new AllenBradleyTransEIPRegisterSession(*this, ABDetectionTag);
        context.SetTransaction(session, ProbeTimeoutMs);
        return true;
    }
    CChannelTrans* transaction = GetNextTransaction(!m_bCSPv4);
    if (transaction == nullptr)
        return false;
    context.SetTransaction(transaction, ProbeTimeoutMs);
    return true;
}

int CAllenBradleyDetectEthernet::ProcessDetectTransaction(DetectionContext& context, CChannelTrans* transaction)
{
    if (context.m_Step == ABSessionStep) {
        if (transaction == nullptr || !transaction->IsSuccess())
            return NoDevice;
        // The session values go into the shared parameters, from which each later probe is built.
        // They also serve the whole slot walk, which opens no new session.
        if (auto const* eip = dynamic_cast<AllenBradleyTransEIPRegisterSession const*>(transaction)) {
            m_ProtocolParameters.m_Words[2] = eip->GetSessionHandle();
            m_ProtocolParameters.SetEIPSenderContext(eip->GetSenderContext());
        } else if (auto const* csp = dynamic_cast<AllenBradleyTransCSPv4Connect const*>(transaction)) {
            m_ProtocolParameters.m_Words[1] = csp->GetSessionId();
        }
        return Continue;
    }
    int const result = CAllenBradleyDetect::ProcessDetectTransaction(transaction, GetLog());
    if (result == Continue)
        return Continue;
    // For a bridge, the failed class-AC read leads to slot 0 with Continue, and the poll series
    // starts again through the backplane. Outside a walk any other result goes back to the kit
    // unchanged.
    if (m_BridgeSlot == NotWalkingBridge) {
        // Nothing answers at the host itself but a tag-based identity that
        // failed the Logix check: a communication bridge, whose backplane
        // may hold controllers.
        if (result == NoDevice && m_Identity.GetPLCModelType() == ABModelLogix)
            return NextBridgeSlot();
        return result;
    }
    // Each controller of the backplane is a device of its own; the walk goes
    // on after one is found (the kit stops it between probes on a cancel).
    if (result == Found)
        AddDetectedDevice(context);
    return NextBridgeSlot();
}

// Starting from -1, the first call selects slot 0; after slot 9 the counter reaches 10 and the
// walk ends with NoDevice. The counter then stays at 10 until the session step of the next host
// resets it.
int CAllenBradleyDetectEthernet::NextBridgeSlot()
{
    ++m_BridgeSlot;
    if (m_BridgeSlot >= BridgeSlots)
        return NoDevice;
    BeginCommonDetection();
    m_ProtocolParameters.m_RoutePath.SetBackplaneModule(static_cast<unsigned char>(m_BridgeSlot));
    return Continue;
}

// Also called directly during a slot walk, once for each controller found, so it depends on the
// current identity and route rather than on the context.
void CAllenBradleyDetectEthernet::AddDetectedDevice(DetectionContext&)
{
    CGeneratedConfigTag* channel = AddIPChannelWithNoPort("AllenBradleyChannelTCP");
    if (channel != nullptr)
        channel->SetProperty("Protocol", CValue(m_bCSPv4 ? 1LL : 0LL, ET_USINT));
    AddAllenBradleyDevice(GetConfiguration(), channel, false, 0, GetLog());
}
