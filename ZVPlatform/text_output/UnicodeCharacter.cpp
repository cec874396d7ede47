/*
 * Classifies code points and maps their case from two constant tables, one indexed directly and
 * one searched. The static functions look the code point up on each call, while a UnicodeCharacter
 * copies the properties once in SetCodePoint and answers later questions from that copy. The two
 * differ for CJK ideographs, which only UnicodeCharacter counts as letters.
 */
#include "UnicodeCharacter.h"

#include <algorithm>

namespace {

// The CJK unified ideographs of Unicode 10.0, which the tables leave out.
constexpr int kCJKFirst = 0x4E00;
constexpr int kCJKLast = 0x9FEA;

// Relies on the letter categories holding the lowest codes, 0 to 4, with marks starting at 10.
bool IsLetterCategory(int category) { return category <= UnicodeCategoryLo; }

} // namespace

// --- UnicodeCharTable --------------------------------------------------------

UnicodeCharProperties const* UnicodeCharTable::FindCharacter(int cp)
{
    // Must precede the cast below, which would turn a negative value into a huge unsigned one.
    if (cp < 0)
        return nullptr;
    if (static_cast<unsigned>(cp) < g_UnicodeLookupTableLength)
        return &g_UnicodeLookupTable[cp];
    UnicodeCharTableEntry const* const begin = g_UnicodeAfterFirstN;
    UnicodeCharTableEntry const* const end = begin + g_UnicodeAfterFirstNLength;
    // Finds the first entry not below cp, which may belong to a later code point when cp has none,
    // hence the equality test. The search depends on the table being sorted.
    UnicodeCharTableEntry const* const it = std::lower_bound(
        begin, end, cp, [](UnicodeCharTableEntry const& e, int v) { return e.m_codePoint < v; });
    if (it == end || it->m_codePoint != cp)
        return nullptr;
    return &it->m_properties;
}

int UnicodeCharTable::GetGeneralCategory(int cp)
{
    UnicodeCharProperties const* const p = FindCharacter(cp);
    return p ? static_cast<int>(p->m_category) : static_cast<int>(UnicodeCategoryCn);
}

bool UnicodeCharTable::IsLetter(int cp)
{
    return IsLetterCategory(GetGeneralCategory(cp));
}

bool UnicodeCharTable::IsAlphaNumeric(int cp)
{
    int const category = GetGeneralCategory(cp);
    return IsLetterCategory(category) || category == UnicodeCategoryNd;
}

bool UnicodeCharTable::IsIdentifierCharacter(int cp)
{
    return cp == '_' || IsAlphaNumeric(cp);
}

int UnicodeCharTable::ToUpper(int cp)
{
    UnicodeCharProperties const* const p = FindCharacter(cp);
    // The other-case field holds the upper case of an Ll character but the lower case of an Lu
    // one, so the category decides whether it applies. Without that test 'A' would become 'a'
    // here.
    if (p && p->m_category == UnicodeCategoryLl && p->m_otherCase != 0)
        return p->m_otherCase;
    return cp;
}

int UnicodeCharTable::ToLower(int cp)
{
    UnicodeCharProperties const* const p = FindCharacter(cp);
    if (p && p->m_category == UnicodeCategoryLu && p->m_otherCase != 0)
        return p->m_otherCase;
    return cp;
}

// --- UnicodeCharacter --------------------------------------------------------

void UnicodeCharacter::SetCodePoint(int cp)
{
    m_codePoint = cp;
    if (UnicodeCharProperties const* const p = UnicodeCharTable::FindCharacter(cp)) {
        m_otherCase = p->m_otherCase;
        m_category = p->m_category;
        m_digitValue = p->m_digitValue;
        return;
    }
    // Reached only when the tables lack the code point. U+4E2D becomes Lo here, although
    // UnicodeCharTable::IsLetter returns false for it.
    m_otherCase = 0;
    m_digitValue = 0;
    m_category = (cp >= kCJKFirst && cp <= kCJKLast) ? UnicodeCategoryLo : UnicodeCategoryCn;
}

UnicodeCharacter& UnicodeCharacter::ToUpper()
{
    if (m_category == UnicodeCategoryLl && m_otherCase != 0)
        SetCodePoint(m_otherCase);
    return *this;
}

UnicodeCharacter& UnicodeCharacter::ToLower()
{
    if (m_category == UnicodeCategoryLu && m_otherCase != 0)
        SetCodePoint(m_otherCase);
    return *this;
}

bool UnicodeCharacter::IsWhitespace() const
{
    // TAB, LF and CR have category Cc, so the separator categories would miss them. Other control
    // characters, such as form feed, do not count.
    return m_codePoint == 9 || m_codePoint == 10 || m_codePoint == 13
        || m_category == UnicodeCategoryZs || m_category == UnicodeCategoryZl
        || m_category == UnicodeCategoryZp;
}

bool UnicodeCharacter::IsLetter() const
{
    return IsLetterCategory(m_category);
}

bool UnicodeCharacter::IsDigit() const
{
    return m_category == UnicodeCategoryNd;
}

bool UnicodeCharacter::IsLetterOrDigit() const
{
    return IsLetter() || IsDigit();
}

bool UnicodeCharacter::IsPrintable() const
{
    // The range runs from 20 to 43: numbers, punctuation and symbols. Combining marks (10 to 12)
    // fall outside it, and so do separators, which is why the blank is named separately; a
    // no-break space is not printable.
    return (m_category >= UnicodeCategoryNd && m_category <= UnicodeCategorySo)
        || m_codePoint == ' ' || IsLetterOrDigit();
}

bool UnicodeCharacter::IsASCIILetter() const
{
    return (m_codePoint >= 'A' && m_codePoint <= 'Z') || (m_codePoint >= 'a' && m_codePoint <= 'z');
}

bool UnicodeCharacter::IsASCIIDigit() const
{
    return m_codePoint >= '0' && m_codePoint <= '9';
}

bool UnicodeCharacter::IsASCIIHexDigit() const
{
    return IsASCIIDigit() || (m_codePoint >= 'A' && m_codePoint <= 'F')
        || (m_codePoint >= 'a' && m_codePoint <= 'f');
}

bool UnicodeCharacter::IsASCIILetterOrDigit() const
{
    return IsASCIILetter() || IsASCIIDigit();
}

bool UnicodeCharacter::IsBase64CodePoint() const
{
    return IsASCIILetterOrDigit() || m_codePoint == '+' || m_codePoint == '/' || m_codePoint == '=';
}

int UnicodeCharacter::GetHexDigitValue() const
{
    if (m_codePoint >= 'A' && m_codePoint <= 'F')
        return m_codePoint - 'A' + 10;
    if (m_codePoint >= 'a' && m_codePoint <= 'f')
        return m_codePoint - 'a' + 10;
    // '7' gives 7, but 'G' gives 0 just as '0' does, so callers that must tell them apart check
    // IsASCIIHexDigit first.
    return m_digitValue;
}
