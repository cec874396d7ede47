#pragma once

// A view of part of another frame (not owned): reads add the window's start
// offset and go to the underlying frame. Reads are checked against the
// window's own length, so a parser given a window cannot read into the bytes
// that follow it in the underlying message.
#include "CommProtocolsExport.h"
#include "IORxFrame.h"

class COMMPROTOCOLS_API IORxFrameWindow : public IORxFrame {
public:
    // The rest of the frame from offset. An offset beyond the frame throws
    // std::out_of_range "Offset outside of buffer".
    IORxFrameWindow(IORxFrame const& frame, unsigned int offset);
    // length bytes from offset; an offset beyond the frame throws as above.
    IORxFrameWindow(IORxFrame const& frame, unsigned int offset, unsigned int length);

    unsigned int GetLength() const override { return m_Length; }
    // "Offset outside of buffer" when offset is not below the window's
    // length, "Offset + Length outside of buffer" when the range passes it
    // (count 0 never throws); the underlying frame checks its own bounds.
    void GetBytes(unsigned int offset, unsigned int count, unsigned char* destination) const override;
    unsigned char GetUint8(unsigned int offset) const override;

private:
    IORxFrame const& m_Frame;
    unsigned int m_Offset;
    unsigned int m_Length;
};
