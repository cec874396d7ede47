#pragma once

// The probe of the detection tests: the fake framed protocol's frame of the
// candidate's address (7E 00 01 <address>); any reply is a success, none a
// failure.
#include "DetectDeviceAsyncIO.h"
#include "FakeChannel.h"
#include "FramedTestProtocol.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

inline void SetFramedProbe(DetectionContext& context, TransactionHost& host, unsigned int timeoutMs = 100)
{
    FakeTransScript script;
    script.m_Steps = {FakeStep{CFramedTestProtocol::Frame({static_cast<unsigned char>(context.m_Address)})}};
    script.m_bFailureFinishes = true;
    context.SetTransaction(new CFakeChannelTrans(host, "Probe", script), timeoutMs);
}

// A fake line's answer to an address nobody has: FF <address>, so a sweep
// learns of the absent address at once instead of waiting out its timeout.
inline std::vector<unsigned char> FramedProbeNobodyHere(unsigned char address)
{
    return CFramedTestProtocol::Frame({0xFF, address});
}

// True when the probe (set by SetFramedProbe) was answered by the device of
// its own address, with the frame 7E 00 01 <address>.
inline bool FramedProbeAnswered(DetectionContext const& context, CChannelTrans* transaction)
{
    char own[16];
    std::snprintf(own, sizeof own, "reply 0 %02X", context.m_Address & 0xFFu);
    auto const& calls = static_cast<CFakeChannelTrans*>(transaction)->GetCalls();
    return transaction->IsSuccess() && std::find(calls.begin(), calls.end(), std::string(own)) != calls.end();
}
