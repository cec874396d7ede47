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
    // The line's time for the characters, in whole milliseconds rounded up
    // (the port's figure is truncated, which would leave the gap short).
    unsigned int const transmission = GetSerialTransmissionTimeMS(m_TransmitDelay);
    if (!m_bASCII)
        delay = std::max(MinimumSilentIntervalMS, transmission == 0xFFFFFFFFu ? transmission : transmission + 1);
    task->GetTransactionQueue().SetInterTransactionDelay(delay);
}
