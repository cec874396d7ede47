/*
 * Reads five attributes of one object with a single fixed request and keeps them in m_Data.
 * ProcessUCMMReplyData walks the reply attribute by attribute, logs the values and completes the
 * transaction. An attribute the controller reports an error for does not fail the read, but an
 * unknown one does.
 */
#include "AllenBradleyTransLogixReadClassAC.h"

#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"

namespace {

// Get_Attribute_List of class 0xAC instance 1: attributes 1, 2, 3, 4, 10.
constexpr uint8_t ABClassACRequest[] = {0x03, 0x02, 0x20, 0xAC, 0x24, 0x01, 0x05, 0x00, 0x01, 0x00,
                                        0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x0A, 0x00};

} // namespace

AllenBradleyTransLogixReadClassAC::AllenBradleyTransLogixReadClassAC(TransactionHost& host,
                                                                     TagIdentification const& tag,
                                                                     AllenBradleyProtocolParameters const& parameters,
                                                                     CAllenBradleyTNS& tns, TaskQueueReq* request)
    : AllenBradleyTransCIP(parameters, tns, host, tag, 1, request)
{
    SetTransactionName("Logix Read Class AC");
}

void AllenBradleyTransLogixReadClassAC::BuildUCMMRequest(IOTxFrameBuffer& frame, MessageHintsSend&)
{
    frame.PutBytes(ABClassACRequest, sizeof ABClassACRequest);
}

bool AllenBradleyTransLogixReadClassAC::ProcessUCMMReplyData(IORxFrame const& data, bool)
{
    // Starts from a fresh record, so attributes that are skipped or absent do not keep values from
    // an earlier reply.
    m_Data = ClassACData{};
    unsigned int const count = data.GetUint16LE(0);
    // After the 2-byte count, each attribute has an id, a status and, if the status is 0, a value.
    // A full reply takes 2 + 5 * 4 + 2 * 2 + 3 * 4 = 38 bytes.
    unsigned int at = 2;
    for (unsigned int i = 0; i < count; ++i) {
        unsigned int const id = data.GetUint16LE(at);
        unsigned int const status = data.GetUint16LE(at + 2);
        at += 4;
        // The reply does not state value sizes, so the id decides: 4 bytes for 3, 4 and 10, and 2
        // bytes for 1 and 2. With an unknown id the start of the next attribute could not be
        // found, hence the failure.
        bool const wide = id == 3 || id == 4 || id == 10;
        if (!wide && id != 1 && id != 2) {
            FailTransactionBecauseOfReplyFormatError("Unexpected attribute %u in reply", id);
            return true;
        }
        // A failed attribute is taken to carry no value, so the next one starts right after its
        // status.
        if (status != 0)
            continue;
        uint32_t const value = wide ? data.GetUint32LE(at) : data.GetUint16LE(at);
        at += wide ? 4 : 2;
        switch (id) {
        case 1: m_Data.m_Attribute1 = static_cast<uint16_t>(value); break;
        case 2: m_Data.m_Attribute2 = static_cast<uint16_t>(value); break;
        case 3: m_Data.m_Attribute3 = value; break;
        case 4: m_Data.m_Attribute4 = value; break;
        default: m_Data.m_Attribute10 = value; break;
        }
    }
    TransactionPrintLog(DriverLogTransactions, "Class AC Data = %04X-%04X-%08X-%08X-%08X", m_Data.m_Attribute1,
                        m_Data.m_Attribute2, m_Data.m_Attribute3, m_Data.m_Attribute4, m_Data.m_Attribute10);
    SetCompletionCodeSuccess();
    return true;
}
