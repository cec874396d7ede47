#pragma once

// A binary input over the caller's bytes, read in place; the bytes must
// outlive the stream.
#include "BinaryInput.h"

class ZVLIB_API BinaryInputFromReadOnlyData : public CBinaryInput {
public:
    BinaryInputFromReadOnlyData(BinaryStringLength mode, unsigned char const* data, unsigned length);
    BinaryInputFromReadOnlyData(BinaryInputFromReadOnlyData const&) = delete;
    BinaryInputFromReadOnlyData& operator=(BinaryInputFromReadOnlyData const&) = delete;

    unsigned GetLength() const override { return m_Length; }
    void Read(void* buf, unsigned n) override;
    bool IsEOF() const override { return m_Current >= m_End; }
    unsigned Tell() const override { return static_cast<unsigned>(m_Current - m_Start); }
    // p beyond the data moves to its end and returns false.
    bool Seek(unsigned p) override;

protected:
    // Points the stream at other bytes, from their start.
    void SetData(unsigned char const* data, unsigned length);

    unsigned m_Length;
    unsigned char const* m_Current;
    unsigned char const* m_Start;
    unsigned char const* m_End;
};
