/*
 * Checks the values that the address classes of several PLC families derive for their protocols:
 * function codes, memory areas, operand texts and MELSEC frame bytes. Most tests parse a text and
 * compare the derived values with a table row. The MELSEC frames are tested against fixed bytes
 * and then in both directions, each generated frame being parsed into a new object. Other tests
 * cover refusals: registers that a scheme does not list, malformed frames, and numbers too large
 * for their frame or text.
 */
#include "DataAddressRegsAllenBradley.h"
#include "DataAddressRegsGEFanuc.h"
#include "DataAddressRegsIdec.h"
#include "DataAddressRegsMelsec.h"
#include "DataAddressRegsModbus.h"
#include "DataAddressRegsOmron.h"
#include "DataAddressRegsSchemes.h"
#include "DataAddressRegsSiemensS7.h"
#include "DataAddressRegsTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using dataaddresstest::Diagnostic;
using dataaddresstest::NewAddress;
using dataaddresstest::Printed;

// A refused text is reported but the address is still returned, so the caller's checks go on with
// whatever it holds. An ASSERT cannot be used here, because it needs a function that returns void.
template <typename T>
T ParsedAs(std::string const& text)
{
    T address;
    EXPECT_TRUE(address.ParseText(text)) << text;
    return address;
}

// The scheme has to be given first, since it decides how the digits are read: X17 is 15 in the FX
// scheme, where X is octal, but 23 where X is hexadecimal.
DataAddressRegsMelsec ParsedMelsec(unsigned int scheme, std::string const& text)
{
    DataAddressRegsMelsec address(scheme);
    EXPECT_TRUE(address.ParseText(text)) << text;
    return address;
}

// A count of zero or less gives an empty vector instead of a reversed range.
std::vector<unsigned char> Bytes(unsigned char const* data, int count)
{
    return std::vector<unsigned char>(data, data + (count > 0 ? count : 0));
}

TEST(DataAddressRegsDriver, FactoriesGiveTheDefaultAddresses)
{
    struct Row {
        unsigned int scheme;
        int type;
        // One item for each field: D for a field at its default, N and a number for one that holds
        // a value.
        char const* diagnostic;
        char const* printed;
    };
    Row const rows[] = {
        {DataAddressRegs::AddressSchemeMelsecFX, 0, "D", "X0"},
        {DataAddressRegs::AddressSchemeMelsecA, 0, "D", "X0"},
        {DataAddressRegs::AddressSchemeModbus, 0, "D", "000001"},
        {DataAddressRegs::AddressSchemeOmron, 0, "N0 D D", "00"},
        {DataAddressRegs::AddressSchemeSiemensS7, 0, "N0 D D", "I00000"},
        {DataAddressRegs::AddressSchemeIdec, 0, "D", "I0000"},
        {DataAddressRegs::AddressSchemeAllenBradley, 7, "N7 N0 D D", "N7:0"},
        {DataAddressRegs::AddressSchemeMelsecQnAQ, 0, "D", "X0"},
        {DataAddressRegs::AddressSchemeGEFanuc, 0, "D", "%I00001"},
    };
    for (Row const& row : rows) {
        std::unique_ptr<DataAddressRegs> address = NewAddress(row.scheme);
        // The scheme number is also the index into g_AddressSchemes, and the address must point to
        // that very table, not to an equal one.
        EXPECT_EQ(address->GetAddressScheme(), g_AddressSchemes[row.scheme]);
        EXPECT_EQ(address->GetAddressType(), row.type) << row.scheme;
        EXPECT_EQ(Diagnostic(*address), row.diagnostic) << row.scheme;
        EXPECT_EQ(Printed(*address), row.printed) << row.scheme;
    }
    EXPECT_NE(dynamic_cast<DataAddressRegsMelsec*>(NewAddress(DataAddressRegs::AddressSchemeMelsecA).get()), nullptr);
    EXPECT_NE(dynamic_cast<DataAddressRegsGEFanuc*>(NewAddress(DataAddressRegs::AddressSchemeGEFanuc).get()), nullptr);
    // A scheme number that the class does not know falls back to the QnA/Q table.
    EXPECT_EQ(DataAddressRegsMelsec(99).GetAddressScheme(), &g_MelsecQnAQAddressScheme);
}

