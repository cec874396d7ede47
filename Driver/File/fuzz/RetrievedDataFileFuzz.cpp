// Arbitrary text read as CSV and as JSON by a scanner's content holder, then
// a table of addresses read from it and its browse lists built: nothing may
// crash, leak or grow without bound.
#include "DataAddress.h"
#include "ErrorLog.h"
#include "FileDriver.h"
#include "../tests/FileScannerFixture.h"
#include "OutputLog.h"
#include "RetrievedDataFile.h"
#include "TagPropertyEnumeration.h"
#include "TextInputFromRawData.h"
#include "Value.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVFuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ZV_TEST_FILE_ID {

// Cell names, JSONata paths and the empty string in one table. Each entry is tried with both file
// types, so cell names also go through the JSON side and paths through the CSV side.
char const* const g_Addresses[] = {"A1", "B2", "ZZ9", "a", "a.b[1]", "a.b[-1]", "$", "x.`y z`[0]", "[0]", ""};

ZV_FUZZ_INITIALIZE(RetrievedDataFileFuzz)(int* argc, char*** argv)
{
    // A libFuzzer option: a single allocation above 64 MB ends the run as a failure, which is how
    // content that makes the holder grow too far is noticed.
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=64");
    return 0;
}

ZV_FUZZ_TARGET(RetrievedDataFileFuzz)(uint8_t const* data, size_t size)
{
    // Built on the first input and kept for the whole process, so that each input costs only its
    // own reading. The static pointer keeps the object reachable, so leak detection does not
    // report it.
    static file_scanner_testing::ScannerRuntime* runtime = new file_scanner_testing::ScannerRuntime();
    static CCSVFile* tag = runtime->Add<CCSVFile>(MetadataCSVFile(), "Fuzz", {});
    RetrievedDataFile& file = tag->GetDataFile();
    // The same holder takes the same bytes first as CSV and then as JSON, so the change of type
    // with content already loaded is exercised as well.
    for (uint8_t type : {RetrievedDataFile::FileTypeCSV, RetrievedDataFile::FileTypeJSON}) {
        file.SetFileType(type);
        TextInputFromRawData input(data, static_cast<unsigned>(size), "fuzz");
        file.ReadContentAndReportResult(input);
        COutputLogNull discarded;
        CErrorLog log(&discarded);
        for (char const* text : g_Addresses) {
            std::unique_ptr<DataAddress> const address(file.ParseDataAddress(text));
            CValue value;
            file.GetValue(address.get(), value, log);
            if (type == RetrievedDataFile::FileTypeJSON) {
                CTagPropertyEnumeration entries;
                file.GetIOItemNameEnum(0, text, entries);
                file.GetIOItemNameEnum(1, text, entries);
            }
        }
        file.UpdateTagDBData();
    }
    // The holder outlives this call, so its content is dropped here to keep one input from
    // affecting the next.
    file.ClearDataFile();
    return 0;
}

} // namespace ZV_TEST_FILE_ID
