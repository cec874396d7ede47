/*
 * Drives the data state file writer and reader through real files in a temporary folder. Save goes
 * Begin, WriteRecord per tag, then Commit; loading hands each record to a CounterSink, whose list
 * the tests compare. Image and Record build files byte by byte instead, so a test can damage one
 * field and still give it a matching CRC. The later tests make saves fail or kill them midway, and
 * check that the previous file survives and that failed saves leave no temporary file.
 */
#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "DataStateFile.h"
#include "OutputLog.h"
#include "ZVFilePath.h"
#include "ZVKillDuringSave.h"
#include "ZVTestLogText.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using Bytes = std::vector<unsigned char>;

struct Loaded {
    std::string m_Name;
    std::string m_Type;
    uint16_t m_Version;
    uint32_t m_Value;
};

// Reads one u32 per record, like a tag whose state is a counter; a record
// named "Throws" fails after its read.
class CounterSink : public CDataStateRecordSink {
public:
    void LoadRecord(std::string const& fullName, std::string const& typeName, uint16_t version,
                    CBinaryInput& in) override
    {
        uint32_t value = 0;
        in >> value;
        // The throw comes before the push_back, so a refused record leaves no entry in m_Loaded.
        if (fullName == "Throws")
            throw std::runtime_error("state refused");
        m_Loaded.push_back({fullName, typeName, version, value});
    }
    std::vector<Loaded> m_Loaded;
};

// A file that cannot be opened gives an empty vector, the same as an empty file.
Bytes ReadFile(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(std::string const& path, Bytes const& bytes)
{
    // The stream closes when it goes out of scope, so the bytes are written out before a following
    // Load opens the path.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void PutU32(Bytes& b, uint32_t v)
{
    // Low byte first whatever the host's byte order: 0x10000000 becomes 00 00 00 10.
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// A file image: header, then the given body bytes, then a correct CRC.
Bytes Image(uint32_t format, uint32_t count, Bytes const& records)
{
    Bytes b = {'Z', 'V', 'D', 'S'};
    PutU32(b, format);
    // The version as two bytes, low byte first: 2, the same number Save passes to Begin. The
    // header is 4 + 4 + 2 + 4 = 14 bytes, so records start at offset 14.
    b.push_back(2);
    b.push_back(0);
    PutU32(b, count);
    b.insert(b.end(), records.begin(), records.end());
    // The CRC covers the header too and is computed before PutU32 appends it. A field changed
    // through the parameters therefore passes the CRC and reaches the check meant for it; a byte
    // changed afterwards does not.
    PutU32(b, static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), b.data(), static_cast<uInt>(b.size()))));
    return b;
}

