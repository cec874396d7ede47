/*
 * Decodes one size-prefixed status record and formats it for the log. The fixed fields are read
 * only after the size has been checked, and whatever follows them is the text.
 */
#include "DNP3FileTransportStatus.h"

#include "IORxFrame.h"
#include "OutputLog.h"
#include "detail/DNP3RecordDetail.h"

using namespace dnp3detail;

bool DNP3FileTransportStatus::ReadFileTransportStatus(int prefixSize, unsigned int offset, IORxFrame const& frame,
                                                      unsigned int& consumed)
{
    uint32_t size = 0;
    if (!ReadObjectSize(frame, prefixSize, offset, size) || size < MinimumSize)
        return false;
    uint32_t const object = offset + prefixSize;
    m_FileHandle = frame.GetUint32LE(object);
    m_BlockNumber = frame.GetUint32LE(object + 4);
    m_StatusCode = frame.GetUint8(object + 8);
    // Size 12 behind a 1-byte prefix leaves 12 - 9 = 3 text bytes and gives consumed 13; size 9
    // leaves none.
    ReadUtf8Text(frame, object + MinimumSize, size - MinimumSize, m_OptionalText);
    consumed = prefixSize + size;
    return true;
}

void DNP3FileTransportStatus::LogFileTransportStatus(COutputLog& log) const
{
    log.Print("FileTransportStatus: FileHandle 0x%X, BlockNumber 0x%X, StatusCode %d, OptionalText '%s'", m_FileHandle,
              m_BlockNumber, m_StatusCode, m_OptionalText.c_str());
}