TEST(DataAddressRegsDriver, AllenBradleyFileTypes)
{
    std::pair<char const*, unsigned char> const rows[] = {
        {"O:0", 0x8B},  {"I:0", 0x8C},  {"S:0", 0x84},  {"B3:0", 0x85}, {"T4:0", 0x86},
        {"C5:0", 0x87}, {"R6:0", 0x88}, {"N7:0", 0x89}, {"F8:3", 0x8A}, {"ST9:0", 0x8D},
    };
    for (auto const& [text, code] : rows)
        EXPECT_EQ(ParsedAs<DataAddressRegsAllenBradley>(text).GetFileTypeProtocolCode(), code) << text;
}

// The leading digit selects the function, and the last two go crosswise: 3 is read with function
// 4, and 4 with function 3.
TEST(DataAddressRegsDriver, ModbusReadFunctionCodes)
{
    std::pair<char const*, unsigned char> const rows[] = {
        {"000001", 1}, {"100001", 2}, {"400001", 3}, {"300001", 4}};
    for (auto const& [text, code] : rows)
        EXPECT_EQ(ParsedAs<DataAddressRegsModbus>(text).GetReadFunctionCode(), code) << text;
    DataAddressRegsModbus other;
    // A type without a read function gives 0.
    other.SetAddressType(7);
    EXPECT_EQ(other.GetReadFunctionCode(), 0);
}

// Extended memory banks fall into two ranges. Banks 0 to 15 add the bank to 0xA0 for words and
// 0x20 for bits, so E3 gives 0xA3 and 0x23. From bank 16 the bases are 0x60 and 0xE0 and 16 is
// taken off first, so E20 gives 0x64 and 0xE4. Bank 25 is past the end and gives 0 for both.
TEST(DataAddressRegsDriver, OmronHostLinkAndFinsAreas)
{
    struct Row {
        char const* text;
        char letter;
        unsigned char wordArea;
        unsigned char bitArea;
    };
    Row const rows[] = {
        {"100", 'R', 0xB0, 0x30},  {"LR5", 'L', 0xB1, 0x31},   {"HR5", 'H', 0xB2, 0x32},  {"DM5", 'D', 0x82, 0x02},
        {"AR5", 'J', 0xB3, 0x33},  {"T5", 'C', 0x89, 0},       {"C5", 'C', 0x89, 0},      {"TS5", 'G', 0, 0},
        {"CS5", 'G', 0, 0},        {"E0:5", 'E', 0xA0, 0x20},  {"E3:5", 'E', 0xA3, 0x23}, {"E15:5", 'E', 0xAF, 0x2F},
        {"E16:5", 'E', 0x60, 0xE0}, {"E20:5", 'E', 0x64, 0xE4}, {"E24:5", 'E', 0x68, 0xE8}, {"E25:5", 'E', 0, 0},
    };
    for (Row const& row : rows) {
        DataAddressRegsOmron const address = ParsedAs<DataAddressRegsOmron>(row.text);
        EXPECT_EQ(address.GetHostLinkReadWriteCommandLetter(), row.letter) << row.text;
        EXPECT_EQ(address.GetFINSReadWriteWordMemoryArea(), row.wordArea) << row.text;
        EXPECT_EQ(address.GetFINSReadWriteBitMemoryArea(), row.bitArea) << row.text;
    }
    // The bit is a number of its own after the dot, so 05 is bit 5 of word 100.
    DataAddressRegsOmron const bit = ParsedAs<DataAddressRegsOmron>("HR100.05");
    EXPECT_EQ(bit.GetOmronWordOffset(), 100);
    EXPECT_EQ(bit.GetOmronBitNumner(), 5u);
    DataAddressRegsOmron unknown;
    unknown.SetAddressType(12);
    EXPECT_EQ(unknown.GetHostLinkReadWriteCommandLetter(), '?');
}

