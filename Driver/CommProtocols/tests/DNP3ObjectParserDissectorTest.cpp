// Responses that the outstation side of our DNP3 channel builds around the
// object parser's fixtures (application header, transport header, link
// frame with its CRCs), decoded by Wireshark's dnp3 dissector as TCP port
// 20000 payloads and by our object parser from the same bytes. Every frame
// must carry the dnp3 layer without a malformed packet or expert warning,
// with good header and data-chunk CRCs, and the two decoders must agree on
// the objects, point indexes, values, flags and times.
#include "DNP3FileCommandStatus.h"
#include "DNP3FileTransport.h"
#include "DNP3FileTransportStatus.h"
#include "DNP3LinkTestChannel.h"
#include "DNP3ObjectParser.h"
#include "DNP3ObjectParserOutput.h"
#include "DNP3OutputCommandCROB.h"
#include "DNP3ParserRecorder.h"
#include "IORxFrameByteArray.h"
#include "Value.h"
#include "ZVTestDissector.h"
#include "ZVTimestamp.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using dnp3test::Bytes;

namespace {

// 2026-01-02 03:04:05.678 UTC as a DNP3 time.
char const* const TimeT = "2E 8F A9 7C 9B 01";

std::vector<std::string> Split(std::string const& text)
{
    return text.empty() ? std::vector<std::string> {} : ZVDissectorDetail::Split(text, ',');
}

// Seconds since 1970 of a UTC calendar time.
long long UnixSeconds(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return static_cast<long long>(timegm(&tm));
}

// "678" or "678000000" as microseconds.
long long FractionMicros(char const* digits)
{
    std::string text(digits);
    text.resize(6, '0');
    return std::strtoll(text.c_str(), nullptr, 10);
}

// tshark's absolute time, "Jan  2, 2026 03:04:05.678000000 UTC", in
// microseconds since 1970; -1 when it does not read as one.
long long TsharkTimeMicros(std::string const& text)
{
    static char const* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char month[4] = {};
    char fraction[16] = {};
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (std::sscanf(text.c_str(), "%3s %d, %d %d:%d:%d.%15[0-9] UTC", month, &day, &year, &hour, &minute, &second,
                    fraction) != 7)
        return -1;
    for (int m = 0; m < 12; ++m)
        if (std::strcmp(month, months[m]) == 0)
            return UnixSeconds(year, m + 1, day, hour, minute, second) * 1000000 + FractionMicros(fraction);
    return -1;
}

// Our date-and-time literal, "DT#2026-01-02-03:04:05.678", in microseconds
// since 1970; -1 when it is none.
long long LiteralTimeMicros(std::string const& literal)
{
    char fraction[16] = {};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (std::sscanf(literal.c_str(), "DT#%d-%d-%d-%d:%d:%d.%15[0-9]", &year, &month, &day, &hour, &minute, &second,
                    fraction) != 7)
        return -1;
    return UnixSeconds(year, month, day, hour, minute, second) * 1000000 + FractionMicros(fraction);
}

// tshark's relative time in seconds, "40.000000000", as microseconds.
long long TsharkSecondsMicros(std::string const& text)
{
    return static_cast<long long>(std::strtod(text.c_str(), nullptr) * 1e6 + (text[0] == '-' ? -0.5 : 0.5));
}

// A value literal in the form tshark prints its fields: the type name
// dropped, BOOL as 1/0, STRING without its quotes.
std::string PlainValue(std::string const& literal)
{
    std::string value = literal.substr(literal.find('#') + 1);
    if (literal.rfind("BOOL#", 0) == 0)
        return value == "TRUE" ? "1" : "0";
    if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"'))
        return value.substr(1, value.size() - 2);
    return value;
}

// Equal as numbers when both are numbers, else as text.
bool SameValue(std::string const& ours, std::string const& theirs)
{
    char* endOurs = nullptr;
    char* endTheirs = nullptr;
    double const a = std::strtod(ours.c_str(), &endOurs);
    double const b = std::strtod(theirs.c_str(), &endTheirs);
    if (!ours.empty() && !theirs.empty() && *endOurs == '\0' && *endTheirs == '\0')
        return a == b;
    return ours == theirs;
}

std::string HexToText(std::string const& hex)
{
    std::string text;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        text += static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
    return text;
}

struct Point {
    int group;
    int variation;
    int index;
    std::string value;    // the literal declaration
    unsigned quality;
    long long timeMicros; // events only, else -1
};

// The parser's reports as data.
class Recorder : public DNP3ObjectParserOutput {
public:
    void OnStaticValue(int group, int variation, int index, CValue& value, unsigned short quality) override
    {
        points.push_back({group, variation, index, dnp3test::Declaration(value), quality, -1});
    }
    void OnEventValue(int group, int variation, int index, CValue& value, unsigned short quality,
                      CZVTimestamp const& time) override
    {
        points.push_back(
            {group, variation, index, dnp3test::Declaration(value), quality, time.GetUnixTimeMicroSeconds()});
    }
    void OnCROBValue(int, int, int index, DNP3OutputCommandCROB const& crob) override
    {
        crobIndexes.push_back(index);
        crobs.push_back(crob);
    }
    void OnBinaryOutputCommandEvent(int, int, int index, unsigned char status, CZVTimestamp const& time) override
    {
        commandEvents.push_back({0, 0, index, std::to_string(status), 0xC0, time.GetUnixTimeMicroSeconds()});
    }
    void OnAOBValue(int, int, int index, CValue const& value, unsigned char status) override
    {
        analogOutputs.push_back({0, 0, index, dnp3test::Declaration(value), status, -1});
    }
    void OnFileCommandStatus(int, int, unsigned char count, DNP3FileCommandStatus const* items) override
    {
        commandStatuses.insert(commandStatuses.end(), items, items + count);
    }
    void OnFileTransport(int, int, unsigned char count, DNP3FileTransport const* items) override
    {
        transports.insert(transports.end(), items, items + count);
    }
    void OnFileTransportStatus(int, int, unsigned char count, DNP3FileTransportStatus const* items) override
    {
        transportStatuses.insert(transportStatuses.end(), items, items + count);
    }
    void OnUnsupportedFeature(unsigned int offset, char const* text) override
    {
        errors.push_back(dnp3test::Format("@%u %s", offset, text));
    }

