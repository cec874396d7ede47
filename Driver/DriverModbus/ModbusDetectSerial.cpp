/*
 * Runs the shared Modbus probes over serial ports and turns an answering unit into a channel, a
 * folder and a device. The constructor installs one ProbeLink, which SelectProtocol later switches
 * between RTU and ASCII instead of replacing it. SelectProtocol also records the choice in
 * m_LinkType, where AddDetectedDevice reads it to set the channel's protocol and word the message.
 * Probing and judging are left to ModbusDetect, with the address and step taken from the detection
 * context.
 */
#include "ModbusDetectSerial.h"

#include "CommProtocolModbus.h"
#include "DetectedConfiguration.h"
#include "GeneratedConfigFolder.h"
#include "GeneratedConfigTag.h"
#include "ModbusModule.h"
#include "ModbusProtocol.h"
#include "SerialModeString.h"
#include "SerialModeStringParser.h"
#include "TextInputZVString.h"
#include "Value.h"
#include "OutputLog.h"

#include <cstdio>

namespace {

constexpr int LinkTypeRTU = 2;
constexpr int LinkTypeASCII = 3;

// The detection's Modbus link. RTU has no start delimiter: what is left of
// an earlier candidate's answer is dropped before each probe, on the port's
// thread.
class ProbeLink : public CommProtocolModbus {
public:
    using CommProtocolModbus::CommProtocolModbus;

    void SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const& hints) override
    {
        // Clearing has to come before sending: afterwards it could discard the start of the new
        // answer. The protocol is not tested, so ASCII probes clear the buffer too.
        ResetInputBuffer();
        CommProtocolModbus::SendDataMessage(frame, hints);
    }
};

// The data bits of a mode text; 8 when it does not parse.
unsigned int DataBitsOf(std::string const& text)
{
    TextInputZVString input(text, "Mode");
    // Parse errors are discarded because a mode that does not parse is an accepted case here.
    COutputLogNull discard;
    CSerialModeStringParser parser(&input, &discard);
    CSerialModeString mode;
    return mode.ParseString(parser) ? mode.GetByteSize() : 8;
}

} // namespace

ModbusDetectSerial::ModbusDetectSerial(CDriverInstance* instance) : CDetectDeviceSerial(instance, "Modbus")
{
    SetCommProtocol(new ProbeLink(this, this, 0, "Modbus", true, ModbusProtocolTypeRTU, true));
}

ModbusDetectSerial::~ModbusDetectSerial() = default;

bool ModbusDetectSerial::BeginDetection()
{
    return true;
}

bool ModbusDetectSerial::SelectProtocol(std::string const& protocol)
{
    // The cast relies on the constructor having installed a ProbeLink, which derives from
    // CommProtocolModbus.
    auto* link = static_cast<CommProtocolModbus*>(GetCommProtocol());
    if (protocol == "Modbus ASCII") {
        link->SetProtocol(ModbusProtocolTypeASCII);
        m_LinkType = LinkTypeASCII;
        return true;
    }
    link->SetProtocol(ModbusProtocolTypeRTU);
    m_LinkType = LinkTypeRTU;
    // The port opens first at the first mode of the sweep.
    std::string mode;
    GetAutoDetectParameters().GetFirstPortMode(mode);
    // RTU bytes use all eight bits, so a sweep that starts with 7 data bits is turned down. An
    // unreadable mode counts as 8 and is accepted.
    return DataBitsOf(mode) > 7;
}

bool ModbusDetectSerial::SetupNextTransaction(DetectionContext& context)
{
    context.SetTransaction(CreateProbe(*this, ModbusFramingSerial, context.m_Address, context.m_Step),
                           ProbeTimeoutMs);
    return true;
}

int ModbusDetectSerial::ProcessDetectTransaction(DetectionContext& context, CChannelTrans* transaction)
{
    return Verdict(transaction, context.m_Step);
}

// For unit 7 in ASCII the channel gets Protocol 1, the folder is Modbus_007 and the message names
// address 7. The channel comes first because the folder is created in the channel's parent;
// without a folder neither description nor device is added.
void ModbusDetectSerial::AddDetectedDevice(DetectionContext& context)
{
    CGeneratedConfigTag* channel = AddSerialChannel("ModbusChannelSerial", false);
    if (channel == nullptr)
        return;
    bool const ascii = m_LinkType == LinkTypeASCII;
    channel->SetProperty("Protocol", CValue(static_cast<long long>(ascii ? 1 : 0), ET_USINT));
    CGeneratedConfigFolder* parent = channel->GetParentFolder();
    char name[32];
    std::snprintf(name, sizeof name, "Modbus_%03d", static_cast<int>(context.m_Address));
    CGeneratedConfigFolder* folder = parent != nullptr ? parent->AddFolder(name) : nullptr;
    if (folder == nullptr)
        return;
    std::string const description =
        Describe(MB_MSG_DETECTED_SERIAL, ascii ? "ASCII" : "RTU", context.m_Address, context.m_Port.c_str());
    PrintResourceString(g_ModbusModule, MB_MSG_DETECTED_SERIAL, ascii ? "ASCII" : "RTU", context.m_Address,
                        context.m_Port.c_str());
    GetConfiguration().AddDeviceDescription(description);
    AddDevice(*folder, *channel, context.m_Address, GetLog());
}
