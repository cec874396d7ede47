/*
 * Writes, reads, compares and prints a value with its quality. The status governs all but the
 * printing: value and quality are streamed and compared only when it is 0.
 */
#include "ValueQualityStatus.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "StringFromQuality.h"
#include "TextOutput.h"

#include <cmath>
#include <stdexcept>

namespace {

bool IsNaNOf(CValueLiteral const& v, ElementaryType type)
{
    if (v.GetType() != type)
        return false;
    return type == ET_REAL ? std::isnan(v.GetREAL()) : std::isnan(v.GetLREAL());
}

// Equal for change detection: IsEqual, and two NaNs of one real type.
bool SameValue(CValueLiteral const& a, CValueLiteral const& b)
{
    if (a.IsEqual(b))
        return true;
    // A NaN is unequal even to itself under IEEE rules, hence this separate test. A REAL NaN and
    // an LREAL NaN still count as different.
    for (ElementaryType type : {ET_REAL, ET_LREAL})
        if (IsNaNOf(a, type) && IsNaNOf(b, type))
            return true;
    return false;
}

} // namespace

void CValueQualityStatus::SaveVQS(unsigned short version, CBinaryOutput& out) const
{
    out << m_Status;
    if (m_Status == StatusValid) {
        m_Value.SaveValue(version, out);
        out << m_Quality;
    }
}

void CValueQualityStatus::LoadVQS(unsigned short version, CBinaryInput& in)
{
    in >> m_Status;
    if (m_Status == StatusValid) {
        if (!m_Value.LoadValue(version, in))
            throw std::invalid_argument("invalid type");
        in >> m_Quality;
    }
}

bool CValueQualityStatus::IsDifferentTo(CValueQualityStatus const& other) const
{
    if (m_Status != other.m_Status)
        return true;
    // The statuses are equal here, so two unlocated values (33 and 33) match whatever value and
    // quality they hold.
    if (m_Status != StatusValid)
        return false;
    return !SameValue(m_Value, other.m_Value) || m_Quality != other.m_Quality;
}

void CValueQualityStatus::PrintVQS(CTextOutput& out) const
{
    m_Value.GetDeclaration(out);
    out.Print(", Quality %s", CStringFromQuality(static_cast<short>(m_Quality), false).Text());
}
