/*
 * Drives the search for S7 PLCs over MPI, PPI and ISO-on-TCP, and writes what it finds into a
 * generated configuration. Each detector works in turns: SetupNextTransaction picks the next
 * request, ProcessDetectTransaction judges the finished one and returns a nothing, continue or
 * found code, and AddDetectedDevice creates the channel and PLC tags from the members filled on
 * the way. PPI and TCP follow the step number in the context, while MPI keeps its own step and
 * list index, because its number of requests depends on the adapter and on the partners on the
 * bus. The shared base adds the PLC's example tags and holds the allocator passed to the negotiate
 * and poll requests.
 */
#include "SiemensS7Detect.h"

#include "CommProtocol3964R.h"
#include "CommProtocolISOOverTCP.h"
#include "CommProtocolProfibusMaster.h"
#include "DataAddressRegs.h"
#include "DetectedConfiguration.h"
#include "DeviceIORecipeTable.h"
#include "ErrorLog.h"
#include "GeneratedConfigFolder.h"
#include "GeneratedConfigTag.h"
#include "MessageDecoder3964R.h"
#include "OutputLog.h"
#include "SiemensS7Module.h"
#include "SiemensS7Recipes.h"
#include "SiemensS7TransMPI.h"
#include "SiemensS7TransNegotiatePDUSize.h"
#include "SiemensS7TransPollPLC.h"
#include "SiemensS7TransTcpConnect.h"
#include "TagName.h"
#include "Value.h"
#include "ZVLocale.h"
#include "ZVModule.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr unsigned int S7DetectConfigureFirstMs = 10000;
constexpr unsigned int S7DetectAdapterMs = 5000;
constexpr unsigned int S7DetectPLCMs = 3000;
constexpr unsigned int S7DetectPPIMs = 2500;
constexpr unsigned int S7DetectTCPMs = 2500;
// MPI and PPI requests start from this length; on MPI a successful negotiation replaces it for
// that one PLC.
constexpr uint16_t S7DetectPDULength = 240;
// Each partner gets its own source connection, counted up from here by its place in the reachable
// list: the third partner uses 20 + 2 = 22.
constexpr uint8_t S7DetectFirstSourceConnection = 20;

// A number after "key=" in a serial mode text; fallback when absent.
unsigned int S7ModeValue(std::string const& mode, char const* key, unsigned int fallback)
{
    // With key "Baud=", a text holding "Baud=19200" gives 19200, as strtoul stops at the first
    // character that is not a digit. The fallback covers only a missing key; a key with no digits
    // after it gives 0.
    size_t const at = mode.find(key);
    if (at == std::string::npos)
        return fallback;
    return static_cast<unsigned int>(std::strtoul(mode.c_str() + at + std::char_traits<char>::length(key), nullptr, 10));
}

// The states of the MPI search, kept in m_Step. A successful configure jumps straight to
// StepListPartners, while a version conflict goes through StepResetTS and StepSetupTS first. From
// StepConnect to StepPoll a state repeats once per list entry before the next begins.
enum S7MPIDetectStep : int {
    StepConfigure187 = 0,
    StepConfigure1M5 = 1,
    StepConfigure19K2 = 2,
    StepResetTS = 3,
    StepSetupTS = 4,
    StepListPartners = 5,
    StepConnect = 6,
    StepResetApplicationLayer = 7,
    StepNegotiate = 8,
    StepPoll = 9,
    StepDisconnect = 10,
};

// Results of ProcessDetectTransaction: 0 when the candidate leads nowhere, 2 when another request
// should follow, 4 when the members hold a device for AddDetectedDevice to write.
constexpr int S7DetectNothing = 0;
constexpr int S7DetectContinue = 2;
constexpr int S7DetectFound = 4;

} // namespace

// --- shared -------------------------------------------------------------------------------

void SiemensS7Detect::AddIOForModel(std::string const& model, CGeneratedConfigTag const& plc,
                                    CGeneratedConfigFolder& folder, COutputLog* log)
{
    // The example tags sit one folder below the PLC's folder: name the PLC
    // relative to them.
    std::string plcName;
    plc.GetTagFullName(plcName);
    std::string folderName;
    folder.GetTagFullName(folderName);
    CTagName relative(plcName);
    relative.ToRelative(folderName + ".Group.Tag");
    // The error log needs an output to write to, so without a caller's log the messages go to this
    // local one. It is declared before the error log that uses it and therefore outlives it.
    COutputLogToRawList discarded;
    CErrorLog errors(log != nullptr ? log : &discarded);
    g_SiemensDeviceData.GenerateConfigurationForModel(model, relative.TagName(), DataAddressRegs::AddressSchemeSiemensS7,
                                                      folder, errors);
}

