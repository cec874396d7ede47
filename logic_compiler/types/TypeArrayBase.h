#pragma once

// The layout shared by arrays and strings: dimensions with their bounds and
// multipliers (row-major: the last index varies fastest), the element type
// and the byte offset of the first element (0 for arrays, 2 for strings,
// whose characters follow a length word).
#include <vector>

#include "LogicCompilerExport.h"
#include "TypeBase.h"

class CExpr;

class LOGIC_COMPILER_API CTypeArrayBase : public virtual CTypeBase {
public:
    struct DimensionExpr {
        CExpr* m_pLower = nullptr;   // owned; null for layouts set up by Set1DimensionArray
        CExpr* m_pUpper = nullptr;   // owned
        long long m_Lower = 0;
        long long m_Upper = 0;
        unsigned long long m_Multiplier = 1;   // elements one step of this index spans
    };

    CTypeArrayBase() = default;
    ~CTypeArrayBase() override;

    // One dimension lowerBound..lowerBound + count - 1; takes the element type.
    void Set1DimensionArray(unsigned int arrayOffset, unsigned int count, unsigned int lowerBound,
                            CTypeBase* elementType);
    void ClearArray();

    unsigned GetDimensionCount() const { return static_cast<unsigned>(m_Dimensions.size()); }
    std::vector<DimensionExpr> const& GetDimensions() const { return m_Dimensions; }
    CTypeBase const* GetElementType() const { return m_pElementType; }
    unsigned long long GetTotalElementCount() const { return m_TotalCount; }
    unsigned GetArrayOffset() const { return m_ArrayOffset; }

    // Element size times the element count, in 32-bit arithmetic; the array
    // offset is not included.
    unsigned GetSize() const override;

protected:
    unsigned m_ArrayOffset = 0;
    CTypeBase* m_pElementType = nullptr;
    std::vector<DimensionExpr> m_Dimensions;
    unsigned long long m_TotalCount = 0;
};
