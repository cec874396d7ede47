// The DF1 links' receive loop and control frames.
#include "CommProtocolDF1.h"

#include "MessageDecoderDF1.h"
#include "detail/DF1FrameDetail.h"

using namespace DF1FrameDetail;

CommProtocolDF1::CommProtocolDF1(CFullDuplexIO* io, CCommMessageHandler* handler, int protocolId,
                                 std::string const& name, bool verbose, CMessageDecoderDF1* decoder)
    : CommProtocol(io, handler, protocolId, name, verbose), m_pDecoder(decoder)
{
}

CommProtocolDF1::~CommProtocolDF1()
{
    delete m_pDecoder;
}

bool CommProtocolDF1::IOReceiveData(unsigned int, void const*, unsigned int count, unsigned char const* bytes)
{
    return AppendIOReceiveDataInSlices(count, bytes, [this] { ProcessRxBuffer(); });
}

// Each pass drops whatever precedes the next DLE and decodes from there. An incomplete frame stays
// buffered until more bytes arrive. ProcessRxFrame has to discard the consumed bytes, or the loop
// would decode the same frame again without end.
void CommProtocolDF1::ProcessRxBuffer()
{
    for (;;) {
        if (DiscardRxBytesBefore(DLE) < 2)
            return;
        unsigned int consumed = 0;
        int const result = m_pDecoder->DecodeMessage(GetRxByteCount(), GetRxBuffer(), consumed);
        if (result == CMessageDecoderDF1::DF1Incomplete)
            return;
        ProcessRxFrame(result, consumed);
    }
}

void CommProtocolDF1::IOSendDataComplete()
{
    PrintVerboseLog("SendDataComplete");
    // Cleared before SendNextFrame, which sends nothing while a send is in progress.
    m_bSendInProgress = false;
    SendNextFrame();
}

void CommProtocolDF1::SendControl(unsigned char c, unsigned char sendFlag)
{
    m_ControlFrame.ResetTxFrame();
    m_ControlFrame.PutUint8(DLE);
    m_ControlFrame.PutUint8(c);
    // Set before SendData, so that a completion reported from within that call is not overwritten
    // afterwards. The caller must have found no send in progress, because the single control
    // buffer is rewritten here.
    m_bSendInProgress = true;
    GetIO()->SendData(sendFlag, &m_ControlFrame);
}
