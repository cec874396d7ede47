#pragma once

// Finds Modbus TCP servers on port 502: each unit of the range of each host
// is probed (2500 ms each, see ModbusDetect); a unit that answers adds a TCP channel
// to the host and the device "PLC" on it, beside the channel when one unit
// is searched, else in a folder "Modbus UnitID <unit>" per unit.
#include "DetectDeviceTCP.h"
#include "ModbusDetect.h"

class ModbusDetectTCP : public CDetectDeviceTCP, public ModbusDetect {
public:
    static constexpr unsigned int ProbeTimeoutMs = 2500;
    static constexpr uint16_t Port = 502;

    explicit ModbusDetectTCP(CDriverInstance* instance);
    ~ModbusDetectTCP() override;

    bool BeginDetection() override;
    bool SetupNextTransaction(DetectionContext& context) override;
    int ProcessDetectTransaction(DetectionContext& context, CChannelTrans* transaction) override;
    void AddDetectedDevice(DetectionContext& context) override;
};
