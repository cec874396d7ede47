// libFuzzer target for the data format settings a peer sends: the first two
// bytes choose the link version, the rest is the message. Loading may only
// end in the binary input's documented exceptions; what loads is formatted
// and written back, which must read again to the same bytes (unless the zone
// has no name: an empty name reads back as the host's zone).
//
// Build with -DZV_BUILD_FUZZ=ON (CTest runs it as fuzz.DataFormatSettingsFuzz).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "DataFormatSettings.h"

#include "TextOutputString.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

ZV_FUZZ_TARGET(DataFormatSettingsFuzz)(uint8_t const* data, size_t size)
{
    if (size < 2 || size > 0x10000)
        return 0;
    uint16_t version = static_cast<uint16_t>(data[0] | data[1] << 8);
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, data + 2, static_cast<unsigned>(size - 2));
    CDataFormatSettings settings;
    try {
        settings.LoadDataFormatSettings(version, in);
    } catch (CBinaryInput::EOFException const&) {
        return 0;
    } catch (std::length_error const&) {
        return 0;
    }
    CTextOutputString text;
    settings.FormatDateAndTime(133000000000000000LL, text);
    settings.GetDateFormat().FormatDateTime(settings.GetLocale(), &settings.GetTimeZone(), 0, text);

    BinaryOutputBuffer first(BinaryStringLength7Bit);
    settings.SaveDataFormatSettings(version, first);
    unsigned char* bytes = first.GetAsByteArray();
    BinaryInputFromReadOnlyData again(BinaryStringLength7Bit, bytes, first.GetTotalDataSize());
    CDataFormatSettings reloaded = settings;
    reloaded.LoadDataFormatSettings(version, again);
    BinaryOutputBuffer second(BinaryStringLength7Bit);
    reloaded.SaveDataFormatSettings(version, second);
    unsigned char* bytes2 = second.GetAsByteArray();
    bool same = first.GetTotalDataSize() == second.GetTotalDataSize() &&
                std::equal(bytes, bytes + first.GetTotalDataSize(), bytes2);
    delete[] bytes;
    delete[] bytes2;
    if (!same && !settings.GetTimeZone().GetIANATimeZoneName().empty())
        abort();
    return 0;
}

} // namespace ZV_TEST_FILE_ID
