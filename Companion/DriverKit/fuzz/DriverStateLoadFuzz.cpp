// libFuzzer target for loading the run-time data file into a collection of
// fake run-time tags: the file's checks, the hand-over to each tag by name
// and type, and the tags' own readers (a count checked against the bytes
// left). Each input is read as it is and with a correct CRC appended, so
// that the fuzzer gets past the checksum.
//
// The process runs under a low malloc limit (added in ZV_FUZZ_INITIALIZE)
// so that a count that allocates before checking the bytes left is found.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ConfigurationLock.h"
#include "DataStateFuzzInput.h"
#include "DriverInstance.h"
#include "FakePlugin.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "RecordingCollection.h"
#include "TagConfiguration.h"
#include "Value.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

// The tags "T0" to "T3" of the fake plug-in, made once.
CRecordingCollection& Tags()
{
    static CRecordingCollection* collection = [] {
        auto* made = new CRecordingCollection();
        CDriverInstance* instance = made->FindCreateDriverInstance(FakePluginGetDriverType());
        MetadataTagMemoryLayout const layout(100, FakePluginTagType());
        TagConfiguration const configuration = BuildTagConfiguration(layout, 0, {});
        CConfigurationWriteLock write(made->GetConfigurationLock());
        for (int i = 0; i < 4; ++i) {
            TagCreationContext context(*made, FakePluginTagType(), "T" + std::to_string(i));
            context.m_pDriverInstance = instance;
            made->AddNewDriverTag(instance, FakePluginTagType().GetCreatable()->CreateTag(context),
                                  TagConfigChangeStartup, configuration);
        }
        return made;
    }();
    return *collection;
}

ZV_FUZZ_INITIALIZE(DriverStateLoadFuzz)(int* argc, char*** argv)
{
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=64");
    return 0;
}

ZV_FUZZ_TARGET(DriverStateLoadFuzz)(uint8_t const* data, size_t size)
{
    COutputLogNull log;
    CRecordingCollection& tags = Tags();
    tags.LoadStateFromBytes(data, size, log);
    std::vector<unsigned char> const withCrc = driver_kit_testing::WithDataStateCrc(data, size);
    tags.LoadStateFromBytes(withCrc.data(), withCrc.size(), log);
    tags.m_Lines.clear();
    return 0;
}

} // namespace ZV_TEST_FILE_ID