// The block number is 0 outside data blocks, and a V address counts as block 1 with the same area
// code as DB. An address without a bit, such as M3, gives bit 0.
TEST(DataAddressRegsDriver, SiemensS7AreaBlockOffsetAndBit)
{
    struct Row {
        char const* text;
        unsigned char area;
        unsigned short block;
        unsigned short offset;
        unsigned int bit;
    };
    Row const rows[] = {
        {"I1.0", 0x81, 0, 1, 0},          {"A2.1", 0x82, 0, 2, 1}, {"M3", 0x83, 0, 3, 0},
        {"DB10,20.3", 0x84, 10, 20, 3},   {"V7.2", 0x84, 1, 7, 2}, {"DB65535.65535.7", 0x84, 65535, 65535, 7},
    };
    for (Row const& row : rows) {
        DataAddressRegsSiemensS7 const address = ParsedAs<DataAddressRegsSiemensS7>(row.text);
        EXPECT_EQ(address.GetSiemensS7MemoryArea(false), row.area) << row.text;
        // The flag makes no difference to the area in these rows, so both values are tried.
        EXPECT_EQ(address.GetSiemensS7MemoryArea(true), row.area) << row.text;
        EXPECT_EQ(address.GetSiemensS7BlockNumber(), row.block) << row.text;
        EXPECT_EQ(address.GetSiemensS7Offset(), row.offset) << row.text;
        EXPECT_EQ(address.GetSiemensS7BitNumber(), row.bit) << row.text;
    }
}

// Operands are padded to four digits, so Y17 becomes 0017. The types for T and C are lower case,
// unlike the others, and among these rows only I, Y and M support writing a bit.
TEST(DataAddressRegsDriver, IdecDataTypesAndOperands)
{
    struct Row {
        char const* text;
        char type;
        char const* operand;
        bool bitWrite;
    };
    Row const rows[] = {
        {"I0107", 'X', "0107", true}, {"Y17", 'Y', "0017", true},   {"M9997", 'M', "9997", true},
        {"R5", 'R', "0005", false},   {"T5", 't', "0005", false},   {"C5", 'c', "0005", false},
        {"D0012", 'D', "0012", false}, {"W9999", 'W', "9999", false},
    };
    for (Row const& row : rows) {
        DataAddressRegsIdec const address = ParsedAs<DataAddressRegsIdec>(row.text);
        unsigned char operand[5];
        // Filled with a value other than zero, so that the terminating null after the four digits
        // has to come from the call.
        std::memset(operand, 0xAA, sizeof(operand));
        EXPECT_EQ(address.GetIdecMicroDataType(), row.type) << row.text;
        EXPECT_STREQ(reinterpret_cast<char*>(address.GetIdecMicroOperandNumber(operand)), row.operand) << row.text;
        EXPECT_EQ(address.SupportsBitWrite(), row.bitWrite) << row.text;
    }
    // Stepped past what four digits hold: refused by the device, never a
    // longer text.
    DataAddressRegsIdec beyond = ParsedAs<DataAddressRegsIdec>("D9999");
    // The next word is 10000, whose five digits and null would not fit the five bytes of the
    // buffer.
    beyond.AddWords(1);
    unsigned char operand[5];
    EXPECT_STREQ(reinterpret_cast<char*>(beyond.GetIdecMicroOperandNumber(operand)), "????");
    DataAddressRegsIdec bits = ParsedAs<DataAddressRegsIdec>("I9997");
    bits.AddBits(1);
    EXPECT_STREQ(reinterpret_cast<char*>(bits.GetIdecMicroOperandNumber(operand)), "????");
}

