/*
 * Builds the DF1 link of a serial channel: each derived constructor makes a decoder, gives it to a
 * protocol object and installs that with SetCommProtocol. The base class ignores station changes
 * and lets any node be polled. The half-duplex class instead forwards the station calls, and the
 * start of polling, to its master protocol through m_pMaster.
 */
#include "AllenBradleyChannelIO.h"

#include "CommProtocolDF1FullDuplex.h"
#include "CommProtocolDF1HalfDuplexMaster.h"
#include "MessageDecoderDF1.h"

#include <utility>

namespace {

constexpr unsigned int DecoderBufferSize = 1024;

} // namespace

CAllenBradleyChannelIO::CAllenBradleyChannelIO(CChannelTaskActive* task, std::string port, std::string mode)
    : ChannelIOSerial(task, std::move(port), std::move(mode))
{
}

void CAllenBradleyChannelIO::AddSlave(uint8_t) {}

void CAllenBradleyChannelIO::RemoveSlave(uint8_t) {}

bool CAllenBradleyChannelIO::CanPollSlave(uint8_t)
{
    return true;
}

CAllenBradleyChannelIOFullDuplex::CAllenBradleyChannelIOFullDuplex(CChannelTaskActive* task, std::string port,
                                                                   std::string mode, DF1FullDuplexConfig const& config)
    : CAllenBradleyChannelIO(task, std::move(port), std::move(mode))
{
    // Any non-zero useCRC selects the CRC in the decoder. The same config goes to the protocol, so
    // both work from one setting.
    auto* decoder = new CMessageDecoderDF1(config.useCRC != 0, DF1FullDuplex, DecoderBufferSize);
    SetCommProtocol(new CommProtocolDF1FullDuplex(this, this, GetPortName(), decoder, config, false));
}

CAllenBradleyChannelIOHalfDuplex::CAllenBradleyChannelIOHalfDuplex(CChannelTaskActive* task, std::string port,
                                                                   std::string mode, DF1HalfDuplexConfig const& config)
    : CAllenBradleyChannelIO(task, std::move(port), std::move(mode))
{
    auto* decoder = new CMessageDecoderDF1(config.useCRC != 0, DF1HalfDuplex, DecoderBufferSize);
    // Kept under its own type because the station calls need master methods; it must remain the
    // object installed by SetCommProtocol.
    m_pMaster = new CommProtocolDF1HalfDuplexMaster(this, this, GetPortName(), decoder, config, false);
    SetCommProtocol(m_pMaster);
}

void CAllenBradleyChannelIOHalfDuplex::OnChannelIOConnected()
{
    m_pMaster->StartPolling();
    CAllenBradleyChannelIO::OnChannelIOConnected();
}

void CAllenBradleyChannelIOHalfDuplex::AddSlave(uint8_t node)
{
    m_pMaster->AddStation(node);
}

void CAllenBradleyChannelIOHalfDuplex::RemoveSlave(uint8_t node)
{
    m_pMaster->RemoveStation(node);
}

bool CAllenBradleyChannelIOHalfDuplex::CanPollSlave(uint8_t node)
{
    return m_pMaster->IsSlaveOnline(node);
}
