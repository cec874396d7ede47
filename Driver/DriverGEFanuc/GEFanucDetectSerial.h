#pragma once

// Finds GE Fanuc PLCs on serial ports: on each candidate port mode it polls
// with an empty CPU ID (any CPU on the line answers); a completed poll is a
// PLC of the model it reported. A found PLC adds a "GEFanucChannelSerial"
// channel and, beside it, a "GEFanucPLC" named "PLC" on that channel.
#include "DetectDeviceSerial.h"
#include "GEFanucModelIdentity.h"

class GEFanucDetectSerial : public CDetectDeviceSerial {
public:
    static constexpr unsigned int ProbeTimeoutMs = 2500;

    explicit GEFanucDetectSerial(CDriverInstance* instance);

    bool SetupNextTransaction(DetectionContext& context) override;
    int ProcessDetectTransaction(DetectionContext& context, CChannelTrans* transaction) override;
    void AddDetectedDevice(DetectionContext& context) override;

    // The SNP link hands the reply's status and data offset over as hints,
    // which the detection does not keep: the reply goes on as its data alone
    // (nothing for a refused request, which then finds no PLC).
    void ProcessRxMessage(MessageHintsReceive const& hints, IORxFrame const& frame) override;

private:
    GEFanucModelIdentity m_Found;
};
