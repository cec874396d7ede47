#pragma once

// How a tag's value is shown: an analog range with engineering units and a
// display precision, the two texts of a digital value, or an open-ended value
// of some elementary type. Tag summaries and plot requests carry it; clients
// use it for trend axes and value display.
#include "CommonModelExport.h"
#include "ElementaryType.h"

#include <string>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;

class COMMON_MODEL_API CTagScale {
public:
    enum TagScaleType : unsigned int {
        TagScaleUndefined = 0,
        TagScaleAnalog = 1, // "Fixed"
        TagScaleDigital = 2,
        TagScaleOpenEnded = 3,
    };

    // Link versions from which the record carries the precision and the
    // value type.
    static constexpr unsigned short PrecisionVersion = 18;
    static constexpr unsigned short ValueTypeVersion = 52;
    static constexpr unsigned int DefaultPrecision = 4;

    CTagScale() = default;
    CTagScale(CTagScale const&) = default;
    CTagScale& operator=(CTagScale const&) = default;

    // Sets the kind to undefined and changes nothing else.
    void Reset() { m_Type = TagScaleUndefined; }
    // Analog: units, range, precision (kept as one byte), value type LREAL.
    void SetAnalogScale(std::string const& units, double from, double to, unsigned int precision);
    // Digital: the texts below and from 0.5, value type BOOL.
    void SetDigitalScale(std::string const& offText, std::string const& onText);
    // Open-ended values of the given type.
    void SetOpenEnded(ElementaryType type);

    unsigned int GetType() const { return m_Type; }
    std::string const& GetUnits() const { return m_Units; }
    double GetMinimum() const { return m_RangeFrom; }
    double GetMaximum() const { return m_RangeTo; }
    unsigned int GetPrecision() const { return m_Precision; }
    std::string const& GetOffText() const { return m_OffText; }
    std::string const& GetOnText() const { return m_OnText; }
    ElementaryType GetValueType() const { return m_ValueType; }

    // Same kind and units, and: analog both range ends and the precision,
    // digital both texts, any other kind the value type.
    bool operator==(CTagScale const& other) const;
    bool operator!=(CTagScale const& other) const { return !(*this == other); }
    // Same kind and either analog with equal range and units, or digital with
    // equal texts. Undefined and open-ended scales are never the same as
    // another; the precision is not compared.
    bool SameScaleAs(CTagScale const* other) const;

    // u8 kind; analog: units, range to, range from, precision (from version
    // 18); digital: off and on text; from version 52 the value type (u8).
    void SaveTagScale(unsigned short version, CBinaryOutput& out) const;
    // Fields the record does not carry keep their value; the value type is
    // first set from the kind.
    void LoadTagScale(unsigned short version, CBinaryInput& in);
    // The old configuration form: units and two numbers, made into an analog
    // scale for LREAL, "State 0"/"State 1" for BOOL, else an open-ended one.
    void LoadLegacyTagScale(ElementaryType type, CBinaryInput& in);

    // "Fixed: %g to %g (%s)", "Digital: %s, %s", "OpenEnded (%s)" or
    // "Undefined".
    void PrintTagScale(CTextOutput& out) const;
    // The value as the scale shows it: a digital text, an analog number at
    // the scale's precision, a TIME as "T#%dh%dm", else the number.
    void PrintValueUsingScale(double value, CTextOutput& out) const;

private:
    unsigned int m_Type = TagScaleUndefined;
    std::string m_Units;
    double m_RangeTo = 10.0;
    double m_RangeFrom = 0.0;
    unsigned char m_Precision = DefaultPrecision;
    std::string m_OffText;
    std::string m_OnText;
    ElementaryType m_ValueType = ET_UNDEFINED;
};
