#pragma once

// The table-driven engine behind the register-style address syntaxes of the
// MELSEC, Modbus, Omron, Siemens S7, IDEC, Allen-Bradley data-file and
// GE Fanuc drivers.
//
// Every family has one address scheme (DataAddressRegsSchemes.h): a constant
// table of address types, each with the texts a user types for it ("D",
// "DM"/"D", "%AI"), its description, access flags and up to four fields
// (register, bit position, file, bank ...) with their separators, radix,
// range, unit size and print width. One engine parses, prints, compares and
// moves addresses through those tables; the family classes
// (DataAddressRegsModbus.h and its siblings) add only the codes their
// protocols need.
//
// An address holds its scheme, its address type code, that type's table entry
// and four field values {state, value}. A field that is not set holds the
// field's minimum. Parsing checks every range; SetFieldValue and the offset
// operations (AddBits ...) do not, so a driver stepping past the end of a
// memory area gets values beyond the table's maximum.
#include "DataAddress.h"

#include <cstdint>

class CTextOutput;
class DataAddressRegs;

// A name a user may write instead of a field's number ("ACC" for word 2 of a
// timer). Tables end their lists with a null text.
struct DataAddressNamedValue {
    char const* m_Text;
    uint32_t m_Value;
};

// One field of an address type, as listed in a scheme table.
struct PROPERTY_MODEL_API DataAddressField {
    enum Presence : uint8_t {
        PresenceRequired = 0,
        PresenceOptional = 1,
        PresenceNotWritten = 2,       // never in the text, always its minimum
        PresenceOptionalIgnored = 3,  // accepted in the text, then reset to its minimum
    };
    enum Radix : uint8_t {
        RadixOctal = 0,
        RadixDecimal = 1,
        RadixHexadecimal = 2,
        RadixDecimalOctalBit = 3,  // decimal digits, the last one an octal bit digit (IDEC "0107" = 10 * 8 + 7)
        RadixMelsecBit = 4,        // one hex digit, or two decimal digits with values above 15 read as 15
    };

    char const* m_Name;
    // 0: the field selects the memory block (file, bank, data block) and
    // takes no part in offsets; otherwise the field is an offset field.
    uint8_t m_OffsetKind;
    // Bits of one step of the field (1 bit, 8 byte, 16 word, 48 timer ...).
    uint16_t m_UnitSizeInBits;
    uint8_t m_Presence;
    uint8_t m_Radix;
    // The least number of digits printed, zero padded.
    uint8_t m_PrintWidth;
    // The characters that may introduce the field (the first is printed), or
    // null when the field follows without a separator.
    wchar_t const* m_Separators;
    uint32_t m_Minimum;
    uint32_t m_Maximum;
    // Null, or names ended by a null text.
    DataAddressNamedValue const* m_NamedValues;

    bool IsRequired() const { return m_Presence == PresenceRequired; }
    bool IsOptional() const { return m_Presence == PresenceOptional; }
    bool FieldDefinesType() const { return m_OffsetKind == 0; }
    // The value as it is printed: its name when one is listed, else its digits
    // in the field's radix and print width.
    void PrintValue(unsigned int value, CTextOutput& out) const;
};

// One address type of a scheme.
struct PROPERTY_MODEL_API DataAddressMetadata {
    enum Flags : uint32_t {
        FlagNoTypeTextPrinted = 0x1,
        FlagWritable = 0x2,
        FlagBitWritable = 0x4,
        FlagBitAddress = 0x8,
    };

    // Shown before the address in descriptions ("Data Register").
    char const* m_Description;
    // Up to three characters; the alternative may be empty.
    char const* m_TypeText;
    char const* m_AlternativeTypeText;
    uint8_t m_AddressType;
    uint32_t m_Flags;
    uint8_t m_FieldCount;
    DataAddressField const* m_Fields;

    // The unit size of the last field, or of the one before it when the last
    // is optional: a word with an optional bit position is 16 bits.
    unsigned int GetRegisterSizeInBits() const;
    bool IsBitAddress() const { return (m_Flags & FlagBitAddress) != 0; }
};

class PROPERTY_MODEL_API DataAddressRegs : public DataAddress {
public:
    enum AddressSchemeType : uint8_t {
        AddressSchemeMelsecFX = 0,
        AddressSchemeMelsecA = 1,
        AddressSchemeModbus = 2,
        AddressSchemeOmron = 3,
        AddressSchemeSiemensS7 = 4,
        AddressSchemeIdec = 5,
        AddressSchemeAllenBradley = 6,
        AddressSchemeMelsecQnAQ = 7,
        AddressSchemeGEFanuc = 8,
    };
    static constexpr unsigned int AddressSchemeCount = 9;

    // How the base ParseAddressType reads the type text before matching it
    // (case-sensitively, primary then alternative text, in table order).
    enum PrefixKind : uint8_t {
        PrefixDigit = 0,            // one decimal digit (Modbus "4")
        PrefixLetter = 1,           // one ASCII letter, upper-cased (IDEC)
        PrefixLetters = 2,          // one to four letters, upper-cased (S7 "DB")
        PrefixOptionalLetters = 3,  // as PrefixLetters, or none (Omron CIO "100")
        PrefixPercentLetters = 4,   // '%' and letters (GE Fanuc "%AI")
        PrefixMelsec = 5,           // read by DataAddressRegsMelsec's own rules
    };

