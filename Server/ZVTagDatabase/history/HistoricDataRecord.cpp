/*
 * Turns the stored bytes of a history table's record into a history record and writes that record
 * to a binary stream. The two byte decoders serve both constructors that take stored records, and
 * value decoding is left to the index's converter, whose failure leaves an undefined value beside
 * a valid time and kind.
 */
#include "HistoricDataRecord.h"

#include <algorithm>

#include "BinaryOutput.h"
#include "HistoricDataIndex.h"
#include "HistoricDataTable.h"

namespace {

int64_t TimeOf(unsigned char const* record)
{
    uint64_t t = 0;
    // Least significant byte first: bytes 01 02 followed by zeros give 0x0201, 513. Shifting is
    // done unsigned, and the sign returns with the final cast.
    for (int i = 7; i >= 0; --i)
        t = (t << 8) | record[i];
    return static_cast<int64_t>(t);
}

uint16_t QualityOf(unsigned char const* record)
{
    return static_cast<uint16_t>(record[CHistoricDataTable::QualityOffset] |
                                 record[CHistoricDataTable::QualityOffset + 1] << 8);
}

} // namespace

CHistoricDataRecord::CHistoricDataRecord(int64_t timestamp, uint16_t kind) : m_Timestamp(timestamp), m_Kind(kind) {}

CHistoricDataRecord::CHistoricDataRecord(unsigned char const* record, unsigned size, ElementaryType type)
{
    // Too short for the fixed fields: all members keep their defaults, so the kind is 0 and not
    // KindRaw.
    if (size < CHistoricDataTable::ValueOffset)
        return;
    m_Timestamp = TimeOf(record);
    m_Quality = QualityOf(record);
    m_Kind = KindRaw;
    m_Flag = record[CHistoricDataTable::ReasonOffset];
    if (!CHistoricDataIndex::GetValueFromHistoricDataRecord(type, record, size, m_Value))
        m_Value.SetUndefined();
}

CHistoricDataRecord::CHistoricDataRecord(int64_t timestamp, ElementaryType type, unsigned char const* earlier,
                                         unsigned char const* later, unsigned size)
    : m_Timestamp(timestamp), m_Kind(KindInterpolated)
{
    if (size < CHistoricDataTable::ValueOffset)
        return;
    // The later record contributes its quality only; with 192 and 64 the result is 64.
    m_Quality = std::min(QualityOf(earlier), QualityOf(later));
    if (!CHistoricDataIndex::GetValueFromHistoricDataRecord(type, earlier, size, m_Value))
        m_Value.SetUndefined();
}

void CHistoricDataRecord::SaveDataRecord(unsigned short version, CBinaryOutput& out) const
{
    out.WriteInt64(m_Timestamp);
    out << static_cast<unsigned short>(m_Quality) << static_cast<unsigned short>(m_Kind);
    m_Value.SaveValue(version, out);
}
