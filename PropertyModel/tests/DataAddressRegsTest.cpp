/*
 * Tests register addresses of several PLC schemes: reading them from text, printing, moving,
 * comparing and copying. Most tests walk a table whose rows name a scheme and a text; an address
 * object is created for the scheme, parses the text into its fields, and is compared with the rest
 * of the row. Results are seen in two ways, as the printed address and as a diagnostic that tells
 * for each field whether it holds a number (N), a name (A) or nothing (D). The last test compares
 * the digits of a single field with snprintf. Each test builds its own objects, so their order
 * does not matter.
 */
#include "DataAddressRegs.h"
#include "DataAddressRegsSchemes.h"
#include "DataAddressRegsTestSupport.h"
#include "TextOutputOnCharArray.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using dataaddresstest::Diagnostic;
using dataaddresstest::NewAddress;
using dataaddresstest::Printed;
using dataaddresstest::RoundTripFailure;
using dataaddresstest::SameAddress;

// Held as unsigned int because the rows store schemes that way and the factory test counts through
// them; NewAddress casts back to the enum.
constexpr unsigned int MelsecFX = DataAddressRegs::AddressSchemeMelsecFX;
constexpr unsigned int MelsecQ = DataAddressRegs::AddressSchemeMelsecQnAQ;
constexpr unsigned int Modbus = DataAddressRegs::AddressSchemeModbus;
constexpr unsigned int Omron = DataAddressRegs::AddressSchemeOmron;
constexpr unsigned int S7 = DataAddressRegs::AddressSchemeSiemensS7;
constexpr unsigned int Idec = DataAddressRegs::AddressSchemeIdec;
constexpr unsigned int AB = DataAddressRegs::AddressSchemeAllenBradley;
constexpr unsigned int GE = DataAddressRegs::AddressSchemeGEFanuc;

// Returns the address even when the text is refused: a gtest ASSERT needs a void function, so a
// bad text is recorded as a failure here and the calling test goes on with whatever the address
// then holds.
std::unique_ptr<DataAddressRegs> Parsed(unsigned int scheme, std::string const& text)
{
    std::unique_ptr<DataAddressRegs> address = NewAddress(scheme);
    EXPECT_TRUE(address->ParseText(text)) << text;
    return address;
}

