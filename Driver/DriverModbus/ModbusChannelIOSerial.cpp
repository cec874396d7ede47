#include "ModbusChannelIOSerial.h"

#include "ChannelTaskActive.h"
#include "ChannelTransactionQueue.h"

#include <algorithm>

ModbusChannelIOSerial::ModbusChannelIOSerial(CChannelTaskActive* task, std::string port, std::string mode,
                                             ModbusProtocolType type, unsigned short transmitDelay)
    : ChannelIOSerial(task, port, std::move(mode)), m_bASCII(type == ModbusProtocolTypeASCII),
      m_TransmitDelay(transmitDelay)
{
    SetCommProtocol(new CommProtocolModbus(this, this, 0, port, true,
                                           m_bASCII ? ModbusProtocolTypeASCII : ModbusProtocolTypeRTU, false));
}

ModbusChannelIOSerial::~ModbusChannelIOSerial() = default;

bool ModbusChannelIOSerial::SendTransactionRequest(IOTxFrameBuffer const& frame, MessageHintsSend const& hints)
{
    CommProtocol* const protocol = GetCommProtocol();
    if (protocol == nullptr || !IsLinkOpen())
        return false;
    // RTU has no start delimiter: late bytes of an earlier reply would be
    // taken for the start of the next one.
    if (!m_bASCII)
        protocol->ResetInputBuffer();
    protocol->SendDataMessage(frame, hints);
    return true;
}

void ModbusChannelIOSerial::OnPortOpen()
{
    CChannelTaskActive* const task = GetChannelTask();
    if (task == nullptr)
        return;
    unsigned int delay = 0;
    if (!m_bASCII)
        delay = std::max(MinimumSilentIntervalMS, GetSerialTransmissionTimeMS(m_TransmitDelay));
    task->GetTransactionQueue().SetInterTransactionDelay(delay);
}
