// libFuzzer target for the value decoder: a run of values read with LoadValue
// from arbitrary bytes. The first byte chooses the format version (below 128
// the old string form, else the counted one). Hostile input may only end in
// the stream's end-of-data or an oversized-count refusal; a value that did
// load must print, and must save and load again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "BinaryInput.h"
#include "BinaryInputFromBinaryOutputBuffer.h"
#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "StringFromValue.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

std::vector<unsigned char> Save(CValue const& value, unsigned short version)
{
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    value.SaveValue(version, out);
    std::vector<unsigned char> bytes(out.GetTotalDataSize());
    CBinaryInputFromBinaryOutputBuffer in(out);
    if (!bytes.empty())
        in.Read(bytes.data(), static_cast<unsigned>(bytes.size()));
    return bytes;
}

// What a loaded value saves as must load back to a value that saves the
// same way (the first save may normalise, for example invalid characters).
void CheckRoundTrip(CValue const& value, unsigned short version)
{
    std::vector<unsigned char> const first = Save(value, version);
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, first.data(), static_cast<unsigned>(first.size()));
    CValue again;
    again.LoadValue(version, in);
    if (in.Tell() != first.size() || Save(again, version) != first)
        std::abort();
}

ZV_FUZZ_TARGET(ValueDecodeFuzz)(uint8_t const* data, size_t size)
{
    if (size < 1)
        return 0;
    unsigned short const version = data[0] < 128 ? 13 : 14;
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, data + 1, static_cast<unsigned>(size - 1));
    try {
        while (!in.IsEOF()) {
            CValue value;
            value.LoadValue(version, in);
            CTextOutputString text;
            value.GetDeclaration(text);
            StringFromValue::SqlLiteralFromValue(&value, text);
            CheckRoundTrip(value, version);
        }
    } catch (CBinaryInput::EOFException const&) {
    } catch (std::length_error const&) {
    }
    return 0;
}

} // namespace ZV_TEST_FILE_ID
