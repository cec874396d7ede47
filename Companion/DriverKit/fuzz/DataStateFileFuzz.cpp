// libFuzzer target for the run-time data file reader. Each input is read
// twice: as it is (almost always refused by its CRC) and with a correct CRC
// appended, so that the fuzzer reaches the header, the record table and the
// tags' own readers. The tags are fakes that read their state the way run-time
// tags do: counts checked against the bytes left, strings of bounded length.
//
// The process runs under a low malloc limit (added in ZV_FUZZ_INITIALIZE)
// so that a count that allocates before checking the bytes left is found.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "BinaryInput.h"
#include "DataStateFile.h"
#include "DataStateFuzzInput.h"
#include "InputBytesLeft.h"
#include "OutputLog.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

class FakeTags : public CDataStateRecordSink {
public:
    void LoadRecord(std::string const& fullName, std::string const& typeName, uint16_t version,
                    CBinaryInput& in) override
    {
        if (typeName == "Counter") {
            uint32_t value = 0;
            in >> value;
        } else if (typeName == "History") {
            uint32_t count = 0;
            in >> count;
            RequireInputEntries(in, count, 8, "history count");
            std::vector<int64_t> values;
            values.reserve(count);
            for (uint32_t i = 0; i < count; ++i)
                values.push_back(in.ReadInt64());
        } else if (typeName == "Text") {
            std::string text;
            in.ReadWString(version > 1 ? 4096 : 256, text);
        }
        m_Names.push_back(fullName);
    }

private:
    std::vector<std::string> m_Names;
};

ZV_FUZZ_INITIALIZE(DataStateFileFuzz)(int* argc, char*** argv)
{
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=64");
    return 0;
}

ZV_FUZZ_TARGET(DataStateFileFuzz)(uint8_t const* data, size_t size)
{
    COutputLogNull log;
    {
        FakeTags tags;
        CDataStateFileReader::LoadFromBytes(data, size, tags, log);
    }
    std::vector<unsigned char> const withCrc = driver_kit_testing::WithDataStateCrc(data, size);
    FakeTags tags;
    CDataStateFileReader::LoadFromBytes(withCrc.data(), withCrc.size(), tags, log);
    return 0;
}

} // namespace ZV_TEST_FILE_ID
