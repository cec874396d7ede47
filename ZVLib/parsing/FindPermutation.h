#pragma once

// Steps through the permutations of a set of numbers in ascending
// lexicographic order, starting with the values sorted ascending.
#include <cstdint>

#include "ZVLibExport.h"

class CTextOutput;

class ZVLIB_API CFindPermutation {
public:
    // Copies count values and sorts them ascending (the first permutation).
    CFindPermutation(int count, unsigned int const* values);
    ~CFindPermutation();
    CFindPermutation(CFindPermutation const&) = delete;
    CFindPermutation& operator=(CFindPermutation const&) = delete;

    // Rearranges the values into the next permutation; false (values left as
    // they are) when they already are the last one. Repeated values give each
    // distinct arrangement once.
    bool Next();
    // "[ 1, 2, 3 ]".
    void Print(CTextOutput& out) const;

    int GetCount() const { return m_nCount; }
    unsigned int const* GetValues() const { return m_pValues; }

private:
    int m_nCount;
    uint32_t* m_pValues;
};
