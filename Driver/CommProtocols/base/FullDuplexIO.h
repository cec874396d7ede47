#pragma once

// The byte port below a link protocol: the protocol sends frames through it
// and arms its one timer on it; the port calls the protocol back with the
// bytes that arrive, the completion of each send, the expiry of the timer and
// a failed link (see CommProtocol). Implemented by the driver kit's serial,
// TCP, UDP and detection ports; never deleted through this interface.
#include "CommProtocolsExport.h"

class CZVTimestamp;
class IOTxFrameBuffer;

class COMMPROTOCOLS_API CFullDuplexIO {
public:
    // Arms the protocol's single timer for a time on CommProtocolClock;
    // "Never" disarms it and a new call replaces the previous time. When the
    // time passes, the port calls ProcessCommProtocolTimeout once, on the
    // thread that runs the protocol.
    virtual void SetCommProtocolTimeout(CZVTimestamp const& when) = 0;
    // Starts sending the frame's bytes. The address names the destination on
    // datagram ports (the form IOReceiveData delivers); stream and serial
    // protocols pass 0 and null. The one-byte flag is the port's to
    // interpret. Once the bytes have left, the port calls IOSendDataComplete
    // (never from inside this call).
    virtual void IOSendData(unsigned int addressLength, void const* address, unsigned char flag,
                            IOTxFrameBuffer const* frame) = 0;
    // Sends a line break on a serial line. Only ports that support breaks
    // override it; the base stops the process, because a protocol that needs
    // a break was bound to a port that cannot send one.
    virtual void IOSendBreak(int);

    // One IOSendData each: (0, null, 0, frame), (0, null, flag, frame) and
    // (addressLength, address, 0, frame).
    void SendData(IOTxFrameBuffer const* frame);
    void SendData(unsigned char flag, IOTxFrameBuffer const* frame);
    void SendData(unsigned int addressLength, void const* address, IOTxFrameBuffer const* frame);

protected:
    CFullDuplexIO() = default;
    CFullDuplexIO(CFullDuplexIO const&) = default;
    CFullDuplexIO& operator=(CFullDuplexIO const&) = default;
    ~CFullDuplexIO() = default;
};
