#pragma once

// Runs one libFuzzer input against a link protocol over a CLoopbackPort, a
// CRecordingMessageHandler and a CTestClock. The first byte goes to the
// factory, which picks the protocol class and its settings from it; the rest
// is a sequence of events, each led by one byte whose value modulo 6 is:
//   0  a chunk of n bytes (n: next byte), from a datagram sender when bit 7
//      of the lead byte is set (a sockaddr_in of 127.0.0.1, port from the
//      byte after n)
//   1  a long chunk of n bytes (n: next two bytes, little-endian), which
//      crosses the 4096-byte receive buffer
//   2  the port completes the oldest pending send (nothing when none)
//   3  the armed timer fires (nothing when disarmed)
//   4  the link fails
//   5  a send: SendDataMessage of n bytes (n: next byte) with the next five
//      bytes as the hints' integer slots and bit 7 of the lead byte as
//      no-reply
// The port keeps its contract: a completion only for a pending send, a
// time-out only while armed. An exception escaping the protocol is a
// finding: it is printed with the event and the process aborts.
//
//     extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
//     {
//         RunProtocolFuzzInput(data, size, [](unsigned char settings, CFullDuplexIO* io,
//                                             CCommMessageHandler* handler) {
//             return std::unique_ptr<CommProtocol>(new CommProtocolX(io, handler, settings & 1));
//         });
//         return 0;
//     }
#include <cstddef>
#include <functional>
#include <memory>

class CCommMessageHandler;
class CFullDuplexIO;
class CommProtocol;

using ProtocolFuzzFactory =
    std::function<std::unique_ptr<CommProtocol>(unsigned char settings, CFullDuplexIO* io, CCommMessageHandler* handler)>;

// A factory that returns null skips the input.
void RunProtocolFuzzInput(unsigned char const* data, size_t size, ProtocolFuzzFactory const& factory);
