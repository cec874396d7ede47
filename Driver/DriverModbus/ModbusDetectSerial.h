#pragma once

// Finds Modbus slaves on serial ports ("Modbus RTU", "Modbus ASCII"): each
// unit of the range is probed (250 ms each, see ModbusDetect); a unit that answers
// adds a serial channel on the port at the mode found, a folder
// "Modbus_<unit>" beside it and the device "PLC" in the folder.
#include "DetectDeviceSerial.h"
#include "ModbusDetect.h"

class ModbusDetectSerial : public CDetectDeviceSerial, public ModbusDetect {
public:
    static constexpr unsigned int ProbeTimeoutMs = 250;

    explicit ModbusDetectSerial(CDriverInstance* instance);
    ~ModbusDetectSerial() override;

    bool BeginDetection() override;
    bool SetupNextTransaction(DetectionContext& context) override;
    int ProcessDetectTransaction(DetectionContext& context, CChannelTrans* transaction) override;
    void AddDetectedDevice(DetectionContext& context) override;
    // ASCII is probed at any mode; RTU only when the port's mode has 8
    // data bits.
    bool SelectProtocol(std::string const& protocol) override;

    // 2 RTU, 3 ASCII.
    int GetLinkType() const { return m_LinkType; }

private:
    int m_LinkType = 2;
};
