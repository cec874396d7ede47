/*
 * Puts the stored text on the channel as an invalid-configuration state on each start or connect
 * request, and answers every attempt to open with failure.
 */
#include "ChannelIONone.h"

#include "ChannelTaskActive.h"

ChannelIONone::ChannelIONone(CChannelTaskActive* task, std::string text) : ChannelIO(task), m_Text(std::move(text))
{
}

bool ChannelIONone::ChannelIOStart(bool)
{
    GetChannelTask()->SetChannelState(ChannelStateInvalidConfig, ChannelQualityConfigError, m_Text);
    return false;
}

void ChannelIONone::ProcessIOConnectNow()
{
    ChannelIOStart(false);
}

ChannelIO::LinkOpen ChannelIONone::OpenLink(std::string& error)
{
    error = m_Text;
    return LinkOpen::Failed;
}