CGeneratedConfigTag* SiemensS7Detect::AddS7PLC(CGeneratedConfigTag& channel, std::string const& folderName,
                                               unsigned int address, std::string const& model, COutputLog* log)
{
    // The PLC's folder is created beside the channel tag, in the folder that holds the channel. If
    // the parent, the new folder or the tag is not available, the result is null.
    CGeneratedConfigFolder* parent = channel.GetParentFolder();
    CGeneratedConfigFolder* folder = parent != nullptr ? parent->AddFolder(folderName) : nullptr;
    if (folder == nullptr)
        return nullptr;
    CGeneratedConfigTag* plc = folder->AddTag("SiemensS7PLCSerial", "PLC");
    if (plc == nullptr)
        return nullptr;
    plc->SetReferenceProperty("Channel", &channel);
    plc->SetProperty("Address", CValue(static_cast<long long>(address), ET_USINT));
    AddIOForModel(model, *plc, *folder, log);
    return plc;
}

// --- MPI ----------------------------------------------------------------------------------

SiemensS7DetectSerialMPI::SiemensS7DetectSerialMPI(CDriverInstance* instance)
    : CDetectDeviceSerial(instance, "Siemens S7 MPI")
{
    auto* link = new CommProtocol3964R(this, this, 0, "Siemens S7 MPI", new CMessageDecoder3964R(), Priority3964RLow,
                                       1000, 5, true);
    // The filter is attached while the link is still at hand under its concrete type, before
    // SetCommProtocol receives it.
    link->SetRxMessageFilter(new SiemensS7MPIUnsolicitedMessageFilter());
    SetCommProtocol(link);
    m_Parameters.m_Protocol = PDUProtocolParameters::ProtocolMPIAppLayer;
    m_Parameters.m_MaximumPDULength = S7DetectPDULength;
}

// Formats into a fixed buffer, so a message longer than 255 characters is cut off, and without a
// log it does nothing. The finished line is printed through "%s" so that a percent sign in a model
// name read from a PLC is not taken as a format.
void SiemensS7DetectSerialMPI::Log(char const* format, ...)
{
    if (GetLog() == nullptr)
        return;
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    GetLog()->Print("%s", line);
}

bool SiemensS7DetectSerialMPI::SelectProtocol(std::string const& protocol)
{
    return CDetectDeviceSerial::SelectProtocol(protocol);
}

bool SiemensS7DetectSerialMPI::AcceptsMode(std::string const& mode)
{
    // A mode that does not state its data bits counts as 8 and is accepted, while "Data=7" is
    // refused.
    return S7ModeValue(mode, "Data=", 8) > 7;
}

// Puts the search back to its first request. Bus speed 1 belongs to StepConfigure187, so the two
// must be set together. The adapter type and the extended flag keep their old values here, but
// each is set again before the search reaches StepConnect.
void SiemensS7DetectSerialMPI::Restart()
{
    m_BusSpeed = 1;
    m_Step = StepConfigure187;
    m_Reachable.clear();
    m_Connected.clear();
    m_Index = 0;
    m_MessageNumbers.ResetAll();
}

bool SiemensS7DetectSerialMPI::BeginDetection()
{
    Restart();
    return CDetectDeviceSerial::BeginDetection();
}

// Builds the addressing part of an MPI request. It reads m_bExtended, which is settled only at the
// end of StepListPartners, so it must not be used for earlier steps. The result points at this
// detector's message number map, so the detector must outlive the requests that carry it.
MPIAppLayerParameters SiemensS7DetectSerialMPI::ConnectionTo(uint8_t address, uint8_t source, uint8_t destination)
{
    MPIAppLayerParameters mpi;
    mpi.m_ExtendedAddress = m_bExtended ? 1 : 0;
    mpi.m_PLCAddress = address;
    mpi.m_SourceConnection = source;
    mpi.m_DestinationConnection = destination;
    mpi.m_pMessageNumbers = &m_MessageNumbers;
    return mpi;
}

