#pragma once

// Test Link Mode (type 4): a u8 mode (mode 0 adds a comment of at most 256
// characters). 0 writes the comment into the log files and sets the link's
// log level to 1; 1 and 2 close the socket (2 with a reset) and fail; 3, 4
// and 5 spoil the reply (header CRC inverted, sequence number + 1 with a
// matching CRC, body CRC inverted) so a client can test its own checks.
// Only for a client holding Configure in zone A: any other's request closes
// the link.
#include <cstdint>
#include <string>

#include "ClientReq.h"

class SERVER_API CClientReqTestLink : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_TestLink;
    static constexpr unsigned MaxCommentCharacters = 256;

    enum Mode : uint8_t {
        ModeComment = 0,
        ModeClose = 1,
        ModeReset = 2,
        ModeBadHeaderCrc = 3,
        ModeWrongSequence = 4,
        ModeBadBodyCrc = 5,
    };

    explicit CClientReqTestLink(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;
    void PostProcessReply(ReqHeader& header, uint16_t& replyCrc) override;

private:
    uint8_t m_Mode = 0;
    std::string m_Comment;
};
