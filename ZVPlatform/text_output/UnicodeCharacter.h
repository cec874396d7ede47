#pragma once

// Unicode 10.0 character classification: general categories, simple case
// mapping and decimal digit values, from compiled-in tables.
//
// The tables cover U+0000..U+07FF directly and, above that, every code point
// that has its own line in the Unicode character data up to U+1FFFF. Ranges
// the data gives only by their first and last code point (Hangul syllables,
// Tangut, surrogates, private use) have just those two end points, the CJK
// unified ideographs have none, and nothing from U+20000 up is present; such
// code points are unassigned (Cn) for UnicodeCharTable. UnicodeCharacter
// additionally treats U+4E00..U+9FEA as letters (Lo).
#include "ZVPlatformExport.h"

#include <cstdint>

// General category codes, in decades by major class.
enum UnicodeGeneralCategory : uint8_t {
    UnicodeCategoryLu = 0,
    UnicodeCategoryLl = 1,
    UnicodeCategoryLt = 2,
    UnicodeCategoryLm = 3,
    UnicodeCategoryLo = 4,
    UnicodeCategoryMn = 10,
    UnicodeCategoryMc = 11,
    UnicodeCategoryMe = 12,
    UnicodeCategoryNd = 20,
    UnicodeCategoryNl = 21,
    UnicodeCategoryNo = 22,
    UnicodeCategoryPc = 30,
    UnicodeCategoryPd = 31,
    UnicodeCategoryPs = 32,
    UnicodeCategoryPe = 33,
    UnicodeCategoryPi = 34,
    UnicodeCategoryPf = 35,
    UnicodeCategoryPo = 36,
    UnicodeCategorySm = 40,
    UnicodeCategorySc = 41,
    UnicodeCategorySk = 42,
    UnicodeCategorySo = 43,
    UnicodeCategoryZs = 50,
    UnicodeCategoryZl = 51,
    UnicodeCategoryZp = 52,
    UnicodeCategoryCc = 60,
    UnicodeCategoryCf = 61,
    UnicodeCategoryCs = 62,
    UnicodeCategoryCo = 63,
    UnicodeCategoryCn = 64
};

// Properties of one code point (8 bytes).
struct UnicodeCharProperties {
    int32_t m_otherCase;  // simple lower case of Lu, simple upper case of Ll, else 0
    uint8_t m_category;   // UnicodeGeneralCategory
    uint8_t m_digitValue; // 0..9 for Nd, else 0
    uint8_t m_reserved[2];
};

// A code point above U+07FF with its properties.
struct UnicodeCharTableEntry {
    int32_t m_codePoint;
    UnicodeCharProperties m_properties;
};

// Indexed by code point, U+0000..U+07FF.
extern ZVPLATFORM_API UnicodeCharProperties const g_UnicodeLookupTable[];
extern ZVPLATFORM_API unsigned const g_UnicodeLookupTableLength;
// Sorted by code point, from U+0800.
extern ZVPLATFORM_API UnicodeCharTableEntry const g_UnicodeAfterFirstN[];
extern ZVPLATFORM_API unsigned const g_UnicodeAfterFirstNLength;

class ZVPLATFORM_API UnicodeCharTable {
public:
    // The properties of cp, or null when the tables do not hold it (negative
    // code points included).
    static UnicodeCharProperties const* FindCharacter(int cp);
    // The category, UnicodeCategoryCn when not found.
    static int GetGeneralCategory(int cp);
    static bool IsLetter(int cp);              // category Lu..Lo
    static bool IsAlphaNumeric(int cp);        // letter or Nd
    static bool IsIdentifierCharacter(int cp); // '_' or alphanumeric
    // The simple case mapping of an Ll (resp. Lu) code point, else cp itself.
    static int ToUpper(int cp);
    static int ToLower(int cp);
};

// A code point with its looked-up properties. A plain value type.
class ZVPLATFORM_API UnicodeCharacter {
public:
    UnicodeCharacter() = default;
    UnicodeCharacter(int cp) { SetCodePoint(cp); }

    // Sets the code point and looks up its properties.
    void SetCodePoint(int cp);
    int GetCodePoint() const { return m_codePoint; }
    bool IsCodePoint(int cp) const { return m_codePoint == cp; }
    int GetGeneralCategory() const { return m_category; }

    // Changes this character to its simple upper (lower) case when it is an
    // Ll (Lu) character that has one; returns *this.
    UnicodeCharacter& ToUpper();
    UnicodeCharacter& ToLower();

    bool IsWhitespace() const;    // TAB, LF, CR, or Zs / Zl / Zp
    bool IsLetter() const;        // Lu..Lo
    bool IsDigit() const;         // Nd
    bool IsLetterOrDigit() const;
    bool IsPrintable() const;     // Nd..So, blank, letters
    bool IsASCIILetter() const;
    bool IsASCIIDigit() const;
    bool IsASCIIHexDigit() const;
    bool IsASCIILetterOrDigit() const;
    bool IsBase64CodePoint() const; // A-Z a-z 0-9 + / =
    // 10..15 for A-F and a-f, else the decimal digit value (0 for non-digits).
    int GetHexDigitValue() const;
    // The decimal digit value (0 for non-digits).
    int GetNumericValue() const { return m_digitValue; }

private:
    int32_t m_codePoint = 0;
    int32_t m_otherCase = 0;
    uint8_t m_category = UnicodeCategoryCn;
    uint8_t m_digitValue = 0;
};