bool SiemensS7DetectSerialMPI::SetupNextTransaction(DetectionContext& context)
{
    // The adapter's line has 8 data bits; every candidate (port and mode)
    // starts the sweep afresh.
    if (!AcceptsMode(context.m_PortMode))
        return false;
    // The context's step is 0 for a candidate's first request and serves only to trigger the
    // restart; which request is sent depends on m_Step.
    if (context.m_Step == 0)
        Restart();
    TransactionHost& host = *this;
    switch (m_Step) {
    case StepConfigure187:
    case StepConfigure1M5:
    case StepConfigure19K2:
        // The three configure steps send the same request and differ only in m_BusSpeed, which
        // ProcessDetectTransaction changes along with the step. The first attempt is given 10000
        // ms, the later ones 5000 ms.
        context.SetTransaction(new SiemensS7TransMPIConfigureAdapter(host, {}, HighestAddress, m_BusSpeed, 0, false),
                               m_Step == StepConfigure187 ? S7DetectConfigureFirstMs : S7DetectAdapterMs);
        return true;
    case StepResetTS:
        context.SetTransaction(new SiemensS7TransMPIResetAdapter(host, {}, true), S7DetectAdapterMs);
        return true;
    case StepSetupTS:
        context.SetTransaction(new SiemensS7TransMPISetupTSAdapter(host, {}), S7DetectAdapterMs);
        return true;
    case StepListPartners:
        context.SetTransaction(new SiemensS7TransMPIListReachablePartners(host, {}), S7DetectAdapterMs);
        return true;
    case StepConnect: {
        // ProcessDetectTransaction repeats this sum when it stores the connection, so both places
        // must change together. The destination is passed as 0 because its number is only known
        // from the answer.
        uint8_t const source = static_cast<uint8_t>(S7DetectFirstSourceConnection + m_Index);
        context.SetTransaction(new SiemensS7TransMPIConnectPLC(host, {}, ConnectionTo(m_Reachable[m_Index], source, 0)),
                               S7DetectPLCMs);
        return true;
    }
    case StepResetApplicationLayer:
    case StepNegotiate:
    case StepPoll: {
        // From here on m_Index counts through m_Connected, no longer through m_Reachable.
        ConnectedPLC const& plc = m_Connected[m_Index];
        MPIAppLayerParameters const mpi = ConnectionTo(plc.m_Address, plc.m_SourceConnection, plc.m_DestinationConnection);
        if (m_Step == StepResetApplicationLayer) {
            context.SetTransaction(new SiemensS7TransMPIResetApplicationLayer(host, {}, mpi), S7DetectPLCMs);
            return true;
        }
        // Works on a copy, so one PLC's connection and PDU length do not carry over to the next
        // PLC.
        PDUProtocolParameters parameters = m_Parameters;
        parameters.m_MPI = mpi;
        // A length of 0 means no negotiated value exists. The negotiation itself therefore starts
        // from 240, and so does the poll of a PLC whose negotiation failed.
        if (plc.m_PDULength != 0)
            parameters.m_MaximumPDULength = plc.m_PDULength;
        if (m_Step == StepNegotiate)
            context.SetTransaction(new SiemensS7TransNegotiatePDUSize(host, {}, parameters, m_Allocator),
                                   S7DetectPLCMs);
        else
            context.SetTransaction(new SiemensS7TransPollPLC(host, {}, parameters, m_Allocator,
                                                             SiemensS7TransPollPLC::PollSZL),
                                   S7DetectPLCMs);
        return true;
    }
    case StepDisconnect:
        context.SetTransaction(new SiemensS7TransMPIDisconnectAdapter(host, {}), S7DetectPLCMs);
        return true;
    default:
        return false;
    }
}