// Each accepted text is checked for its type, canonical print, field states and bit offset, and
// its print must parse back to the same address. Several spellings may share one print: "D200" and
// "DM200" both give "DM200".
TEST(DataAddressRegs, ParsesAndPrintsAsTable)
{
    struct Row {
        unsigned int scheme;
        char const* text;
        // Type codes have a meaning only within their scheme: 3 is the DM area in Omron but a data
        // block in S7.
        int type;
        char const* printed;
        // Tells apart texts that print alike: "T4:0.ACC" sets its third field by name (A2), while
        // "T4:1.2" sets it by number (N2) and still prints as ".ACC".
        char const* diagnostic;
        // Distance in bits from the start of the memory block, so block selectors do not count.
        // "D100.3" is 100 * 16 + 3 = 1603; Modbus numbers start at 1, so "400010.3" is 9 * 16 + 3
        // = 147; "DB10.20.3" counts bytes, 20 * 8 + 3 = 163, without the 10. "T4:1.2" is one
        // 48-bit element plus two words, 48 + 32 = 80.
        long long bitOffset;
    };
    // A MELSEC bit position may be one hex digit or a two-digit decimal number: "12" prints as C,
    // and "19" is held at the top bit, F. Device numbers follow the radix of their area, so X1F is
    // 31 in the Q scheme and X17 is 15 in the octal FX scheme.
    Row const rows[] = {
        {MelsecQ, "D100.3", 13, "D100.3", "N100 N3", 1603},
        {MelsecQ, "D100.12", 13, "D100.C", "N100 N12", 1612},
        {MelsecQ, "D100.19", 13, "D100.F", "N100 N15", 1615},
        {MelsecQ, "D100.A", 13, "D100.A", "N100 N10", 1610},
        {MelsecQ, "D100.a", 13, "D100.A", "N100 N10", 1610},
        {MelsecQ, "D100", 13, "D100", "N100 D", 1600},
        {MelsecQ, "X1F", 0, "X1F", "N31", 31},
        {MelsecQ, "SD100", 17, "SD100", "N100 D", 1600},
        {MelsecQ, "SM5", 16, "SM5", "N5", 5},
        {MelsecQ, "S5", 4, "S5", "N5", 5},
        {MelsecFX, "X17", 0, "X17", "N15", 15},
        {DataAddressRegs::AddressSchemeMelsecA, "R100", 15, "R100", "N100 D", 1600},
        // White space: skipped before the address and in front of every
        // field, never between a separator and its value.
        {MelsecQ, " D100", 13, "D100", "N100 D", 1600},
        {MelsecQ, "D100 ", 13, "D100", "N100 D", 1600},
        {MelsecQ, "D100 .3", 13, "D100.3", "N100 N3", 1603},
        {Modbus, "400010.3", 2, "400010.3", "N10 N3", 147},
        {Modbus, "00001", 0, "000001", "N1", 0},
        {Modbus, "465536", 2, "465536", "N65536 D", 16 * 65535},
        {Modbus, "40000000001", 2, "400001", "N1 D", 0},
        {Omron, "100.05", 0, "100.05", "D N100 N5", 1605},
        {Omron, "D200", 3, "DM200", "D N200 D", 3200},
        {Omron, "DM200", 3, "DM200", "D N200 D", 3200},
        {Omron, "E3:100", 9, "EM3:100", "N3 N100 D", 1600},
        {Omron, "TS5", 6, "TS0005", "D N5", 5},
        {S7, "DB10,20.3", 3, "DB10.020.3", "N10 N20 N3", 163},
        {S7, "DB10.20.3", 3, "DB10.020.3", "N10 N20 N3", 163},
        {S7, "E1.0", 0, "I001.0", "D N1 N0", 8},
        {AB, "O:2/3", 0, "O:2/3", "D N2 D N3", 3},
        {AB, "O0:2/3", 0, "O:2/3", "D N2 D N3", 3},
        {AB, "R6:0", 6, "R6:0", "N6 N0 D D", 0},
        {AB, "T4:0.ACC", 4, "T4:0.ACC", "N4 N0 A2 D", 32},
        {AB, "T4:0.acc", 4, "T4:0.ACC", "N4 N0 A2 D", 32},
        {AB, "T4:0/DN", 4, "T4:0/DN", "N4 N0 D A13", 13},
        {AB, "T4:1.2", 4, "T4:1.ACC", "N4 N1 N2 D", 80},
        {AB, "N7:0/5", 7, "N7:0/5", "N7 N0 D N5", 5},
        {AB, "ST9:1", 9, "ST9:1", "N9 N1 D D", 672},
        {Idec, "I0107", 0, "I0107", "N87", 87},
        {Idec, "X0107", 0, "I0107", "N87", 87},
        {Idec, "i17", 0, "I0017", "N15", 15},
        {Idec, "D0012", 8, "D0012", "N12 D", 192},
        {GE, "%ai1", 3, "%AI00001", "N1 D", 0},
        {GE, "%AI00001", 3, "%AI00001", "N1 D", 0},
        {GE, "%R5.3", 5, "%R00005.3", "N5 N3", 67},
    };
    for (Row const& row : rows) {
        std::unique_ptr<DataAddressRegs> address = NewAddress(row.scheme);
        // Ends the whole test at the first refused row, since the checks below would read an
        // address that was never filled.
        ASSERT_TRUE(address->ParseText(row.text)) << row.scheme << " \"" << row.text << '"';
        EXPECT_EQ(address->GetAddressType(), row.type) << row.text;
        // The table entry is looked up separately from the stored type code, and the two have to
        // agree.
        EXPECT_EQ(address->GetDataAddressMetadata()->m_AddressType, row.type) << row.text;
        EXPECT_EQ(Printed(*address), row.printed) << row.text;
        EXPECT_EQ(Diagnostic(*address), row.diagnostic) << row.text;
        EXPECT_EQ(address->GetBitOffset(), row.bitOffset) << row.text;
        // Parses the printed text, not the row's text. Named and numbered fields count as equal
        // here, which "T4:1.2" needs: it prints ".ACC" and so comes back as A2 instead of N2.
        EXPECT_EQ(RoundTripFailure(*address), "") << row.text;
    }
}

