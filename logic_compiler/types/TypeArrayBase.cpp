/*
 * Keeps the dimensions and the element type of an array-like layout and frees them. A layout is
 * either set in one call by Set1DimensionArray or filled in by a derived class, and GetSize
 * multiplies it out on demand.
 */
#include "TypeArrayBase.h"

#include "Expr.h"

CTypeArrayBase::~CTypeArrayBase() { ClearArray(); }

void CTypeArrayBase::Set1DimensionArray(unsigned int arrayOffset, unsigned int count, unsigned int lowerBound,
                                        CTypeBase* elementType)
{
    // This deletes the element type held so far, so elementType must not be that same object.
    ClearArray();
    DimensionExpr dimension;
    dimension.m_Lower = lowerBound;
    // The cast avoids unsigned wrap-around: lower bound 0 with count 0 gives upper bound -1, hence
    // size 0.
    dimension.m_Upper = static_cast<long long>(lowerBound) + count - 1;
    dimension.m_Multiplier = 1;
    m_Dimensions.push_back(dimension);
    m_TotalCount = count;
    m_ArrayOffset = arrayOffset;
    m_pElementType = elementType;
}

void CTypeArrayBase::ClearArray()
{
    for (DimensionExpr& dimension : m_Dimensions) {
        delete dimension.m_pLower;
        delete dimension.m_pUpper;
    }
    m_Dimensions.clear();
    delete m_pElementType;
    m_pElementType = nullptr;
    m_TotalCount = 0;
}

unsigned CTypeArrayBase::GetSize() const
{
    if (m_pElementType == nullptr)
        return 0;
    unsigned size = m_pElementType->GetSize();
    // Three dimensions of 2, 3 and 4 with 2-byte elements give 48. Bounds not yet folded are 0..0
    // and count as one element.
    for (DimensionExpr const& dimension : m_Dimensions)
        size *= static_cast<unsigned>(dimension.m_Upper - dimension.m_Lower + 1);
    return size;
}