// Judges the finished request and moves m_Step and m_Index on; apart from Restart, nothing else
// changes them. A failure before any partner is connected ends the candidate, whereas later
// failures concern one PLC and let the search go on to the next.
int SiemensS7DetectSerialMPI::ProcessDetectTransaction(DetectionContext& context, CChannelTrans* transaction)
{
    if (transaction == nullptr)
        return S7DetectNothing;
    bool const success = transaction->IsSuccess();
    switch (m_Step) {
    case StepConfigure187:
    case StepConfigure1M5:
    case StepConfigure19K2: {
        auto const* configure = dynamic_cast<SiemensS7TransMPIConfigureAdapter const*>(transaction);
        if (configure == nullptr)
            return S7DetectNothing;
        if (success) {
            m_Version = configure->GetVersion();
            // The type follows from the baud rate that got the answer: 9600 gives 0, and any other
            // rate, or a mode without one, gives 1.
            if (S7ModeValue(context.m_PortMode, "Baud=", 0) == 9600) {
                m_AdapterType = 0;
                Log("Detected HMI Adapter");
            } else {
                m_AdapterType = 1;
                Log("Detected PC Adapter");
            }
            m_Step = StepListPartners;
            return S7DetectContinue;
        }
        // This error shows that the adapter answered but needs the TS commands, so the remaining
        // bus speeds are not tried. m_BusSpeed keeps the value of this attempt and is later
        // written to the channel.
        if (configure->GetAdapterErrorCode() == VersionConflict) {
            m_Step = StepResetTS;
            return S7DetectContinue;
        }
        // The speeds are tried in the order 1, 3, 0. Whichever value succeeds stays in m_BusSpeed
        // and ends up in the channel's BusSpeed property; if the last one fails too, the candidate
        // is given up.
        if (m_Step == StepConfigure187) {
            m_BusSpeed = 3;
            m_Step = StepConfigure1M5;
            return S7DetectContinue;
        }
        if (m_Step == StepConfigure1M5) {
            m_BusSpeed = 0;
            m_Step = StepConfigure19K2;
            return S7DetectContinue;
        }
        return S7DetectNothing;
    }
    case StepResetTS:
        if (!success)
            return S7DetectNothing;
        // The version is needed at the end of StepListPartners, where it decides whether extended
        // addressing is used.
        if (auto const* reset = dynamic_cast<SiemensS7TransMPIResetAdapter const*>(transaction))
            m_Version = reset->GetVersion();
        m_Step = StepSetupTS;
        return S7DetectContinue;
    case StepSetupTS:
        if (!success)
            return S7DetectNothing;
        m_AdapterType = 2;
        Log("Detected TS Adapter");
        m_Step = StepListPartners;
        return S7DetectContinue;
    case StepListPartners: {
        auto const* list = dynamic_cast<SiemensS7TransMPIListReachablePartners const*>(transaction);
        if (list == nullptr || !success)
            return S7DetectNothing;
        // The highest address is included in the scan. The adapter's own address is skipped, since
        // it is a station on the bus but not a PLC to connect to.
        for (unsigned int address = 0; address <= list->GetHighestAddress(); ++address) {
            if (list->GetPartnerState(address) != PartnerReachable || address == list->GetHostAddress())
                continue;
            Log("Reachable partner at address %u", address);
            m_Reachable.push_back(static_cast<uint8_t>(address));
        }
        if (m_Reachable.empty())
            return S7DetectNothing;
        // Must be set before the first connect request, because ConnectionTo copies it into the
        // addressing of every request that follows.
        m_bExtended = m_Version.IsV5Adapter();
        m_Index = 0;
        m_Step = StepConnect;
        return S7DetectContinue;
    }
    case StepConnect: {
        auto const* connect = dynamic_cast<SiemensS7TransMPIConnectPLC const*>(transaction);
        // A destination connection of 0 counts as no connection, even if the request succeeded.
        // Such a partner is left out and the search moves on.
        if (connect != nullptr && success && connect->GetDestinationConnection() != 0) {
            ConnectedPLC plc;
            plc.m_Address = m_Reachable[m_Index];
            plc.m_SourceConnection = static_cast<uint8_t>(S7DetectFirstSourceConnection + m_Index);
            plc.m_DestinationConnection = connect->GetDestinationConnection();
            m_Connected.push_back(plc);
            Log("Connected to MPI Address %u, Source Connection %d, Dest Connection %d", plc.m_Address,
                plc.m_SourceConnection, plc.m_DestinationConnection);
        }
        // While partners remain, m_Step is left alone, so the next setup sends the same kind of
        // request for the next index. With three partners it runs for 0, 1 and 2, and then the
        // index starts again at 0 for the connected list.
        if (++m_Index < m_Reachable.size())
            return S7DetectContinue;
        if (m_Connected.empty())
            return S7DetectNothing;
        m_Index = 0;
        m_Step = StepResetApplicationLayer;
        return S7DetectContinue;
    }
    case StepResetApplicationLayer:
        // Success is only marked here. Erasing a failed PLC at once would shift the list under
        // m_Index and skip the entry after it, so the removal waits until all have been asked.
        if (success)
            m_Connected[m_Index].m_bReset = 1;
        if (++m_Index < m_Connected.size())
            return S7DetectContinue;
        std::erase_if(m_Connected, [](ConnectedPLC const& plc) { return plc.m_bReset == 0; });
        m_Index = 0;
        // With no PLC left the search still goes through StepDisconnect, so the adapter is told to
        // disconnect before the candidate is reported as nothing.
        m_Step = m_Connected.empty() ? StepDisconnect : StepNegotiate;
        return S7DetectContinue;
    case StepNegotiate:
        // A failed negotiation does not drop the PLC; its length stays 0 and the poll uses the
        // default.
        if (auto const* negotiate = dynamic_cast<SiemensS7TransNegotiatePDUSize const*>(transaction);
            negotiate != nullptr && success)
            m_Connected[m_Index].m_PDULength = negotiate->GetMaximumPDULength();
        if (++m_Index < m_Connected.size())
            return S7DetectContinue;
        m_Index = 0;
        m_Step = StepPoll;
        return S7DetectContinue;
    case StepPoll:
        // When the poll fails the PLC stays in the list with an empty model, and AddDetectedDevice
        // passes over it.
        if (auto const* poll = dynamic_cast<SiemensS7TransPollPLC const*>(transaction); poll != nullptr && success) {
            m_Connected[m_Index].m_Model = poll->GetPLCModelName();
            Log("Detected model name = %s", poll->GetPLCModelName().c_str());
        }
        if (++m_Index < m_Connected.size())
            return S7DetectContinue;
        m_Step = StepDisconnect;
        return S7DetectContinue;
    case StepDisconnect:
        // The outcome of the disconnect request is not looked at; only the list of connected PLCs
        // decides the result.
        m_Step = StepConfigure187;
        return m_Connected.empty() ? S7DetectNothing : S7DetectFound;
    default:
        return S7DetectNothing;
    }
}

