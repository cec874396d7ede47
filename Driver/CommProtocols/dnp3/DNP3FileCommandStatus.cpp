/*
 * Decodes a file command status object from a received frame and prints it to a log. The size is
 * checked first, and the members are written only after that.
 */
#include "DNP3FileCommandStatus.h"

#include "IORxFrame.h"
#include "OutputLog.h"
#include "detail/DNP3RecordDetail.h"

using namespace dnp3detail;

bool DNP3FileCommandStatus::ReadFileCommandStatus(int prefixSize, unsigned int offset, IORxFrame const& frame,
                                                  unsigned int& consumed)
{
    uint32_t size = 0;
    if (!ReadObjectSize(frame, prefixSize, offset, size) || size < MinimumSize)
        return false;
    uint32_t const object = offset + prefixSize;
    m_FileHandle = frame.GetUint32LE(object);
    m_FileSize = frame.GetUint32LE(object + 4);
    m_MaximumBlockSize = frame.GetUint16LE(object + 8);
    m_RequestId = frame.GetUint16LE(object + 10);
    m_StatusCode = frame.GetUint8(object + 12);
    // The text has no length field of its own; it is what remains after the 13 fixed bytes. A size
    // of 20 gives 7 text bytes, a size of 13 none.
    ReadUtf8Text(frame, object + MinimumSize, size - MinimumSize, m_OptionalText);
    consumed = prefixSize + size;
    return true;
}

void DNP3FileCommandStatus::LogFileCommandStatus(COutputLog& log) const
{
    log.Print("FileCommandStatus: FileHandle 0x%X, FileSize %u, MaximumBlockSize %hu, RequestID %hu, StatusCode %d, "
              "OptionalText '%s'",
              m_FileHandle, m_FileSize, m_MaximumBlockSize, m_RequestId, m_StatusCode, m_OptionalText.c_str());
}