// Each form carries the same register differently. The 3C text has two type characters, filled
// with a star, and six digits in the register's own radix. The 1E frame has the number in four
// bytes, low byte first, then the type letters in reverse order. The 3C/3E frame has three number
// bytes, low byte first, and a type code. X17 in the FX scheme therefore keeps 17 in the text but
// is 0x0F in the binary frames.
TEST(DataAddressRegsDriver, MelsecFrameForms)
{
    using Frame = std::vector<unsigned char>;
    struct Row {
        unsigned int scheme;
        char const* text;
        char const* ascii3C;
        Frame binary1E;
        Frame binary3C3E;
        // The length of the whole text, type letters included: TN00010 is two letters and five
        // digits.
        int width1C;
        char const* ascii1C;
    };
    Row const rows[] = {
        {DataAddressRegs::AddressSchemeMelsecQnAQ, "D100", "D*000100", {0x64, 0x00, 0x00, 0x00, 0x20, 0x44},
         {0x64, 0x00, 0x00, 0xA8}, 5, "D0100"},
        {DataAddressRegs::AddressSchemeMelsecQnAQ, "TN10", "TN000010", {0x0A, 0x00, 0x00, 0x00, 0x4E, 0x54},
         {0x0A, 0x00, 0x00, 0xC2}, 7, "TN00010"},
        {DataAddressRegs::AddressSchemeMelsecFX, "X17", "X*000017", {0x0F, 0x00, 0x00, 0x00, 0x20, 0x58},
         {0x0F, 0x00, 0x00, 0x9C}, 5, "X0017"},
        {DataAddressRegs::AddressSchemeMelsecQnAQ, "X1F", "X*00001F", {0x1F, 0x00, 0x00, 0x00, 0x20, 0x58},
         {0x1F, 0x00, 0x00, 0x9C}, 4, "X01F"},
        {DataAddressRegs::AddressSchemeMelsecQnAQ, "SD100", "SD000100", {0x64, 0x00, 0x00, 0x00, 0x44, 0x53},
         {0x64, 0x00, 0x00, 0xA9}, 6, "SD0100"},
    };
    for (Row const& row : rows) {
        DataAddressRegsMelsec const address = ParsedMelsec(row.scheme, row.text);
        unsigned char buffer[16];
        // The result leaves out the terminating null, so the call needs nine bytes of room, not
        // eight.
        ASSERT_EQ(address.GenerateAddressAscii3C(buffer), 8) << row.text;
        EXPECT_STREQ(reinterpret_cast<char*>(buffer), row.ascii3C) << row.text;
        ASSERT_EQ(address.GenerateAddressBinary1E(buffer), 6) << row.text;
        EXPECT_EQ(Bytes(buffer, 6), row.binary1E) << row.text;
        ASSERT_EQ(address.GenerateAddressBinary3C3E(buffer), 4) << row.text;
        EXPECT_EQ(Bytes(buffer, 4), row.binary3C3E) << row.text;
        char text[16];
        EXPECT_EQ(address.GenerateAddressAscii1C(text, row.width1C), row.width1C) << row.text;
        EXPECT_STREQ(text, row.ascii1C) << row.text;
    }
}

// The radix depends on both scheme and type: X and Y are octal in the FX scheme and hexadecimal in
// the A and QnA/Q schemes. Decimal registers such as D answer false to both questions.
TEST(DataAddressRegsDriver, MelsecRadixOfTheRegister)
{
    struct Row {
        unsigned int scheme;
        char const* text;
        bool octal;
        bool hexadecimal;
    };
    Row const rows[] = {
        {DataAddressRegs::AddressSchemeMelsecFX, "X17", true, false},
        {DataAddressRegs::AddressSchemeMelsecFX, "Y17", true, false},
        {DataAddressRegs::AddressSchemeMelsecFX, "D17", false, false},
        {DataAddressRegs::AddressSchemeMelsecA, "X1F", false, true},
        {DataAddressRegs::AddressSchemeMelsecA, "W1", false, true},
        {DataAddressRegs::AddressSchemeMelsecA, "D1", false, false},
        {DataAddressRegs::AddressSchemeMelsecQnAQ, "B1F", false, true},
        {DataAddressRegs::AddressSchemeMelsecQnAQ, "Y1F", false, true},
    };
    for (Row const& row : rows) {
        DataAddressRegsMelsec const address = ParsedMelsec(row.scheme, row.text);
        EXPECT_EQ(address.IsOctal(), row.octal) << row.text;
        EXPECT_EQ(address.IsHexadecimal(), row.hexadecimal) << row.text;
    }
}

