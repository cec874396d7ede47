/*
 * Builds a single user-data request that carries the current time as ten clock bytes, and
 * completes when its reply arrives. The choice between UTC and local time is fixed at
 * construction, but the time itself is read while the PDU data is built.
 */
#include "SiemensS7TransSetClock.h"

namespace {

// User data, request, clock functions (group 7), set clock (subfunction 2).
constexpr unsigned char SetClockParameters[] = {0x00, 0x01, 0x12, 0x04, 0x11, 0x47, 0x02, 0x00};

// Packs two decimal digits into one byte, tens in the high nibble: 59 gives 0x59. Higher digits
// are dropped, so 100 gives 0x00.
uint8_t Bcd(uint32_t value)
{
    value %= 100;
    return static_cast<uint8_t>((value / 10) << 4 | (value % 10));
}

} // namespace

SiemensS7TransSetClock::SiemensS7TransSetClock(TransactionHost& host, TagIdentification const& tag,
                                               PDUProtocolParameters const& parameters,
                                               TransactionAllocatorUint16& allocator, TaskQueueReq* request,
                                               int timeKind)
    : SiemensS7Transaction(parameters, allocator, host, tag, 2, request), m_bLocalTime(timeKind == 1)
{
    SetTransactionName(m_bLocalTime ? "Set Clock, Time Zone Local" : "Set Clock, Time Zone UTC");
}

void SiemensS7TransSetClock::EncodeClock(CZVTimestamp::TimestampStruct const& time, uint8_t (&bytes)[ClockBytes])
{
    bytes[0] = 0x00;
    bytes[1] = Bcd(time.Year / 100);
    bytes[2] = Bcd(time.Year % 100);
    bytes[3] = Bcd(time.Month);
    bytes[4] = Bcd(time.Day);
    bytes[5] = Bcd(time.Hour);
    bytes[6] = Bcd(time.Minute);
    bytes[7] = Bcd(time.Second);
    bytes[8] = Bcd(time.Millisecond / 10);
    // Three millisecond digits span two bytes: 987 gives 0x98 here, and 7 goes into the high
    // nibble of the last byte, beside the weekday.
    bytes[9] = static_cast<uint8_t>((time.Millisecond % 10) << 4 | ((time.DayOfWeek + 1) & 0x0F));
}

void SiemensS7TransSetClock::BuildPDUParameters(IOTxFrameBuffer& frame)
{
    frame.PutBytes(SetClockParameters, sizeof SetClockParameters);
}

void SiemensS7TransSetClock::BuildPDUData(IOTxFrameBuffer& frame)
{
    // Read here and not in the constructor, so time spent waiting before the request is built does
    // not make the clock value stale.
    CZVTimestamp now = CZVTimestamp::UTCNow();
    // Without a driver time zone the value stays in UTC.
    if (m_bLocalTime && GetDriverTimeZone() != nullptr)
        now.ToLocalTime(GetDriverTimeZone());
    CZVTimestamp::TimestampStruct time{};
    now.GetTimestampStruct(time);
    uint8_t bytes[ClockBytes];
    EncodeClock(time, bytes);
    frame.PutUint8(SiemensS7Request::ItemSuccess);
    frame.PutUint8(SiemensS7Request::DataTransportOctets);
    SiemensS7Request::PutUint16(frame, ClockBytes);
    frame.PutBytes(bytes, ClockBytes);
}

bool SiemensS7TransSetClock::ProcessReplyPDUData(IORxFrame const&, IORxFrame const&)
{
    SetCompletionCodeSuccess();
    return true;
}
