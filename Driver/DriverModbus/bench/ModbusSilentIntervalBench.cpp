// The silent interval a serial RTU channel keeps between transactions, on
// a pty pair: a responder answers each read at once, and the time from its
// reply to the first byte of the next request is measured. Reported against
// the interval the line needs, max(5 ms, "TransmitDelay" characters at the
// port's baud rate and frame format): the counter "ratio" is the shortest
// gap seen divided by it (goal: at least 1; the extra is the pty's and the
// task's latency).
#include "ModbusBenchChannel.h"
#include "tests/ModbusTransactionRunner.h"
#include "ZVTestPtyPair.h"
#include "ZVTestTempDir.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Reads = 40;
constexpr size_t RequestLength = 8; // unit, function, offset, count, CRC

// Answers every request on the pty end; the gaps between each reply and
// the next request, in milliseconds.
std::vector<double> Respond(std::string const& path, std::atomic<bool>& stop)
{
    std::vector<double> gaps;
    int const fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return gaps;
    termios raw{};
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
    std::vector<unsigned char> const reply = modbus_test::WithCrc({0x01, 0x03, 0x02, 0x00, 0x00});
    Clock::time_point replied{};
    size_t held = 0;
    while (!stop.load()) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 50) <= 0)
            continue;
        unsigned char bytes[64];
        ssize_t const got = read(fd, bytes, sizeof bytes);
        if (got <= 0)
            break;
        if (held == 0 && replied != Clock::time_point{})
            gaps.push_back(std::chrono::duration<double, std::milli>(Clock::now() - replied).count());
        held += static_cast<size_t>(got);
        if (held >= RequestLength) {
            held = 0;
            if (write(fd, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size()))
                break;
            replied = Clock::now();
        }
    }
    close(fd);
    return gaps;
}

void BM_SilentInterval(benchmark::State& state, char const* mode, int transmitDelay, double expectedMs)
{
    double shortest = 0;
    for (auto _ : state) {
        ZVTestTempDir dir;
        ZVTestPtyPair pty;
        std::string error;
        if (!pty.Start(dir.Path(), error)) {
            state.SkipWithError(("no pty pair: " + error).c_str());
            return;
        }
        std::atomic<bool> stop{false};
        std::vector<double> gaps;
        std::thread responder([&] { gaps = Respond(pty.PathB(), stop); });
        {
            ModbusBenchChannel bench(MetadataModbusChannelSerial(),
                                     {{"Port", CValue(pty.PathA().c_str(), ET_WSTRING)},
                                      {"Mode", CValue(mode, ET_WSTRING)},
                                      {"TransmitDelay", CValue(static_cast<unsigned short>(transmitDelay))}});
            for (int i = 0; i < Reads; ++i)
                bench.Read(1);
            bench.host.WaitForCompleted(Reads);
        }
        stop.store(true);
        responder.join();
        if (gaps.size() + 1 < static_cast<size_t>(Reads)) {
            state.SkipWithError("the channel did not send every read");
            return;
        }
        shortest = *std::min_element(gaps.begin(), gaps.end());
    }
    state.counters["shortest_gap_ms"] = shortest;
    state.counters["needed_ms"] = expectedMs;
    state.counters["ratio"] = shortest / expectedMs;
}

// 4 characters of 10 bits: 4.2 ms at 9600 baud, 0.35 ms at 115200, so 5 ms
// for both; 40 characters at 9600: 41.7 ms.
BENCHMARK_CAPTURE(BM_SilentInterval, 9600_4_chars, "Baud=9600 Parity=N Data=8 Stop=1", 4, 5.0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SilentInterval, 115200_4_chars, "Baud=115200 Parity=N Data=8 Stop=1", 4, 5.0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SilentInterval, 9600_40_chars, "Baud=9600 Parity=N Data=8 Stop=1", 40, 40 * 10 * 1000.0 / 9600)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
