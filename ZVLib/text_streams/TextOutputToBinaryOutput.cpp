/*
 * Forwards the bytes encoded by its base class to a binary output; without an output every write
 * fails.
 */
#include "TextOutputToBinaryOutput.h"

#include "BinaryOutput.h"

CTextOutputToBinaryOutput::CTextOutputToBinaryOutput(CBinaryOutput* out) : m_pOutput(out)
{
    SetEncoding(TextEncodingUtf8);
    SetLineTermination(TextLineTerminationCRLF);
}

bool CTextOutputToBinaryOutput::WriteBytes(uint8_t const* bytes, unsigned n)
{
    return m_pOutput != nullptr && m_pOutput->Write(bytes, n);
}
