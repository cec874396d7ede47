/*
 * Decodes one file block from a received frame and prints it to a log with a dump of its data. The
 * size prefix is checked before the record is touched or memory is reserved.
 */
#include "DNP3FileTransport.h"

#include "IORxFrame.h"
#include "OutputLog.h"
#include "detail/DNP3RecordDetail.h"

using namespace dnp3detail;

bool DNP3FileTransport::ReadFileCommandStatus(int prefixSize, unsigned int offset, IORxFrame const& frame,
                                              unsigned int& consumed)
{
    uint32_t size = 0;
    if (!ReadObjectSize(frame, prefixSize, offset, size) || size < MinimumSize)
        return false;
    uint32_t const object = offset + prefixSize;
    m_FileHandle = frame.GetUint32LE(object);
    m_BlockNumber = frame.GetUint32LE(object + 4);
    // Cannot wrap, as the size is at least 8 here: a size of 108 gives 100 data bytes.
    uint32_t const dataLength = size - MinimumSize;
    // Clearing first keeps an empty block from showing the data of an earlier read.
    m_Data.clear();
    if (dataLength > 0) {
        m_Data.resize(dataLength);
        frame.GetBytes(object + MinimumSize, dataLength, m_Data.data());
    }
    consumed = prefixSize + size;
    return true;
}

void DNP3FileTransport::LogFileCommandStatus(COutputLog& log) const
{
    log.Print("Handle 0x%X, BlockNumber 0x%X", m_FileHandle, m_BlockNumber);
    if (!m_Data.empty())
        log.PrintData("FileData", GetDataLength(), m_Data.data());
}
