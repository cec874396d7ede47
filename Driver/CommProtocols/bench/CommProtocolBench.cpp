// The protocol base's receive path on the framed test protocol: building a
// frame, and framing a chunk of 100 small frames (each forwarded as a view,
// then removed from the front of the buffer), per frame and beside memcpy.
#include "FramedTestProtocol.h"
#include "ProtocolBench.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

void BM_FramedBuild(benchmark::State& state)
{
    std::vector<unsigned char> const payload(61, 0x5A);
    ProtocolBench::Build(state, [&](IOTxFrameBuffer& frame) {
        frame.PutUint8(CFramedTestProtocol::FrameStart);
        frame.PutUint16BE(static_cast<unsigned short>(payload.size()));
        frame.PutBytes(payload.data(), static_cast<unsigned int>(payload.size()));
    });
}
BENCHMARK(BM_FramedBuild);

void BM_FramedParse(benchmark::State& state)
{
    unsigned int const payloadSize = static_cast<unsigned int>(state.range(0));
    std::vector<unsigned char> wire;
    for (int i = 0; i < 100; ++i) {
        std::vector<unsigned char> const frame =
            CFramedTestProtocol::Frame(std::vector<unsigned char>(payloadSize, static_cast<unsigned char>(i)));
        wire.insert(wire.end(), frame.begin(), frame.end());
    }
    ProtocolBench::Parse(state, wire, 100, [](CFullDuplexIO* io, CCommMessageHandler* handler) {
        return std::make_unique<CFramedTestProtocol>(io, handler);
    });
}
BENCHMARK(BM_FramedParse)->Arg(8)->Arg(61)->Arg(250);

} // namespace
