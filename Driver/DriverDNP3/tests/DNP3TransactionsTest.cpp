// The master transactions on their own: the requests they build (byte for
// byte, and decoded by Wireshark's dnp3 dissector inside the link frames
// our channel sends), and their answers to scripted outstation replies.
#include "ClientAccessContext.h"
#include "CompositeValue.h"
#include "DNP3DeviceErrors.h"
#include "DNP3TestFrames.h"
#include "DNP3Trans.h"
#include "DNP3TransFile.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "TaskQueueReq.h"
#include "TestTaskClock.h"
#include "TransactionHost.h"
#include "Value.h"
#include "ZVTestDissector.h"
#include "ZVTimestamp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using dnp3test::Bytes;
using dnp3test::Hex;

// The outstation address behind every exchange here: the transactions are constructed with it,
// Build expects it in the send hints, and Answer puts it in the receive hints.
constexpr uint16_t Outstation = 10;
// 2026-01-02 03:04:05.678 UTC in milliseconds since 1970.
constexpr long long ClockMs = 1767323045678LL;

// The fixed time behind the clock in Fixture. As a 48-bit number the milliseconds are
// 0x019B7CA98F2E, which the golden requests show low byte first as 2E 8F A9 7C 9B 01, so a change
// of ClockMs must be matched by timeHex.
CZVTimestamp TestTime()
{
    // CZVTimestamp has its own origin and unit, so the milliseconds are scaled to an interval and
    // added to the Unix epoch.
    return CZVTimestamp(CZVTimestamp::UnixEpoch + ClockMs * CZVTimeInterval::Millisecond);
}

// What a transaction asked for, taken from the send hints and the frame. Application requests have
// kind 1 and carry a function code; the link status poll has kind 2 and no objects.
struct Request {
    int kind = 0;
    int function = 0;
    Bytes objects;
};

// Captures the request a transaction would send now. Tests that step by hand call it repeatedly
// with step left at 0 and still get successive requests, because the replies given through Answer
// move the transaction on, not this number.
Request Build(CChannelTrans& t, unsigned step = 0)
{
    IOTxFrameBuffer frame;
    MessageHintsSend hints;
    // The frame receives just the object bytes. The function code, the address and the control
    // byte travel in the hints, which is why they are read from there below.
    t.BuildRequestFrame(step, frame, hints);
    Request r;
    r.kind = hints.GetIntValue(0);
    r.function = hints.GetIntValue(3);
    r.objects.resize(frame.GetLength());
    for (unsigned i = 0; i < frame.GetLength(); ++i)
        r.objects[i] = frame.GetByte(i);
    // A mismatch is recorded without stopping, so every request built anywhere in these tests has
    // its address checked as a side effect.
    EXPECT_EQ(Outstation, hints.GetIntValue(1));
    // The control byte is checked for application requests alone. It is the same 0xC0 that the
    // golden test hands to the channel when it frames these objects.
    if (r.kind == 1)
        EXPECT_EQ(0xC0, hints.GetIntValue(2));
    return r;
}

// A scripted reply: the internal indication bits and the object bytes after them. A default one
// has no bits and no objects, which counts as a good but empty reply.
struct Reply {
    uint16_t iin = 0;
    Bytes objects;
};

// Feeds one reply to the transaction and returns true once the transaction has finished, whether
// well or badly; the completion code tells which. After false, the next Build gives the follow-up
// request.
bool Answer(CChannelTrans& t, Reply const& reply)
{
    MessageHintsReceive hints(0);
    // The receive hints are numbered differently from the send hints: the address is in slot 0
    // here but in slot 1 in Build, and slot 3 holds the indication bits instead of the function
    // code.
    hints.SetIntValue(0, Outstation);
    // 0x81 is the function code of a solicited DNP3 response, as opposed to the 0x82 of an
    // unsolicited one.
    hints.SetIntValue(2, 0x81);
    hints.SetIntValue(3, reply.iin);
    IORxFrameByteArray frame(reply.objects.data(), static_cast<unsigned>(reply.objects.size()));
    unsigned consumed = 0;
    bool const finished = t.ProcessReplyFrame(0, hints, frame, consumed);
    // The transaction has to take the whole fragment even when it rejects the contents. This holds
    // for the malformed and unexpected replies in the tables below as well.
    EXPECT_EQ(reply.objects.size(), consumed);
    return finished;
}

// A scripted outstation: the reply to each request.
using Script = std::function<Reply(Request const&)>;

// The record of one run: the requests in the order they were built, and whether the transaction
// came to an end.
struct Trace {
    std::vector<Request> requests;
    bool finished = false;
    // Reduces the run to its function codes, so a table row can state the expected course in one
    // list, such as 3, 4, 1 for select, operate and read-back.
    std::vector<int> Functions() const
    {
        std::vector<int> out;
        for (auto const& r : requests)
            out.push_back(r.function);
        return out;
    }
};

// Runs the transaction as the queue does, against the script.
Trace Drive(CChannelTrans& t, Script const& script, unsigned requestNumber = 7)
{
    Trace run;
    // A transaction that refuses to begin counts as finished with no requests, so the caller sees
    // an empty list of functions and finds the reason in the completion code.
    if (!t.BeginTransaction(requestNumber)) {
        run.finished = true;
        return run;
    }
    // The limit of 64 steps keeps a transaction that never finishes from hanging the test. Such a
    // run returns with finished still false, which the tables check.
    for (unsigned step = 0; step < 64 && !run.finished; ++step) {
        run.requests.push_back(Build(t, step));
        // The script sees the request just recorded, so it can answer by function code or echo a
        // block number from the objects.
        run.finished = Answer(t, script(run.requests.back()));
    }
    return run;
}

// The replies of a list, one per request, then empty ones.
Script Replies(std::vector<Reply> replies)
{
    // The list and the position are shared pointers because std::function copies the lambda and
    // its call operator is const. All copies therefore advance one position, and a script that has
    // been used does not start again from the first reply.
    auto list = std::make_shared<std::vector<Reply>>(std::move(replies));
    auto next = std::make_shared<size_t>(0);
    // Past the end of the list the replies are empty and good. A transaction that asks more than
    // the row expects thus keeps running, and the surplus shows up in the function list.
    return [list, next](Request const&) { return *next < list->size() ? (*list)[(*next)++] : Reply{}; };
}

