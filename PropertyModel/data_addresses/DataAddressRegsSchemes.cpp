// The nine register address schemes, transcribed as constant data. Rows are
// in table order, which is the order of the type-text match and, in the
// unsorted schemes, of the lookup.
#include "DataAddressRegsSchemes.h"

#include "DataAddressRegsAllenBradley.h"
#include "DataAddressRegsGEFanuc.h"
#include "DataAddressRegsIdec.h"
#include "DataAddressRegsMelsec.h"
#include "DataAddressRegsModbus.h"
#include "DataAddressRegsOmron.h"
#include "DataAddressRegsSiemensS7.h"

namespace {

using Field = DataAddressField;
using Metadata = DataAddressMetadata;
using Scheme = DataAddressRegs::AddressScheme;

constexpr uint8_t Block = 0;   // selects the memory block
constexpr uint8_t Offset = 1;  // an offset field

// A required field has to appear in the address text, like the register in "D100"; an optional one
// may be left out, like the bit in "D100.3".
constexpr uint8_t Required = Field::PresenceRequired;
constexpr uint8_t Optional = Field::PresenceOptional;
// Used for block fields whose range is 0 to 0. They are no part of the text but still take up
// index 0, so the offset field has the same index in every row of its scheme.
constexpr uint8_t NotWritten = Field::PresenceNotWritten;
constexpr uint8_t Ignored = Field::PresenceOptionalIgnored;

// The MELSEC code also derives its number base and its print format from the radix of field 0, so
// changing a radix in a row changes the protocol text as well.
constexpr uint8_t Oct = Field::RadixOctal;
constexpr uint8_t Dec = Field::RadixDecimal;
constexpr uint8_t Hex = Field::RadixHexadecimal;
// The last digit is an octal bit number and the digits before it a decimal word: "0107" is word
// 10, bit 7, so the value is 10 * 8 + 7 = 87.
constexpr uint8_t DecOctBit = Field::RadixDecimalOctalBit;
// Used only for the bit position behind a MELSEC word register, never for field 0, so the radix
// helpers of DataAddressRegsMelsec do not meet it.
constexpr uint8_t MelsecBit = Field::RadixMelsecBit;

// The flags are combined per row. A row with none of them, such as the Siemens input, is neither
// writable nor a bit address.
constexpr uint32_t W = Metadata::FlagWritable;
constexpr uint32_t BW = Metadata::FlagBitWritable;
// Set on rows whose first offset field counts single bits (size 1), as opposed to rows of words
// that may carry a bit position.
constexpr uint32_t Bit = Metadata::FlagBitAddress;
// Set for the Omron CIO row alone, whose addresses are plain numbers such as "100.05".
constexpr uint32_t NoPrefix = Metadata::FlagNoTypeTextPrinted;

// Takes the array by reference, so the field count in a row follows the array when a field is
// added. The result is a uint8_t, which limits a row to 255 fields.
template <std::size_t N>
constexpr uint8_t Count(Field const (&)[N])
{
    return static_cast<uint8_t>(N);
}

// ---- MELSEC ------------------------------------------------------------

constexpr Field g_MelsecBitPosition = {"Bit Position", Offset, 1, Optional, MelsecBit, 1, L".", 0, 15, nullptr};

// The maximum is stored as a number, not as its octal digits: 4095 is 7777 in octal, the largest
// register of four octal digits.
constexpr Field g_FXOctalBit[] = {{"Register", Offset, 1, Required, Oct, 1, nullptr, 0, 4095, nullptr}};
constexpr Field g_FXDecimalBit9999[] = {{"Register", Offset, 1, Required, Dec, 1, nullptr, 0, 9999, nullptr}};
// Three digits after a two-letter type and four after a one-letter type both make five characters:
// "TS999" and "M9999".
constexpr Field g_FXDecimalBit999[] = {{"Register", Offset, 1, Required, Dec, 1, nullptr, 0, 999, nullptr}};
// The size of 16 marks a word register, which is why a bit position from 0 to 15 may follow it;
// the bit arrays above have no such field.
constexpr Field g_FXWord999[] = {{"Register", Offset, 16, Required, Dec, 1, nullptr, 0, 999, nullptr},
                                 g_MelsecBitPosition};
constexpr Field g_FXWord9999[] = {{"Register", Offset, 16, Required, Dec, 1, nullptr, 0, 9999, nullptr},
                                  g_MelsecBitPosition};

// Types 3, 5, 6, 8, 11, 14, 16 and 17 have no row here, so SetListedAddressType refuses them in
// the FX scheme. The type numbers must stay equal to MelsecType, since they select the device
// code.
constexpr Metadata g_MelsecFXMetadata[] = {
    {"Input", "X", "", 0, W | BW | Bit, Count(g_FXOctalBit), g_FXOctalBit},
    {"Output", "Y", "", 1, W | BW | Bit, Count(g_FXOctalBit), g_FXOctalBit},
    {"Internal Relay", "M", "", 2, W | BW | Bit, Count(g_FXDecimalBit9999), g_FXDecimalBit9999},
    {"Step Relay", "S", "", 4, W | BW | Bit, Count(g_FXDecimalBit9999), g_FXDecimalBit9999},
    {"Timer Contact", "TS", "", 7, W | BW | Bit, Count(g_FXDecimalBit999), g_FXDecimalBit999},
    {"Timer Current Value", "TN", "", 9, W | BW, Count(g_FXWord999), g_FXWord999},
    {"Counter Contact", "CS", "", 10, W | BW | Bit, Count(g_FXDecimalBit999), g_FXDecimalBit999},
    {"Counter Current Value", "CN", "", 12, W | BW, Count(g_FXWord999), g_FXWord999},
    {"Data Register", "D", "", 13, W | BW, Count(g_FXWord9999), g_FXWord9999},
    {"File Register", "R", "", 15, W | BW, Count(g_FXWord9999), g_FXWord9999},
};

// 16777215 is 0xFFFFFF, which fills both the six hexadecimal digits of the 3C form and the 24 bits
// of the 3C/3E binary form; a larger maximum would let registers through that those generators
// refuse.
constexpr Field g_QHexBit[] = {{"Register", Offset, 1, Required, Hex, 1, nullptr, 0, 16777215, nullptr}};
// 999999 is the largest decimal register that six digits can hold in the 3C form.
constexpr Field g_QDecimalBit999999[] = {{"Register", Offset, 1, Required, Dec, 1, nullptr, 0, 999999, nullptr}};
constexpr Field g_QDecimalBit99999[] = {{"Register", Offset, 1, Required, Dec, 1, nullptr, 0, 99999, nullptr}};
constexpr Field g_QWord99999[] = {{"Register", Offset, 16, Required, Dec, 1, nullptr, 0, 99999, nullptr},
                                  g_MelsecBitPosition};
constexpr Field g_QWord999999[] = {{"Register", Offset, 16, Required, Dec, 1, nullptr, 0, 999999, nullptr},
                                   g_MelsecBitPosition};
// Link registers are numbered in hexadecimal although they are words, so "W1F" is register 31; the
// bit position works as in the decimal word arrays.
constexpr Field g_QHexWord[] = {{"Register", Offset, 16, Required, Hex, 1, nullptr, 0, 16777215, nullptr},
                                g_MelsecBitPosition};

// The A scheme uses the first 16 rows of this table.
constexpr Metadata g_MelsecQnAQMetadata[] = {
    {"Input", "X", "", 0, W | BW | Bit, Count(g_QHexBit), g_QHexBit},
    {"Output", "Y", "", 1, W | BW | Bit, Count(g_QHexBit), g_QHexBit},
    {"Internal Relay", "M", "", 2, W | BW | Bit, Count(g_QDecimalBit999999), g_QDecimalBit999999},
    {"Latch Relay", "L", "", 3, W | BW | Bit, Count(g_QDecimalBit999999), g_QDecimalBit999999},
    {"Step Relay", "S", "", 4, W | BW | Bit, Count(g_QDecimalBit999999), g_QDecimalBit999999},
    {"Link Relay", "B", "", 5, W | BW | Bit, Count(g_QHexBit), g_QHexBit},
    {"Annunciator", "F", "", 6, W | BW | Bit, Count(g_QDecimalBit999999), g_QDecimalBit999999},
    {"Timer Contact", "TS", "", 7, W | BW | Bit, Count(g_QDecimalBit99999), g_QDecimalBit99999},
    {"Timer Coil", "TC", "", 8, W | BW | Bit, Count(g_QDecimalBit99999), g_QDecimalBit99999},
    {"Timer Current Value", "TN", "", 9, W | BW, Count(g_QWord99999), g_QWord99999},
    {"Counter Contact", "CS", "", 10, W | BW | Bit, Count(g_QDecimalBit99999), g_QDecimalBit99999},
    {"Counter Coil", "CC", "", 11, W | BW | Bit, Count(g_QDecimalBit99999), g_QDecimalBit99999},
    {"Counter Current Value", "CN", "", 12, W | BW, Count(g_QWord99999), g_QWord99999},
    {"Data Register", "D", "", 13, W | BW, Count(g_QWord999999), g_QWord999999},
    {"Link Register", "W", "", 14, W | BW, Count(g_QHexWord), g_QHexWord},
    {"File Register", "R", "", 15, W | BW, Count(g_QWord999999), g_QWord999999},
    {"Special Relay", "SM", "", 16, W | BW | Bit, Count(g_QDecimalBit99999), g_QDecimalBit99999},
    {"Special Data Register", "SD", "", 17, W | BW, Count(g_QWord99999), g_QWord99999},
};
// Cuts the table after type 15, which leaves out SM and SD. It counts rows, not types, so a row
// inserted higher up would push the file register out of the A scheme.
constexpr uint32_t MelsecASeriesEntries = 16;

// ---- Modbus ------------------------------------------------------------

constexpr Field g_ModbusBit[] = {{"Register", Offset, 1, Required, Dec, 5, nullptr, 1, 65536, nullptr}};
// Registers run from 1 to 65536, not from 0, and are written with five digits, so the first
// holding register is "400001": the type text "4" and then "00001".
constexpr Field g_ModbusWord[] = {{"Register", Offset, 16, Required, Dec, 5, nullptr, 1, 65536, nullptr},
                                  {"Bit Position", Offset, 1, Optional, Dec, 1, L".", 0, 15, nullptr}};

// The type numbers are not in row order: "3" has type 3 and "4" has type 2, and
// GetReadFunctionCode depends on exactly these numbers. Discrete inputs and input registers lack
// the write flags.
constexpr Metadata g_ModbusMetadata[] = {
    {"Output Coil", "0", "", 0, W | BW | Bit, Count(g_ModbusBit), g_ModbusBit},
    {"Discrete Input", "1", "", 1, Bit, Count(g_ModbusBit), g_ModbusBit},
    {"Input Register", "3", "", 3, 0, Count(g_ModbusWord), g_ModbusWord},
    {"Holding Register", "4", "", 2, W | BW, Count(g_ModbusWord), g_ModbusWord},
};

// ---- Omron -------------------------------------------------------------

constexpr Field g_OmronFixedBank = {"Bank Number", Block, 0, NotWritten, Dec, 1, nullptr, 0, 0, nullptr};
// The digit count of 2 belongs to the Omron form of a bit, as in "100.05"; the other schemes use 1
// for their bit positions.
constexpr Field g_OmronBitPosition = {"Bit Position", Offset, 1, Optional, Dec, 2, L".", 0, 15, nullptr};

// The order bank, register, bit is fixed by DataAddressRegsOmron, which reads them as fields 0, 1
// and 2. The maximum of 65535 also keeps the register within the unsigned short that
// GetOmronWordOffset returns.
constexpr Field g_OmronWord[] = {g_OmronFixedBank,
                                 {"Register", Offset, 16, Required, Dec, 1, nullptr, 0, 65535, nullptr},
                                 g_OmronBitPosition};
// Differs from g_OmronWord only in the four digits of the register, as in "T0005".
constexpr Field g_OmronTimerCounter[] = {g_OmronFixedBank,
                                         {"Register", Offset, 16, Required, Dec, 4, nullptr, 0, 65535, nullptr},
                                         g_OmronBitPosition};
// A flag is itself a single bit, so there is no field 2 here; the flag number still sits at index
// 1, where GetOmronWordOffset reads it.
constexpr Field g_OmronFlag[] = {g_OmronFixedBank,
                                 {"Flag Offset", Offset, 1, Required, Dec, 4, nullptr, 0, 65535, nullptr}};
// Here the bank is part of the text and the colon separates it from the register: "EM3:100" is
// bank 3, register 100, and its FINS word area is 0xA0 + 3 = 0xA3. Banks up to 255 are in range,
// but the area methods have codes for 0 to 24 only and return 0 above that.
constexpr Field g_OmronExpansion[] = {{"Bank Number", Block, 0, Required, Dec, 1, nullptr, 0, 255, nullptr},
                                      {"Register", Offset, 16, Required, Dec, 1, L":", 0, 65535, nullptr},
                                      g_OmronBitPosition};

// The type numbers index g_AreaCodes in DataAddressRegsOmron.cpp, so a new type needs an entry at
// the same position there. The third value of a row is a second spelling of the type text, such as
// "H" for "HR", and is empty where there is none.
constexpr Metadata g_OmronMetadata[] = {
    {"Input/Output", "CIO", "", 0, W | BW | NoPrefix, Count(g_OmronWord), g_OmronWord},
    {"Link Relay", "LR", "L", 1, W | BW, Count(g_OmronWord), g_OmronWord},
    {"Holding Relay", "HR", "H", 2, W | BW, Count(g_OmronWord), g_OmronWord},
    {"Data Memory", "DM", "D", 3, W | BW, Count(g_OmronWord), g_OmronWord},
    {"Auxilliary Relay", "AR", "A", 4, W | BW, Count(g_OmronWord), g_OmronWord},
    {"Timer Value", "T", "", 5, W | BW, Count(g_OmronTimerCounter), g_OmronTimerCounter},
    {"Timer Flag", "TS", "", 6, W | BW | Bit, Count(g_OmronFlag), g_OmronFlag},
    {"Counter Value", "C", "", 7, W | BW, Count(g_OmronTimerCounter), g_OmronTimerCounter},
    {"Counter Flag", "CS", "", 8, W | BW | Bit, Count(g_OmronFlag), g_OmronFlag},
    {"Expansion Data Memory", "EM", "E", 9, W | BW, Count(g_OmronExpansion), g_OmronExpansion},
};

// ---- Siemens S7 ----------------------------------------------------------

constexpr Field g_S7BitPosition = {"Bit Position", Offset, 1, Optional, Dec, 1, L".", 0, 7, nullptr};

// Addresses outside data blocks keep a block field fixed at 0, so that the byte offset is field 1
// and the bit field 2, just as in g_S7DataBlock.
constexpr Field g_S7Area[] = {{"Data Block", Block, 0, NotWritten, Dec, 2, nullptr, 0, 0, nullptr},
                              {"Byte Offset", Offset, 8, Required, Dec, 3, nullptr, 0, 65535, nullptr},
                              g_S7BitPosition};
// Offsets count bytes (size 8), hence the bit range of 0 to 7 where the word-based schemes allow 0
// to 15.
constexpr Field g_S7DataBlock[] = {{"Data Block", Block, 0, Required, Dec, 2, nullptr, 0, 65535, nullptr},
                                   {"Byte Offset", Offset, 8, Required, Dec, 3, L".,", 0, 65535, nullptr},
                                   g_S7BitPosition};

// Only the input row lacks the write flags. "E", "A" and "F" are the second spellings of "I", "Q"
// and "M".
constexpr Metadata g_SiemensS7Metadata[] = {
    {"Input", "I", "E", 0, 0, Count(g_S7Area), g_S7Area},
    {"Output", "Q", "A", 1, W | BW, Count(g_S7Area), g_S7Area},
    {"Memory Flag", "M", "F", 2, W | BW, Count(g_S7Area), g_S7Area},
    {"Data Block", "DB", "", 3, W | BW, Count(g_S7DataBlock), g_S7DataBlock},
    {"V Memory", "V", "", 4, W | BW, Count(g_S7Area), g_S7Area},
};

// ---- IDEC ----------------------------------------------------------------

constexpr Field g_IdecBit[] = {{"Offset", Offset, 1, Required, DecOctBit, 4, nullptr, 0, 9999, nullptr}};
// The bit position is a separate field behind a dot, in contrast to g_IdecBit, where the bit is
// the last digit of the offset itself.
constexpr Field g_IdecWord[] = {{"Offset", Offset, 16, Required, Dec, 4, nullptr, 0, 9999, nullptr},
                                {"Bit Position", Offset, 1, Optional, Dec, 1, L".", 0, 15, nullptr}};
// The same word offset, but without a bit position.
constexpr Field g_IdecCalendar[] = {{"Offset", Offset, 16, Required, Dec, 4, nullptr, 0, 9999, nullptr}};

// The types must match IdecType, including the gaps at 4 and 6. The word rows carry W without BW,
// so they are writable as words while a bit within them is not marked writable.
constexpr Metadata g_IdecMetadata[] = {
    {"Input", "I", "X", 0, Bit, Count(g_IdecBit), g_IdecBit},
    {"Output", "Q", "Y", 1, W | BW | Bit, Count(g_IdecBit), g_IdecBit},
    {"Internal Relay", "M", "", 2, W | BW | Bit, Count(g_IdecBit), g_IdecBit},
    {"Shift Register", "R", "", 3, W, Count(g_IdecWord), g_IdecWord},
    {"Timer (current value)", "T", "", 5, W, Count(g_IdecWord), g_IdecWord},
    {"Counter (current value)", "C", "", 7, W, Count(g_IdecWord), g_IdecWord},
    {"Data Register", "D", "", 8, W, Count(g_IdecWord), g_IdecWord},
    {"Calendar/clock", "W", "", 9, W, Count(g_IdecCalendar), g_IdecCalendar},
};

// ---- Allen-Bradley data files --------------------------------------------

constexpr DataAddressNamedValue g_TimerCounterWords[] = {{"PRE", 1}, {"ACC", 2}, {nullptr, 0}};
// Names that may stand for a bit number: "T4:0/DN" means bit 13. As in the word list above, the
// entry with a null name ends the list and must stay last, because the field holds only a pointer
// and no count.
constexpr DataAddressNamedValue g_TimerCounterBits[] = {{"CTL", 0}, {"DN", 13}, {"TT", 14}, {"EN", 15}, {nullptr, 0}};

// Word and bit are both optional and told apart by their separators, '.' and '/', so "B3:2/5" is
// file 3, element 2, bit 5 with no word given.
constexpr Field g_ABWord = {"Word", Offset, 16, Optional, Dec, 1, L".", 0, 65535, nullptr};
constexpr Field g_ABBit = {"Bit", Offset, 1, Optional, Dec, 1, L"/", 0, 15, nullptr};
// The file number may be left out; when present it follows the type text directly, as the 7 in
// "N7:0".
constexpr Field g_ABFile = {"File", Block, 0, Optional, Dec, 1, nullptr, 0, 255, nullptr};

// The file is pinned to 0, so "O:2/3" needs no file number: 2 is the slot and 3 the bit. The slot
// is a block field, which makes the word the first offset field here.
constexpr Field g_ABOutput[] = {{"File", Block, 0, Ignored, Dec, 1, nullptr, 0, 0, nullptr},
                                {"I/O Slot", Block, 0, Required, Dec, 1, L":", 0, 65535, nullptr},
                                g_ABWord, g_ABBit};
// Laid out like g_ABOutput, but with the file pinned to 1.
constexpr Field g_ABInput[] = {{"File", Block, 0, Ignored, Dec, 1, nullptr, 1, 1, nullptr},
                               {"I/O Slot", Block, 0, Required, Dec, 1, L":", 0, 65535, nullptr},
                               g_ABWord, g_ABBit};
// The file is pinned to 2, and the element is an offset of 16-bit words instead of a
// block-selecting slot.
constexpr Field g_ABStatus[] = {{"File", Block, 0, Ignored, Dec, 1, nullptr, 2, 2, nullptr},
                                {"Element", Offset, 16, Required, Dec, 1, L":", 0, 65535, nullptr},
                                g_ABWord, g_ABBit};
// Shared by the B and N files, whose elements are one 16-bit word each.
constexpr Field g_ABElement16[] = {g_ABFile, {"Element", Offset, 16, Required, Dec, 1, L":", 0, 65535, nullptr},
                                   g_ABWord, g_ABBit};
// An element of 48 bits is three 16-bit words, numbered 0 to 2. In "T4:0.ACC" the name stands for
// word 2, the last of them, and "T4:0.2" has the same field values.
constexpr Field g_ABTimerCounter[] = {g_ABFile,
                                      {"Element", Offset, 48, Required, Dec, 1, L":", 0, 65535, nullptr},
                                      {"Word", Offset, 16, Optional, Dec, 1, L".", 0, 65535, g_TimerCounterWords},
                                      {"Bit", Offset, 1, Optional, Dec, 1, L"/", 0, 15, g_TimerCounterBits}};
// Three words per element like a timer, but without named words or bits.
constexpr Field g_ABControl[] = {g_ABFile, {"Element", Offset, 48, Required, Dec, 1, L":", 0, 65535, nullptr},
                                 g_ABWord, g_ABBit};
// An element of 32 bits covers two words.
constexpr Field g_ABFloat[] = {g_ABFile, {"Element", Offset, 32, Required, Dec, 1, L":", 0, 65535, nullptr},
                               g_ABWord, g_ABBit};
// An element of 672 bits covers 42 words, or 84 bytes.
constexpr Field g_ABString[] = {g_ABFile, {"Element", Offset, 672, Required, Dec, 1, L":", 0, 65535, nullptr},
                                g_ABWord, g_ABBit};

// The type numbers index the code array in GetFileTypeProtocolCode, and type 7 is the one the
// default constructor selects for "N7:0"; renumbering a row breaks both. The input row alone has
// no write flags.
constexpr Metadata g_AllenBradleyMetadata[] = {
    {"Output", "O", "", 0, W | BW, Count(g_ABOutput), g_ABOutput},
    {"Input", "I", "", 1, 0, Count(g_ABInput), g_ABInput},
    {"Status", "S", "", 2, W | BW, Count(g_ABStatus), g_ABStatus},
    {"Bit", "B", "", 3, W | BW, Count(g_ABElement16), g_ABElement16},
    {"Timer", "T", "", 4, W | BW, Count(g_ABTimerCounter), g_ABTimerCounter},
    {"Counter", "C", "", 5, W | BW, Count(g_ABTimerCounter), g_ABTimerCounter},
    {"Control", "R", "", 6, W | BW, Count(g_ABControl), g_ABControl},
    {"Integer", "N", "", 7, W | BW, Count(g_ABElement16), g_ABElement16},
    {"Floating Point", "F", "", 8, W | BW, Count(g_ABFloat), g_ABFloat},
    {"String", "ST", "", 9, W | BW, Count(g_ABString), g_ABString},
};

// ---- GE Fanuc --------------------------------------------------------------

constexpr Field g_GEFanucBit[] = {{"Register", Offset, 1, Required, Dec, 5, nullptr, 1, 65536, nullptr}};
// As in the Modbus table, registers start at 1 and have five digits, so the first analog input is
// "%AI00001".
constexpr Field g_GEFanucWord[] = {{"Register", Offset, 16, Required, Dec, 5, nullptr, 1, 65536, nullptr},
                                   {"Bit Position", Offset, 1, Optional, Dec, 1, L".", 0, 15, nullptr}};

// The bit areas carry both write flags, while the word areas carry W alone, although their
// addresses may name a bit.
constexpr Metadata g_GEFanucMetadata[] = {
    {"Discrete Input", "%I", "", 0, W | BW | Bit, Count(g_GEFanucBit), g_GEFanucBit},
    {"Discrete Output", "%Q", "", 1, W | BW | Bit, Count(g_GEFanucBit), g_GEFanucBit},
    {"Discrete Internal", "%M", "", 2, W | BW | Bit, Count(g_GEFanucBit), g_GEFanucBit},
    {"Analog Input", "%AI", "", 3, W, Count(g_GEFanucWord), g_GEFanucWord},
    {"Analog Output", "%AQ", "", 4, W, Count(g_GEFanucWord), g_GEFanucWord},
    {"Registers", "%R", "", 5, W, Count(g_GEFanucWord), g_GEFanucWord},
};

// Factory stored in the scheme entries below, so an address object can be made from a scheme
// alone. Nothing here keeps the new object; it passes to the caller, who can delete it through the
// base class because the destructor is virtual.
template <typename T>
DataAddressRegs* Create()
{
    return new T();
}

// The MELSEC constructor needs a scheme type, so it is fixed as a template argument; that gives
// each of the three schemes a function with the same signature as Create.
template <unsigned int SchemeType>
DataAddressRegs* CreateMelsec()
{
    return new DataAddressRegsMelsec(SchemeType);
}

// Counts table rows the way Count counts fields, so only the shortened A scheme needs a number
// kept by hand.
template <std::size_t N>
constexpr uint32_t Entries(Metadata const (&)[N])
{
    return static_cast<uint32_t>(N);
}

} // namespace