// Writes one channel for the adapter and, below the same parent folder, one PLC for each
// identified entry of m_Connected. The adapter type and bus speed are the values the search
// settled on.
void SiemensS7DetectSerialMPI::AddDetectedDevice(DetectionContext& context)
{
    CGeneratedConfigTag* channel = AddSerialChannel("SiemensS7ChannelSerialMPI", false);
    if (channel == nullptr)
        return;
    channel->SetProperty("AdapterType", CValue(static_cast<long long>(m_AdapterType), ET_USINT));
    channel->SetProperty("BusSpeed", CValue(static_cast<long long>(m_BusSpeed), ET_USINT));
    for (ConnectedPLC const& plc : m_Connected) {
        // Tests whether the model begins with "6ES7", as rfind with position 0 can match only at
        // the start. Entries with another or an empty model get neither a description nor a tag.
        if (plc.m_Model.rfind("6ES7", 0) != 0)
            continue;
        char folder[32];
        // The address is padded to two digits, so address 2 gives the folder "S7-300 02".
        std::snprintf(folder, sizeof folder, "S7-300 %02d", plc.m_Address);
        std::string description;
        g_SiemensS7Module.FormatResourceString(CZVLocale(), description, S7_MSG_DETECTED_MPI, plc.m_Model.c_str(),
                                               static_cast<unsigned int>(plc.m_Address), context.m_Port.c_str());
        GetConfiguration().AddDeviceDescription(description);
        AddS7PLC(*channel, folder, plc.m_Address, plc.m_Model, GetLog());
    }
}

// --- PPI ----------------------------------------------------------------------------------

SiemensS7DetectSerialPPI::SiemensS7DetectSerialPPI(CDriverInstance* instance)
    : CDetectDeviceSerial(instance, "Siemens S7 PPI")
{
    SetCommProtocol(new CommProtocolProfibusMaster(this, this, "Siemens S7 PPI", true));
    m_Parameters.m_Protocol = PDUProtocolParameters::ProtocolPPI;
    m_Parameters.m_MaximumPDULength = S7DetectPDULength;
    m_Parameters.m_bIsS7200 = true;
    m_Parameters.m_PPI.m_SourceAddress = 1;
}

