#pragma once

// Finds SNMP agents on an IP network: one SNMPv1 GetRequest of sysDescr per
// address (read community "kestra", 2500 ms per try). Each agent that
// answers becomes an "SnmpAgent" channel "SNMP-Device" with two
// "IODataTagString" tags beside it, "sysDescr" and "sysLocation"; its
// sysDescr text (or "Unknown") describes the device.
#include "DetectDeviceTCP.h"

#include <string>

class SnmpAutoDetect : public CDetectDeviceUDP {
public:
    static constexpr char const* SysDescrOID = "1.3.6.1.2.1.1.1.0";
    static constexpr char const* SysLocationOID = "1.3.6.1.2.1.1.6.0";
    static constexpr char const* DetectionCommunity = "kestra";
    static constexpr unsigned int ReplyTimeoutMs = 2500;

    explicit SnmpAutoDetect(CDriverInstance* instance);

    bool SetupNextTransaction(DetectionContext& context) override;
    int ProcessDetectTransaction(DetectionContext& context, CChannelTrans* transaction) override;
    void AddDetectedDevice(DetectionContext& context) override;

private:
    std::string m_Description;
};