using Regs = DataAddressRegs;

// constinit makes the compiler reject an initializer that is not constant. The schemes are
// therefore ready before any dynamic initialization, and a global address object in another source
// file can use them in its constructor.
constinit Scheme const g_MelsecFXAddressScheme = {
    Regs::AddressSchemeMelsecFX, "MelsecFX", &CreateMelsec<Regs::AddressSchemeMelsecFX>, 1,
    Regs::PrefixMelsec, g_MelsecFXMetadata, Entries(g_MelsecFXMetadata)};
// Shares its rows with the QnA/Q scheme, so an edit to g_MelsecQnAQMetadata affects both.
constinit Scheme const g_MelsecASeriesAddressScheme = {
    Regs::AddressSchemeMelsecA, "MelsecA", &CreateMelsec<Regs::AddressSchemeMelsecA>, 1,
    Regs::PrefixMelsec, g_MelsecQnAQMetadata, MelsecASeriesEntries};
constinit Scheme const g_ModbusAddressScheme = {
    Regs::AddressSchemeModbus, "Modbus", &Create<DataAddressRegsModbus>, 0,
    Regs::PrefixDigit, g_ModbusMetadata, Entries(g_ModbusMetadata)};
constinit Scheme const g_OmronAddressScheme = {
    Regs::AddressSchemeOmron, "Omron", &Create<DataAddressRegsOmron>, 1,
    Regs::PrefixOptionalLetters, g_OmronMetadata, Entries(g_OmronMetadata)};