// These texts must be refused as a whole; many sit one step outside an accepted one, such as "X18"
// in octal FX or bit 8 in "I1.8".
TEST(DataAddressRegs, RefusesAsTable)
{
    struct Row {
        unsigned int scheme;
        char const* text;
    };
    // The Modbus rows mark both ends of the range: register numbers run from 1 to 65536, so
    // "400000" and "465537" fail while "465536" parses in the table above.
    Row const rows[] = {
        {MelsecQ, "D100.G"},
        {MelsecQ, "D100.123"},
        {MelsecQ, "D100.A1"},
        {MelsecQ, "S"},
        {MelsecQ, "T5"},
        {MelsecQ, "TX5"},
        {MelsecQ, "d100"},
        {MelsecQ, "D1000000"},
        {MelsecFX, "X18"},
        {MelsecFX, "SD100"},
        {MelsecFX, "L100"},
        {DataAddressRegs::AddressSchemeMelsecA, "SM100"},
        // White space between a separator and its value, or after the last
        // field of the type.
        {MelsecQ, "X100 "},
        {MelsecQ, "D100. 3"},
        {Modbus, "0"},
        {Modbus, "5xxxx"},
        {Modbus, "400000"},
        {Modbus, "465537"},
        // Ten digits are read in 64 bits: the value does not wrap to 1.
        {Modbus, "44294967297"},
        {Modbus, "400000000001"},
        {Omron, "X5"},
        {S7, "I1.8"},
        {S7, "DB"},
        {AB, "O1:2/3"},
        {AB, "B3:0/17"},
        {AB, "T4:0.AC"},
        // Longer than any name: refused without reading on.
        {AB, "T4:0.ACCX"},
        {AB, "T4:0.ACCUMULATOR"},
        {AB, "N7:0.ACC"},
        // The last digit of a bit area is an octal bit number.
        {Idec, "I0108"},
        {Idec, "I12345"},
        {GE, "%AI0"},
        {GE, "AI1"},
        {GE, ""},
    };
    // A fresh address for each row keeps one text from influencing the next.
    for (Row const& row : rows)
        EXPECT_FALSE(NewAddress(row.scheme)->ParseText(row.text)) << row.scheme << " \"" << row.text << '"';
}

// The length argument, not a terminator, decides where the text ends, and the text has to be used
// up completely.
TEST(DataAddressRegs, TextEntryPointsReadTheGivenLengthOnly)
{
    std::unique_ptr<DataAddressRegs> address = NewAddress(MelsecQ);
    char const text[] = "D100.3xyz";
    // Six characters cover exactly "D100.3". With seven, the "x" is left over and the same buffer
    // is refused.
    EXPECT_TRUE(address->ParseText(text, 6));
    EXPECT_EQ(Printed(*address), "D100.3");
    EXPECT_FALSE(address->ParseText(text, 7));
    // The object is reused on purpose of the check below: bit 3 from the earlier text must not
    // survive, so the print is "D7" and not "D7.3".
    EXPECT_TRUE(address->ParseASCII(reinterpret_cast<unsigned char const*>("D7"), 2));
    EXPECT_EQ(Printed(*address), "D7");
    EXPECT_TRUE(address->ParseVMString(reinterpret_cast<unsigned char const*>("W1F.2"), 5));
    EXPECT_EQ(Printed(*address), "W1F.2");
    // A NUL inside the length is a character like any other.
    EXPECT_FALSE(address->ParseText(std::string("D100\0", 5)));
    // A null pointer with length zero is refused like an empty text and must not be read.
    EXPECT_FALSE(address->ParseText(nullptr, 0));
}