    struct AddressScheme {
        AddressSchemeType m_SchemeType;
        char const* m_Name;
        // A new object of the scheme's class at its default address; the
        // caller owns it.
        DataAddressRegs* (*m_Factory)();
        // 1 when the metadata is sorted by type code (lookups bisect).
        uint8_t m_Sorted;
        uint8_t m_PrefixKind;
        DataAddressMetadata const* m_Metadata;
        uint32_t m_MetadataCount;
    };

    enum FieldState : uint32_t {
        FieldNotSet = 0,
        FieldSetByNumber = 1,
        FieldSetByName = 2,
    };
    struct FieldValue {
        uint32_t m_State;
        uint32_t m_Value;
    };
    static constexpr int MaxFields = 4;

    enum OffsetType { OffsetBits = 0, OffsetBytes = 1, OffsetWords = 2 };

    // Address type 0, every field not set.
    explicit DataAddressRegs(AddressScheme const* scheme);
    // The type, with field 0 (and field 1) set to the values.
    DataAddressRegs(AddressScheme const* scheme, unsigned char type, unsigned int firstValue);
    DataAddressRegs(AddressScheme const* scheme, unsigned char type, unsigned int firstValue,
                    unsigned int secondValue);
    DataAddressRegs(DataAddressRegs const& other) = default;
    DataAddressRegs& operator=(DataAddressRegs const& other) = default;
    ~DataAddressRegs() override;

    // A new object of the scheme's class (caller owns it); null for a scheme
    // type above 8.
    static DataAddressRegs* CreateDataAddressFromAddressSchemeType(AddressSchemeType type);
    // A new object of this scheme's class holding the same address.
    DataAddressRegs* CloneDataAddressRegs() const;

    // Switches to another scheme (0-8; others are ignored) and looks the
    // current type up in it.
    void SetAddressSchemeType(AddressSchemeType type);
    // Sets the type and looks its entry up (see FindAddressTypeMetadata).
    void SetAddressType(unsigned char type);
    // The entry with that code, or the scheme's first entry when it has none.
    DataAddressMetadata const* FindAddressTypeMetadata(unsigned char type) const;

    // Field index 0-3; other indexes are ignored. No range check.
    void SetFieldValue(int index, unsigned int value);
    // Not set, at the field's minimum.
    void SetFieldNotSet(int index);
    // Every used field not set at its minimum, the others {0, 0}.
    void SetDefaultFieldValues();

    AddressScheme const* GetAddressScheme() const { return m_pAddressScheme; }
    unsigned char GetAddressType() const { return m_AddressType; }
    DataAddressMetadata const* GetDataAddressMetadata() const { return m_pMetadata; }
    // The stored value (set or not); 0 for an index outside 0-3.
    unsigned int GetFieldValue(int index) const;
    // The value minus the field's minimum (0 for Modbus "400001").
    unsigned int GetZeroBasedOffset(int index) const;

    // Leading white space is skipped, white space is skipped before every
    // field, and nothing may follow the address.
    bool ParseAddress(CTextInput& in) override;
    // Reads the type text by the scheme's prefix kind and sets the address
    // type; false when no table entry matches.
    virtual bool ParseAddressType(CTextInput& in);
    void PrintAddressUsingDefaultPrecision(CTextOutput& out) const override { PrintAddress(out, 0); }
    // The precision is not used.
    void PrintAddress(CTextOutput& out, int precision) const;

    // The printed address in a 32-byte buffer (cut to fit); returns buffer.
    char* GetAddress(char* buffer) const;
    // Description, a blank and the address in a 64-byte buffer; returns buffer.
    char* GetDescription(char* buffer) const;
    // One item per used field, separated by blanks: "N<value>" set by number,
    // "A<value>" set by name, "D" not set. Cut to fit size.
    char* GetOffsetDiagnostic(char* buffer, unsigned int size) const;

    // Same table entry and equal values in every block-selecting field.
    bool IsSameAddressTypeAndMemoryBlock(DataAddressRegs const* other) const;
    // The sum over offset fields of unit size x (value - minimum).
    long long GetBitOffset() const;
    // Moves the offset fields by n units (block-selecting fields stay); a
    // field whose value changes becomes set, others keep their state.
    void AddOffset(OffsetType type, int n);
    void AddBits(int n);
    void AddBytes(int n) { AddOffset(OffsetBytes, n); }
    void AddWords(int n) { AddOffset(OffsetWords, n); }

    bool IsBitAddress() const { return (m_pMetadata->m_Flags & DataAddressMetadata::FlagBitAddress) != 0; }
    bool IsWritable() const { return (m_pMetadata->m_Flags & DataAddressMetadata::FlagWritable) != 0; }
    bool IsBitWritable() const { return (m_pMetadata->m_Flags & DataAddressMetadata::FlagBitWritable) != 0; }
    // On an address that is not a bit address: marks the last field (the bit
    // position) set, keeping its value / sets it to {not set, 0}.
    void EnableBitOffset();
    void DisableBitOffset();

private:
    bool ParseRequiredAddressField(CTextInput& in, int index);
    bool ParseOptionalAddressField(CTextInput& in, int index);
    bool ParseAddressFieldValue(CTextInput& in, int index);
    bool ParseUnsignedInt(CTextInput& in, int index);
    bool ParseFieldName(CTextInput& in, int index);
    bool ParseMelsecBit(CTextInput& in, int index);

    AddressScheme const* m_pAddressScheme;
    unsigned char m_AddressType;
    DataAddressMetadata const* m_pMetadata;
    FieldValue m_Fields[MaxFields];
};
