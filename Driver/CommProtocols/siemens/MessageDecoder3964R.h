#pragma once

// The character-level framing of a 3964R block, shared by the 3964R link and
// auto-detection: unstuffs the data of one block (doubled DLE, then DLE ETX
// and the block check character) into an owned 4096-byte output buffer and
// checks the BCC.
#include "CommProtocolsExport.h"

class COMMPROTOCOLS_API CMessageDecoder3964R {
public:
    static constexpr unsigned int OutputBufferSize = 4096;

    // Results of Decode3964RMessage.
    enum : int {
        BlockComplete = 0,   // BCC right; the data is in the output buffer
        BlockIncomplete = 1, // wait for more bytes
        BlockFramingError = 2, // DLE not followed by ETX, or data longer than a block
        BlockCheckError = 3, // BCC wrong
    };

    CMessageDecoder3964R();
    virtual ~CMessageDecoder3964R();
    CMessageDecoder3964R(CMessageDecoder3964R const&) = delete;
    CMessageDecoder3964R& operator=(CMessageDecoder3964R const&) = delete;

    // Decodes the block in the count bytes received after the start
    // handshake; never fails otherwise: malformed input is a result code.
    virtual int Decode3964RMessage(unsigned int count, unsigned char const* bytes);

    unsigned char const* GetOutputBuffer() const { return m_pOutput; }
    unsigned int GetOutputLength() const { return m_OutputLength; }

private:
    unsigned int m_OutputLength = 0;
    unsigned char* m_pOutput;
};
