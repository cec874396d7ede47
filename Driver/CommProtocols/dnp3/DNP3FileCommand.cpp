/*
 * Decodes a file command object from a received frame and prints it to a log. The size prefix,
 * name offset and name size are checked against each other before the first member is written, so
 * a refused object leaves the record as it was.
 */
#include "DNP3FileCommand.h"

#include "IORxFrame.h"
#include "OutputLog.h"
#include "detail/DNP3RecordDetail.h"

using namespace dnp3detail;

bool DNP3FileCommand::ReadFileCommand(int prefixSize, unsigned int offset, IORxFrame const& frame,
                                      unsigned int& consumed)
{
    uint32_t size = 0;
    // The minimum of 26 bytes covers the fixed fields, so the reads at fixed offsets below stay
    // inside the object.
    if (!ReadObjectSize(frame, prefixSize, offset, size) || size < FileNameOffset)
        return false;
    uint32_t const object = offset + prefixSize;
    uint16_t const nameOffset = frame.GetUint16LE(object);
    uint16_t const nameSize = frame.GetUint16LE(object + 2);
    // The name must fill the rest of the object exactly: an 8-byte name needs a size of 34.
    if (nameOffset != FileNameOffset || size != FileNameOffset + nameSize)
        return false;
    m_TimeOfCreation = TimestampFromDNP3Time(frame.GetUint48LE(object + 4));
    m_Permissions = frame.GetUint16LE(object + 10);
    m_AuthenticationKey = frame.GetUint32LE(object + 12);
    m_FileSize = frame.GetUint32LE(object + 16);
    m_OperationalMode = frame.GetUint16LE(object + 20);
    m_MaximumBlockSize = frame.GetUint16LE(object + 22);
    m_RequestId = frame.GetUint16LE(object + 24);
    ReadUtf8Text(frame, object + FileNameOffset, nameSize, m_FileName);
    // With a 2-byte prefix and a size of 34, the caller moves on by 36.
    consumed = prefixSize + size;
    return true;
}

void DNP3FileCommand::LogFileCommand(COutputLog& log) const
{
    char time[24];
    m_TimeOfCreation.ToText(time, ' ');
    log.Print("TimeOfCreation %s, Permissions: 0x%X, AuthenticationKey ****, FileSize %u, OperationalMode %u, "
              "MaximumBlockSize %hu, RequestId %hu",
              time, m_Permissions, m_FileSize, m_OperationalMode, m_MaximumBlockSize, m_RequestId);
    log.Print("FileName: %s", m_FileName.c_str());
}
