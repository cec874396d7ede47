#pragma once

// Lets a channel mark received messages as unsolicited. Implemented by the
// drivers; owned by the protocol it is installed in, which deletes it.
#include "CommProtocolsExport.h"

class IORxFrame;

class COMMPROTOCOLS_API MessageFilter {
public:
    virtual ~MessageFilter() = default;
    // True when the received frame is one the device sent unasked.
    virtual bool IsRxFrameUnsolicited(IORxFrame const& frame) const = 0;

protected:
    MessageFilter() = default;
    MessageFilter(MessageFilter const&) = default;
    MessageFilter& operator=(MessageFilter const&) = default;
};
