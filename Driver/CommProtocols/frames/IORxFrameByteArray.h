#pragma once

// A receive frame over the caller's bytes, read in place. Owns nothing: the
// bytes must outlive the view (a protocol forwards its receive buffer this
// way for the duration of one ProcessRxMessage).
#include "CommProtocolsExport.h"
#include "CopyDataToZVDataSink.h"
#include "IORxFrame.h"

class COMMPROTOCOLS_API IORxFrameByteArray : public IORxFrame, public CopyDataToZVDataSink {
public:
    IORxFrameByteArray(unsigned char const* bytes, unsigned int length) : m_pBytes(bytes), m_Length(length) {}

    unsigned int GetLength() const override { return m_Length; }
    // "Read outside of buffer" when the range passes the length (count 0
    // never throws).
    void GetBytes(unsigned int offset, unsigned int count, unsigned char* destination) const override;
    unsigned char GetUint8(unsigned int offset) const override;
    // Feeds a range to the sink after the same check as GetBytes.
    void CopyDataToDataSink(unsigned int offset, unsigned int count, ZVDataSink* sink) const override;

private:
    void CheckRange(unsigned int offset, unsigned int count) const;

    unsigned char const* m_pBytes;
    unsigned int m_Length;
};
