// The Logix symbol listing and address resolution at controller scale.
//
// BM_LogixListingParse: a listing of 20,000 symbols (half of them of 500
// structure types) and the 500 templates, from replayed replies; the
// counter "listing_ms" is the time of one whole listing (goal: under 50).
//
// BM_LogixFindDataAddress: 10,000 tag addresses (elementary symbols and
// structure members) resolved with FindDataAddress, against looking the
// same tag names up in a plain std::map built from the listing, in the same
// run; "ratio" is resolution time over the map's (goal: at most 3).
#include "AllenBradleyLogixTagMetadata.h"
#include "AllenBradleyTransLogixListTags.h"
#include "DataAddressABLogixTag.h"
#include "FakeChannel.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "TextInputZVString.h"
#include "ZVBenchTiming.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// LogixSymbols has to be a multiple of LogixSymbolsPerReply, because each reply is filled
// completely: 20,000 / 400 gives 50 symbol replies. With two replies for each of the 500
// templates, a listing replays 1,050.
constexpr unsigned int LogixSymbols = 20000;
constexpr unsigned int LogixTemplates = 500;
constexpr unsigned int LogixSymbolsPerReply = 400;
constexpr unsigned int LogixAddresses = 10000;

using LogixBytes = std::vector<unsigned char>;

// A host that logs nothing, as a server does at its usual log level.
class QuietLogixHost : public CFakeTransactionHost {
public:
    bool IsDriverLogLevelVerbose(int) const override { return false; }
};