// One record with short ASCII names (7-bit lengths are one byte).
Bytes Record(std::string const& name, std::string const& type, Bytes const& state, uint32_t length)
{
    Bytes b;
    b.push_back(static_cast<unsigned char>(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(static_cast<unsigned char>(type.size()));
    b.insert(b.end(), type.begin(), type.end());
    // The length is given apart from the state, so a test can announce more bytes than it
    // supplies.
    PutU32(b, length);
    b.insert(b.end(), state.begin(), state.end());
    return b;
}

bool Save(std::string const& path, std::vector<std::pair<std::string, uint32_t>> const& tags, COutputLog& log)
{
    CDataStateFileWriter writer;
    // The number of records is announced here, before the first is written; Commit fails when
    // fewer follow.
    if (!writer.Begin(CZVFilePath(path), 2, static_cast<uint32_t>(tags.size()), log))
        return false;
    for (auto const& tag : tags)
        writer.WriteRecord(tag.first, "Counter", [&](CBinaryOutput& out) { out << tag.second; });
    return writer.Commit(log);
}

TEST(DataStateFile, SavedRecordsLoadWithTheirVersionThroughBoundedStreams)
{
    ZVTestTempDir dir;
    std::string const path = dir.File("Data.zvdat");
    COutputLogToRawList log;
    // "Throws" is saved like the others and refused only on loading. Load still returns true, and
    // the record after it still arrives.
    ASSERT_TRUE(Save(path, {{"Plant.Pump", 7}, {"Throws", 1}, {"Plant.Flow", 9}}, log));
    EXPECT_FALSE(CZVFilePath(dir.File("DataTemp.zvdat")).FileExists());

    CounterSink sink;
    COutputLogToRawList loadLog;
    ASSERT_TRUE(CDataStateFileReader::Load(CZVFilePath(path), sink, loadLog));
    ASSERT_EQ(sink.m_Loaded.size(), 2u) << "the failing record stays with its tag";
    EXPECT_EQ(sink.m_Loaded[0].m_Name, "Plant.Pump");
    EXPECT_EQ(sink.m_Loaded[0].m_Type, "Counter");
    EXPECT_EQ(sink.m_Loaded[0].m_Version, 2);
    EXPECT_EQ(sink.m_Loaded[0].m_Value, 7u);
    EXPECT_EQ(sink.m_Loaded[1].m_Value, 9u);
    EXPECT_TRUE(ZVTestLog::LogHas(loadLog, "'Throws' not loaded: state refused"));
}

// A sink that reads past its record hits the end of the record, not the
// next record's bytes; one that reads less leaves a logged remainder.
TEST(DataStateFile, EachRecordIsBoundedToItsLength)
{
    // Two state bytes where the sink reads four. Without the bound, the read would go on into the
    // next record's name length and first letter (04 4C) and give 0x4C040001 instead of failing.
    Bytes body = Record("Short", "Counter", {1, 0}, 2);
    // The sink takes 05 00 00 00 as 5 and leaves the two EE bytes. The record still counts as
    // loaded; the remainder is only logged.
    Bytes const longer = Record("Long", "Counter", {5, 0, 0, 0, 0xEE, 0xEE}, 6);
    body.insert(body.end(), longer.begin(), longer.end());
    Bytes const image = Image(1, 2, body);
    CounterSink sink;
    COutputLogToRawList log;
    ASSERT_TRUE(CDataStateFileReader::LoadFromBytes(image.data(), image.size(), sink, log));
    ASSERT_EQ(sink.m_Loaded.size(), 1u);
    EXPECT_EQ(sink.m_Loaded[0].m_Name, "Long");
    EXPECT_EQ(sink.m_Loaded[0].m_Value, 5u);
    EXPECT_TRUE(ZVTestLog::LogHas(log, "'Short' not loaded"));
    EXPECT_TRUE(ZVTestLog::LogHas(log, "'Long': 2 bytes left unread"));
}

// Every damaged file loads nothing and stays on disk as it was.
TEST(DataStateFile, DamagedFilesLoadNothingAndAreKept)
{
    Bytes const good = Record("Plant.Pump", "Counter", {7, 0, 0, 0}, 4);
    Bytes flipped = Image(1, 1, good);
    // Offset 20 is the dot in "Plant.Pump" (14 header bytes, one length byte, five letters). The
    // flip turns it into 'n', which still parses as a name, so only the CRC can tell.
    flipped[20] ^= 0x40;
    Bytes truncated = Image(1, 1, good);
    truncated.resize(truncated.size() - 3);
    Bytes badMagic = Image(1, 1, good);
    badMagic[0] = 'X';
    Bytes trailing = good;
    trailing.push_back(0);
    struct Case {
        char const* m_What;
        Bytes m_File;
        char const* m_Log;
    };
    // The first two cases change the image after its CRC was computed; the cases from "unknown
    // format" on carry a correct CRC and must be caught by the checks behind it. In the last one
    // FF FF 03, read as 7-bit groups with the low group first, is a name length of 65535 with
    // seven bytes left.
    Case const cases[] = {
        {"a flipped bit", flipped, "CRC mismatch"},
        {"cut short", truncated, "CRC mismatch"},
        {"another magic", badMagic, "not a data state file"},
        {"empty", Bytes(), "not a data state file"},
        {"unknown format", Image(2, 1, good), "format 2"},
        {"more records than bytes", Image(1, 0x10000000, good), "record count"},
        {"a record longer than the file", Image(1, 1, Record("Plant.Pump", "Counter", {7, 0, 0, 0}, 0xFFFFFF)),
         "damaged"},
        {"bytes after the last record", Image(1, 1, trailing), "after the last record"},
        {"a name longer than allowed", Image(1, 1, Bytes{0xFF, 0xFF, 0x03, 0, 0, 0, 0, 0, 0, 0}), "damaged"},
    };
    ZVTestTempDir dir;
    std::string const path = dir.File("Data.zvdat");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_What);
        WriteFile(path, c.m_File);
        CounterSink sink;
        COutputLogToRawList log;
        EXPECT_FALSE(CDataStateFileReader::Load(CZVFilePath(path), sink, log));
        EXPECT_TRUE(sink.m_Loaded.empty());
        EXPECT_TRUE(ZVTestLog::LogHas(log, c.m_Log)) << ZVTestLog::LogText(log);
        EXPECT_EQ(ReadFile(path), c.m_File);
    }
}

TEST(DataStateFile, ASaveWithMissingRecordsLeavesThePreviousFile)
{
    ZVTestTempDir dir;
    std::string const path = dir.File("Data.zvdat");
    COutputLogToRawList log;
    ASSERT_TRUE(Save(path, {{"Plant.Pump", 7}}, log));
    Bytes const before = ReadFile(path);
    CDataStateFileWriter writer;
    ASSERT_TRUE(writer.Begin(CZVFilePath(path), 2, 2, log));
    // One record of the two announced. Its value 8 differs from the saved 7, so the byte
    // comparison would show a replaced file.
    writer.WriteRecord("Plant.Pump", "Counter", [](CBinaryOutput& out) { out << 8u; });
    EXPECT_FALSE(writer.Commit(log));
    EXPECT_EQ(ReadFile(path), before);
}