constinit Scheme const g_SiemensS7AddressScheme = {
    Regs::AddressSchemeSiemensS7, "SiemensS7", &Create<DataAddressRegsSiemensS7>, 1,
    Regs::PrefixLetters, g_SiemensS7Metadata, Entries(g_SiemensS7Metadata)};
constinit Scheme const g_IdecAddressScheme = {
    Regs::AddressSchemeIdec, "Idec", &Create<DataAddressRegsIdec>, 1,
    Regs::PrefixLetter, g_IdecMetadata, Entries(g_IdecMetadata)};
constinit Scheme const g_AllenBradleyAddressScheme = {
    Regs::AddressSchemeAllenBradley, "AllenBradley", &Create<DataAddressRegsAllenBradley>, 1,
    Regs::PrefixLetters, g_AllenBradleyMetadata, Entries(g_AllenBradleyMetadata)};
constinit Scheme const g_MelsecQnAQAddressScheme = {
    Regs::AddressSchemeMelsecQnAQ, "MelsecQ", &CreateMelsec<Regs::AddressSchemeMelsecQnAQ>, 1,
    Regs::PrefixMelsec, g_MelsecQnAQMetadata, Entries(g_MelsecQnAQMetadata)};
constinit Scheme const g_GEFanucAddressScheme = {
    Regs::AddressSchemeGEFanuc, "GEFanuc", &Create<DataAddressRegsGEFanuc>, 0,
    Regs::PrefixPercentLetters, g_GEFanucMetadata, Entries(g_GEFanucMetadata)};

// The FX and A schemes stand at 0 and 1, the values that DataAddressRegsMelsec's constructor takes
// for them. With the size fixed by AddressSchemeCount, an extra entry fails to compile, but a
// missing one silently leaves a null pointer at the end.
constinit DataAddressRegs::AddressScheme const* const g_AddressSchemes[DataAddressRegs::AddressSchemeCount] = {
    &g_MelsecFXAddressScheme,    &g_MelsecASeriesAddressScheme, &g_ModbusAddressScheme,
    &g_OmronAddressScheme,       &g_SiemensS7AddressScheme,     &g_IdecAddressScheme,
    &g_AllenBradleyAddressScheme, &g_MelsecQnAQAddressScheme,   &g_GEFanucAddressScheme,
};
