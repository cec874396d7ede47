// The message format of a 1 MB body: DotStuffMessage plus the header block
// against a plain copy of the same bytes in the same run, reported in the
// counter "ratio" (the format's time divided by the copy's; goal: at most 4).
#include "EmailAddress.h"
#include "EmailAddressList.h"
#include "EmailMessageHeaders.h"
#include "IOTxFrameBuffer.h"
#include "ZVBenchTiming.h"
#include "ZVTimestamp.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Lines of 72 characters ended by LF, every tenth starting with a dot.
std::string Body()
{
    std::string body;
    for (int line = 0; body.size() < 1024 * 1024; ++line) {
        std::string text = (line % 10 == 0 ? "." : "") + std::string("Pump ") + std::to_string(line);
        text.resize(72, 'x');
        body += text + "\n";
    }
    body.resize(1024 * 1024);
    return body;
}

void BM_DotStuffAndHeadersOf1MB(benchmark::State& state)
{
    std::string const body = Body();
    EmailAddress from;
    from.ParseEmailAddress("Plant <plant@example.com>");
    EmailAddressList to;
    to.ParseEmailAddressList("a@x.org, B <b@y.org>", 20);
    auto format = [&] {
        std::string const stuffed =
            DotStuffMessage(reinterpret_cast<uint8_t const*>(body.data()), body.size());
        EmailMessageHeaders headers;
        headers.AddHeader("From", from);
        headers.AddHeader("To", to);
        headers.AddHeader("Date", FormatEmailDate(CZVTimestamp::UTCNow()));
        headers.AddHeader("Subject", "Pumpe d\xC3\xA9" "fekt");
        headers.AddHeader("Message-ID", MakeEmailMessageId(from.GetAddrSpecDomain()));
        headers.AddHeader("MIME-Version", "1.0");
        benchmark::DoNotOptimize(stuffed.data());
        benchmark::DoNotOptimize(headers.GetText().data());
    };
    auto copy = [&] {
        std::string const copied(body);
        benchmark::DoNotOptimize(copied.data());
    };
    double formatNs = 0;
    double copyNs = 0;
    for (auto _ : state) {
        formatNs = ZVBenchTiming::NanosecondsPerCall(format);
        copyNs = ZVBenchTiming::NanosecondsPerCall(copy);
    }
    state.counters["ratio"] = formatNs / copyNs;
    state.counters["format_us"] = formatNs / 1000;
    state.counters["copy_us"] = copyNs / 1000;
}
BENCHMARK(BM_DotStuffAndHeadersOf1MB)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
