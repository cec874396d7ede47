/*
 * Probes a port with a poll and turns a successful one into configuration entries. The poll's
 * attach request passes through ProbeLink, which drops the old attachment; replies come back
 * through ProcessRxMessage, cut down to their data. ProcessDetectTransaction then judges the poll
 * and keeps its model in m_Found, which AddDetectedDevice reads, so that call must come after a
 * successful one.
 */
#include "GEFanucDetectSerial.h"

#include "CommProtocolGEFanucSNPMaster.h"
#include "GEFanucModule.h"
#include "GEFanucSystemMemory.h"
#include "GEFanucTransPollPLC.h"
#include "GeneratedConfigFolder.h"
#include "GeneratedConfigTag.h"
#include "IORxFrameByteArray.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "ZVLocale.h"
#include "ZVModule.h"

#include <vector>

namespace {

// The detection's SNP link. Each probe starts with an attach-only request,
// on a port (or port mode) the link may not have been attached on: the link
// forgets its attachment first and attaches anew.
class ProbeLink : public CommProtocolGEFanucSNPMaster {
public:
    using CommProtocolGEFanucSNPMaster::CommProtocolGEFanucSNPMaster;

    void SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const& hints) override
    {
        // Hint 0 carries the service. Requests for other services skip the reset, so they can use
        // the attachment the probe has just made.
        if (hints.GetIntValue(0) == GEFanucSystemMemory::ServiceAttachOnly)
            IOLinkFailed();
        CommProtocolGEFanucSNPMaster::SendDataMessage(frame, hints);
    }
};

} // namespace

GEFanucDetectSerial::GEFanucDetectSerial(CDriverInstance* instance) : CDetectDeviceSerial(instance, "GE Fanuc")
{
    SetCommProtocol(new ProbeLink(this, this, GEFanucSNPMasterProtocolParams()));
}

bool GEFanucDetectSerial::SetupNextTransaction(DetectionContext& context)
{
    context.SetTransaction(new GEFanucTransPollPLC(*this, TagIdentification{}, std::string(), nullptr),
                           ProbeTimeoutMs);
    return true;
}

int GEFanucDetectSerial::ProcessDetectTransaction(DetectionContext&, CChannelTrans* transaction)
{
    // The cast gives null for a missing transaction as well as for one of another type, so both
    // count as nothing found.
    auto const* poll = dynamic_cast<GEFanucTransPollPLC const*>(transaction);
    if (poll == nullptr || !poll->IsSuccess())
        return 0;
    m_Found = poll->GetModelIdentity();
    return 4;
}

void GEFanucDetectSerial::AddDetectedDevice(DetectionContext& context)
{
    // Without a channel nothing else is added, so no description appears for a device that has no
    // configuration.
    CGeneratedConfigTag* channel = AddSerialChannel("GEFanucChannelSerial", false);
    if (channel == nullptr)
        return;
    std::string description;
    g_GEFanucModule.FormatResourceString(CZVLocale(), description, GEF_MSG_DETECTED_DEVICE,
                                         m_Found.GetModelName().c_str(), context.m_Port.c_str());
    GetConfiguration().AddDeviceDescription(description);
    CGeneratedConfigFolder* folder = channel->GetParentFolder();
    // The PLC goes into the channel's own folder. If there is no folder or the tag cannot be
    // added, the channel and the description remain without a PLC.
    CGeneratedConfigTag* plc = folder != nullptr ? folder->AddTag("GEFanucPLC", "PLC") : nullptr;
    if (plc != nullptr)
        plc->SetReferenceProperty("Channel", channel);
}

void GEFanucDetectSerial::ProcessRxMessage(MessageHintsReceive const& hints, IORxFrame const& frame)
{
    MessageHintsReceive const plain(hints.GetProtocolId());
    int const offset = hints.GetIntValue(2);
    // Hint 1 is the status, and any value but 0 drops the data. An offset equal to the length is
    // still valid: with 10 bytes, offset 10 gives an empty reply, while 11 is refused. Past this
    // test the subtraction below cannot wrap.
    if (hints.GetIntValue(1) != 0 || offset < 0 || static_cast<unsigned int>(offset) > frame.GetLength()) {
        CDetectDeviceSerial::ProcessRxMessage(plain, IORxFrameByteArray(nullptr, 0));
        return;
    }
    std::vector<unsigned char> data(frame.GetLength() - static_cast<unsigned int>(offset));
    // An empty vector may have a null data pointer, so nothing is copied then.
    if (!data.empty())
        frame.GetBytes(static_cast<unsigned int>(offset), static_cast<unsigned int>(data.size()), data.data());
    CDetectDeviceSerial::ProcessRxMessage(plain, IORxFrameByteArray(data.data(), static_cast<unsigned int>(data.size())));
}
