/*
 * Probes the units of TCP hosts with the shared Modbus transactions and records a unit that
 * answers. The constructor installs a TCP link for the whole detection, so unlike the serial
 * detector there is no protocol to select. Probes are created with TCP framing and judged by
 * ModbusDetect. AddDetectedDevice then builds the channel, a folder if needed and the device, in
 * that order, as the later ones depend on the channel.
 */
#include "ModbusDetectTCP.h"

#include "CommProtocolModbus.h"
#include "DetectedConfiguration.h"
#include "GeneratedConfigFolder.h"
#include "GeneratedConfigTag.h"
#include "ModbusModule.h"
#include "ModbusProtocol.h"
#include "Value.h"

#include <string>

ModbusDetectTCP::ModbusDetectTCP(CDriverInstance* instance) : CDetectDeviceTCP(instance, "Modbus TCP", Port)
{
    SetCommProtocol(new CommProtocolModbus(this, this, 0, "ModbusTCP", true, ModbusProtocolTypeTCP, true));
}

ModbusDetectTCP::~ModbusDetectTCP() = default;

bool ModbusDetectTCP::BeginDetection()
{
    return true;
}

bool ModbusDetectTCP::SetupNextTransaction(DetectionContext& context)
{
    context.SetTransaction(CreateProbe(*this, ModbusFramingTCP, context.m_Address, context.m_Step),
                           ProbeTimeoutMs);
    return true;
}

int ModbusDetectTCP::ProcessDetectTransaction(DetectionContext& context, CChannelTrans* transaction)
{
    return Verdict(transaction, context.m_Step);
}

void ModbusDetectTCP::AddDetectedDevice(DetectionContext& context)
{
    CGeneratedConfigTag* channel = AddIPChannel("ModbusChannelTCP");
    if (channel == nullptr)
        return;
    channel->SetProperty("Protocol", CValue(0LL, ET_USINT));
    CGeneratedConfigFolder* folder = channel->GetParentFolder();
    if (folder == nullptr)
        return;
    std::string description;
    if (GetAutoDetectParameters().IsSingleAddress()) {
        description = Describe(MB_MSG_DETECTED_TCP, context.m_Port.c_str());
    } else {
        // With a range of units several devices may share a host, so the unit goes into the
        // message and the folder name: unit 3 lands in "Modbus UnitID 3". The cast matches the %d
        // of the text.
        description = Describe(MB_MSG_DETECTED_TCP_UNIT, context.m_Port.c_str(), static_cast<int>(context.m_Address));
        folder = folder->AddFolder("Modbus UnitID " + std::to_string(context.m_Address));
        if (folder == nullptr)
            return;
    }
    // Reached only once the folder exists, so a refused folder leaves no description behind.
    GetConfiguration().AddDeviceDescription(description);
    AddDevice(*folder, *channel, context.m_Address, GetLog());
}
