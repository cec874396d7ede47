#pragma once

// The I/O of a channel whose configuration gives no usable path: it never
// connects, and the channel shows the text as its invalid configuration.
#include "ChannelIO.h"

class DRIVERKIT_API ChannelIONone : public ChannelIO {
public:
    ChannelIONone(CChannelTaskActive* task, std::string text);

    bool ChannelIOStart(bool flag) override;
    void ProcessIOConnectNow() override;
    bool ReconnectsAutomatically() const override { return false; }

protected:
    LinkOpen OpenLink(std::string& error) override;

private:
    std::string m_Text;
};
