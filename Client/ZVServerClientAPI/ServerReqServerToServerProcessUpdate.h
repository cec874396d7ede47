#pragma once

// Server to Server Process Update (type 83): one packet of the main
// server's configuration or data for the standby. Request: u8 update type,
// u32 payload length, the payload. Reply: bool success and, when true, u32
// length and the standby's reply payload. Both buffers use the 7-bit
// string-length form.
#include <cstdint>

#include "BinaryOutputBuffer.h"
#include "ServerReq.h"

class CLIENT_API ServerReqServerToServerProcessUpdate : public CServerReq {
public:
    static constexpr uint16_t Type = 83;

    // An empty payload (transfer complete), or one filled through GetUpdate.
    explicit ServerReqServerToServerProcessUpdate(uint8_t updateType);
    ServerReqServerToServerProcessUpdate(uint8_t updateType, BinaryOutputBuffer&& update);

    uint16_t GetType() const override { return Type; }
    char const* GetTypeName() const override { return "Server to Server Process Update"; }
    bool SaveRequest(uint16_t linkVersion, CBinaryOutput& out) override;
    bool LoadReply(uint16_t linkVersion, uint32_t length, CBinaryInput& in) override;

    uint8_t GetUpdateType() const { return m_UpdateType; }
    BinaryOutputBuffer& GetUpdate() { return m_Update; }
    BinaryOutputBuffer const& GetReply() const { return m_Reply; }
    bool GetSuccess() const { return m_bSuccess; }

private:
    uint8_t m_UpdateType;
    BinaryOutputBuffer m_Update;
    BinaryOutputBuffer m_Reply;
    bool m_bSuccess = false;
};
