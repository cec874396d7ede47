// DNP3 data-link frames of 1 to 250 user-data bytes (a CRC per 16-byte
// block): built by an outstation record for an unconfirmed request, and cut
// out of received bytes by the frame receiver, each beside a memcpy of the
// same bytes.
#include "CRCGenDNP.h"
#include "CommProtocolDNP3Full.h"
#include "MessageHintsSend.h"
#include "ProtocolBench.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// A port that only notes the length of what it is given.
class CountingPort : public CFullDuplexIO {
public:
    void SetCommProtocolTimeout(CZVTimestamp const&) override {}
    void IOSendData(unsigned int, void const*, unsigned char, IOTxFrameBuffer const* frame) override
    {
        m_Bytes = frame->GetLength();
    }
    unsigned int m_Bytes = 0;
};

void AppendCrc(std::vector<unsigned char>& out, size_t at, size_t count)
{
    CRCGenDNP crc;
    for (size_t i = 0; i < count; ++i)
        crc.AddByte(out[at + i]);
    out.push_back(static_cast<unsigned char>(crc.Get() & 0xFF));
    out.push_back(static_cast<unsigned char>(crc.Get() >> 8));
}

// An unconfirmed user-data frame from outstation 10 to master 1.
std::vector<unsigned char> WireFrame(unsigned int userBytes)
{
    std::vector<unsigned char> frame {0x05, 0x64, static_cast<unsigned char>(5 + userBytes), 0x44, 1, 0, 10, 0};
    AppendCrc(frame, 0, 8);
    for (unsigned int start = 0; start < userBytes; start += 16) {
        size_t const at = frame.size();
        unsigned int const block = std::min(16u, userBytes - start);
        for (unsigned int i = 0; i < block; ++i)
            frame.push_back(static_cast<unsigned char>(start + i));
        AppendCrc(frame, at, block);
    }
    return frame;
}

// The outstation record builds one frame of user bytes: transport header,
// application control and function, then the object data.
void BM_DNP3BuildUserDataFrame(benchmark::State& state)
{
    unsigned int const userBytes = static_cast<unsigned int>(state.range(0));
    unsigned int const objectBytes = userBytes >= 3 ? userBytes - 3 : 0;
    CountingPort port;
    ProtocolBench::CountingMessageHandler handler;
    CommProtocolDNP3Full protocol(&port, &handler, "DNP3", false, true, 1);
    protocol.AddDNP3Outstation(10);
    IOTxFrameBuffer objects;
    objects.ResetTxFrame();
    for (unsigned int i = 0; i < objectBytes; ++i)
        objects.PutUint8(static_cast<unsigned char>(i));
    MessageHintsSend hints;
    hints.SetIntValue(1, 10);
    hints.SetIntValue(2, 0xC0);
    hints.SetIntValue(3, 1);
    protocol.SendDataMessage(objects, hints);
    protocol.IOSendDataComplete();
    size_t const bytes = port.m_Bytes;
    ProtocolBench::Measure(state, bytes, 1, [&] {
        protocol.SendDataMessage(objects, hints);
        protocol.IOSendDataComplete();
    });
}

// The receiver cuts 100 frames of user bytes each out of one chunk.
void BM_DNP3ParseFrames(benchmark::State& state)
{
    unsigned int const userBytes = static_cast<unsigned int>(state.range(0));
    std::vector<unsigned char> wire;
    std::vector<unsigned char> const frame = WireFrame(userBytes);
    for (int i = 0; i < 100; ++i)
        wire.insert(wire.end(), frame.begin(), frame.end());
    ProtocolBench::Parse(state, wire, 100, [](CFullDuplexIO* io, CCommMessageHandler* handler) {
        return std::make_unique<CommProtocolDNP3>(io, handler, "DNP3", false, true);
    });
}

} // namespace

BENCHMARK(BM_DNP3BuildUserDataFrame)->Arg(3)->Arg(16)->Arg(64)->Arg(250);
BENCHMARK(BM_DNP3ParseFrames)->Arg(1)->Arg(16)->Arg(64)->Arg(250);
