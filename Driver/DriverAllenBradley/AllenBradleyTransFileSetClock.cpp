/*
 * Writes the current time to a PLC as six 16-bit words in a single request. BuildPCCCRequest takes
 * the time and converts it if local time is wanted, and PutClockRequest lays it out for the model.
 * The content of the reply is not looked at.
 */
#include "AllenBradleyTransFileSetClock.h"

#include "IOTxFrameBuffer.h"

#include <cstdio>

namespace {

constexpr uint8_t ClockBytes = 12;
// Status file 2, word 18, as a PLC-5 logical binary address.
constexpr uint8_t PLC5ClockAddress[] = {0xFF, 0x00, 0x02, 0x12, 0x00};
constexpr uint8_t StatusFileType = 0x84;
constexpr uint8_t RealTimeClockFileType = 0xE4;

} // namespace

AllenBradleyTransFileSetClock::AllenBradleyTransFileSetClock(TransactionHost& host, TagIdentification const& tag,
                                                             AllenBradleyProtocolParameters const& parameters,
                                                             CAllenBradleyTNS& tns, int timeKind, int modelType,
                                                             TaskQueueReq* request)
    : AllenBradleyTransPCCC(parameters, tns, host, tag, static_cast<int>(parameters.m_Tries), request),
      m_bLocalTime(timeKind == 1), m_ModelType(modelType)
{
    m_bAnyReplyFinishes = true;
    char name[32];
    std::snprintf(name, sizeof name, "SetClock PLC %d", parameters.m_DestinationNode);
    SetTransactionName(name);
}

void AllenBradleyTransFileSetClock::BuildPCCCRequest(IOTxFrameBuffer& frame, MessageHintsSend&)
{
    // The clock is read while the request is built, not in the constructor, so time spent waiting
    // to be sent does not make the value stale.
    CZVTimestamp now = CZVTimestamp::UTCNow();
    // Without a driver time zone, a request for local time falls back to UTC.
    if (m_bLocalTime && GetDriverTimeZone() != nullptr)
        now.ToLocalTime(GetDriverTimeZone());
    CZVTimestamp::TimestampStruct time{};
    now.GetTimestampStruct(time);
    PutClockRequest(time, frame);
}

void AllenBradleyTransFileSetClock::PutClockRequest(CZVTimestamp::TimestampStruct const& time,
                                                    IOTxFrameBuffer& frame) const
{
    if (m_ModelType == ModelPLC5) {
        PutPCCCHeader(frame, PCCCCode::TypedCommand, PCCCCode::WordRangeWrite);
        // Offset 0 and a total of 6 words. This form counts words, while the other one counts
        // bytes (6 * 2 = 12).
        frame.PutUint16LE(0);
        frame.PutUint16LE(6);
        frame.PutBytes(PLC5ClockAddress, sizeof PLC5ClockAddress);
    } else {
        bool const slc = m_ModelType == ModelSLC5;
        PutPCCCHeader(frame, PCCCCode::TypedCommand, PCCCCode::TypedWriteTwoFields);
        frame.PutUint8(ClockBytes);
        // The SLC form addresses file 2, element 37; other models use file 0, element 0.
        EncodeAddressField(slc ? 2 : 0, frame);
        frame.PutUint8(slc ? StatusFileType : RealTimeClockFileType);
        EncodeAddressField(slc ? 37 : 0, frame);
    }
    // Order and width must agree with the counts above: 2024-05-06 07:08:09 goes out as E8 07 05
    // 00 06 00 07 00 08 00 09 00.
    for (unsigned int value : {time.Year, time.Month, time.Day, time.Hour, time.Minute, time.Second})
        frame.PutUint16LE(static_cast<unsigned short>(value));
}

bool AllenBradleyTransFileSetClock::ProcessPCCCReplyData(IORxFrame const&)
{
    SetCompletionCodeSuccess();
    return true;
}