// Appends 16 bits low byte first, the byte order of DNP3. Higher bits of v are dropped by the
// casts: 0x0102 becomes 02 01.
void Put16(Bytes& b, unsigned v)
{
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}
// Low half first, each half through Put16, so 0xAABBCCDD becomes DD CC BB AA.
void Put32(Bytes& b, uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
// Concatenates byte strings, both to put several objects into one reply and to form the expected
// content of a file read in blocks.
Bytes Join(std::vector<Bytes> const& parts)
{
    Bytes out;
    for (auto const& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Reply objects.
Bytes CrobEcho(uint16_t index, unsigned char code, unsigned char status)
{
    // Group 12 variation 1 with a two-byte count and a two-byte index, which makes a header of 7
    // bytes before the control block.
    Bytes b{12, 1, 0x28};
    Put16(b, 1);
    Put16(b, index);
    // The 11 bytes of the control block: the code, a count of 1, four bytes each of on-time and
    // off-time, and the status. With the header the echo is 18 bytes long, which is where the
    // offset 18 in the parse problem row comes from.
    b.insert(b.end(), {code, 1, 0, 0, 0, 0, 0, 0, 0, 0, status});
    return b;
}
Bytes AobEcho16(uint16_t index, int16_t value, unsigned char status)
{
    // Variation 2 carries a 16-bit integer, then the status. The echo must use the variation of
    // the request, so this one goes with values of type short.
    Bytes b{41, 2, 0x28};
    Put16(b, 1);
    Put16(b, index);
    // The cast keeps the two's complement bits: -2 becomes 0xFFFE and goes out as FE FF.
    Put16(b, static_cast<uint16_t>(value));
    b.push_back(status);
    return b;
}
Bytes AobEchoFloat(uint16_t index, float value, unsigned char status)
{
    // Variation 3 carries a 32-bit float, the echo for REAL values.
    Bytes b{41, 3, 0x28};
    Put16(b, 1);
    Put16(b, index);
    uint32_t bits = 0;
    // Copies the bit pattern instead of converting the number: 2.5 is 0x40200000 and goes out as
    // 00 00 20 40.
    std::memcpy(&bits, &value, 4);
    Put32(b, bits);
    b.push_back(status);
    return b;
}
Bytes BinaryOutputStatus(unsigned char index, bool on)
{
    // The range has one-byte start and stop, both set to the index, so exactly one point is
    // reported. In the flags bit 0 means online and bit 7 holds the state, hence 0x81 for on and
    // 0x01 for off.
    return {10, 2, 0x00, index, index, static_cast<unsigned char>(on ? 0x81 : 0x01)};
}
Bytes AnalogOutputStatusFloat(unsigned char index, float value)
{
    // Same one-point range as above, then a flags byte with online set, then the float. It answers
    // the read-back whatever type was written; the select-before-operate row pairs it with a
    // 16-bit control.
    Bytes b{40, 3, 0x00, index, index, 0x01};
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    Put32(b, bits);
    return b;
}
Bytes ActivateStatus(std::vector<std::pair<unsigned char, std::string>> const& items)
{
    // Group 91 variation 1 with one object: a 32-bit field set to 100 here, the number of items,
    // then the items themselves.
    Bytes b{91, 1, 0x07, 1};
    Put32(b, 100);
    b.push_back(static_cast<unsigned char>(items.size()));
    for (auto const& [status, text] : items) {
        // An item's length counts the status byte as well as the text, so status 2 with "bad" is
        // 04 02 62 61 64, and an empty text still has length 1. The one-byte length leaves room
        // for 254 bytes of text.
        b.push_back(static_cast<unsigned char>(text.size() + 1));
        b.push_back(status);
        b.insert(b.end(), text.begin(), text.end());
    }
    return b;
}
Bytes FileCommandStatus(uint32_t handle, uint32_t size, uint16_t block, unsigned char status, unsigned count = 1)
{
    // Group 70 variation 4, the answer to open, close and abort. A count other than 1 produces the
    // replies with several entries, which the transactions must refuse.
    Bytes b{70, 4, 0x5B, static_cast<unsigned char>(count)};
    for (unsigned i = 0; i < count; ++i) {
        // The length of what follows: handle 4, file size 4, block size 2, request id 2 and status
        // 1 make 13 bytes.
        Put16(b, 13);
        Put32(b, handle);
        Put32(b, size);
        Put16(b, block);
        // The request id, equal to the request number that Drive begins with by default.
        Put16(b, 7);
        b.push_back(status);
    }
    return b;
}
Bytes FileTransportStatus(uint32_t handle, uint32_t blockNumber, unsigned char status)
{
    // Group 70 variation 6, the acknowledgement of one written block.
    Bytes b{70, 6, 0x5B, 1};
    // Handle 4, block number 4 and status 1 make 9 bytes. The block number is the one from the
    // request, with bit 31 still set for the last block.
    Put16(b, 9);
    Put32(b, handle);
    Put32(b, blockNumber);
    b.push_back(status);
    return b;
}
Bytes FileTransport(uint32_t handle, uint32_t blockNumber, Bytes const& data, unsigned count = 1)
{
    // Group 70 variation 5 has the same layout in both directions, so this builds the blocks an
    // outstation sends and also the bytes expected from a file write.
    Bytes b{70, 5, 0x5B, static_cast<unsigned char>(count)};
    for (unsigned i = 0; i < count; ++i) {
        // The length covers the handle and the block number, 8 bytes, plus the data; a block of
        // 512 bytes gives 520.
        Put16(b, static_cast<unsigned>(8 + data.size()));
        Put32(b, handle);
        Put32(b, blockNumber);
        b.insert(b.end(), data.begin(), data.end());
    }
    return b;
}

std::string ErrorOf(CChannelTrans const& t)
{
    return t.GetErrorText();
}

// What the transactions need around them. Each test declares it before its transactions, so it is
// destroyed after them; they are handed its host and a pointer to its clock.
struct Fixture {
    TransactionHost host;
    TagIdentification tag{7, 1};
    CTestTaskClock clock{TestTime()};
};

// --- Requests ---------------------------------------------------------------

// Each request a transaction builds: function and object bytes exactly, then
// the same requests as our link layer frames them, decoded by the dissector.
TEST(DNP3Transactions, RequestsAreTheGoldenFragments)
{
    // Each transaction below is brought to the step whose request is wanted, then the table takes
    // one request from each. The requests are compared twice: as bytes against the table, and as
    // fields after the link layer has framed them.
    Fixture f;
    auto begin = [](CChannelTrans& t) {
        // Request number 0x1234 reappears in the file objects as 34 12 and in the dissector's
        // request id as 4660. The pointer is returned so that the call can stand as a table entry.
        EXPECT_TRUE(t.BeginTransaction(0x1234));
        return &t;
    };
    // Takes the transaction through its earlier steps with empty good replies.
    auto after = [&](CChannelTrans& t, int replies, uint16_t iin = 0) {
        begin(t);
        for (int i = 0; i < replies; ++i) {
            // The request itself is not looked at here, but it has to be built before its reply is
            // given, as in a real exchange.
            Build(t);
            EXPECT_FALSE(Answer(t, {iin, {}}));
        }
        return &t;
    };
    // Bit n of the mask asks for group 60 variation n + 1. Mask 9 has bits 0 and 3, so variations
    // 1 and 4 are read. Variation 1, the static data, is placed last, after the event classes.
    DNP3TransClassNDataPoll poll9(f.host, f.tag, Outstation, 9);
    DNP3TransClassNDataPoll poll15(f.host, f.tag, Outstation, 15);
    // Four transactions of the same kind, one for each step of the restart sequence: disable
    // unsolicited, read attributes, integrity poll, clear the restart bit.
    DNP3TransRestartComm restart1(f.host, f.tag, Outstation, true);
    DNP3TransRestartComm restart2(f.host, f.tag, Outstation, true);
    DNP3TransRestartComm restart3(f.host, f.tag, Outstation, true);
    DNP3TransRestartComm restart4(f.host, f.tag, Outstation, true);
    // The first mask is the classes to enable and the second those to disable. Here nothing is to
    // be disabled, so the first request is already the enable.
    DNP3TransEnableUnsolicited enable(f.host, f.tag, Outstation, 0x06, 0);
    // With both masks set the disable goes first, so this transaction's first request has function
    // 21 and the classes of mask 9. Unlike the poll, it lists the variations in ascending order.
    DNP3TransEnableUnsolicited disable(f.host, f.tag, Outstation, 0x0F, 0x09);
    // The flag decides the first step: false measures the delay before the time is written, true
    // writes the time at once.
    DNP3TransSetClock delay(f.host, f.tag, Outstation, false, nullptr, &f.clock);
    DNP3TransSetClock write(f.host, f.tag, Outstation, true, nullptr, &f.clock);
    // The flag after the address chooses direct operate; false starts with a select. Index 0x0102
    // has two different bytes, so a swapped byte order would show.
    DNP3TransWriteBinary on(f.host, f.tag, Outstation, false, 0x0102, true);
    DNP3TransWriteBinary off(f.host, f.tag, Outstation, true, 5, false);
    DNP3TransWriteBinary readBinary(f.host, f.tag, Outstation, true, 5, false);
    DNP3TransWriteAnalog analog(f.host, f.tag, Outstation, true, 3, CValue(2.5f));
    DNP3TransWriteAnalog readAnalog(f.host, f.tag, Outstation, true, 3, CValue(2.5f));
    // The number before the name selects how it is sent: 1 as an octet string whose variation is
    // its length, so "cfg" gives variation 3, and 0 as a file specification.
    DNP3TransActivateConfig octets(f.host, f.tag, Outstation, 1, "cfg");
    DNP3TransActivateConfig file(f.host, f.tag, Outstation, 0, "a.cfg");
    DNP3TransFileWrite openWrite(f.host, f.tag, Outstation, "f.txt", Bytes(1000, 1), false, nullptr, &f.clock);
    CClientAccessContext const context("Operator", 0xFFFFFFFF);
    auto* readCommand = new TaskQueueReqTagCommand(context, "O", "ReadFile", 0, nullptr, nullptr, {});
    DNP3TransFileRead openRead(f.host, f.tag, Outstation, "f.txt", readCommand);
    // The test gives up its reference at once although openRead is begun later, so it counts on
    // the transaction keeping the command alive.
    readCommand->Release();
    DNP3TransFileWrite close(f.host, f.tag, Outstation, "f.txt", Bytes(10, 1), false, nullptr, &f.clock);
    DNP3TransFileWrite abort(f.host, f.tag, Outstation, "f.txt", Bytes(10, 1), false, nullptr, &f.clock);

    // The analog read-back and binary read-back come after a good echo.
    begin(readBinary);
    Build(readBinary);
    // The echo must repeat the control that was sent: index 5 and code 4, latch off. A good echo
    // is not the end, since the read-back still follows.
    EXPECT_FALSE(Answer(readBinary, {0, CrobEcho(5, 4, 0)}));
    begin(readAnalog);
    Build(readAnalog);
    EXPECT_FALSE(Answer(readAnalog, {0, AobEchoFloat(3, 2.5f, 0)}));
    // Close after a granted open and an acknowledged single block; abort
    // after a refused block.
    begin(close);
    Build(close);
    // The open grants handle 0xAABBCCDD and blocks of 512 bytes. The file has 10 bytes, so its one
    // block is both first and last and has the number 0x80000000.
    EXPECT_FALSE(Answer(close, {0, FileCommandStatus(0xAABBCCDD, 0, 512, 0)}));
    Build(close);
    EXPECT_FALSE(Answer(close, {0, FileTransportStatus(0xAABBCCDD, 0x80000000, 0)}));
    begin(abort);
    Build(abort);
    EXPECT_FALSE(Answer(abort, {0, FileCommandStatus(0xAABBCCDD, 0, 512, 0)}));
    Build(abort);
    // Status 6 refuses the block, yet the transaction is not finished: the file is open on the
    // outstation and has to be aborted. The abort carries the same object as a close and differs
    // by its function code.
    EXPECT_FALSE(Answer(abort, {0, FileTransportStatus(0xAABBCCDD, 0x80000000, 6)}));

    // The integrity poll's reply reports a restart.
    after(restart4, 2);
    Build(restart4);
    // Indication bit 7 reports the device restart. Without it the integrity poll would be the last
    // step; with it one more request clears the bit.
    EXPECT_FALSE(Answer(restart4, {0x0080, {}}));

    // "f.txt": creation time 0x019B7C A98F2E, request id 0x1234.
    std::string const timeHex = "2E 8F A9 7C 9B 01";
    // The calls to begin and after in this table run while it is initialised, in row order.
    // Transactions that were already taken to a later step are given by address instead, because
    // beginning them again would lose that step. The names serve as keys for the field checks
    // further down.
    struct Row {
        char const* name;
        CChannelTrans* t;
        int function;
        std::string hex;
        std::vector<std::string> objects;  // as the dissector names them
    } const rows[] = {
        {"class poll mask 9", begin(poll9), 1, "3C 04 06 3C 01 06", {"0x3c04", "0x3c01"}},
        {"class poll mask 15", begin(poll15), 1, "3C 02 06 3C 03 06 3C 04 06 3C 01 06",
         {"0x3c02", "0x3c03", "0x3c04", "0x3c01"}},
        {"restart: disable unsolicited", begin(restart1), 21, "3C 02 06 3C 03 06 3C 04 06",
         {"0x3c02", "0x3c03", "0x3c04"}},
        {"restart: device attributes", after(restart2, 1), 1,
         "00 FC 00 00 00 00 FA 00 00 00 00 F9 00 00 00 00 F8 00 00 00 00 F3 00 00 00 00 F2 00 00 00 00 F1 00 00 00 "
         "00 F0 00 00 00",
         {"0x00fc", "0x00fa", "0x00f9", "0x00f8", "0x00f3", "0x00f2", "0x00f1", "0x00f0"}},
        {"restart: integrity poll", after(restart3, 2), 1, "3C 02 06 3C 03 06 3C 04 06 3C 01 06",
         {"0x3c02", "0x3c03", "0x3c04", "0x3c01"}},
        {"restart: clear device restart", &restart4, 2, "50 01 00 07 07 00", {"0x5001"}},
        {"enable unsolicited mask 6", begin(enable), 20, "3C 02 06 3C 03 06", {"0x3c02", "0x3c03"}},
        {"disable unsolicited mask 9", begin(disable), 21, "3C 01 06 3C 04 06", {"0x3c01", "0x3c04"}},
        {"delay measure", begin(delay), 23, "", {}},
        {"write time", begin(write), 2, "32 01 07 01 " + timeHex, {"0x3201"}},
        {"select latch on", begin(on), 3, "0C 01 28 01 00 02 01 03 01 00 00 00 00 00 00 00 00 00", {"0x0c01"}},
        {"direct operate latch off", begin(off), 5, "0C 01 28 01 00 05 00 04 01 00 00 00 00 00 00 00 00 00",
         {"0x0c01"}},
        {"binary read-back", &readBinary, 1, "0A 00 28 01 00 05 00", {"0x0a00"}},
        {"analog REAL", begin(analog), 5, "29 03 28 01 00 03 00 00 00 20 40 00", {"0x2903"}},
        {"analog read-back", &readAnalog, 1, "28 00 28 01 00 03 00", {"0x2800"}},
                // The dissector shows no objects of these requests (and no fault).
        {"activate octet string", begin(octets), 31, "6E 03 07 01 63 66 67", {}},
        {"activate file", begin(file), 31, "46 08 5B 01 05 00 61 2E 63 66 67", {}},
        {"open for write", begin(openWrite), 25,
         "46 03 5B 01 1F 00 1A 00 05 00 " + timeHex + " FF 01 00 00 00 00 E8 03 00 00 02 00 00 02 34 12 66 2E 74 78 74",
         {"0x4603"}},
        {"open for read", begin(openRead), 25,
         "46 03 5B 01 1F 00 1A 00 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 02 34 12 66 2E 74 "
         "78 74",
         {"0x4603"}},
        {"close", &close, 26, "46 04 5B 01 0D 00 DD CC BB AA 00 00 00 00 00 00 34 12 00", {"0x4604"}},
        {"abort", &abort, 30, "46 04 5B 01 0D 00 DD CC BB AA 00 00 00 00 00 00 34 12 00", {}},
    };
    // Gathered over all rows so that the dissector has to run just once.
    std::vector<Bytes> frames;
    for (auto const& row : rows) {
        Request const r = Build(*row.t);
        EXPECT_EQ(1, r.kind) << row.name;
        EXPECT_EQ(row.function, r.function) << row.name;
        EXPECT_EQ(row.hex, Hex(r.objects)) << row.name;
        // Our link layer frames it as outstation 10's master (address 1) does.
        dnp3test::Channel channel;
        IOTxFrameBuffer frame = dnp3test::Objects(r.objects);
        // A new channel for each row has sent nothing before, so the frame does not depend on the
        // rows ahead of it.
        channel.Send(frame, 0, Outstation, 0xC0, static_cast<unsigned char>(r.function));
        channel.port.CompleteAllSends();
        // Stops the test if there is not exactly one frame, since the next line reads the first
        // one and the frames must stay in step with the rows.
        ASSERT_EQ(1u, channel.port.GetSends().size()) << row.name;
        frames.push_back(channel.port.GetSends()[0].bytes);
    }
    // Fields of single requests, as the dissector reads them.
    std::map<std::string, std::map<std::string, std::string>> const fields = {
        {"restart: clear device restart", {{"dnp3.al.range.start", "7"}, {"dnp3.al.range.stop", "7"},
                                           {"dnp3.al.bit", "0"}}},
        {"select latch on", {{"dnp3.al.index", "258"}, {"dnp3.al.count", "1"}, {"dnp3.al.on_time", "0"},
                             {"dnp3.al.off_time", "0"}, {"dnp3.al.ctrlstatus", "0"}}},
        {"analog REAL", {{"dnp3.al.index", "3"}, {"dnp3.al.anaout.float", "2.5"}}},
        {"open for write", {{"dnp3.al.file.mode", "2"},
                            {"dnp3.al.file.maxblock", "512"}, {"dnp3.al.file.reqID", "4660"},
                            {"dnp3.al.file.size", "0x000003e8"}, {"dnp3.al.file_name", "f.txt"}}},
        {"open for read", {{"dnp3.al.file.mode", "1"}, {"dnp3.al.file.maxblock", "512"},
                           {"dnp3.al.file.reqID", "4660"}}},
        {"close", {{"dnp3.al.file.handle", "0xaabbccdd"}, {"dnp3.al.file.status", "0"}}},
    };
    // The dissector returns only fields it was asked for. These two are checked for every row; the
    // loop adds those of single rows, once each even where several rows use them.
    std::vector<std::string> wanted{"dnp3.al.func", "dnp3.al.obj"};
    for (auto const& [name, map] : fields)
        for (auto const& [field, value] : map)
            if (std::find(wanted.begin(), wanted.end(), field) == wanted.end())
                wanted.push_back(field);
    ZVDissectorResult const d = ZVCheckFramesWithDissector(frames, ZVDissectorTransport::Tcp, 20000, "dnp3", wanted);
    // By now the byte comparisons have been made, so a skip leaves out just the dissector's
    // reading of the frames.
    if (d.skipped)
        GTEST_SKIP() << d.error;
    ASSERT_TRUE(d.ok) << d.error;
    // One packet per frame is what lets the index i stand for the same request in rows, frames and
    // packets.
    ASSERT_EQ(frames.size(), d.packets.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(std::to_string(rows[i].function), d.Field(i, "dnp3.al.func")) << rows[i].name;
        // The dissector gives repeated fields joined by commas, so the list is brought into the
        // same form. A row without objects expects an empty string, which also proves that the
        // dissector found none.
        std::string objects;
        for (auto const& o : rows[i].objects)
            objects += (objects.empty() ? "" : ",") + o;
        EXPECT_EQ(objects, d.Field(i, "dnp3.al.obj")) << rows[i].name;
        auto const it = fields.find(rows[i].name);
        if (it != fields.end())
            for (auto const& [field, value] : it->second)
                EXPECT_EQ(value, d.Field(i, field)) << rows[i].name << " " << field;
    }
}

// The poll is answered at link level: its request has kind 2 and no objects, and an empty reply
// completes it with success.
TEST(DNP3Transactions, PollDeviceAsksForLinkStatus)
{
    Fixture f;
    DNP3TransPollDevice poll(f.host, f.tag, Outstation);
    EXPECT_EQ("Poll PLC", poll.GetTransactionName());
    Request const r = Build(poll);
    EXPECT_EQ(2, r.kind);
    EXPECT_TRUE(r.objects.empty());
    EXPECT_TRUE(Answer(poll, {}));
    EXPECT_TRUE(poll.IsSuccess());
}

// --- Replies ----------------------------------------------------------------

TEST(DNP3Transactions, RepliesDecideStepsAndResults)
{
    // Rows hold factories, not transactions, because a transaction keeps the state of its run and
    // each row needs a new one.
    Fixture f;
    using Make = std::function<std::unique_ptr<CChannelTrans>()>;
    auto binary = [&](bool direct) {
        // The returned lambda outlives the call that made it, so the flag is captured by value,
        // while the fixture lives as long as the test and may be captured by reference.
        return [&f, direct] { return std::make_unique<DNP3TransWriteBinary>(f.host, f.tag, Outstation, direct, 5, true); };
    };
    auto analog = [&](CValue v) {
        return [&f, v] { return std::make_unique<DNP3TransWriteAnalog>(f.host, f.tag, Outstation, false, 3, v); };
    };
    auto activate = [&] {
        return std::make_unique<DNP3TransActivateConfig>(f.host, f.tag, Outstation, 1, "cfg");
    };
    auto classPoll = [&] { return std::make_unique<DNP3TransClassNDataPoll>(f.host, f.tag, Outstation, 15); };
    auto restart = [&] { return std::make_unique<DNP3TransRestartComm>(f.host, f.tag, Outstation, true); };
    // The last flag says whether unsolicited responses are wanted. If they are, a refused disable
    // ends the restart with an error; if not, the restart carries on with the attributes.
    auto restartQuiet = [&] { return std::make_unique<DNP3TransRestartComm>(f.host, f.tag, Outstation, false); };
    auto serialClock = [&] { return std::make_unique<DNP3TransSetClock>(f.host, f.tag, Outstation, false, nullptr, &f.clock); };
    auto tcpClock = [&] { return std::make_unique<DNP3TransSetClock>(f.host, f.tag, Outstation, true, nullptr, &f.clock); };
    // Enables mask 2 and disables mask 4, so a full run is function 21, then 20.
    auto unsol = [&] { return std::make_unique<DNP3TransEnableUnsolicited>(f.host, f.tag, Outstation, 2, 4); };
    // Matches the index 5 and the latch-on code 3 of the binary factory, with status 0 for
    // accepted.
    Bytes const crobOk = CrobEcho(5, 3, 0);
    // Code 13 means that the outstation reported an error, and deviceCode then says which: the
    // number of the indication bit (0x0400 is bit 10) or the status value from the object. Code 12
    // means that the reply could not be used, and deviceCode stays 0. The function lists matter as
    // much as the codes: they show where an error ends the run, such as 3 alone when the select is
    // refused, so that no operate follows.
    struct Row {
        char const* name;
        Make make;
        std::vector<Reply> replies;
        std::vector<int> functions;
        int code;
        std::string text;
        unsigned deviceCode;
    } const rows[] = {
        {"IIN parameter error", classPoll, {{0x0400, {}}}, {1}, 13, "Parameter error", 10},
        {"IIN no function code support", classPoll, {{0x0100, {}}}, {1}, 13, "No function code support", 8},
        {"IIN unknown object", classPoll, {{0x0200, {}}}, {1}, 13, "Unknown object", 9},
        {"IIN already executing", classPoll, {{0x1000, {}}}, {1}, 13, "Already executing", 12},
        {"IIN without error bits", classPoll, {{0x0092, {}}}, {1}, 0, "", 0},
        {"restart after device restart", restart, {{}, {}, {0x0080, {}}, {}}, {21, 1, 1, 2}, 0, "", 0},
        {"restart without device restart", restart, {{}, {}, {}}, {21, 1, 1}, 0, "", 0},
        {"restart: unsolicited refused", restart, {{0x0100, {}}}, {21}, 13,
         "Unsolicited not supported by outstation", 8},
        {"restart: unsolicited refused but not wanted", restartQuiet, {{0x0100, {}}, {}, {}}, {21, 1, 1}, 0, "", 0},
        {"restart: attributes that do not parse", restart, {{}, {0x0200, {0xFF, 0xFF}}, {}}, {21, 1, 1}, 0, "", 0},
        {"restart: integrity poll refused", restart, {{}, {}, {0x0400, {}}}, {21, 1, 1}, 13,
         "Startup Integrity Poll failed", 10},
        {"serial clock: delay measure not supported", serialClock, {{0x0100, {}}, {}}, {23, 2}, 0, "", 0},
        {"serial clock: delay measure refused", serialClock, {{0x0400, {}}}, {23}, 13, "Parameter error", 10},
        {"serial clock: delay reply", serialClock, {{0, {52, 2, 0x07, 1, 20, 0}}, {}}, {23, 2}, 0, "", 0},
        {"TCP clock", tcpClock, {{}}, {2}, 0, "", 0},
        {"TCP clock refused", tcpClock, {{0x0100, {}}}, {2}, 13, "No function code support", 8},
        {"unsolicited disable then enable", unsol, {{}, {}}, {21, 20}, 0, "", 0},
        {"unsolicited disable refused", unsol, {{0x0200, {}}}, {21}, 13, "Unknown object", 9},
        {"select before operate", binary(false), {{0, crobOk}, {0, crobOk}, {0, BinaryOutputStatus(5, true)}},
         {3, 4, 1}, 0, "", 0},
        {"direct operate", binary(true), {{0, crobOk}, {0, BinaryOutputStatus(5, true)}}, {5, 1}, 0, "", 0},
        {"operate echo status 2", binary(false), {{0, crobOk}, {0, CrobEcho(5, 3, 2)}}, {3, 4}, 13,
         "The outstation replied: No previous matching select request exists", 2},
        {"select echo status 13", binary(false), {{0, CrobEcho(5, 3, 13)}}, {3}, 13,
         "The outstation replied: Unknown control status 13", 13},
        {"no CROB in the echo", binary(true), {{0, {}}}, {5}, 12, "The CROB was not found in the Outstation reply", 0},
        {"analog select before operate", analog(CValue(short{-2})),
         {{0, AobEcho16(3, -2, 0)}, {0, AobEcho16(3, -2, 0)}, {0, AnalogOutputStatusFloat(3, -2)}}, {3, 4, 1}, 0, "",
         0},
        {"no AOB in the echo", analog(CValue(short{1})), {{0, {}}}, {3}, 12,
         "The AOB was not found in the Outstation reply", 0},
        {"AOB status 4", analog(CValue(short{1})), {{0, AobEcho16(3, 1, 4)}}, {3}, 13,
         "The outstation replied: Control operation is not supported for this point", 4},
        {"activation succeeded", activate, {{0, ActivateStatus({{0, ""}})}}, {31}, 0, "", 0},
        {"activation without items", activate, {{0, ActivateStatus({})}}, {31}, 12,
         "The ActivateConfigStatus report did not contain any items", 0},
        {"activation status 2", activate, {{0, ActivateStatus({{2, "bad"}})}}, {31}, 13,
         "StatusCode 2 - Error in configuration: bad", 2},
        {"activation without a status object", activate, {{0, {}}}, {31}, 12, "", 0},
        {"activation refused by IIN", activate, {{0x0400, ActivateStatus({{0, ""}})}}, {31}, 13, "Parameter error",
         10},
        {"parse problem after the echo", binary(true), {{0, Join({crobOk, {0x0C, 0x01, 0x28, 0x01}})}}, {5}, 12,
         "Reply offset 18: Read outside of buffer", 0},
    };
    for (auto const& row : rows) {
        std::unique_ptr<CChannelTrans> t = row.make();
        // A row lists just the replies that matter; the empty ones after them would let a
        // transaction that fails to stop run on, and the function list would then differ.
        Trace const run = Drive(*t, Replies(row.replies));
        EXPECT_TRUE(run.finished) << row.name;
        EXPECT_EQ(row.functions, run.Functions()) << row.name;
        EXPECT_EQ(row.code, t->GetCompletionCode()) << row.name << ": " << t->GetErrorText();
        EXPECT_EQ(row.text, t->GetErrorText()) << row.name;
        EXPECT_EQ(row.deviceCode, t->GetDeviceErrorCode()) << row.name;
    }
}

TEST(DNP3Transactions, RestartKeepsAttributesIntegrityDataAndNeedTime)
{
    Fixture f;
    DNP3TransRestartComm t(f.host, f.tag, Outstation, true);
    // Two attributes in one reply: variation 252 with type 1 and length 3 is the text "RTU", and
    // variation 240 with type 2 and length 2 is the integer 00 08, low byte first, so 0x0800 or
    // 2048.
    Bytes attributes{0, 252, 0x00, 0, 0, 1, 3, 'R', 'T', 'U', 0, 240, 0x00, 0, 0, 2, 2, 0x00, 0x08};
    Bytes const analog = dnp3_frames::AnalogInput(4, 1234);
    // 0x0090 is bit 7, device restart, with bit 4, need time. The first brings the fourth request,
    // function 2; the second is kept for OutstationNeedsTime.
    Trace const run = Drive(t, Replies({{}, {0, attributes}, {0x0090, analog}, {0x0010, {}}}));
    ASSERT_TRUE(t.IsSuccess()) << t.GetErrorText();
    EXPECT_EQ((std::vector<int>{21, 1, 1, 2}), run.Functions());
    EXPECT_EQ("RTU", t.GetDeviceAttr().GetText(252));
    EXPECT_EQ(2048, t.GetDeviceAttr().GetInteger(240));
    // The poll's objects are offered as a pointer and a length, so they are copied into bytes for
    // the comparison. They must equal the reply's objects exactly, without any header.
    EXPECT_EQ(Hex(analog), Hex(Bytes(t.GetIntegrityPollResults(),
                                     t.GetIntegrityPollResults() + t.GetIntegrityPollResultsLength())));
    EXPECT_TRUE(t.OutstationNeedsTime());
    EXPECT_EQ("Restart Comm OS 10", t.GetTransactionName());
}

// The poll does not interpret the objects; it keeps them with the indication bits for later use.
// Bits 1 and 2 in 0x0006 report waiting events and are no error.
TEST(DNP3Transactions, ClassPollKeepsTheResponseForTheOutstation)
{
    Fixture f;
    DNP3TransClassNDataPoll t(f.host, f.tag, Outstation, 2);
    Bytes const analog = dnp3_frames::AnalogInput(1, -5);
    Drive(t, Replies({{0x0006, analog}}));
    ASSERT_TRUE(t.IsSuccess());
    EXPECT_EQ(0x0006, t.GetIIN());
    EXPECT_EQ(Hex(analog), Hex(t.GetResponse()));
    EXPECT_EQ("Data Poll OS 10, ClassMask 2", t.GetTransactionName());
}

// --- Analog controls --------------------------------------------------------

TEST(DNP3Transactions, AnalogVariationFollowsTheValueType)
{
    // The value's type selects the variation: 1 for 32-bit integers, 2 for 16-bit integers, 3 for
    // REAL, 4 for double. Unsigned values keep their bit pattern: 3000000000 is 0xB2D05E00 and
    // goes out as 00 5E D0 B2, the same field a signed value would use.
    Fixture f;
    struct Row {
        CValue value;
        std::string hex;  // the object header and value
    } const rows[] = {
        {CValue(2.5f), "29 03 28 01 00 03 00 00 00 20 40 00"},
        {CValue(short{-2}), "29 02 28 01 00 03 00 FE FF 00"},
        {CValue(static_cast<unsigned short>(0x1234)), "29 02 28 01 00 03 00 34 12 00"},
        {CValue(0x1234u, ET_WORD), "29 02 28 01 00 03 00 34 12 00"},
        {CValue(-100000), "29 01 28 01 00 03 00 60 79 FE FF 00"},
        {CValue(3000000000u), "29 01 28 01 00 03 00 00 5E D0 B2 00"},
        {CValue(7u, ET_DWORD), "29 01 28 01 00 03 00 07 00 00 00 00"},
        {CValue(1.0), "29 04 28 01 00 03 00 00 00 00 00 00 00 F0 3F 00"},
    };
    for (auto const& row : rows) {
        // An accepted value needs no request to report to, so null is passed.
        EXPECT_TRUE(DNP3TransWriteAnalog::CheckValueType(row.value, nullptr)) << row.hex;
        // Direct operate puts the control object into the first request, so no reply is needed to
        // see it; a select would do so too.
        DNP3TransWriteAnalog t(f.host, f.tag, Outstation, true, 3, row.value);
        ASSERT_TRUE(t.BeginTransaction(1));
        EXPECT_EQ(row.hex, Hex(Build(t).objects));
    }
}

// The read-back of 2.25 differs from the 2.5 written. This proves that the kept value comes from
// the outstation's status object and not from the command, and that a difference does not make the
// transaction fail.
TEST(DNP3Transactions, AnalogReadBackIsKept)
{
    Fixture f;
    DNP3TransWriteAnalog t(f.host, f.tag, Outstation, true, 3, CValue(2.5f));
    EXPECT_EQ("Write Analog OS 10, Index 3, Value 2.5", t.GetTransactionName());
    Trace const run = Drive(t, Replies({{0, AobEchoFloat(3, 2.5f, 0)}, {0, AnalogOutputStatusFloat(3, 2.25f)}}));
    ASSERT_TRUE(t.IsSuccess()) << t.GetErrorText();
    EXPECT_EQ("28 00 28 01 00 03 00", Hex(run.requests.back().objects));
    EXPECT_EQ(ET_REAL, t.GetReadBackValue().GetType());
    EXPECT_EQ(2.25f, t.GetReadBackValue().GetREAL());
}

// Off is written and on is read back, again so that the kept value can come from nowhere but the
// reply.
TEST(DNP3Transactions, BinaryReadBackIsKept)
{
    Fixture f;
    DNP3TransWriteBinary t(f.host, f.tag, Outstation, true, 5, false);
    EXPECT_EQ("Bit Control OS 10, Index 5, Value False", t.GetTransactionName());
    Drive(t, Replies({{0, CrobEcho(5, 4, 0)}, {0, BinaryOutputStatus(5, true)}}));
    ASSERT_TRUE(t.IsSuccess()) << t.GetErrorText();
    EXPECT_TRUE(t.GetReadBackValue().GetBool());
}

// Values without an analog output object and octet-string names that do
// not fit the one-byte variation are refused before a transaction exists.
TEST(DNP3Transactions, UnsendableControlsAreRefusedUpFront)
{
    CClientAccessContext const context("Operator", 0xFFFFFFFF);
    // Runs a check against a new command and returns true if it was refused. A refusal must do two
    // things: return false and complete the request with an error, whose text is handed back to
    // the caller.
    auto refused = [&](std::function<bool(TaskQueueReq*)> const& check, std::string& text) {
        // Needed just to construct the command. The value under test is the one captured by the
        // check.
        CValue argument(1.0);
        auto* request = new TaskQueueReqTagCommand(context, "O.AO3", "WriteValue", 1, &argument, nullptr, {});
        bool const ok = check(request);
        // The messages belong to the request, so they are copied out before the reference is
        // released.
        request->GetMessages().GetConsolidatedOutputLogText(text);
        EXPECT_NE(0, request->GetCompletionCode());
        request->Release();
        return !ok;
    };
    // One value of each refused type: a bool, a 64-bit integer, a string and a single byte. None
    // of these has an analog output variation in the table above.
    for (CValue const& value : {CValue(true), CValue(10LL, ET_LINT), CValue(std::string("x")),
                                CValue(static_cast<unsigned char>(1))}) {
        std::string text;
        EXPECT_TRUE(refused([&](TaskQueueReq* r) { return DNP3TransWriteAnalog::CheckValueType(value, r); }, text));
        EXPECT_NE(std::string::npos, text.find(std::string("Cannot write a '") + value.GetTypeName(false) +
                                               "' value to a 'AO'"))
            << text;
    }
    std::string text;
    // The length of an octet string is its variation, a single byte, so 255 is the longest name
    // that can be sent and 256 the first that cannot.
    EXPECT_TRUE(refused(
        [](TaskQueueReq* r) { return DNP3TransActivateConfig::CheckName(1, std::string(256, 'n'), r); }, text));
    EXPECT_NE(std::string::npos, text.find("The configuration name is longer than 255 bytes.")) << text;
    EXPECT_TRUE(DNP3TransActivateConfig::CheckName(1, std::string(255, 'n'), nullptr));
    // As a file specification the name has a two-byte length of its own, so the limit of 255 does
    // not apply.
    EXPECT_TRUE(DNP3TransActivateConfig::CheckName(0, std::string(300, 'n'), nullptr));

    // A transaction made anyway never sends.
    Fixture f;
    DNP3TransWriteAnalog analog(f.host, f.tag, Outstation, true, 3, CValue(true));
    // BeginTransaction repeats the check, so a caller who skipped it gets an error instead of a
    // malformed request.
    EXPECT_FALSE(analog.BeginTransaction(1));
    EXPECT_NE(0, analog.GetCompletionCode());
    DNP3TransActivateConfig activate(f.host, f.tag, Outstation, 1, std::string(256, 'n'));
    EXPECT_FALSE(activate.BeginTransaction(1));
    EXPECT_EQ("The configuration name is longer than 255 bytes.", activate.GetErrorText());
}

// --- Device errors ----------------------------------------------------------

TEST(DNP3Transactions, DeviceErrorTexts)
{
    // Covers how the texts are put together. Of several error bits the lowest counts: 0x0500 has
    // bits 8 and 10 and gives 8. A status with no name of its own shows the number alone, as 12
    // and 21 do, and an outstation's text is appended after a colon if there is one.
    struct Row {
        std::unique_ptr<CDeviceError> error;
        unsigned code;
        std::string text;
    };
    Row rows[] = {
        {std::make_unique<DNP3DeviceErrorIIN>(0x0500), 8, "No function code support"},
        {std::make_unique<DNP3DeviceErrorIIN>(0x0080), 0, "Unknown error"},
        {std::make_unique<DNP3DeviceErrorControlStatus>(0), 0, "The outstation replied: No error"},
        {std::make_unique<DNP3DeviceErrorControlStatus>(12), 12,
         "The outstation replied: The value is outside the acceptable range permitted for this point"},
        {std::make_unique<DNP3DeviceErrorActivateConfigStatus>(4, ""), 4, "StatusCode 4 - Not checked"},
        {std::make_unique<DNP3DeviceErrorActivateConfigStatus>(9, "odd"), 9, "StatusCode 9: odd"},
        {std::make_unique<DNP3DeviceErrorFileStatus>(0), 0, "File Status 0 - Success"},
        {std::make_unique<DNP3DeviceErrorFileStatus>(3), 3, "File Status 3 - File not found"},
        {std::make_unique<DNP3DeviceErrorFileStatus>(12), 12, "File Status 12"},
        {std::make_unique<DNP3DeviceErrorFileStatus>(16), 16, "File Status 16 - File not open"},
        {std::make_unique<DNP3DeviceErrorFileStatus>(20), 20, "File Status 20 - An invalid block sequence was sent"},
        {std::make_unique<DNP3DeviceErrorFileStatus>(21), 21, "File Status 21"},
    };
    for (auto const& row : rows) {
        std::string text;
        row.error->GetErrorText(text);
        EXPECT_EQ(row.text, text);
        EXPECT_EQ(row.code, row.error->GetErrorCode()) << row.text;
    }
    // 0x0480 has bits 7 and 10. Bit 10 makes it an error, while bit 7 is just an indication, as
    // are all the bits of the low byte, which 0x00FF shows below.
    DNP3DeviceErrorIIN const iin(0x0480);
    EXPECT_TRUE(iin.IsError());
    EXPECT_TRUE(iin.IsBitSet(7));
    EXPECT_TRUE(iin.IsBitSet(10));
    EXPECT_FALSE(iin.IsBitSet(8));
    // Bit 16 lies outside the 16-bit word and must read as not set.
    EXPECT_FALSE(iin.IsBitSet(16));
    EXPECT_FALSE(DNP3DeviceErrorIIN(0x00FF).IsError());

    // A long outstation text is cut with an ellipsis at the buffer's end,
    // never inside a character.
    std::string longText;
    // 200 characters of two bytes make 400 bytes, too long for the text.
    for (int i = 0; i < 200; ++i)
        longText += "\xC3\xA9";  // é
    std::string text;
    DNP3DeviceErrorActivateConfigStatus(1, longText).GetErrorText(text);
    EXPECT_LE(text.size(), 255u);
    // The prefix takes 33 bytes and the ellipsis 3. Within 255 bytes that leaves 219, room for 109
    // whole characters or 218 bytes, 254 in total. The range allows for a cut that gives up a byte
    // or so to end on a whole character.
    EXPECT_GE(text.size(), 253u);
    EXPECT_EQ("...", text.substr(text.size() - 3));
    EXPECT_EQ(0u, text.rfind("StatusCode 1 - Error in request: \xC3\xA9", 0));
    // The last five bytes are one complete two-byte character and the three dots; half a character
    // before the dots would fail here.
    EXPECT_EQ("\xC3\xA9...", text.substr(text.size() - 5));
}

// --- File write -------------------------------------------------------------

// An outstation that grants the open with the block size, acknowledges
// every block and the close, and answers an abort.
Script WriteOutstation(uint16_t blockSize, std::function<Reply(Request const&)> override = nullptr)
{
    return [blockSize, override](Request const& r) -> Reply {
        if (override) {
            Reply const special = override(r);
            // An empty reply from the override means that it has nothing to say about this
            // request, and the normal answer follows. An override therefore cannot produce an
            // empty reply without indication bits.
            if (!special.objects.empty() || special.iin != 0)
                return special;
        }
        switch (r.function) {
        case 25: return {0, FileCommandStatus(0x55, 0, blockSize, 0)};
        case 2: {
            // The block number follows the object header of 4 bytes, the length of 2 and the
            // handle of 4, so it starts at byte 10. The top byte is widened to unsigned first,
            // because bit 31, the last-block mark, would otherwise be shifted into the sign of an
            // int.
            uint32_t const block = r.objects[10] | r.objects[11] << 8 | r.objects[12] << 16 |
                                   static_cast<uint32_t>(r.objects[13]) << 24;
            // Echoes the number as received, with the last-block mark, as the acknowledgement of
            // that very block.
            return {0, FileTransportStatus(0x55, block, 0)};
        }
        default: return {0, FileCommandStatus(0x55, 0, 0, 0)};
        }
    };
}

// With blocks of 512 bytes a file of 1000 bytes takes two: 512 and then 488. Blocks count from 0,
// and the last has bit 31 set, so the second is 0x80000001.
TEST(DNP3Transactions, FileWriteSendsBlocksThenCloses)
{
    Fixture f;
    Bytes data = dnp3test::Pattern(1000, 3);
    DNP3TransFileWrite t(f.host, f.tag, Outstation, "cfg.bin", data, true, nullptr, &f.clock);
    EXPECT_EQ("Write File 'cfg.bin'", t.GetTransactionName());
    Trace const run = Drive(t, WriteOutstation(512));
    ASSERT_TRUE(t.IsSuccess()) << t.GetErrorText();
    ASSERT_EQ((std::vector<int>{25, 2, 2, 26}), run.Functions());
    struct Block {
        uint32_t number;
        size_t offset;
        size_t length;
    } const blocks[] = {{0, 0, 512}, {0x80000001u, 512, 488}};
    for (size_t i = 0; i < 2; ++i) {
        // Request 0 is the open, so block i is in request 1 + i.
        Bytes const& objects = run.requests[1 + i].objects;
        Bytes const expected = FileTransport(
            0x55, blocks[i].number, Bytes(data.begin() + blocks[i].offset, data.begin() + blocks[i].offset + blocks[i].length));
        EXPECT_EQ(Hex(expected), Hex(objects)) << "block " << i;
    }
    EXPECT_EQ(1000u, t.GetBytesSent());
    EXPECT_TRUE(t.GetActivateAfterWrite());
}

// Shows which errors are followed by an abort, function 30. A refused open leaves no file to
// abort. Once a handle is granted, a wrong or refusing file object, or a block size of 0, brings
// the abort. An indication error or a reply with no file object ends the run at once, and so does
// a refused close.
TEST(DNP3Transactions, FileWriteFailures)
{
    Fixture f;
    // Answers one function with the given reply and leaves all others to the normal outstation by
    // returning an empty one.
    auto when = [](int function, Bytes objects, uint16_t iin = 0) {
        return [function, objects, iin](Request const& r) { return r.function == function ? Reply{iin, objects} : Reply{}; };
    };
    struct Row {
        char const* name;
        uint16_t blockSize;
        std::function<Reply(Request const&)> override;
        std::vector<int> functions;
        int code;
        std::string text;
    } const rows[] = {
        {"open: file not found", 512, when(25, FileCommandStatus(0, 0, 0, 3)), {25}, 13,
         "File Status 3 - File not found"},
        {"open: status without text", 512, when(25, FileCommandStatus(0, 0, 0, 12)), {25}, 13, "File Status 12"},
        {"block refused", 512, when(2, FileTransportStatus(0x55, 0, 6)), {25, 2, 30}, 13,
         "File Status 6 - Invalid file handle"},
        {"file command status during transfer", 512, when(2, FileCommandStatus(0x55, 0, 0, 0)), {25, 2, 30}, 12,
         "Received FileControlStatus object when expecting a FileTransportStatus object"},
        {"two transport statuses", 512,
         when(2, Join({{70, 6, 0x5B, 2}, Bytes{9, 0, 0x55, 0, 0, 0, 0, 0, 0, 0, 0},
                       Bytes{9, 0, 0x55, 0, 0, 0, 0, 0, 0, 0, 0}})),
         {25, 2, 30}, 12, "FileTransportStatus has 2 entries, when 1 was expected"},
        {"file data while writing", 512, when(2, FileTransport(0x55, 0, {1, 2})), {25, 2, 30}, 12,
         "Received an unexpected FileTransport object"},
        {"two command statuses at open", 512, when(25, FileCommandStatus(0x55, 0, 512, 0, 2)), {25}, 12,
         "FileCommandStatus has 2 entries, when 1 was expected"},
        {"close refused", 512, when(26, FileCommandStatus(0x55, 0, 0, 4)), {25, 2, 2, 26}, 13,
         "File Status 4 - File locked"},
        {"block size 0", 0, nullptr, {25, 30}, 12, "The outstation granted a block size of 0."},
        {"IIN error in transfer", 512, when(2, {}, 0x0400), {25, 2}, 13, "Parameter error"},
        {"reply without a file object", 512, when(2, dnp3_frames::AnalogInput(1, 1)), {25, 2}, 12, ""},
        {"abort refused too", 512,
         [](Request const& r) {
             // Refuses the abort as well as the block. The run must still end there, with no
             // second abort.
             return r.function == 2 || r.function == 30 ? Reply{0, FileTransportStatus(0x55, 0, 6)} : Reply{};
         },
         {25, 2, 30}, 13, "File Status 6 - Invalid file handle"},
    };
    for (auto const& row : rows) {
        // 1000 bytes need two blocks, so a run that gets as far as the close shows function 2
        // twice.
        DNP3TransFileWrite t(f.host, f.tag, Outstation, "cfg.bin", dnp3test::Pattern(1000), false, nullptr, &f.clock);
        Trace const run = Drive(t, WriteOutstation(row.blockSize, row.override));
        EXPECT_TRUE(run.finished) << row.name;
        EXPECT_EQ(row.functions, run.Functions()) << row.name;
        EXPECT_EQ(row.code, t.GetCompletionCode()) << row.name << ": " << t.GetErrorText();
        EXPECT_EQ(row.text, t.GetErrorText()) << row.name;
    }
}

// An outstation whose file is `announced` bytes long and that sends the
// blocks given, the last with bit 31 set.
Script ReadOutstation(uint32_t announced, std::vector<Bytes> blocks, unsigned entries = 1)
{
    return [announced, blocks, entries](Request const& r) -> Reply {
        switch (r.function) {
        case 25: return {0, FileCommandStatus(0x66, announced, 512, 0)};
        case 1: {
            // A read request has the block number at the same place as a written block, after the
            // header, the length and the handle.
            uint32_t const block = r.objects[10] | r.objects[11] << 8 | r.objects[12] << 16 |
                                   static_cast<uint32_t>(r.objects[13]) << 24;
            // Written as block + 1 instead of size - 1, which would wrap around for an empty list.
            // A block past the end is answered empty and marked as last.
            bool const last = block + 1 >= blocks.size();
            return {0, FileTransport(0x66, block | (last ? 0x80000000u : 0u),
                                     block < blocks.size() ? blocks[block] : Bytes{}, entries)};
        }
        default: return {0, FileCommandStatus(0x66, 0, 0, 0)};
        }
    };
}

// The announced size is an upper limit and not a promise. Blocks of 512 and 100 bytes make 612:
// fine if 612 or 5000 were announced, an error with abort if it was 600. A file over the maximum
// is aborted before a block is read, and an empty file still takes one read.
TEST(DNP3Transactions, FileReadReturnsTheBytesReceived)
{
    Fixture f;
    CClientAccessContext const context("Operator", 0xFFFFFFFF);
    Bytes const a = dnp3test::Pattern(512, 1);
    Bytes const b = dnp3test::Pattern(100, 2);
    struct Row {
        char const* name;
        uint32_t announced;
        std::vector<Bytes> blocks;
        std::vector<int> functions;
        int code;
        std::string text;
        Bytes content;
        unsigned entries = 1;
    } const rows[] = {
        {"two blocks", 612, {a, b}, {25, 1, 1, 26}, 0, "", Join({a, b})},
        {"fewer bytes than announced", 5000, {a, b}, {25, 1, 1, 26}, 0, "", Join({a, b})},
        {"empty file", 0, {{}}, {25, 1, 26}, 0, "", {}},
        {"more than announced", 600, {a, b}, {25, 1, 1, 30}, 12, "The RTU returned more file data than expected", {}},
        {"larger than allowed", DNP3TransFileRead::MaxFileSize + 1, {a}, {25, 30}, 12,
         "The file of 16777217 bytes is larger than the 16777216 bytes allowed.", {}},
        {"two blocks in one reply", 5000, {a, b}, {25, 1, 30}, 12, "FileTransport has 2 entries, when 1 was expected",
         {}, 2},
    };
    for (auto const& row : rows) {
        // The content is delivered through the command's output argument, so each row needs its
        // own command, which must outlive the transaction; the inner block ends the transaction
        // before the release.
        auto* request = new TaskQueueReqTagCommand(context, "O", "ReadFile", 0, nullptr, nullptr, {});
        {
            DNP3TransFileRead t(f.host, f.tag, Outstation, "log.txt", request);
            Trace const run = Drive(t, ReadOutstation(row.announced, row.blocks, row.entries));
            EXPECT_EQ(row.functions, run.Functions()) << row.name;
            EXPECT_EQ(row.code, t.GetCompletionCode()) << row.name << ": " << t.GetErrorText();
            EXPECT_EQ(row.text, t.GetErrorText()) << row.name;
            CValue out;
            request->MoveOutputArg(out);
            if (row.code == 0) {
                ASSERT_EQ(ET_COMPOSITE, out.GetType()) << row.name;
                CCompositeValue const* array = out.GetCompositeValue();
                ASSERT_NE(nullptr, array);
                EXPECT_EQ(ET_BYTE, array->GetType()) << row.name;
                ASSERT_EQ(row.content.size(), array->GetElementCount()) << row.name;
                // An empty vector may have a null data pointer, which must not be passed to memcmp
                // even with length 0.
                if (!row.content.empty())
                    EXPECT_EQ(0, std::memcmp(row.content.data(), array->GetData(), row.content.size())) << row.name;
            } else {
                // A failed read must not hand over the part received so far.
                EXPECT_NE(ET_COMPOSITE, out.GetType()) << row.name;
            }
        }
        request->Release();
    }
}

// The buffer grows with the data received, not with the size announced.
TEST(DNP3Transactions, FileReadDoesNotAllocateTheAnnouncedSize)
{
    Fixture f;
    CClientAccessContext const context("Operator", 0xFFFFFFFF);
    auto* request = new TaskQueueReqTagCommand(context, "O", "ReadFile", 0, nullptr, nullptr, {});
    {
        DNP3TransFileRead t(f.host, f.tag, Outstation, "log.txt", request);
        // Stepped by hand, since Drive would run to the end and the buffer is of interest in the
        // middle of the transfer.
        ASSERT_TRUE(t.BeginTransaction(1));
        Build(t);
        // Announces exactly the maximum, 16777216 bytes, which is still allowed, so the transfer
        // goes on.
        EXPECT_FALSE(Answer(t, {0, FileCommandStatus(0x66, DNP3TransFileRead::MaxFileSize, 512, 0)}));
        Build(t);
        // Block 0 without bit 31 says that more will follow, so the transaction is not finished
        // and still holds its buffer.
        EXPECT_FALSE(Answer(t, {0, FileTransport(0x66, 0, Bytes(10, 1))}));
        EXPECT_EQ(10u, t.GetReceived().size());
        // 10 bytes have arrived. The bound of 1 MiB leaves the vector free to grow as it likes,
        // yet is far below the 16 MiB announced.
        EXPECT_LT(t.GetReceived().capacity(), 1024u * 1024u);
    }
    request->Release();
}

// Without a command there is nowhere to deliver the content, so the transaction can be made and
// named but refuses to begin.
TEST(DNP3Transactions, FileReadWithoutACommandIsRefused)
{
    Fixture f;
    DNP3TransFileRead t(f.host, f.tag, Outstation, "log.txt", nullptr);
    EXPECT_EQ("Read file 'log.txt'", t.GetTransactionName());
    EXPECT_FALSE(t.BeginTransaction(1));
    EXPECT_FALSE(t.IsSuccess());
}

} // namespace ZV_TEST_FILE_ID
