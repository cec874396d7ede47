/*
 * Holds a sorted private copy of the numbers and turns it, in place, into the next higher
 * arrangement on request until none is left.
 */
#include "FindPermutation.h"

#include <algorithm>

#include "TextOutput.h"

CFindPermutation::CFindPermutation(int count, unsigned int const* values)
    : m_nCount(count > 0 ? count : 0), m_pValues(new uint32_t[m_nCount > 0 ? m_nCount : 1])
{
    std::copy(values, values + m_nCount, m_pValues);
    std::sort(m_pValues, m_pValues + m_nCount);
}

CFindPermutation::~CFindPermutation()
{
    delete[] m_pValues;
}

bool CFindPermutation::Next()
{
    if (m_nCount < 2)
        return false;
    // The rightmost i whose value is below its right neighbour; the values
    // after it are in descending order.
    int i = m_nCount - 2;
    while (i > 0 && m_pValues[i] >= m_pValues[i + 1])
        --i;
    if (m_pValues[i] >= m_pValues[i + 1])
        return false;
    int j = m_nCount - 1;
    // Ends at i + 1 at the latest, whose value is known to be larger.
    while (m_pValues[j] <= m_pValues[i])
        --j;
    std::swap(m_pValues[i], m_pValues[j]);
    // The tail is still descending after the swap, so reversing makes it smallest: 1 3 2 swaps to
    // 2 3 1 and becomes 2 1 3.
    std::reverse(m_pValues + i + 1, m_pValues + m_nCount);
    return true;
}

void CFindPermutation::Print(CTextOutput& out) const
{
    out.Print("[ ");
    for (int i = 0; i < m_nCount; ++i)
        out.Print(i == 0 ? "%u" : ", %u", m_pValues[i]);
    out.Print(" ]");
}
