#pragma once

// A receive frame over a binary input stream (not owned). Frame offsets are
// stream offsets: wrap the stream while it stands at its start. Reads in
// ascending order read the stream sequentially; any other read seeks first.
// Failures are the stream's (CBinaryInput::EOFException).
#include "CommProtocolsExport.h"
#include "IORxFrame.h"

class CBinaryInput;

class COMMPROTOCOLS_API IORxFrameOnBinaryInput : public IORxFrame {
public:
    explicit IORxFrameOnBinaryInput(CBinaryInput* input) : m_pInput(input) {}

    // The stream's length.
    unsigned int GetLength() const override;
    void GetBytes(unsigned int offset, unsigned int count, unsigned char* destination) const override;
    unsigned char GetUint8(unsigned int offset) const override;

private:
    CBinaryInput* m_pInput;
    // Where the stream stands after the last read.
    mutable unsigned int m_Position = 0;
};