TEST(DataAddressRegs, OffsetsMoveTheOffsetFields)
{
    struct Row {
        unsigned int scheme;
        char const* text;
        // The unit of n. It need not match the register size: the sum is carried into the word,
        // byte or bit fields the address has.
        DataAddressRegs::OffsetType unit;
        int n;
        char const* printed;
        char const* diagnostic;
    };
    // Seventeen bits from 400001 are one word and one bit, hence 400002.1. The diagnostic also
    // shows that a named field becomes a plain number once moved: ".ACC" starts as A2 and ends as
    // N1, although it prints by name again.
    Row const rows[] = {
        {Modbus, "300001", DataAddressRegs::OffsetWords, 1, "300002", "N2 D"},
        {Modbus, "400001", DataAddressRegs::OffsetBits, 17, "400002.1", "N2 N1"},
        // An unset bit position that stays 0 stays unset.
        {MelsecQ, "D100", DataAddressRegs::OffsetBits, 16, "D101", "N101 D"},
        {MelsecQ, "D100.15", DataAddressRegs::OffsetBits, 1, "D101.0", "N101 N0"},
        {S7, "DB10.20", DataAddressRegs::OffsetBytes, 3, "DB10.023", "N10 N23 D"},
        {S7, "M0.7", DataAddressRegs::OffsetBits, 1, "M001.0", "D N1 N0"},
        {MelsecQ, "D100", DataAddressRegs::OffsetWords, -1, "D99", "N99 D"},
        // Block-selecting fields never move: the file stays 4. Word 2 plus
        // two words is word 1 of the next 48-bit element.
        {AB, "T4:0.ACC", DataAddressRegs::OffsetWords, 2, "T4:1.PRE", "N4 N1 N1 D"},
        {Omron, "E3:100", DataAddressRegs::OffsetWords, 5, "EM3:105", "N3 N105 D"},
    };
    for (Row const& row : rows) {
        std::unique_ptr<DataAddressRegs> address = Parsed(row.scheme, row.text);
        address->AddOffset(row.unit, row.n);
        EXPECT_EQ(Printed(*address), row.printed) << row.text;
        EXPECT_EQ(Diagnostic(*address), row.diagnostic) << row.text;
    }
    // The shortcuts act on one address in turn, so each result builds on the last: one word gives
    // 300002, two bytes are one more word, and three bits switch on a bit position.
    std::unique_ptr<DataAddressRegs> words = Parsed(Modbus, "300001");
    words->AddWords(1);
    EXPECT_EQ(Printed(*words), "300002");
    words->AddBytes(2);
    EXPECT_EQ(Printed(*words), "300003");
    words->AddBits(3);
    EXPECT_EQ(Printed(*words), "300003.3");
    // Register number 3 is offset 2, because Modbus numbers start at 1.
    EXPECT_EQ(words->GetZeroBasedOffset(0), 2u);
}

// Two addresses match when type and block selectors agree; the position inside the block is
// ignored. N7 and N9 are different blocks, N7:0 and N7:5 are the same one.
TEST(DataAddressRegs, SameTypeAndMemoryBlock)
{
    struct Row {
        unsigned int scheme;
        char const* a;
        char const* b;
        bool same;
    };
    Row const rows[] = {
        {AB, "N7:0", "N9:0", false}, {AB, "N7:0", "N7:5", true},     {AB, "N7:0", "B7:0", false},
        {AB, "O:1", "O:2", false},   {AB, "O:1.3", "O0:1/4", true},  {Omron, "E3:1", "E4:1", false},
        {Omron, "E3:1", "E3:9", true}, {S7, "DB1.0", "DB2.0", false}, {MelsecQ, "D1", "D2", true},
        {MelsecQ, "D1", "R1", false},
    };
    for (Row const& row : rows) {
        std::unique_ptr<DataAddressRegs> a = Parsed(row.scheme, row.a);
        std::unique_ptr<DataAddressRegs> b = Parsed(row.scheme, row.b);
        // Asked in both directions, since the answer must not depend on which address is the
        // receiver.
        EXPECT_EQ(a->IsSameAddressTypeAndMemoryBlock(b.get()), row.same) << row.a << " / " << row.b;
        EXPECT_EQ(b->IsSameAddressTypeAndMemoryBlock(a.get()), row.same) << row.b << " / " << row.a;
    }
    EXPECT_FALSE(Parsed(AB, "N7:0")->IsSameAddressTypeAndMemoryBlock(nullptr));
}

