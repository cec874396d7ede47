#pragma once

// An SMTP server's reply as the device error a refused step fails with: the
// code of its last line (999 when it has none) and its whole first line as
// received (cut to 255 bytes).
#include "DeviceError.h"
#include "SMTPServerReply.h"

#include <string>

class CChannelTrans;
class IORxFrame;

class SMTPServerReplyEx : public CDeviceError {
public:
    // The code and text of a reply without a line.
    static constexpr unsigned int NoReplyCode = 999;
    static constexpr char const* NoReplyText = "Invalid response from the SMTP server";
    static constexpr size_t TextSize = 256;

    // Parses the reply at the start of the frame (after Clear, the lines of
    // this frame only). consumed gets the bytes the reply took: all of them
    // when it is malformed or incomplete, which counts as a refusal.
    void ParseReply(IORxFrame const& frame, unsigned int& consumed);
    // True for a complete reply that parsed cleanly with a last code from 200
    // to 399.
    bool IsSuccess() const;
    void Clear();
    // Writes each line to the transaction's driver log.
    void LogReply(CChannelTrans& transaction) const;

    SMTPServerReply const& GetReply() const { return m_Reply; }

    unsigned int GetErrorCode() const override;
    void GetErrorText(std::string& text) const override;

private:
    SMTPServerReply m_Reply;
};