bool SiemensS7DetectSerialPPI::SetupNextTransaction(DetectionContext& context)
{
    // One poll settles an address, so a second request for the same candidate is refused.
    if (context.m_Step != 0)
        return false;
    // The address under test is the only part of the parameters that changes between candidates;
    // the rest is fixed in the constructor.
    m_Parameters.m_PPI.m_DestinationAddress = static_cast<uint8_t>(context.m_Address);
    context.SetTransaction(
        new SiemensS7TransPollPLC(*this, {}, m_Parameters, m_Allocator, SiemensS7TransPollPLC::PollS7200Model),
        S7DetectPPIMs);
    return true;
}

int SiemensS7DetectSerialPPI::ProcessDetectTransaction(DetectionContext&, CChannelTrans* transaction)
{
    // The cast of a null transaction gives null, so this one test also covers a missing
    // transaction.
    auto const* poll = dynamic_cast<SiemensS7TransPollPLC const*>(transaction);
    if (poll == nullptr || !poll->IsSuccess())
        return S7DetectNothing;
    m_Model = poll->GetPLCModelName();
    return S7DetectFound;
}

// Cuts the model after its second word, where a word is a run of letters and digits and a single
// space parts the two. For "CPU 224 REL" the first word ends at 3, the second runs from 4 to 7,
// and the result is "CPU 224". Without a space after the first word only that word is kept, and an
// empty text stays empty.
std::string SiemensS7DetectSerialPPI::ShortModel(std::string const& model)
{
    auto const word = [&](size_t at) {
        // The cast to unsigned char is required because isalnum is undefined for negative values,
        // which a plain char may hold.
        while (at < model.size() && std::isalnum(static_cast<unsigned char>(model[at])))
            ++at;
        return at;
    };
    size_t end = word(0);
    if (end < model.size() && model[end] == ' ')
        end = word(end + 1);
    return model.substr(0, end);
}

void SiemensS7DetectSerialPPI::AddDetectedDevice(DetectionContext& context)
{
    CGeneratedConfigTag* channel = AddSerialChannel("SiemensS7ChannelSerialPPI", WasEchoDetected());
    if (channel == nullptr)
        return;
    // The short form is only for the description the user reads; the example tags are chosen by
    // the full model text.
    std::string const shortModel = ShortModel(m_Model);
    char folder[32];
    std::snprintf(folder, sizeof folder, "S7-200 %02u", context.m_Address);
    std::string description;
    g_SiemensS7Module.FormatResourceString(CZVLocale(), description, S7_MSG_DETECTED_PPI, shortModel.c_str(),
                                           context.m_Address, context.m_Port.c_str());
    GetConfiguration().AddDeviceDescription(description);
    AddS7PLC(*channel, folder, context.m_Address, m_Model, GetLog());
}

// --- TCP ----------------------------------------------------------------------------------

SiemensS7DetectTCP::SiemensS7DetectTCP(CDriverInstance* instance) : CDetectDeviceISOTCP(instance, "Siemens S7 Ethernet")
{
    SetCommProtocol(new CommProtocolISOOverTCP(this, this, "ISO-TCP", true));
    m_Parameters.m_Protocol = PDUProtocolParameters::ProtocolISOTCP;
    m_Parameters.m_MaximumPDULength = PDUProtocolParameters::DefaultMaximumPDULength;
}

bool SiemensS7DetectTCP::SetupNextTransaction(DetectionContext& context)
{
    switch (context.m_Step) {
    case 0: {
        // Checked before the first request of each TSAP pair, so once a PLC is recorded for this
        // port and mode the remaining pairs send nothing.
        if (std::find(m_Found.begin(), m_Found.end(), context.m_Port + ":" + context.m_PortMode) != m_Found.end())
            return false;
        std::string const& pair = context.m_IsoTsapPair;
        // For "10.00->11.00" the arrow is at 5, so the source is "10.00" and the destination
        // starts at 5 + 2 = 7 with "11.00". Without an arrow the whole text is the source and the
        // destination stays empty.
        size_t const arrow = pair.find("->");
        m_SourceText = arrow == std::string::npos ? pair : pair.substr(0, arrow);
        m_DestinationText = arrow == std::string::npos ? std::string() : pair.substr(arrow + 2);
        m_Model.clear();
        // Both access points start from fresh objects, so nothing of the previous pair remains; a
        // pair that does not parse is skipped without a request.
        m_Source = SiemensTransferServiceAccessPoint();
        m_Destination = SiemensTransferServiceAccessPoint();
        if (!m_Source.ParseTsap(m_SourceText.c_str()) || !m_Destination.ParseTsap(m_DestinationText.c_str()))
            return false;
        context.SetTransaction(new SiemensS7TransTcpConnect(*this, {}, m_Source, m_Destination), S7DetectTCPMs);
        return true;
    }
    case 1:
        context.SetTransaction(new SiemensS7TransNegotiatePDUSize(*this, {}, m_Parameters, m_Allocator),
                               S7DetectTCPMs);
        return true;
    case 2:
        context.SetTransaction(
            new SiemensS7TransPollPLC(*this, {}, m_Parameters, m_Allocator, SiemensS7TransPollPLC::PollAutomatic),
            S7DetectTCPMs);
        return true;
    default:
        return false;
    }
}

