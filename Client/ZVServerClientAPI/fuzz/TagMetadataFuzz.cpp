// libFuzzer target for a tag-metadata cache file as the client reads it back:
// the u16 link version and 8-byte timestamp of the cached-file header, then
// the metadata content in the string form of that version. A damaged file
// may only end in the stream's end-of-data or a refused count or length;
// what loads must build its menus and answer every look-up.
//
// The process runs under a low malloc limit (added in ZV_FUZZ_INITIALIZE)
// so that a count that allocates before checking the bytes left is found.
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <stdexcept>

#include "BinaryInput.h"
#include "BinaryInputFromReadOnlyData.h"
#include "MenuLayout.h"
#include "TagMetadata.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVTimestamp.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

ZV_FUZZ_INITIALIZE(TagMetadataFuzz)(int* argc, char*** argv)
{
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=64");
    return 0;
}

ZV_FUZZ_TARGET(TagMetadataFuzz)(uint8_t const* data, size_t size)
{
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, data, static_cast<unsigned>(size));
    CTagMetadata metadata;
    try {
        uint16_t version = 0;
        CZVTimestamp timestamp;
        in >> version >> timestamp;
        in.SetStringLengthMode(version < 9 ? BinaryStringLengthUTF8 : BinaryStringLength7Bit);
        metadata.Load(in);
    } catch (CBinaryInput::EOFException const&) {
        return 0;
    } catch (std::length_error const&) {
        return 0;
    }
    std::unique_ptr<MenuLayout> menu(metadata.CreateNewTagMenu(1000));
    std::list<CTagMetadataTagType const*> sources;
    metadata.GetDataSourceTags(sources);
    for (int number = 0; number <= metadata.GetHighestMenuNumber() + 1; ++number)
        if (CTagMetadataTagType const* type = metadata.LookupNewTagMenu(static_cast<unsigned>(number)))
            (void)type->CanOpenInOperatorInterface();
    return 0;
}

} // namespace ZV_TEST_FILE_ID