    std::vector<Point> points;
    std::vector<int> crobIndexes;
    std::vector<DNP3OutputCommandCROB> crobs;
    std::vector<Point> commandEvents; // value: the status byte
    std::vector<Point> analogOutputs; // quality: the status byte
    std::vector<DNP3FileCommandStatus> commandStatuses;
    std::vector<DNP3FileTransport> transports;
    std::vector<DNP3FileTransportStatus> transportStatuses;
    std::vector<std::string> errors;
};

// The response our outstation side sends for the objects (a fresh channel:
// unconfirmed user data, one frame).
Bytes Response(Bytes const& objects)
{
    dnp3test::Channel channel(false);
    IOTxFrameBuffer const frame = dnp3test::Objects(objects);
    channel.Send(frame, 0, 10, 0xC0, 0x81, 0x0000);
    auto const& sends = channel.port.GetSends();
    return sends.size() == 1 ? sends[0].bytes : Bytes {};
}

// Our parser over the object data as it stands in the frame: link CRCs,
// transport header and the 4-byte response header removed.
Recorder ParseFrame(Bytes const& frame, Bytes const& objects)
{
    Bytes const user = dnp3test::UserData(frame);
    Recorder out;
    EXPECT_GE(user.size(), 5u);
    if (user.size() < 5)
        return out;
    Bytes const data(user.begin() + 5, user.end());
    EXPECT_EQ(dnp3test::Hex(objects), dnp3test::Hex(data));
    IORxFrameByteArray rx(data.data(), static_cast<unsigned>(data.size()));
    DNP3ObjectParser parser(true, &out);
    EXPECT_TRUE(parser.TryParseDNP3ObjectData(rx));
    EXPECT_TRUE(out.errors.empty()) << out.errors.front();
    return out;
}

std::vector<std::string> const CheckedAlways {"dnp3.al.func",
                                              "dnp3.al.obj",
                                              "dnp3.al.point_index",
                                              "dnp3.al.index",
                                              "dnp3.al.timestamp",
                                              "dnp3.al.reltimestamp",
                                              "dnp.hdr.CRC.status",
                                              "dnp.data_chunk.CRC.status"};

// Every data-link CRC of the packet reads as good.
void ExpectGoodCrcs(ZVDissectorResult const& r, size_t packet)
{
    EXPECT_EQ("1", r.Field(packet, "dnp.hdr.CRC.status"));
    std::string const chunks = r.Field(packet, "dnp.data_chunk.CRC.status");
    EXPECT_FALSE(chunks.empty());
    EXPECT_EQ(std::string::npos, chunks.find_first_not_of("1,")) << chunks;
}

// Absolute times the dissector shows, a common time (CTO) followed by
// relative times resolved against it.
std::vector<long long> TsharkTimes(ZVDissectorResult const& r, size_t packet)
{
    // The aggregator's comma also stands in each time ("Jan  2, 2026 ..."):
    // a piece that starts with a blank continues the time before it.
    std::vector<std::string> texts;
    for (auto const& piece : Split(r.Field(packet, "dnp3.al.timestamp"))) {
        if (!texts.empty() && !piece.empty() && piece[0] == ' ')
            texts.back() += "," + piece;
        else
            texts.push_back(piece);
    }
    std::vector<long long> times;
    for (auto const& t : texts)
        times.push_back(TsharkTimeMicros(t));
    std::vector<std::string> const relative = Split(r.Field(packet, "dnp3.al.reltimestamp"));
    if (relative.empty() || times.empty())
        return times;
    long long const common = times.front();
    times.clear();
    for (auto const& offset : relative)
        times.push_back(common + TsharkSecondsMicros(offset));
    return times;
}

// tshark's field for the state of a double-bit object with flags: it
// shows the two state bits (7 and 6) only as flag bits.
char const* const DoubleBitFromFlags = "flags b7 b6";

struct PointCase {
    char const* name;
    std::string objects;
    char const* valueField; // tshark's field with the values in point order; null: not compared
    char const* indexField; // dnp3.al.point_index for ranges, dnp3.al.index for index prefixes
    char const* flagField;  // prefix of tshark's flag bits ("dnp3.al.aiq"); null: objects without flags
    int indexBase;          // 1: we number count-qualified objects from 1, the dissector from 0
};

std::vector<PointCase> const PointCases {
    {"packed binary inputs", "01 01 00 00 09 A5 01", "dnp3.al.bit", "dnp3.al.point_index", nullptr, 0},
    {"binary inputs with flags", "01 02 00 03 06 81 01 04 00", "dnp3.al.biq.b7", "dnp3.al.point_index",
     "dnp3.al.biq", 0},
    {"binary input events with time", std::string("02 02 17 02 07 81 ") + TimeT + " 09 06 " + TimeT,
     "dnp3.al.biq.b7", "dnp3.al.index", "dnp3.al.biq", 0},
    {"events relative to a common time", std::string("33 01 07 01 ") + TimeT + " 02 03 17 02 00 81 64 00 05 01 40 9C",
     "dnp3.al.biq.b7", "dnp3.al.index", "dnp3.al.biq", 0},
    {"packed double-bit inputs", "03 01 00 00 04 E4 02", "dnp3.al.2bit", "dnp3.al.point_index", nullptr, 0},
    {"double-bit input event with time", std::string("04 02 17 02 02 C1 ") + TimeT + " 03 41 " + TimeT,
     DoubleBitFromFlags, "dnp3.al.index", "dnp3.al.biq", 0},
    {"binary output status", "0A 02 00 00 01 81 01", "dnp3.al.boq.b7", "dnp3.al.point_index", "dnp3.al.boq", 0},
    {"32-bit counters, roll-over is good", "14 01 00 00 01 21 03 00 00 00 01 FF FF FF FF", "dnp3.al.cnt",
     "dnp3.al.point_index", "dnp3.al.ctrq", 0},
    {"16-bit counter", "14 02 00 07 07 05 FF FF", "dnp3.al.cnt", "dnp3.al.point_index", "dnp3.al.ctrq", 0},
    {"frozen counter with time", std::string("15 05 00 02 02 01 09 00 00 00 ") + TimeT, "dnp3.al.cnt",
     "dnp3.al.point_index", "dnp3.al.ctrq", 0},
    {"counter event with time", std::string("16 06 17 01 03 01 0B 00 ") + TimeT, "dnp3.al.cnt", "dnp3.al.index",
     "dnp3.al.ctrq", 0},
    {"32-bit analog inputs, each flag rule",
     "1E 01 00 00 04 01 FF FF FF FF 05 01 00 00 00 00 02 00 00 00 23 03 00 00 00 21 04 00 00 00", "dnp3.al.ana.int",
     "dnp3.al.point_index", "dnp3.al.aiq", 0},
    {"16-bit analog input", "1E 02 00 00 00 01 FE FF", "dnp3.al.ana.int", "dnp3.al.point_index", "dnp3.al.aiq", 0},
    {"analog input without flags at the last index", "1E 03 02 FF FF FF FF FF FF FF FF 05 00 00 00",
     "dnp3.al.ana.int", "dnp3.al.point_index", nullptr, 0},
    {"float analog input", "1E 05 00 00 00 01 00 00 C0 3F", "dnp3.al.ana.float", "dnp3.al.point_index",
     "dnp3.al.aiq", 0},
    {"double analog input", "1E 06 00 01 01 01 00 00 00 00 00 00 04 C0", "dnp3.al.ana.double",
     "dnp3.al.point_index", "dnp3.al.aiq", 0},
    {"analog event over range with time", std::string("20 03 17 01 04 21 02 00 00 00 ") + TimeT, "dnp3.al.ana.int",
     "dnp3.al.index", "dnp3.al.aiq", 0},
    {"analog output status", "28 02 00 00 00 01 10 00", "dnp3.al.anaout.int", "dnp3.al.point_index", "dnp3.al.aoq",
     0},
    {"time and date", std::string("32 01 07 01 ") + TimeT, nullptr, "dnp3.al.point_index", nullptr, 1},
    {"time delay", "34 02 07 01 E8 03", "dnp3.al.time_delay", "dnp3.al.point_index", nullptr, 1},
    {"octet string", "6E 05 00 00 00 48 65 6C 6C 6F", "dnp3.al.octet_string", "dnp3.al.point_index", nullptr, 0},
    {"device attribute, unsigned", "00 F0 00 00 00 02 02 34 12", "dnp3.al.da.uint16", "dnp3.al.point_index",
     nullptr, 0},
    {"device attribute, signed", "00 F1 00 00 00 03 04 FD FF FF FF", "dnp3.al.da.int32", "dnp3.al.point_index",
     nullptr, 0},
    {"device attribute, float", "00 F2 00 00 00 04 04 00 00 C0 3F", "dnp3.al.da.float", "dnp3.al.point_index",
     nullptr, 0},
    {"device attribute, text", "00 FC 00 00 00 01 03 41 42 43", "dnp3.al.da.value", "dnp3.al.point_index", nullptr,
     0},
    // The dissector shows one bit of the byte for every internal-indication
    // point (01: all set, 80: all clear) where the points are packed like
    // binary inputs; only the objects and indexes are compared.
    {"internal indications", "50 01 00 04 07 09", nullptr, "dnp3.al.point_index", nullptr, 0},
};

// The dissector's values of a packet, in point order.
std::vector<std::string> TsharkValues(ZVDissectorResult const& r, size_t packet, PointCase const& c)
{
    std::vector<std::string> values;
    if (c.valueField == DoubleBitFromFlags) {
        std::vector<std::string> const high = Split(r.Field(packet, "dnp3.al.biq.b7"));
        std::vector<std::string> const low = Split(r.Field(packet, "dnp3.al.biq.b6"));
        for (size_t i = 0; i < high.size() && i < low.size(); ++i)
            values.push_back(std::to_string((high[i] == "1" ? 2 : 0) + (low[i] == "1" ? 1 : 0)));
        return values;
    }
    values = Split(r.Field(packet, c.valueField));
    if (std::strcmp(c.valueField, "dnp3.al.octet_string") == 0)
        for (auto& v : values)
            v = HexToText(v);
    return values;
}

// The quality our flag rules give for the flag bits as the dissector reads
// them: comm lost, then offline, then restart, then (analog objects) over
// range.
std::vector<unsigned> QualityOfTsharkFlags(ZVDissectorResult const& r, size_t packet, std::string const& prefix)
{
    std::vector<std::string> const online = Split(r.Field(packet, prefix + ".b0"));
    std::vector<std::string> const restart = Split(r.Field(packet, prefix + ".b1"));
    std::vector<std::string> const commLost = Split(r.Field(packet, prefix + ".b2"));
    std::vector<std::string> const overRange = Split(r.Field(packet, prefix + ".b5"));
    bool const analog = prefix == "dnp3.al.aiq" || prefix == "dnp3.al.aoq";
    std::vector<unsigned> qualities;
    for (size_t i = 0; i < online.size(); ++i) {
        auto set = [i](std::vector<std::string> const& bits) { return i < bits.size() && bits[i] == "1"; };
        unsigned quality = 0xC0;
        if (set(commLost))
            quality = 0x18;
        else if (!set(online))
            quality = 0x1C;
        else if (set(restart))
            quality = 0x20;
        else if (analog && set(overRange))
            quality = 0x54;
        qualities.push_back(quality);
    }
    return qualities;
}

std::string ObjectCode(int group, int variation)
{
    return dnp3test::Format("0x%02x%02x", group, variation);
}

TEST(DNP3ObjectParserDissector, ResponsesAgreeOnObjectsValuesFlagsAndTimes)
{
    std::vector<Bytes> frames;
    for (PointCase const& c : PointCases) {
        frames.push_back(Response(dnp3test::BytesFromHex(c.objects)));
        ASSERT_FALSE(frames.back().empty()) << c.name;
    }
    std::vector<std::string> fields = CheckedAlways;
    for (PointCase const& c : PointCases) {
        if (c.valueField != nullptr && c.valueField != DoubleBitFromFlags)
            fields.push_back(c.valueField);
        if (c.flagField != nullptr)
            for (char const* bit : {".b0", ".b1", ".b2", ".b5", ".b6", ".b7"})
                fields.push_back(std::string(c.flagField) + bit);
    }
    ZVDissectorResult const r = ZVCheckFramesWithDissector(frames, ZVDissectorTransport::Tcp, 20000, "dnp3", fields);
    if (r.skipped)
        GTEST_SKIP() << r.error;
    EXPECT_TRUE(r.ok) << r.error;
    ASSERT_EQ(PointCases.size(), r.packets.size()) << r.error;

    for (size_t i = 0; i < PointCases.size(); ++i) {
        PointCase const& c = PointCases[i];
        SCOPED_TRACE(c.name);
        ExpectGoodCrcs(r, i);
        EXPECT_EQ("129", r.Field(i, "dnp3.al.func"));
        Recorder const ours = ParseFrame(frames[i], dnp3test::BytesFromHex(c.objects));
        ASSERT_FALSE(ours.points.empty());

        // Object headers in order. The dissector shows octet strings with
        // variation 0 (their variation is their length); we report no point
        // for a common time object.
        std::vector<std::string> ourObjects;
        for (Point const& p : ours.points) {
            int const variation = p.group >= 110 && p.group <= 113 ? 0 : p.variation;
            std::string const code = ObjectCode(p.group, variation);
            if (ourObjects.empty() || ourObjects.back() != code)
                ourObjects.push_back(code);
        }
        std::vector<std::string> theirObjects;
        for (auto const& code : Split(r.Field(i, "dnp3.al.obj")))
            if (code != ObjectCode(51, 1) && code != ObjectCode(51, 2))
                theirObjects.push_back(code);
        EXPECT_EQ(ourObjects, theirObjects);

        // Point indexes.
        std::vector<std::string> ourIndexes;
        for (Point const& p : ours.points)
            ourIndexes.push_back(std::to_string(static_cast<unsigned>(p.index) - static_cast<unsigned>(c.indexBase)));
        EXPECT_EQ(ourIndexes, Split(r.Field(i, c.indexField)));

        // Values.
        if (c.valueField != nullptr) {
            std::vector<std::string> const theirs = TsharkValues(r, i, c);
            ASSERT_EQ(ours.points.size(), theirs.size());
            for (size_t k = 0; k < theirs.size(); ++k)
                EXPECT_TRUE(SameValue(PlainValue(ours.points[k].value), theirs[k]))
                    << "point " << k << ": ours " << ours.points[k].value << ", the dissector's " << theirs[k];
        }

        // Flags: our quality is what our rules make of the dissector's flag
        // bits; objects without flags are good.
        std::vector<unsigned> ourQualities;
        for (Point const& p : ours.points)
            ourQualities.push_back(p.quality);
        std::vector<unsigned> const expected = c.flagField != nullptr
            ? QualityOfTsharkFlags(r, i, c.flagField)
            : std::vector<unsigned>(ours.points.size(), 0xC0);
        EXPECT_EQ(expected, ourQualities);

        // Times: event times and date-and-time values.
        std::vector<long long> ourTimes;
        for (Point const& p : ours.points) {
            if (p.timeMicros >= 0)
                ourTimes.push_back(p.timeMicros);
            else if (p.value.rfind("DT#", 0) == 0)
                ourTimes.push_back(LiteralTimeMicros(p.value));
        }
        EXPECT_EQ(ourTimes, TsharkTimes(r, i));
    }
}

// The echoes of control requests and the command events: relay output
// block fields, analog output value and status, command status and state.
TEST(DNP3ObjectParserDissector, ControlEchoesAgree)
{
    Bytes const objects = dnp3test::BytesFromHex(std::string("0C 01 17 02 03 41 01 64 00 00 00 C8 00 00 00 00 "
                                                    "05 23 02 10 27 00 00 00 00 00 00 04 "
                                                    "29 02 17 01 02 39 30 00 "
                                                    "0D 02 17 01 06 81 ") +
                                        TimeT);
    Bytes const frame = Response(objects);
    ASSERT_FALSE(frame.empty());
    ZVDissectorResult const r = ZVCheckFramesWithDissector(
        {frame}, ZVDissectorTransport::Tcp, 20000, "dnp3",
        {"dnp3.al.obj", "dnp3.al.index", "dnp3.ctl.op", "dnp3.ctl.clr", "dnp3.ctl.trip", "dnp3.al.count",
         "dnp3.al.on_time", "dnp3.al.off_time", "dnp3.al.ctrlstatus", "dnp3.al.anaout.int", "dnp3.al.bocs",
         "dnp3.al.timestamp", "dnp.hdr.CRC.status", "dnp.data_chunk.CRC.status"});
    if (r.skipped)
        GTEST_SKIP() << r.error;
    EXPECT_TRUE(r.ok) << r.error;
    ASSERT_EQ(1u, r.packets.size());
    ExpectGoodCrcs(r, 0);
    Recorder const ours = ParseFrame(frame, objects);
    ASSERT_EQ(2u, ours.crobs.size());
    ASSERT_EQ(1u, ours.analogOutputs.size());
    ASSERT_EQ(1u, ours.commandEvents.size());

    EXPECT_EQ((std::vector<std::string> {"0x0c01", "0x2902", "0x0d02"}), Split(r.Field(0, "dnp3.al.obj")));
    std::vector<std::string> indexes;
    for (int index : ours.crobIndexes)
        indexes.push_back(std::to_string(index));
    indexes.push_back(std::to_string(ours.analogOutputs[0].index));
    indexes.push_back(std::to_string(ours.commandEvents[0].index));
    EXPECT_EQ(indexes, Split(r.Field(0, "dnp3.al.index")));

    // The control code as operation (bits 0-3), queue/clear (4-5) and trip
    // code (6-7); the statuses in object order: two blocks, the analog
    // output block, the command event (its low 7 bits, bit 7 the state).
    std::vector<std::string> const op = Split(r.Field(0, "dnp3.ctl.op"));
    std::vector<std::string> const clear = Split(r.Field(0, "dnp3.ctl.clr"));
    std::vector<std::string> const trip = Split(r.Field(0, "dnp3.ctl.trip"));
    std::vector<std::string> const count = Split(r.Field(0, "dnp3.al.count"));
    std::vector<std::string> const on = Split(r.Field(0, "dnp3.al.on_time"));
    std::vector<std::string> const off = Split(r.Field(0, "dnp3.al.off_time"));
    std::vector<std::string> const status = Split(r.Field(0, "dnp3.al.ctrlstatus"));
    ASSERT_EQ(2u, op.size());
    ASSERT_EQ(2u, clear.size());
    ASSERT_EQ(2u, trip.size());
    ASSERT_EQ(2u, count.size());
    ASSERT_EQ(2u, on.size());
    ASSERT_EQ(2u, off.size());
    ASSERT_EQ(4u, status.size());
    for (size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        DNP3OutputCommandCROB const& crob = ours.crobs[k];
        unsigned long const code = std::stoul(op[k]) | std::stoul(clear[k]) << 4 | std::stoul(trip[k]) << 6;
        EXPECT_EQ(crob.ControlCode, code);
        EXPECT_EQ(std::to_string(crob.Count), count[k]);
        EXPECT_EQ(std::to_string(crob.OnTime), on[k]);
        EXPECT_EQ(std::to_string(crob.OffTime), off[k]);
        EXPECT_EQ(std::to_string(crob.Status), status[k]);
    }
    EXPECT_TRUE(SameValue(PlainValue(ours.analogOutputs[0].value), r.Field(0, "dnp3.al.anaout.int")))
        << ours.analogOutputs[0].value;
    EXPECT_EQ(std::to_string(ours.analogOutputs[0].quality), status[2]);
    unsigned long const commandStatus = std::stoul(ours.commandEvents[0].value);
    EXPECT_EQ(std::to_string(commandStatus & 0x7F), status[3]);
    EXPECT_EQ(commandStatus & 0x80 ? "1" : "0", r.Field(0, "dnp3.al.bocs"));
    EXPECT_EQ(ours.commandEvents[0].timeMicros, TsharkTimeMicros(r.Field(0, "dnp3.al.timestamp")));
}

// File-transfer answers of an outstation: a command status with its
// optional text, a transport of an empty block and of a last block with
// data, and a transport status.
TEST(DNP3ObjectParserDissector, FileRecordsAgree)
{
    Bytes const objects = dnp3test::BytesFromHex("46 04 4B 01 0E 01 00 00 00 00 10 00 00 00 04 07 00 00 58 "
                                        "46 05 4B 02 08 02 00 00 00 02 00 00 00 09 02 00 00 00 03 00 00 80 41 "
                                        "46 06 4B 01 09 02 00 00 00 03 00 00 00 05");
    Bytes const frame = Response(objects);
    ASSERT_FALSE(frame.empty());
    ZVDissectorResult const r = ZVCheckFramesWithDissector(
        {frame}, ZVDissectorTransport::Tcp, 20000, "dnp3",
        {"dnp3.al.obj", "dnp3.al.file.handle", "dnp3.al.file.size", "dnp3.al.file.maxblock", "dnp3.al.file.reqID",
         "dnp3.al.file.status", "dnp3.al.file.blocknum", "dnp3.al.file.lastblock", "dnp3.al.file.data",
         "dnp.hdr.CRC.status", "dnp.data_chunk.CRC.status"});
    if (r.skipped)
        GTEST_SKIP() << r.error;
    EXPECT_TRUE(r.ok) << r.error;
    ASSERT_EQ(1u, r.packets.size());
    ExpectGoodCrcs(r, 0);
    Recorder const ours = ParseFrame(frame, objects);
    ASSERT_EQ(1u, ours.commandStatuses.size());
    ASSERT_EQ(2u, ours.transports.size());
    ASSERT_EQ(1u, ours.transportStatuses.size());
    DNP3FileCommandStatus const& command = ours.commandStatuses[0];
    DNP3FileTransportStatus const& status = ours.transportStatuses[0];

    EXPECT_EQ((std::vector<std::string> {"0x4604", "0x4605", "0x4606"}), Split(r.Field(0, "dnp3.al.obj")));
    // Fields in object order across the three headers.
    std::vector<std::string> handles {dnp3test::Format("0x%08x", command.m_FileHandle)};
    std::vector<std::string> blocks;
    std::vector<std::string> lastBlocks;
    std::string data = dnp3test::Hex(Bytes(command.m_OptionalText.begin(), command.m_OptionalText.end()));
    for (DNP3FileTransport const& t : ours.transports) {
        handles.push_back(dnp3test::Format("0x%08x", t.m_FileHandle));
        blocks.push_back(dnp3test::Format("0x%08x", t.m_BlockNumber & 0x7FFFFFFF));
        lastBlocks.push_back(t.m_BlockNumber & 0x80000000 ? "1" : "0");
        if (!t.m_Data.empty())
            data += (data.empty() ? "" : ",") + dnp3test::Hex(t.m_Data);
    }
    handles.push_back(dnp3test::Format("0x%08x", status.m_FileHandle));
    blocks.push_back(dnp3test::Format("0x%08x", status.m_BlockNumber & 0x7FFFFFFF));
    lastBlocks.push_back(status.m_BlockNumber & 0x80000000 ? "1" : "0");
    EXPECT_EQ(handles, Split(r.Field(0, "dnp3.al.file.handle")));
    EXPECT_EQ(blocks, Split(r.Field(0, "dnp3.al.file.blocknum")));
    EXPECT_EQ(lastBlocks, Split(r.Field(0, "dnp3.al.file.lastblock")));
    std::string theirData = r.Field(0, "dnp3.al.file.data");
    for (char& c : theirData)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string ourData;
    for (char c : data)
        if (c != ' ')
            ourData += c;
    EXPECT_EQ(ourData, theirData);
    EXPECT_EQ(dnp3test::Format("0x%08x", command.m_FileSize), r.Field(0, "dnp3.al.file.size"));
    EXPECT_EQ(std::to_string(command.m_MaximumBlockSize), r.Field(0, "dnp3.al.file.maxblock"));
    EXPECT_EQ(std::to_string(command.m_RequestId), r.Field(0, "dnp3.al.file.reqID"));
    EXPECT_EQ((std::vector<std::string> {std::to_string(command.m_StatusCode), std::to_string(status.m_StatusCode)}),
              Split(r.Field(0, "dnp3.al.file.status")));
}

} // namespace

}  // namespace ZV_TEST_FILE_ID
