#pragma once

// The probe of the detection tests: the fake framed protocol's frame of the
// candidate's address (7E 00 01 <address>); any reply is a success, none a
// failure.
#include "DetectDeviceAsyncIO.h"
#include "FakeChannel.h"
#include "FramedTestProtocol.h"

inline void SetFramedProbe(DetectionContext& context, TransactionHost& host, unsigned int timeoutMs = 100)
{
    FakeTransScript script;
    script.m_Steps = {FakeStep{CFramedTestProtocol::Frame({static_cast<unsigned char>(context.m_Address)})}};
    script.m_bFailureFinishes = true;
    context.SetTransaction(new CFakeChannelTrans(host, "Probe", script), timeoutMs);
}