// Switching the bit position on or off changes only word types that have such a field; bit devices
// and words without one stay as they were.
TEST(DataAddressRegs, BitOffsetCanBeSwitchedOnWordsOnly)
{
    std::unique_ptr<DataAddressRegs> word = Parsed(MelsecQ, "D100");
    // Switched on, the bit field is set to 0, which is different from unset: it prints as ".0" and
    // shows N0 instead of D.
    word->EnableBitOffset();
    EXPECT_EQ(Printed(*word), "D100.0");
    EXPECT_EQ(Diagnostic(*word), "N100 N0");
    // Gives the bit field a nonzero value, so that the checks below can tell that switching off
    // also clears the value to 0 and does not just hide it.
    word->SetFieldValue(1, 9);
    word->DisableBitOffset();
    EXPECT_EQ(Printed(*word), "D100");
    EXPECT_EQ(Diagnostic(*word), "N100 D");
    EXPECT_EQ(word->GetFieldValue(1), 0u);

    std::unique_ptr<DataAddressRegs> bit = Parsed(MelsecQ, "X10");
    bit->EnableBitOffset();
    // X10 is hexadecimal, so its only field is 16; no second field may appear.
    EXPECT_EQ(Diagnostic(*bit), "N16");
    bit->DisableBitOffset();
    EXPECT_EQ(Printed(*bit), "X10");

    // A word type without a bit position keeps its register.
    std::unique_ptr<DataAddressRegs> calendar = Parsed(Idec, "W0005");
    calendar->DisableBitOffset();
    EXPECT_EQ(Printed(*calendar), "W0005");
}

// The flags and the register size come from the scheme's table entry for the parsed type.
TEST(DataAddressRegs, FlagsAndRegisterSizes)
{
    struct Row {
        unsigned int scheme;
        char const* text;
        bool bit;
        bool writable;
        // Separate from writable: the Idec W word can be written as a whole but not bit by bit.
        bool bitWritable;
        // The unit the area is addressed in: 1 for bit devices, 8 for S7 inputs, which count
        // bytes, and 16 for the word types here.
        unsigned int registerBits;
    };
    Row const rows[] = {
        {MelsecQ, "D1", false, true, true, 16}, {MelsecQ, "X1", true, true, true, 1},
        {Modbus, "100001", true, false, false, 1}, {Modbus, "300001", false, false, false, 16},
        {S7, "I1", false, false, false, 8},      {AB, "T4:0", false, true, true, 16},
        {Omron, "TS1", true, true, true, 1},     {Idec, "W1", false, true, false, 16},
        {GE, "%AI1", false, true, false, 16},
    };
    for (Row const& row : rows) {
        std::unique_ptr<DataAddressRegs> address = Parsed(row.scheme, row.text);
        EXPECT_EQ(address->IsBitAddress(), row.bit) << row.text;
        EXPECT_EQ(address->GetDataAddressMetadata()->IsBitAddress(), row.bit) << row.text;
        EXPECT_EQ(address->IsWritable(), row.writable) << row.text;
        EXPECT_EQ(address->IsBitWritable(), row.bitWritable) << row.text;
        EXPECT_EQ(address->GetDataAddressMetadata()->GetRegisterSizeInBits(), row.registerBits) << row.text;
    }
}

