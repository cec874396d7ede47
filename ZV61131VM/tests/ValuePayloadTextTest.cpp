// Texts of the POINTER, COMPOSITE and TYPE payloads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CompositeValue.h"
#include "PointerValue.h"
#include "TextOutputString.h"
#include "VMTypeValue.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

// Each row pairs one area with its text, because the area decides how the other two fields are
// read. Tag swaps them: frame 6 and offset 1234 print as Id 1234 Offset 6. Null prints neither,
// and an unknown area prints only its own number.
TEST(ValuePayloadTextTest, PointerTextByArea)
{
    struct Case {
        uint16_t area;
        uint16_t frame;
        uint32_t offset;
        char const* text;
    } const cases[] = {
        {PointerValue::Null, 3, 4, "Null"},
        {PointerValue::Global, 0, 4294967295u, "Global: 4294967295"},
        {PointerValue::Local, 2, 16, "Local: Frame 2 Offset 16"},
        {PointerValue::Temp, 65535, 8, "Temp: Frame 65535 Offset 8"},
        {PointerValue::Tag, 6, 1234, "Tag: Id 1234 Offset 6"},
        {PointerValue::GlobalConstant, 0, 40, "GlobalConstant: 40"},
        {PointerValue::MemBlockPtr, 3, 77, "MemBlockPtr: Type 3 Id 77"},
        {9, 1, 2, "Invalid location 9"},
        {65535, 0, 0, "Invalid location 65535"},
    };
    for (Case const& c : cases) {
        PointerValue p{c.area, c.frame, c.offset};
        // The longest form with both fields at their maximum, MemBlockPtr, needs 37 characters and
        // a terminator, so 64 leaves room.
        char buffer[64];
        EXPECT_STREQ(p.FormatPointerValue(buffer), c.text);
    }
}

TEST(ValuePayloadTextTest, CompositeText)
{
    // Seventeen elements are one more than the text shows. They hold 1 to 17, so the sixteenth
    // prints as 16#10 and the last must give way to the dots.
    std::vector<unsigned char> bytes(17);
    for (unsigned i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i + 1);
    // The array constructor gets an element count and a bare pointer, so the C++ element width
    // must match the type code: 2 bytes for ET_INT, 8 for ET_TIME. TIME counts milliseconds, hence
    // 1000 gives T#1s.
    short const ints[] = {-1, 2};
    long long const times[] = {1000, 0};

    struct Case {
        char const* name;
        CCompositeValue value;
        char const* text;
    } const cases[] = {
        {"three bytes", CCompositeValue(ET_BYTE, 3, bytes.data()), "BYTE[ 16#1, 16#2, 16#3 ]"},
        {"empty", CCompositeValue(ET_BYTE, 0, nullptr), "BYTE[]"},
        {"undefined", CCompositeValue(), "Undefined[]"},
        {"signed", CCompositeValue(ET_INT, 2, ints), "INT[ -1, 2 ]"},
        {"literals with prefix", CCompositeValue(ET_TIME, 2, times), "TIME[ T#1s, T#0s ]"},
        {"sixteen", CCompositeValue(ET_BYTE, 16, bytes.data()),
         "BYTE[ 16#1, 16#2, 16#3, 16#4, 16#5, 16#6, 16#7, 16#8, 16#9, 16#A, 16#B, 16#C, 16#D, 16#E, 16#F, "
         "16#10 ]"},
        {"seventeen", CCompositeValue(ET_BYTE, 17, bytes.data()),
         "BYTE[ 16#1, 16#2, 16#3, 16#4, 16#5, 16#6, 16#7, 16#8, 16#9, 16#A, 16#B, 16#C, 16#D, 16#E, 16#F, "
         "16#10, ... ]"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        CTextOutputString out;
        c.value.Print(out);
        EXPECT_EQ(out.GetString(), c.text);
    }
}

// Only the two string types show their length in brackets; the limit 65535 must print unsigned.
TEST(ValuePayloadTextTest, TypeText)
{
    struct Case {
        uint8_t type;
        uint16_t length;
        char const* text;
    } const cases[] = {
        {ET_STRING, 80, "STRING[80]"},
        {ET_WSTRING, 65535, "WSTRING[65535]"},
        {ET_INT, 0, "INT"},
        {ET_TIME, 0, "TIME"},
        {ET_DATE_AND_TIME, 0, "DATE_AND_TIME"},
    };
    for (Case const& c : cases) {
        CTextOutputString out;
        CVMTypeValue{c.type, c.length}.PrintTypeValue(out);
        EXPECT_EQ(out.GetString(), c.text);
    }
}

}  // namespace ZV_TEST_FILE_ID
