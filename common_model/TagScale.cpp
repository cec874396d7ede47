/*
 * Describes how a tag's value is to be read: as a number in a range, as one of two texts, or by
 * its elementary type alone. The kind decides which fields count when scales are compared,
 * streamed or printed. The setters fill only the fields of their own kind and leave the others as
 * they were, so code must check the kind before using a field.
 */
#include "TagScale.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "TextOutput.h"
#include "ValueType.h"
#include "ZVRoundFloat.h"

#include <cmath>

void CTagScale::SetAnalogScale(std::string const& units, double from, double to, unsigned int precision)
{
    m_Type = TagScaleAnalog;
    m_Units = units;
    m_RangeFrom = from;
    m_RangeTo = to;
    // Only the low 8 bits are kept, so precision has to lie within 0 to 255.
    m_Precision = static_cast<unsigned char>(precision);
    m_ValueType = ET_LREAL;
}

void CTagScale::SetDigitalScale(std::string const& offText, std::string const& onText)
{
    m_Type = TagScaleDigital;
    m_OffText = offText;
    m_OnText = onText;
    m_ValueType = ET_BOOL;
}

void CTagScale::SetOpenEnded(ElementaryType type)
{
    m_Type = TagScaleOpenEnded;
    m_ValueType = type;
}

bool CTagScale::operator==(CTagScale const& other) const
{
    // Units are compared for every kind, not just for analog scales.
    if (m_Type != other.m_Type || m_Units != other.m_Units)
        return false;
    switch (m_Type) {
    case TagScaleAnalog:
        // The range ends must match exactly, without a tolerance.
        return m_RangeFrom == other.m_RangeFrom && m_RangeTo == other.m_RangeTo && m_Precision == other.m_Precision;
    case TagScaleDigital:
        return m_OffText == other.m_OffText && m_OnText == other.m_OnText;
    default:
        return m_ValueType == other.m_ValueType;
    }
}

// Looser than operator== for analog scales, as precision is ignored, but stricter for the
// remaining kinds: an open-ended scale is not even the same as itself.
bool CTagScale::SameScaleAs(CTagScale const* other) const
{
    if (other == nullptr || m_Type != other->m_Type)
        return false;
    if (m_Type == TagScaleAnalog)
        return m_RangeFrom == other->m_RangeFrom && m_RangeTo == other->m_RangeTo && m_Units == other->m_Units;
    if (m_Type == TagScaleDigital)
        return m_OffText == other->m_OffText && m_OnText == other->m_OnText;
    return false;
}

void CTagScale::SaveTagScale(unsigned short version, CBinaryOutput& out) const
{
    out << static_cast<unsigned char>(m_Type);
    if (m_Type == TagScaleAnalog) {
        // The upper end goes before the lower one, and LoadTagScale reads them in that order.
        out << m_Units << m_RangeTo << m_RangeFrom;
        if (version >= PrecisionVersion)
            out << m_Precision;
    } else if (m_Type == TagScaleDigital) {
        out << m_OffText << m_OnText;
    }
    if (version >= ValueTypeVersion)
        out << static_cast<unsigned char>(m_ValueType);
}

void CTagScale::LoadTagScale(unsigned short version, CBinaryInput& in)
{
    unsigned char kind = 0;
    in >> kind;
    // The kind byte is stored unchecked; a value that is neither analog nor digital takes the last
    // branch, which reads no further fields.
    m_Type = kind;
    if (m_Type == TagScaleAnalog) {
        in >> m_Units >> m_RangeTo >> m_RangeFrom;
        // For older streams the precision keeps the value it had before the load.
        if (version >= PrecisionVersion)
            in >> m_Precision;
        m_ValueType = ET_LREAL;
    } else if (m_Type == TagScaleDigital) {
        in >> m_OffText >> m_OnText;
        m_ValueType = ET_BOOL;
    } else {
        m_ValueType = ET_UNDEFINED;
    }
    // The type set above serves streams without a type byte; in newer ones the byte read here
    // replaces it.
    if (version >= ValueTypeVersion) {
        unsigned char type = 0;
        in >> type;
        m_ValueType = static_cast<ElementaryType>(type);
    }
}

void CTagScale::LoadLegacyTagScale(ElementaryType type, CBinaryInput& in)
{
    std::string units;
    double a = 0;
    // All three fields are read whatever the type, so that the stream stands behind the record
    // even when they are not used. Here the lower end comes first, unlike in LoadTagScale.
    double b = 0;
    in >> units >> a >> b;
    if (type == ET_LREAL)
        SetAnalogScale(units, a, b, DefaultPrecision);
    else if (type == ET_BOOL)
        SetDigitalScale("State 0", "State 1");
    else
        SetOpenEnded(ET_UNDEFINED);
}

void CTagScale::PrintTagScale(CTextOutput& out) const
{
    switch (m_Type) {
    case TagScaleAnalog:
        out.Print("Fixed: %g to %g (%s)", m_RangeFrom, m_RangeTo, m_Units.c_str());
        break;
    case TagScaleDigital:
        out.Print("Digital: %s, %s", m_OffText.c_str(), m_OnText.c_str());
        break;
    case TagScaleOpenEnded:
        out.Print("OpenEnded (%s)", CValueType::GetTypeName(m_ValueType, true));
        break;
    default:
        out.Print("Undefined");
        break;
    }
}

void CTagScale::PrintValueUsingScale(double value, CTextOutput& out) const
{
    if (m_Type == TagScaleDigital) {
        // The switch point is 0.5, so 0.5 itself prints the on text and 0.49 the off text.
        out.Print("%s", value >= 0.5 ? m_OnText.c_str() : m_OffText.c_str());
        return;
    }
    if (m_Type == TagScaleAnalog) {
        out.PrintDouble(ZVRoundFloat::RoundDouble(value, m_Precision, false));
        return;
    }
    // A duration beyond what 64 bits of milliseconds hold (or not a number)
    // cannot be split into hours and minutes: it is printed as a number.
    if (m_ValueType == ET_TIME && std::isfinite(value) && std::fabs(value) < 9.0e18) {
        long long const ms = static_cast<long long>(value + 0.5);
        // Whole hours are taken out first, then whole minutes, and the rest is dropped: 5,430,000
        // ms gives 1 hour, leaves 1,830,000 ms, or 30 minutes, and prints "T#1h30m".
        long long const hours = ms / 3600000;
        long long const minutes = (ms - hours * 3600000) / 60000;
        out.Print("T#%dh%dm", static_cast<int>(hours), static_cast<int>(minutes));
        return;
    }
    out.PrintDouble(value);
}