// Creation by scheme code, then three ways to duplicate an address, which must all carry over
// scheme, type, table entry and field states.
TEST(DataAddressRegs, FactoriesClonesAndCopies)
{
    // A code outside the enumeration gives null instead of a default address, so callers have to
    // check.
    EXPECT_EQ(DataAddressRegs::CreateDataAddressFromAddressSchemeType(
                  static_cast<DataAddressRegs::AddressSchemeType>(9)),
              nullptr);
    for (unsigned int scheme = 0; scheme < DataAddressRegs::AddressSchemeCount; ++scheme) {
        std::unique_ptr<DataAddressRegs> address = NewAddress(scheme);
        ASSERT_NE(address, nullptr);
        // Ties the table to the enum: the scheme at index i must carry the code i, or a lookup by
        // code would give the wrong scheme.
        EXPECT_EQ(address->GetAddressScheme(), g_AddressSchemes[scheme]);
        EXPECT_EQ(address->GetAddressScheme()->m_SchemeType, scheme);
    }

    std::unique_ptr<DataAddressRegs> original = Parsed(AB, "T4:7.ACC/DN");
    std::unique_ptr<DataAddressRegs> clone(original->CloneDataAddressRegs());
    DataAddressRegs copy(*original);
    // Starts in another scheme to show that assignment replaces the scheme as well as the type and
    // fields.
    DataAddressRegs assigned(&g_ModbusAddressScheme);
    assigned = *original;
    for (DataAddressRegs const* other : {clone.get(), &copy, &assigned}) {
        EXPECT_EQ(other->GetAddressScheme(), original->GetAddressScheme());
        EXPECT_EQ(other->GetAddressType(), original->GetAddressType());
        EXPECT_EQ(other->GetDataAddressMetadata(), original->GetDataAddressMetadata());
        EXPECT_EQ(Diagnostic(*other), "N4 N7 A2 A13");
        EXPECT_TRUE(SameAddress(*other, *original));
    }
    // The clone is of the scheme's own class: it reads AB text.
    EXPECT_TRUE(clone->ParseText("ST9:0"));
}

// Builds addresses from numbers instead of text, and changes scheme or type on an existing one.
TEST(DataAddressRegs, ConstructorsAndSchemeSwitch)
{
    DataAddressRegs address(&g_MelsecQnAQAddressScheme, 13, 100, 3);
    EXPECT_EQ(Printed(address), "D100.3");
    // Values fill the fields from the left. A single 9 lands in the file field, not the element,
    // and the other three stay unset.
    DataAddressRegs oneValue(&g_AllenBradleyAddressScheme, 7, 9);
    EXPECT_EQ(Diagnostic(oneValue), "N9 D D D");

    // D exists in FX too: the type and fields are kept.
    address.SetAddressSchemeType(DataAddressRegs::AddressSchemeMelsecFX);
    EXPECT_EQ(address.GetAddressScheme(), &g_MelsecFXAddressScheme);
    EXPECT_EQ(address.GetDataAddressMetadata()->m_Description, std::string("Data Register"));
    // An unknown scheme code is ignored and the address stays in FX.
    address.SetAddressSchemeType(static_cast<DataAddressRegs::AddressSchemeType>(42));
    EXPECT_EQ(address.GetAddressScheme(), &g_MelsecFXAddressScheme);

    // A type the scheme lacks keeps its code and falls back to the first entry.
    address.SetAddressType(3);
    EXPECT_EQ(address.GetAddressType(), 3);
    EXPECT_EQ(address.GetDataAddressMetadata(), &g_MelsecFXAddressScheme.m_Metadata[0]);

    // Unsorted schemes are searched in table order.
    DataAddressRegs holding(&g_ModbusAddressScheme, 2, 1);
    EXPECT_EQ(holding.GetDataAddressMetadata()->m_TypeText, std::string("4"));
}

