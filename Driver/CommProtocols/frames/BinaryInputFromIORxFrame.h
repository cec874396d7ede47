#pragma once

// A binary input stream over a receive frame (not owned), so that record
// readers written against streams can parse a received message. It carries
// fixed-width values only (no strings). Reads past the frame fail as the
// frame does (std::out_of_range).
#include "BinaryInput.h"
#include "CommProtocolsExport.h"

class IORxFrame;

class COMMPROTOCOLS_API BinaryInputFromIORxFrame : public CBinaryInput {
public:
    explicit BinaryInputFromIORxFrame(IORxFrame const* frame);
    BinaryInputFromIORxFrame(BinaryInputFromIORxFrame const&) = delete;
    BinaryInputFromIORxFrame& operator=(BinaryInputFromIORxFrame const&) = delete;

    unsigned GetLength() const override;
    void Read(void* destination, unsigned count) override;
    bool IsEOF() const override;
    unsigned Tell() const override { return m_Position; }
    // Sets the position without a check; always true.
    bool Seek(unsigned position) override;

private:
    IORxFrame const* m_pFrame;
    unsigned int m_Position = 0;
};