// A save that fails (records missing, a disk write failing, a commit that
// cannot replace the target) leaves no temporary file behind.
TEST(DataStateFile, AFailedSaveLeavesNoTemporaryFile)
{
    struct Case {
        char const* name;
        char const* target;
        uint32_t announced;
    };
    // The first case announces two records and writes one. The second is complete, so its Commit
    // gets as far as replacing the target and fails there.
    Case const cases[] = {
        {"records missing", "Data.zvdat", 2},
        {"a folder in the target's place", "Busy.zvdat", 1},
    };
    ZVTestTempDir dir;
    // The inner folder keeps Busy.zvdat from being empty, so neither a rename nor the removal of
    // an empty folder can clear the way for the file.
    std::filesystem::create_directories(dir.File("Busy.zvdat") + "/inside");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        COutputLogToRawList log;
        CZVFilePath const path(dir.File(c.target));
        CZVFilePath temporary(path);
        // Must give the name the writer uses, DataTemp.zvdat for Data.zvdat; otherwise the check
        // below looks at a path nobody writes.
        temporary.AppendName("Temp");
        CDataStateFileWriter writer;
        ASSERT_TRUE(writer.Begin(path, 2, c.announced, log));
        writer.WriteRecord("Plant.Pump", "Counter", [](CBinaryOutput& out) { out << 8u; });
        EXPECT_FALSE(writer.Commit(log));
        EXPECT_FALSE(std::filesystem::exists(temporary.GetPath())) << ZVTestLog::LogText(log);
    }
    {
        // The disk is full: the writes fail. The process's file size limit
        // stands in for the disk (a link to /dev/full in the temporary
        // file's place would be removed, never written through).
        struct sigaction ignore {}, previous {};
        // By default SIGXFSZ ends the process. Ignored, it lets the write over the limit fail with
        // an error instead, so this must come before the limit is set.
        ignore.sa_handler = SIG_IGN;
        ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
        rlimit saved {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Only the soft limit drops to one byte. The hard limit stays, because an unprivileged
        // process could not raise it again afterwards.
        rlimit const full {1, saved.rlim_max};
        COutputLogToRawList log;
        CDataStateFileWriter writer;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
        // No ASSERT between setting and restoring the limit: it would return from the test and
        // leave the whole process limited. Begin may fail already, which counts as a failed save
        // too.
        bool const begun = writer.Begin(CZVFilePath(dir.File("Full.zvdat")), 2, 1, log);
        if (begun)
            writer.WriteRecord("Plant.Pump", "Counter", [](CBinaryOutput& out) { out << 8u; });
        // Commit has to run while the limit is still in force, so that data buffered until then
        // also meets it.
        bool const committed = begun && writer.Commit(log);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::sigaction(SIGXFSZ, &previous, nullptr);
        EXPECT_FALSE(committed);
        EXPECT_FALSE(std::filesystem::exists(dir.File("FullTemp.zvdat"))) << ZVTestLog::LogText(log);
    }
}

// A child saving in a loop, killed at random moments, always leaves a file
// that loads completely.
TEST(DataStateFile, KilledDuringSaveAlwaysLeavesAFileThatLoads)
{
    ZVTestTempDir dir;
    std::string const path = dir.File("Data.zvdat");
    std::vector<std::pair<std::string, uint32_t>> tags;
    for (uint32_t i = 0; i < 2000; ++i)
        tags.emplace_back("Plant.Area" + std::to_string(i % 20) + ".Tag" + std::to_string(i), i);
    COutputLogNull quiet;
    // A complete file exists before the first kill, so even a child killed at once leaves
    // something to load.
    ASSERT_TRUE(Save(path, tags, quiet));
    // The first function is the work that gets killed, the second checks the file and returns an
    // empty string when it is intact.
    std::string const fault = ZVKillDuringSave::Run([&] { Save(path, tags, quiet); },
                                                    [&]() -> std::string {
                                                        CounterSink sink;
                                                        COutputLogToRawList log;
                                                        if (!CDataStateFileReader::Load(CZVFilePath(path), sink, log))
                                                            return ZVTestLog::LogText(log);
                                                        // Load also returns true when single records were
                                                        // not loaded, so the count has to be compared as
                                                        // well.
                                                        if (sink.m_Loaded.size() != tags.size())
                                                            return "records missing";
                                                        return std::string();
                                                    });
    EXPECT_EQ(fault, "");
}

} // namespace ZV_TEST_FILE_ID
