#pragma once

// A binary output stream into a transmit frame (not owned), so that record
// writers written against streams can fill a request. It carries fixed-width
// values only: writing a string length is refused by the base.
#include "BinaryOutput.h"
#include "CommProtocolsExport.h"

class IOTxFrame;

class COMMPROTOCOLS_API BinaryOutputToIOTxFrame : public CBinaryOutput {
public:
    explicit BinaryOutputToIOTxFrame(IOTxFrame* frame);
    BinaryOutputToIOTxFrame(BinaryOutputToIOTxFrame const&) = delete;
    BinaryOutputToIOTxFrame& operator=(BinaryOutputToIOTxFrame const&) = delete;

    // Appends the bytes to the frame; always true.
    bool Write(void const* bytes, unsigned count) override;

private:
    IOTxFrame* m_pFrame;
};
