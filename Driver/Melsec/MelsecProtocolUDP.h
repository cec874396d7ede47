#pragma once

// The binary Ethernet frames of the MC protocol (1E and 3E, over TCP or UDP)
// around a transaction's character area, and the dispatch of a reply to the
// transaction's error or normal handler. Every handler gets the subheader of
// the last 1E request built.
#include <cstdint>

class CDeviceError;
class IORxFrame;
class IOTxFrameBuffer;
class MessageHintsSend;

enum MelsecUDPFrameFormat : int { MelsecUDPFrame1E = 0, MelsecUDPFrame3E = 1 };

class CMelsecProtocolUDP {
public:
    static constexpr uint16_t MonitoringTimer = 10;
    // The first two bytes of a 3E reply, and the offsets of its end code and
    // data.
    static constexpr unsigned char Subheader3EReply = 0xD0;
    static constexpr unsigned int EndCodeOffset3E = 9;
    static constexpr unsigned int DataOffset3E = 11;

    // Subheader, PC number, monitoring timer (u16 LE), the character area.
    void BuildUdpBinaryRequest1E(unsigned char subheader, uint8_t pc, IOTxFrameBuffer& frame,
                                 MessageHintsSend& hints);
    // 50 00, network 0, PC number, module I/O 0x03FF, module station 0, the
    // length of what follows it, monitoring timer, the character area.
    void BuildUdpBinaryRequest3E(uint8_t pc, IOTxFrameBuffer& frame, MessageHintsSend& hints);

    // A reply of 0 or 1 byte fails as a reply-size device error; D0 00 opens
    // a 3E reply (non-zero end code: device error); anything else is a 1E
    // reply (non-zero completion code: device error). Good replies go to
    // the normal handler as a window from their data onward.
    bool ProcessUdpBinaryReply(IORxFrame const& frame);

    unsigned char GetLastSubheader() const { return m_Subheader; }

protected:
    CMelsecProtocolUDP() = default;
    ~CMelsecProtocolUDP() = default;
    CMelsecProtocolUDP(CMelsecProtocolUDP const&) = default;
    CMelsecProtocolUDP& operator=(CMelsecProtocolUDP const&) = default;

    virtual void BuildUdpBinaryCharacterAreaA(unsigned char subheader, MelsecUDPFrameFormat format,
                                              IOTxFrameBuffer& frame, MessageHintsSend& hints) = 0;
    virtual bool ProcessUdpBinaryErrorResponse(unsigned char subheader, CDeviceError const& error) = 0;
    virtual bool ProcessUdpBinaryNormalResponse(unsigned char subheader, IORxFrame const& data) = 0;
    // A reply that ends before its data starts; the result is returned as
    // the reply's.
    virtual bool ProcessMelsecMalformedReply(char const* what) = 0;

private:
    unsigned char m_Subheader = 0;
};