// A MELSEC frame form: its generator, the parser that inverts it and the
// bytes it takes.
struct FrameForm {
    char const* name;
    int (DataAddressRegsMelsec::*generate)(unsigned char*) const;
    // Takes no length, so the caller must supply at least size bytes.
    bool (DataAddressRegsMelsec::*parse)(unsigned char const*);
    int size;
};
FrameForm const g_FrameForms[] = {
    {"1E", &DataAddressRegsMelsec::GenerateAddressBinary1E, &DataAddressRegsMelsec::ParseAddressBinary1E, 6},
    {"3C", &DataAddressRegsMelsec::GenerateAddressAscii3C, &DataAddressRegsMelsec::ParseAddressAscii3C, 8},
    {"3C/3E", &DataAddressRegsMelsec::GenerateAddressBinary3C3E, &DataAddressRegsMelsec::ParseAddressBinary3C3E, 4},
};

// Goes through the scheme tables themselves, so a type added to one of them is tested without a
// change here.
TEST(DataAddressRegsDriver, MelsecParsersInvertTheGeneratorsForEveryType)
{
    for (unsigned int scheme : {DataAddressRegs::AddressSchemeMelsecFX, DataAddressRegs::AddressSchemeMelsecA,
                                DataAddressRegs::AddressSchemeMelsecQnAQ}) {
        DataAddressRegs::AddressScheme const* table = g_AddressSchemes[scheme];
        for (uint32_t i = 0; i < table->m_MetadataCount; ++i) {
            DataAddressMetadata const& entry = table->m_Metadata[i];
            // The value 0x123 has different low and second bytes, which shows a wrong byte order.
            // It also reads differently in each radix: 443 octal, 291 decimal and 123 hexadecimal.
            for (unsigned int value : {entry.m_Fields[0].m_Minimum, entry.m_Fields[0].m_Maximum, 0x123u}) {
                DataAddressRegsMelsec address(scheme);
                address.SetAddressType(entry.m_AddressType);
                address.SetFieldValue(0, value);
                std::string const name =
                    std::string(table->m_Name) + " " + entry.m_TypeText + " " + std::to_string(value);

                for (FrameForm const& form : g_FrameForms) {
                    unsigned char bytes[16];
                    ASSERT_EQ((address.*form.generate)(bytes), form.size) << name << " " << form.name;
                    // A new object for each form, so that the type and number can come only from
                    // the bytes.
                    DataAddressRegsMelsec parsed(scheme);
                    EXPECT_TRUE((parsed.*form.parse)(bytes)) << name << " " << form.name;
                    EXPECT_EQ(parsed.GetAddressType(), entry.m_AddressType) << name << " " << form.name;
                    EXPECT_EQ(Diagnostic(parsed), Diagnostic(address)) << name << " " << form.name;
                }
            }
        }
    }
}

