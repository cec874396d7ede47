// The record objects of DNP3ObjectParser: file control (group 70) and the
// activate-configuration status (group 91).
#include "DNP3ObjectParser.h"

#include "DNP3ActivateConfigStatus.h"
#include "DNP3FileCommand.h"
#include "DNP3FileCommandStatus.h"
#include "DNP3FileTransport.h"
#include "DNP3FileTransportStatus.h"
#include "DNP3ObjectParserOutput.h"
#include "IORxFrame.h"
#include "detail/DNP3ParseDetail.h"

#include <vector>

using namespace dnp3detail;

namespace {

// Reads count records of type R, each with its reader, at the parser's read
// offset; raises message at the first invalid one. The count is at most 255
// and every record takes at least its size prefix, which is checked against
// the bytes left before the array is allocated.
template <typename R, typename Reader>
std::vector<R> ReadRecords(IORxFrame const& frame, uint32_t& offset, unsigned count, int prefixSize, Reader reader,
                           char const* message)
{
    // The offset is a reference to the parser's read offset, so progress here is progress of the
    // parse. When a record is refused, it still points at that record's size prefix.
    std::vector<R> records;
    // 200 records with 2-byte prefixes need at least 400 bytes left in the frame. This is only a
    // lower bound; each reader still checks its own record.
    if (!HasBytes(frame, offset, static_cast<uint64_t>(count) * prefixSize))
        ThrowParseError("%s", message);
    records.resize(count);
    for (R& record : records) {
        unsigned int consumed = 0;
        // The reader is a pointer to a member function, which lets one loop serve four record
        // types that share a signature.
        if (!(record.*reader)(prefixSize, offset, frame, consumed))
            ThrowParseError("%s", message);
        // The consumed count includes the size prefix, so the offset lands on the prefix of the
        // next record.
        offset += consumed;
    }
    return records;
}

} // namespace

void DNP3ObjectParser::ParseFileControl(IORxFrame const& frame)
{
    // The index prefix of a file-control object holds its size.
    int prefixSize = 0;
    // Codes 4, 5 and 6 mean a size of 1, 2 or 4 bytes. ParseIndex cannot be used here, as it
    // accepts only codes 0 to 3.
    switch (m_PrefixCode) {
    case 4: prefixSize = 1; break;
    case 5: prefixSize = 2; break;
    case 6: prefixSize = 4; break;
    default: ReportUnsupportedFeature("Prefix %d not supported with File Control object", m_PrefixCode);
    }
    // The free-format range has no start or stop, so m_Start and m_Stop play no part in this
    // method.
    if (m_RangeCode != RangeFreeFormat)
        ReportUnsupportedFeature("Unsupported DNP3 Object Header Range Specified %d", m_RangeCode);
    // Lets through 3 to 6 and 8, which is why the default case of the switch below handles
    // variation 8 alone.
    if (m_Variation < 3 || m_Variation > 8 || m_Variation == 7)
        ReportUnsupportedFeature("FileControl variation %d not supported", m_Variation);
    // The object count is the first byte after the header, and ParseHeader leaves it unread. It is
    // taken only after the prefix, range and variation have been accepted.
    unsigned const count = ReadUint8(frame);
    char const* const invalidCommand = "Invalid file command object";
    // Nothing is lost in the cast, because the count was read from a single byte.
    auto const reportedCount = static_cast<unsigned char>(count);
    switch (m_Variation) {
    case 3: {
        auto records = ReadRecords<DNP3FileCommand>(frame, m_ReadOffset, count, prefixSize,
                                                    &DNP3FileCommand::ReadFileCommand, invalidCommand);
        // The array is freed at the end of this case. With a count of 0 the pointer may be null,
        // so the output must go by the count.
        m_Output->OnFileCommand(m_Group, m_Variation, reportedCount, records.data());
        break;
    }
    case 4: {
        auto records = ReadRecords<DNP3FileCommandStatus>(frame, m_ReadOffset, count, prefixSize,
                                                          &DNP3FileCommandStatus::ReadFileCommandStatus, invalidCommand);
        m_Output->OnFileCommandStatus(m_Group, m_Variation, reportedCount, records.data());
        break;
    }
    case 5: {
        auto records = ReadRecords<DNP3FileTransport>(frame, m_ReadOffset, count, prefixSize,
                                                      &DNP3FileTransport::ReadFileCommandStatus,
                                                      "Invalid file transport object");
        m_Output->OnFileTransport(m_Group, m_Variation, reportedCount, records.data());
        break;
    }
    case 6: {
        auto records = ReadRecords<DNP3FileTransportStatus>(frame, m_ReadOffset, count, prefixSize,
                                                            &DNP3FileTransportStatus::ReadFileTransportStatus,
                                                            invalidCommand);
        m_Output->OnFileTransportStatus(m_Group, m_Variation, reportedCount, records.data());
        break;
    }
    default: {
        // File specification strings: per object its size, then UTF-8 text.
        std::string text;
        // These objects carry no index, so their position from 0 is reported instead.
        for (unsigned position = 0; position < count; ++position) {
            // Two checks are needed: this one covers the size field before it is read, the next
            // one the text length that it declares. With a 2-byte prefix at offset 10 and size 5,
            // the text starts at 12 and the next object at 17.
            RequireBytes(frame, m_ReadOffset, static_cast<uint64_t>(prefixSize));
            uint32_t const size = frame.GetUintVariableLengthLE(prefixSize, m_ReadOffset);
            RequireBytes(frame, m_ReadOffset + prefixSize, size);
            ReadUtf8Text(frame, m_ReadOffset + prefixSize, size, text);
            m_ReadOffset += prefixSize + size;
            m_Index = position;
            m_Value.SetString(text, ET_WSTRING);
            // There is no flags byte to derive a quality from, so good is set directly.
            m_Quality = 0xC0;
            m_Output->OnStaticValue(m_Group, m_Variation, static_cast<int>(m_Index), m_Value, m_Quality);
        }
        break;
    }
    }
}

void DNP3ObjectParser::ParseActivateConfigStatus(IORxFrame const& frame)
{
    if (m_Variation != 1)
        return CheckNoObjects();
    // One record is reused for all indexes and overwritten by the next, so an output that needs it
    // later must copy it.
    DNP3ActivateConfigStatus status;
    for (uint64_t counter = m_Start; counter <= m_Stop; ++counter) {
        ParseIndex(frame, static_cast<uint32_t>(counter));
        unsigned int consumed = 0;
        // The index prefix has already been stepped over, so a refused record is reported at its
        // first byte after that prefix.
        if (!status.ReadActivateConfigStatus(m_ReadOffset, frame, consumed))
            ReportUnsupportedFeature("Invalid activate configuration status object");
        m_ReadOffset += consumed;
        m_Output->OnActivateConfigStatus(&status);
    }
}
