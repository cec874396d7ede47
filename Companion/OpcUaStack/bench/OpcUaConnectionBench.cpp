// MSG assembly of the connection protocol (None policy): a 1 MB message in
// 16 KB chunks fed to the server role, beside a plain memcpy of the same
// bytes in the same run. Counters: "MB/s" of the assembly, and "ratio", the
// memcpy's time divided by ours (goal: 0.5 or more, within 2x of memcpy).
// The socket reads are one chunk each, or 2048 bytes as the server's link
// reads them (for comparison).
#include <benchmark/benchmark.h>

#include "BinaryInput.h"
#include "OpcUAConnectionProtocol.h"
#include "ZVBenchTiming.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t AssemblyMessageSize = 1 << 20;
constexpr unsigned AssemblyChunkSize = 16384;

void AppendU32(std::string& out, uint32_t v)
{
    char const bytes[4] = {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
    out.append(bytes, 4);
}

// Counts the complete messages; reads nothing of them.
class AssemblyCounter : public OpcUAConnectionProtocol {
public:
    AssemblyCounter() : OpcUAConnectionProtocol(false, AssemblyChunkSize, AssemblyChunkSize) {}
    unsigned OpcUACpReceiveConnectionProtocolMessage(UAMessageType, unsigned, CBinaryInput&) override { return 0; }
    unsigned OpcUACpReceiveOPNMessage(unsigned, unsigned, CBinaryInput&) override { return 0; }
    unsigned OpcUACpReceiveMSG(unsigned, unsigned size, CBinaryInput&) override
    {
        m_Bytes += size;
        ++m_Messages;
        return 0;
    }
    void OpcUACpEnableWriteMode(bool) override {}
    unsigned OpcUACpWriteSocketData(void const*, unsigned length, unsigned& written) override
    {
        written = length;
        return 0;
    }
    void OpcUACpPrintLog(char const*, va_list) override {}
    size_t m_Bytes = 0;
    size_t m_Messages = 0;
};

// The chunks of one message; their sequence numbers start at `first`.
std::string ChunkedMessage(uint32_t first, std::vector<size_t>& sequenceOffsets)
{
    std::string wire;
    std::string const body(AssemblyMessageSize, 'm');
    size_t const perChunk = AssemblyChunkSize - 24;
    for (size_t offset = 0; offset < body.size(); offset += perChunk) {
        size_t const n = std::min(perChunk, body.size() - offset);
        wire += offset + n == body.size() ? "MSGF" : "MSGC";
        AppendU32(wire, static_cast<uint32_t>(24 + n));
        AppendU32(wire, 0); // before an OpenSecureChannel no channel is checked
        AppendU32(wire, 0);
        sequenceOffsets.push_back(wire.size());
        AppendU32(wire, first++);
        AppendU32(wire, 1);
        wire.append(body, offset, n);
    }
    return wire;
}

void AssembleMessages(benchmark::State& state, unsigned readSize)
{
    AssemblyCounter protocol;
    std::vector<size_t> sequenceOffsets;
    std::string wire = ChunkedMessage(1, sequenceOffsets);
    uint32_t sequence = 1;
    auto assemble = [&] {
        // The next message continues the sequence numbers.
        for (size_t at : sequenceOffsets) {
            uint32_t const v = sequence++;
            std::memcpy(&wire[at], &v, 4);
        }
        for (size_t at = 0; at < wire.size(); at += readSize) {
            unsigned const n = static_cast<unsigned>(std::min<size_t>(readSize, wire.size() - at));
            if (protocol.ProcessReceivedData(n, wire.data() + at) != 0) {
                state.SkipWithError("the protocol refused the message");
                return;
            }
        }
    };
    for (auto _ : state)
        assemble();
    std::string copy(wire.size(), '\0');
    double const ours = ZVBenchTiming::NanosecondsPerCall(assemble);
    double const memcpyTime = ZVBenchTiming::NanosecondsPerCall([&] {
        std::memcpy(copy.data(), wire.data(), wire.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    });
    if (protocol.m_Bytes != protocol.m_Messages * AssemblyMessageSize)
        state.SkipWithError("a message was not assembled whole");
    state.counters["MB/s"] = static_cast<double>(AssemblyMessageSize) / ours * 1e3;
    state.counters["ratio"] = memcpyTime / ours;
}

void BM_AssembleMSGChunkReads(benchmark::State& state)
{
    AssembleMessages(state, AssemblyChunkSize);
}

void BM_AssembleMSG2048ByteReads(benchmark::State& state)
{
    AssembleMessages(state, 2048);
}

} // namespace

BENCHMARK(BM_AssembleMSGChunkReads);
BENCHMARK(BM_AssembleMSG2048ByteReads);
