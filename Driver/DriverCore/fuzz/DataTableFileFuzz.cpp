// libFuzzer target for the loader of user-defined data table files: the
// input is a whole table file. A file that loads has every value of every
// record read, and its image as the table would write it must load again
// with the same records. Runs under a low malloc limit (added in
// ZV_FUZZ_INITIALIZE), so that a column or slot count that allocates
// before its bytes are checked is found.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BinaryOutputBuffer.h"
#include "OutputLog.h"
#include "SqlValue.h"
#include "TextOutputString.h"
#include "UserDefinedDataTable.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

std::vector<std::string> Values(UserDefinedDataTable& table)
{
    std::vector<std::string> values;
    uint32_t const columns = static_cast<uint32_t>(table.GetMetadata().GetColumns().size());
    for (auto it = table.GetDataRecords().begin(); it != table.GetDataRecords().end(); ++it)
        for (uint32_t c = 0; c < columns; ++c) {
            CSqlValue value;
            Check(table.GetColumnValue(it, c, value));
            CTextOutputString text;
            if (!value.IsNull())
                value.GetAsSqlLiteral(text);
            values.push_back(text.GetString());
        }
    return values;
}

ZV_FUZZ_INITIALIZE(DataTableFileFuzz)(int* argc, char*** argv)
{
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=64");
    return 0;
}

ZV_FUZZ_TARGET(DataTableFileFuzz)(uint8_t const* data, size_t size)
{
    auto* table = new UserDefinedDataTable();
    table->AddRef();
    COutputLogNull quiet;
    if (table->LoadTableImage(data, size, &quiet)) {
        std::vector<std::string> const values = Values(*table);
        BinaryOutputBuffer image(BinaryStringLength7Bit);
        table->SaveTableImage(image);
        std::unique_ptr<unsigned char[]> bytes(image.ToByteArray());
        auto* again = new UserDefinedDataTable();
        again->AddRef();
        Check(again->LoadTableImage(bytes.get(), image.GetTotalDataSize(), &quiet));
        Check(again->GetDataRecords().size() == table->GetDataRecords().size());
        Check(Values(*again) == values);
        again->Release();
    }
    table->Release();
    return 0;
}

} // namespace ZV_TEST_FILE_ID
