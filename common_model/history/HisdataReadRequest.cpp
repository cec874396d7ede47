/*
 * Holds one history read request and moves it to and from a binary stream. The constructors here
 * fix the type and fill the fields that type uses; SaveReadRequest and LoadReadRequest then switch
 * on the type, so their field orders must stay matched. The loader checks the type and the
 * timestamp count before acting on them, and sets only the fields of the type it read, so the
 * others keep their earlier values.
 */
#include "HisdataReadRequest.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "InputBytesLeft.h"

#include <cstdint>
#include <stdexcept>

CHisdataReadRequest::CHisdataReadRequest(unsigned int callIndex, unsigned int serverHistoricId,
                                         CZVTimestamp const& start, CZVTimestamp const& end, unsigned int numValues,
                                         bool readReverse, bool bounds)
    : m_Type(ReadRaw), m_CallIndex(callIndex), m_ServerHistoricId(serverHistoricId), m_StartTime(start),
      m_EndTime(end), m_NumValues(numValues), m_ReadReverse(readReverse), m_Bounds(bounds)
{
}

CHisdataReadRequest::CHisdataReadRequest(unsigned int callIndex, unsigned int serverHistoricId,
                                         unsigned int numTimestamps, long long const* timestamps)
    : m_Type(ReadAtTime), m_CallIndex(callIndex), m_ServerHistoricId(serverHistoricId)
{
    // A zero count or a null pointer leaves the list empty, and GetTimestamps then returns null.
    if (numTimestamps > 0 && timestamps != nullptr)
        m_Timestamps.assign(timestamps, timestamps + numTimestamps);
}

CHisdataReadRequest::CHisdataReadRequest(unsigned int callIndex, unsigned int serverHistoricId,
                                         CZVTimestamp const& start, CZVTimestamp const& end,
                                         long long resampleInterval, unsigned int aggregate)
    : m_Type(ReadProcessed), m_CallIndex(callIndex), m_ServerHistoricId(serverHistoricId), m_StartTime(start),
      m_EndTime(end), m_ReadReverse(start > end), m_ResampleInterval(resampleInterval), m_Aggregate(aggregate)
{
}

void CHisdataReadRequest::SaveReadRequest(unsigned short, CBinaryOutput& out) const
{
    out << m_CallIndex << static_cast<unsigned char>(m_Type) << m_ServerHistoricId;
    switch (m_Type) {
    case ReadRaw:
        out << m_StartTime << m_EndTime << m_NumValues << m_ReadReverse << m_Bounds;
        break;
    case ReadAtTime:
        out << GetNumTimestamps();
        for (long long t : m_Timestamps)
            out.WriteInt64(t);
        break;
    case ReadProcessed:
        out << m_StartTime << m_EndTime;
        out.WriteInt64(m_ResampleInterval);
        out << m_Aggregate;
        break;
    // A default-constructed request has type 0 and writes no more than the three leading fields;
    // LoadReadRequest refuses that type.
    default:
        break;
    }
}

void CHisdataReadRequest::LoadReadRequest(unsigned short, CBinaryInput& in)
{
    unsigned char type = 0;
    in >> m_CallIndex >> type;
    if (type < ReadRaw || type > ReadProcessed)
        throw std::invalid_argument("invalid type");
    // Stored only after the range check, so a refused type leaves the old one in place.
    m_Type = type;
    in >> m_ServerHistoricId;
    switch (m_Type) {
    case ReadRaw:
        in >> m_StartTime >> m_EndTime >> m_NumValues >> m_ReadReverse >> m_Bounds;
        break;
    case ReadAtTime: {
        unsigned int count = 0;
        in >> count;
        uint64_t const left = InputBytesLeft(in);
        // Each timestamp takes 8 bytes: a count of 4 needs 32 bytes left and is refused with 31.
        // The product is formed in 64 bits so that a huge count cannot wrap past the test.
        if (count > MaxTimestamps || static_cast<uint64_t>(count) * 8 > left)
            throw std::length_error("too many timestamps");
        m_Timestamps.resize(count);
        for (long long& t : m_Timestamps)
            t = in.ReadInt64();
        break;
    }
    default:
        in >> m_StartTime >> m_EndTime;
        m_ResampleInterval = in.ReadInt64();
        in >> m_Aggregate;
        // Not carried: a processed read runs backwards when it starts later
        // than it ends.
        m_ReadReverse = m_StartTime > m_EndTime;
        break;
    }
}