TEST(DataAddressRegsDriver, MelsecRefusesWhatItsSchemeDoesNotList)
{
    DataAddressRegsMelsec fx(DataAddressRegs::AddressSchemeMelsecFX);
    // The same text is accepted by the QnA/Q scheme above, so it is the FX table that refuses it.
    EXPECT_FALSE(fx.ParseText("SD100"));
    // Type letters must be upper case here.
    EXPECT_FALSE(fx.ParseText("d100"));
    EXPECT_FALSE(fx.ParseAddressAscii3C(reinterpret_cast<unsigned char const*>("SD000100")));
    unsigned char const latch1E[] = {1, 0, 0, 0, ' ', 'L'};
    EXPECT_FALSE(fx.ParseAddressBinary1E(latch1E));
    // 0xA9 is the code of SD, which the FX scheme does not have.
    unsigned char const specialData3E[] = {1, 0, 0, 0xA9};
    EXPECT_FALSE(fx.ParseAddressBinary3C3E(specialData3E));
    DataAddressRegsMelsec a(DataAddressRegs::AddressSchemeMelsecA);
    EXPECT_FALSE(a.ParseText("SM100"));

    DataAddressRegsMelsec q(DataAddressRegs::AddressSchemeMelsecQnAQ);
    unsigned char const unknown3E[] = {0x64, 0, 0, 0x01};
    EXPECT_FALSE(q.ParseAddressBinary3C3E(unknown3E));
    // A refused frame still changes the address: its type is now 18, not the 0 of a new address.
    // The metadata falls back to the first row, so it is not null.
    EXPECT_EQ(q.GetAddressType(), 18);
    EXPECT_EQ(q.GetDataAddressMetadata(), &g_MelsecQnAQAddressScheme.m_Metadata[0]);

    // Type texts that are not MELSEC's, registers beyond the range, digits of
    // another radix.
    char const* const bad3C[] = {"T*000100", "S0000100", "TN100000", "D*00010A", "X*00001G", "SX000100", "d*000100"};
    // S0000100 has a digit in the place of the star, and TN100000 is well formed but too large.
    for (char const* text : bad3C)
        EXPECT_FALSE(q.ParseAddressAscii3C(reinterpret_cast<unsigned char const*>(text))) << text;
    // X is octal in the FX scheme, so 8 is not a digit.
    EXPECT_FALSE(fx.ParseAddressAscii3C(reinterpret_cast<unsigned char const*>("X*000018")));
    unsigned char const beyond1E[] = {0x40, 0x42, 0x0F, 0x00, ' ', 'D'};  // D1000000
    EXPECT_FALSE(q.ParseAddressBinary1E(beyond1E));
    // T needs a second letter, as in TN.
    unsigned char const lone1E[] = {1, 0, 0, 0, ' ', 'T'};
    EXPECT_FALSE(q.ParseAddressBinary1E(lone1E));
    // The number 1000000 fits the three bytes, so it is the register's range that refuses it, not
    // the width of the frame.
    unsigned char const beyond3E[] = {0x40, 0x42, 0x0F, 0xA8};
    EXPECT_FALSE(q.ParseAddressBinary3C3E(beyond3E));
}

TEST(DataAddressRegsDriver, MelsecGeneratorsNeverOverrunTheirFrames)
{
    DataAddressRegsMelsec address(DataAddressRegs::AddressSchemeMelsecQnAQ);
    address.SetAddressType(14);  // W, hexadecimal
    // One more than 0xFFFFFF: seven hexadecimal digits where the 3C text has six, and 25 bits
    // where the 3C/3E frame has 24.
    address.SetFieldValue(0, 0x1000000);
    // Exactly the eight characters of the 3C text and its null.
    unsigned char bytes[9];
    EXPECT_EQ(address.GenerateAddressAscii3C(bytes), 0);
    // A refused text form leaves an empty string in the buffer, not part of an address.
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(address.GenerateAddressBinary3C3E(bytes), 0);
    char text[16];
    EXPECT_EQ(address.GenerateAddressAscii1C(text, 5), 0);
    EXPECT_STREQ(text, "");
    address.SetFieldValue(0, 1);
    // The width does not count the null, so 15 is the largest that is accepted and fills the 16
    // bytes exactly. A width of 1 leaves no room for a digit after the W.
    EXPECT_EQ(address.GenerateAddressAscii1C(text, 16), 0);
    EXPECT_EQ(address.GenerateAddressAscii1C(text, 1), 0);
    EXPECT_EQ(address.GenerateAddressAscii1C(text, 15), 15);
    EXPECT_STREQ(text, "W00000000000001");
}

}  // namespace ZV_TEST_FILE_ID