// Appends the low bytes of value, least significant first: 0x8101 with count 2 becomes 01 81.
void PutLogixLE(LogixBytes& bytes, uint64_t value, unsigned int count)
{
    for (unsigned int i = 0; i < count; ++i)
        bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// A SendRRData reply around the CIP reply of service.
LogixBytes LogixReply(unsigned char service, unsigned char status, LogixBytes const& data)
{
    // CIP reply header: the service with its reply bit set, a reserved byte, the general status
    // and an additional status size of zero.
    LogixBytes cip{static_cast<unsigned char>(service | 0x80), 0, status, 0};
    cip.insert(cip.end(), data.begin(), data.end());
    LogixBytes bytes{0x6F, 0};
    // The encapsulation length leaves out its own 24-byte header. The 16 bytes are the 14 appended
    // below (interface handle, timeout, item count 2, an empty address item, the data item's type
    // 0xB2) and the 2 of the data item's length.
    PutLogixLE(bytes, 16 + cip.size(), 2);
    bytes.resize(24, 0);
    for (unsigned char byte : {0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0xB2, 0})
        bytes.push_back(byte);
    PutLogixLE(bytes, cip.size(), 2);
    bytes.insert(bytes.end(), cip.begin(), cip.end());
    return bytes;
}

std::string LogixSymbolName(unsigned int i)
{
    // Even numbers are structures and odd ones elementary; the type choice in LogixListingReplies
    // and the member suffix in BM_LogixFindDataAddress test the same parity.
    return (i % 2 == 0 ? "Motor_" : "Count_") + std::to_string(i);
}

std::vector<LogixBytes> LogixListingReplies()
{
    std::vector<LogixBytes> replies;
    for (unsigned int first = 0; first < LogixSymbols; first += LogixSymbolsPerReply) {
        LogixBytes data;
        for (unsigned int i = first; i < first + LogixSymbolsPerReply; ++i) {
            std::string const name = LogixSymbolName(i);
            // Bit 15 marks a structure and the low 12 bits hold its template id. Halving i uses
            // every template: symbol 0 gets 0x8100, symbol 2 gets 0x8101, and symbol 1000 is back
            // at 0x8100, so 20 symbols share each one.
            uint16_t const type = i % 2 == 0 ? static_cast<uint16_t>(0x8100 + (i / 2) % LogixTemplates) : 0xC4;
            PutLogixLE(data, i + 1, 4);
            PutLogixLE(data, name.size(), 2);
            data.insert(data.end(), name.begin(), name.end());
            PutLogixLE(data, type, 2);
            PutLogixLE(data, 12, 2);
            PutLogixLE(data, 0, 12);
        }
        // Status 0x06 tells the reader that more symbols follow; only the reply starting at symbol
        // 19,600 carries 0x00 and ends this stage.
        bool const more = first + LogixSymbolsPerReply < LogixSymbols;
        replies.push_back(LogixReply(0x55, more ? 0x06 : 0x00, data));
    }
    for (unsigned int t = 0; t < LogixTemplates; ++t) {
        LogixBytes members;
        // Each member is info, type and offset: a DINT at 0, a REAL at 4, a SINT at 8 and a BOOL
        // that is bit 2 of that same byte 8. The names below follow in this order, so Running is
        // the bit and the ZZZZZZZZZZ name is its host byte.
        for (auto [info, type, offset] : {std::tuple<int, int, int>{0, 0xC4, 0}, {0, 0xCA, 4}, {0, 0xC2, 8}, {2, 0xC1, 8}})
        {
            PutLogixLE(members, info, 2);
            PutLogixLE(members, type, 2);
            PutLogixLE(members, offset, 4);
        }
        // The terminators are added as single characters because a '\0' inside a literal would end
        // the text there.
        std::string const names = "Motor" + std::to_string(t) + ";n" + '\0' + "Speed" + '\0' + "Torque" + '\0' +
                                  "ZZZZZZZZZZMotor8" + '\0' + "Running" + '\0';
        members.insert(members.end(), names.begin(), names.end());
        LogixBytes attributes;
        PutLogixLE(attributes, 4, 2);
        for (auto [id, value, width] : {std::tuple<int, uint32_t, int>{1, 0x1000 + t, 2}, {2, 4, 2},
                                        {4, static_cast<uint32_t>((members.size() + 23) / 4), 4}, {5, 12, 4}}) {
            PutLogixLE(attributes, id, 2);
            PutLogixLE(attributes, 0, 2);
            PutLogixLE(attributes, value, width);
        }
        replies.push_back(LogixReply(0x03, 0, attributes));
        replies.push_back(LogixReply(0x4C, 0, members));
    }
    return replies;
}

std::unique_ptr<AllenBradleyLogixTagMetadata> RunLogixListing(std::vector<LogixBytes> const& replies)
{
    QuietLogixHost host;
    CAllenBradleyTNS tns;
    AllenBradleyProtocolParameters parameters;
    parameters.m_LinkKind = ABLinkEthernetIP;
    parameters.m_Tries = 1;
    AllenBradleyTransLogixListTags listing(host, {}, parameters, tns, nullptr);
    listing.BeginTransaction(1);
    // The step number selects the reply whatever the request asked for, so the replies must lie in
    // the order in which the listing asks. The request is still built each round, as in a real
    // exchange, and then dropped.
    for (unsigned int step = 0; step < replies.size(); ++step) {
        IOTxFrameBuffer request;
        MessageHintsSend hints;
        listing.BuildRequestFrame(step, request, hints);
        IORxFrameByteArray const frame(replies[step].data(), static_cast<unsigned int>(replies[step].size()));
        MessageHintsReceive receivedHints(0);
        unsigned int consumed = frame.GetLength();
        if (listing.ProcessReplyFrame(step, receivedHints, frame, consumed))
            break;
    }
    // The loop also ends when the replies run out, so the outcome is taken from the transaction
    // and not from the break.
    if (!listing.IsSuccess())
        return nullptr;
    return listing.GetAndClearLogixTagMetadata();
}

void BM_LogixListingParse(benchmark::State& state)
{
    std::vector<LogixBytes> const replies = LogixListingReplies();
    double ns = 0;
    size_t symbols = 0;
    for (auto _ : state) {
        // The replies are built outside the timed call, but freeing the metadata falls inside it,
        // as the pointer dies with the lambda.
        ns = ZVBenchTiming::NanosecondsPerCall([&] {
            std::unique_ptr<AllenBradleyLogixTagMetadata> metadata = RunLogixListing(replies);
            symbols = metadata != nullptr ? metadata->GetSymbols().size() : 0;
            benchmark::DoNotOptimize(metadata.get());
        });
    }
    // Without this check a listing that gave up early would be reported as a very fast one.
    if (symbols != LogixSymbols)
        state.SkipWithError("the listing did not complete");
    state.counters["listing_ms"] = ns / 1e6;
    state.counters["symbols"] = static_cast<double>(symbols);
}
BENCHMARK(BM_LogixListingParse)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LogixFindDataAddress(benchmark::State& state)
{
    std::unique_ptr<AllenBradleyLogixTagMetadata> const metadata = RunLogixListing(LogixListingReplies());
    if (metadata == nullptr) {
        state.SkipWithError("the listing did not complete");
        return;
    }
    std::vector<DataAddressABLogixTag> addresses(LogixAddresses);
    for (unsigned int i = 0; i < LogixAddresses; ++i) {
        // 7919 shares no factor with 20,000, so the 10,000 symbols are distinct and scattered: 0,
        // 7919, 15838, 3757. As it is odd, symbol and i have the same parity, and half the
        // addresses name structure members.
        unsigned int const symbol = (i * 7919) % LogixSymbols;
        std::string text = LogixSymbolName(symbol);
        if (symbol % 2 == 0)
            text += i % 3 == 0 ? ".Running" : ".Torque";
        TextInputZVString in(text, "DataAddress");
        addresses[i].ParseAddress(in);
    }
    // The baseline: the same names in a plain map built from the listing.
    std::map<std::string, LogixSymbol> plain;
    for (auto const& [name, symbol] : metadata->GetSymbols())
        plain.emplace(name, symbol);
    auto resolve = [&] {
        DataAddressABLogixTag symbolAddress;
        uint32_t instance = 0;
        AllenBradleyLogixTypeInfo symbolType;
        AllenBradleyLogixTypeInfo tagType;
        uint32_t offset = 0;
        int bit = -1;
        int failures = 0;
        // The comparison binds tighter than +=, so each failed address adds one, whatever its
        // error code.
        for (DataAddressABLogixTag const& address : addresses)
            failures += metadata->FindDataAddress(address, symbolAddress, instance, symbolType, tagType, offset, bit) != 0;
        benchmark::DoNotOptimize(failures);
        return failures;
    };
    auto lookUp = [&] {
        size_t found = 0;
        for (DataAddressABLogixTag const& address : addresses)
            found += plain.count(address.GetTagRef());
        benchmark::DoNotOptimize(found);
    };
    // An untimed pass first, so that quick failures are not measured as resolutions.
    if (resolve() != 0)
        state.SkipWithError("an address did not resolve");
    double resolveNs = 0;
    double mapNs = 0;
    // Each iteration overwrites both times, so the counters show the last one, with both sides
    // measured back to back.
    for (auto _ : state) {
        resolveNs = ZVBenchTiming::NanosecondsPerCall(resolve);
        mapNs = ZVBenchTiming::NanosecondsPerCall(lookUp);
    }
    state.counters["ratio"] = resolveNs / mapNs;
    state.counters["resolve_us"] = resolveNs / 1e3;
    state.counters["map_us"] = mapNs / 1e3;
}
BENCHMARK(BM_LogixFindDataAddress)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
