#pragma once

// PPI framing of a request: destination and source address and function
// code 0x0C before the PDU (the PROFIBUS master link wraps it into its
// frame). A reply is a whole frame: a short frame is a negative
// acknowledgement, a variable frame carries the reply PDU from offset 7.
#include <cstdint>
#include <string>

class CDeviceError;
class IORxFrame;
class IOTxFrameBuffer;
struct PPIProtocolParameters;

class SiemensS7ProtocolPPI {
public:
    virtual ~SiemensS7ProtocolPPI() = default;

    static constexpr uint8_t FunctionCode = 0x0C;
    static constexpr uint8_t ShortFrame = 0x10;
    static constexpr uint8_t VariableFrame = 0x68;

protected:
    void BuildPPIRequest(IOTxFrameBuffer& frame, PPIProtocolParameters const& parameters);
    // True when the transaction is finished.
    bool ProcessPPIReply(IORxFrame const& frame);

    virtual void BuildPDU(IOTxFrameBuffer& frame) = 0;
    virtual bool ProcessReplyPDU(IORxFrame const& pdu) = 0;
    // An error the reply reports (code: the completion code to fail with);
    // true when the transaction is finished.
    virtual bool ProcessReplyPDUError(uint8_t completionCode, CDeviceError const& error) = 0;
    virtual bool FailReplyFormat(std::string const& text) = 0;
};