// Each text function must end its output inside the buffer, whatever the field values are.
TEST(DataAddressRegs, TextBuffersAreBounded)
{
    std::unique_ptr<DataAddressRegs> address = Parsed(MelsecQ, "D100.3");
    char buffer[64];
    EXPECT_STREQ(address->GetAddress(buffer), "D100.3");
    EXPECT_STREQ(address->GetDescription(buffer), "Data Register D100.3");
    char small[8];
    // The limit passed is 6, less than the array holds: five characters and the terminator fit, so
    // "N100 N3" is cut to "N100 ".
    EXPECT_STREQ(address->GetOffsetDiagnostic(small, 6), "N100 ");

    // Unchecked values longer than the documented buffers are cut, not overrun.
    std::unique_ptr<DataAddressRegs> wide = Parsed(AB, "ST9:0");
    // UINT_MAX is the widest decimal value, ten digits, and no parsed text could put it in all
    // fields.
    for (int i = 0; i < DataAddressRegs::MaxFields; ++i)
        wide->SetFieldValue(i, UINT_MAX);
    char address32[32];
    char description64[64];
    // A length below the array size shows that the terminator lies inside the array.
    EXPECT_LT(std::strlen(wide->GetAddress(address32)), sizeof(address32));
    // rfind with position 0 tests for a prefix: the text is cut at its end, not at its start.
    EXPECT_EQ(std::string(address32).rfind("ST4294967295:", 0), 0u);
    EXPECT_LT(std::strlen(wide->GetDescription(description64)), sizeof(description64));
}

// Field values print as printf's zero-padded "%0*u", "%0*o" and "%0*X" do
// (the decimal-octal-bit radix as "%0*u%u" of value / 8 and value % 8, the
// MELSEC bit as "%X"), at the edges of digit counts and widths.
TEST(DataAddressRegsPrint, FieldDigitsMatchFormattedPrint)
{
    struct Row {
        uint8_t radix;
        char const* format;
    } const rows[] = {
        {DataAddressField::RadixDecimal, "%0*u"},
        {DataAddressField::RadixOctal, "%0*o"},
        {DataAddressField::RadixHexadecimal, "%0*X"},
    };
    // Values on both sides of a digit change in octal, decimal or hex, plus zero and the largest
    // 32-bit value.
    unsigned int const values[] = {0u, 7u, 8u, 9u, 10u, 15u, 16u, 99u, 100u, 4095u, 65535u, 4294967295u};
    for (Row const& row : rows)
        for (int width : {0, 1, 2, 3, 5, 12})
            for (unsigned int value : values) {
                // Value-initialised, so members not set here are zero and only radix and width
                // shape the print.
                DataAddressField field{};
                field.m_Radix = row.radix;
                field.m_PrintWidth = static_cast<uint8_t>(width);
                char text[64];
                CTextOutputOnCharArray out(text, sizeof text);
                field.PrintValue(value, out);
                char expected[64];
                // Width is a minimum: 4095 at width 2 keeps all its digits, and 7 at width 3
                // becomes 007. At width 12 every value is padded, as even the largest needs only
                // 11 octal digits.
                std::snprintf(expected, sizeof expected, row.format, width, value);
                EXPECT_STREQ(text, expected) << row.format << " width " << width;
            }
    for (int width : {0, 1, 2, 4})
        for (unsigned int value : values) {
            DataAddressField field{};
            field.m_Radix = DataAddressField::RadixDecimalOctalBit;
            field.m_PrintWidth = static_cast<uint8_t>(width);
            char text[64];
            CTextOutputOnCharArray out(text, sizeof text);
            field.PrintValue(value, out);
            char expected[64];
            // The last digit is the octal bit and uses up one place of the width. Value 15 at
            // width 4 prints 15 / 8 = 1 as "001" and then 7, giving "0017". Widths 0 and 1 leave
            // no padding, and the guard keeps a negative width from reaching printf.
            std::snprintf(expected, sizeof expected, "%0*u%u", width > 1 ? width - 1 : 0, value / 8, value % 8);
            EXPECT_STREQ(text, expected) << "octal bit width " << width;

            // The width set above stays in place, yet the expected text has no padding: this radix
            // ignores it.
            field.m_Radix = DataAddressField::RadixMelsecBit;
            // A new output on the same array starts at its beginning and overwrites the previous
            // text.
            CTextOutputOnCharArray melsec(text, sizeof text);
            field.PrintValue(value, melsec);
            std::snprintf(expected, sizeof expected, "%X", value);
            EXPECT_STREQ(text, expected) << "melsec bit";
        }
}

}  // namespace ZV_TEST_FILE_ID