int SiemensS7DetectTCP::ProcessDetectTransaction(DetectionContext& context, CChannelTrans* transaction)
{
    if (transaction == nullptr)
        return S7DetectNothing;
    switch (context.m_Step) {
    case 0: {
        auto const* connect = dynamic_cast<SiemensS7TransTcpConnect const*>(transaction);
        if (connect == nullptr || !connect->IsSuccess())
            return S7DetectNothing;
        m_SourceRef = connect->GetSourceRef();
        m_DestinationRef = connect->GetDestinationRef();
        return S7DetectContinue;
    }
    case 1: {
        auto const* negotiate = dynamic_cast<SiemensS7TransNegotiatePDUSize const*>(transaction);
        if (negotiate == nullptr || !negotiate->IsSuccess())
            return S7DetectNothing;
        // The poll in the next step is built from these same parameters and so uses the negotiated
        // length.
        m_Parameters.m_MaximumPDULength = negotiate->GetMaximumPDULength();
        return S7DetectContinue;
    }
    default: {
        auto const* poll = dynamic_cast<SiemensS7TransPollPLC const*>(transaction);
        // A failed poll and an empty model name both give "Unknown" and still count as found,
        // since the connect and negotiate steps have already succeeded. A null transaction does
        // not get this far.
        m_Model = poll != nullptr && poll->IsSuccess() && !poll->GetPLCModelName().empty() ? poll->GetPLCModelName()
                                                                                           : "Unknown";
        return S7DetectFound;
    }
    }
}

void SiemensS7DetectTCP::AddDetectedDevice(DetectionContext& context)
{
    // Recorded before the first early return, so the other TSAP pairs are skipped even if the
    // channel or tag cannot be created. The text must be built exactly as in SetupNextTransaction,
    // or the lookup there will not match.
    m_Found.push_back(context.m_Port + ":" + context.m_PortMode);
    CGeneratedConfigTag* channel = AddIPChannel("SiemensS7ChannelTCP");
    if (channel == nullptr)
        return;
    channel->SetProperty("Port", CValue("102", ET_WSTRING));
    if (GetLog() != nullptr)
        GetLog()->Print("Found %s", m_Model.c_str());
    // AddS7PLC is not used here because it creates a serial PLC tag with a bus address, while this
    // tag type takes a pair of TSAPs.
    CGeneratedConfigFolder* parent = channel->GetParentFolder();
    CGeneratedConfigFolder* folder = parent != nullptr ? parent->AddFolder("S7 PLC") : nullptr;
    if (folder == nullptr)
        return;
    std::string description;
    g_SiemensS7Module.FormatResourceString(CZVLocale(), description, S7_MSG_DETECTED_TCP, m_Model.c_str(),
                                           context.m_Port.c_str(), m_DestinationText.c_str());
    GetConfiguration().AddDeviceDescription(description);
    CGeneratedConfigTag* plc = folder->AddTag("SiemensS7PLCTCP", "PLC");
    if (plc == nullptr)
        return;
    plc->SetReferenceProperty("Channel", channel);
    // The TSAPs are stored as the texts taken from the pair that worked, not converted back from
    // their parsed form.
    plc->SetProperty("SourceTSAP", CValue(m_SourceText.c_str(), ET_WSTRING));
    plc->SetProperty("DestinationTSAP", CValue(m_DestinationText.c_str(), ET_WSTRING));
    AddIOForModel(m_Model, *plc, *folder, GetLog());
}
