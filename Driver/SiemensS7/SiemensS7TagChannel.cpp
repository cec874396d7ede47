/*
 * Carries events between the S7 PLC tags and the channel task that owns their link. A failure
 * reported by a PLC is logged and handed to the channel task, which fails the connection over. In
 * the other direction, a TCP link that comes up makes the channel look through its children for
 * the PLC that opens its ISO connection. The socket and its framing are built from the
 * configuration, and only while the channel task is not running.
 */
#include "SiemensS7TagChannel.h"

#include "ChannelIOSocketTCPAlwaysConnected.h"
#include "ChannelTaskActive.h"
#include "ChannelTrans.h"
#include "CommProtocolISOOverTCP.h"
#include "SiemensS7TagPLC.h"
#include "SiemensS7TagTypes.h"
#include "TagConfigurationFields.h"

#include <mutex>

SiemensS7TagChannel::SiemensS7TagChannel(TagCreationContext& context, uint8_t protocol)
    : CBaseTagChannelActive(context), m_Protocol(protocol)
{
    CreateActiveChannelTask(context.m_pDriverInstance);
}

SiemensS7TagChannel::~SiemensS7TagChannel() = default;

void SiemensS7TagChannel::SetupTransactionFailed(std::string const& text)
{
    PrintLog(DriverLogChannelDetail, "Setup transaction has failed, initiating fail-over");
    FailOverOnChannelTask(FailOverSetup, text);
}

void SiemensS7TagChannel::FailOverChannel(int state, std::string const& text)
{
    PrintLog(DriverLogChannelEvents, "Fail-over channel: %s", text.c_str());
    FailOverOnChannelTask(state, text);
}

// The lambda copies the state and the text, because a queued call can run after the caller's
// string is gone. Without a channel task the call does nothing.
void SiemensS7TagChannel::FailOverOnChannelTask(int state, std::string const& text)
{
    // A PLC's completions run on the PLC's task; the link is the channel
    // task's alone.
    if (CChannelTaskActive* task = GetActiveChannelTask())
        task->GetTask().RunOnTaskOrInline([task, state, text] { task->FailOverIOHandlerConnection(state, text); });
}

SiemensS7TagChannelTCP::SiemensS7TagChannelTCP(TagCreationContext& context)
    : SiemensS7TagChannel(context, PDUProtocolParameters::ProtocolISOTCP)
{}

SiemensS7TagChannelTCP::~SiemensS7TagChannelTCP() = default;

CBaseTag* SiemensS7TagChannelTCP::Create(TagCreationContext& context)
{
    return new SiemensS7TagChannelTCP(context);
}

MetadataTagType const& SiemensS7TagChannelTCP::GetMetadataTagType() const
{
    return MetadataSiemensS7ChannelTCP();
}

void SiemensS7TagChannelTCP::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    ChangeActiveChannelConfiguration(reason, configuration);
    // A running channel keeps its connection until it starts again.
    CChannelTaskActive* task = GetActiveChannelTask();
    if (task == nullptr || IsChannelTaskRunning())
        return;
    TagConfigurationFields const fields(configuration, MetadataSiemensS7ChannelTCP());
    std::string const host = fields.Text("Host");
    auto* io = new ChannelIOSocketTCPAlwaysConnected(task, ReceiveBufferSize, host, fields.Text("Port"), nullptr);
    io->SetCommProtocol(new CommProtocolISOOverTCP(io, io, host, false));
    SetIOHandler(io, host);
}

void SiemensS7TagChannelTCP::OnChannelConnected()
{
    PrintLog(DriverLogChannelEvents, "Channel is now connected");
    SiemensS7TagChannel::OnChannelConnected();
    // Held for the whole walk, so that the child list stays as it is while PLCs are started.
    std::lock_guard<std::recursive_mutex> lock(GetChildLock());
    bool started = false;
    for (CBaseTag* child : GetChildren()) {
        auto* plc = dynamic_cast<SiemensS7TagPLCTCP*>(child);
        if (plc == nullptr || !plc->IsConfigurationValid())
            continue;
        // Validity is tested before this, so a PLC with a bad configuration does not use up the
        // one place. With the children invalid, valid A and valid B, A connects and B is reported.
        if (started) {
            ReportDuplicateChannelReference(plc);
            continue;
        }
        started = true;
        plc->StartIsoTcpConnection();
    }
}
