#pragma once

// An array type: dimensions with their bounds and strides (elements per
// index step), the element count and the element type. Slices of a partly
// indexed array are new array types made from it.
#include <vector>

#include "DebugType.h"

class LOGIC_DEBUG_API CDebugTypeArray : public CDebugType {
public:
    struct Dimension {
        long long m_Low = 0;
        long long m_High = 0;
        long long m_Stride = 0;
    };

    explicit CDebugTypeArray(unsigned size) : CDebugType(ET_COMPOSITE, size) {}
    ~CDebugTypeArray() override;

    CDebugType* Clone() const override;
    bool Load(CBinaryInput& in, unsigned short version) override;
    void ResolveTypeNames(CDebugTypeList const& types) override;
    bool IsExpandable() const override { return true; }
    // From the first dimension: "[i]" per index below 100 indexes, else
    // groups of 100 named "[first..last]".
    void GetMemberNames(std::list<MemberInfo>& members) const override;
    unsigned GetIcon() const override { return IconArray; }
    // "[ " elements separated by ", " " ]".
    void PrintValue(CZVTimeZone const* zone, bool declaration, CMemoryRef const& memory,
                    CTextOutput& out) const override;
    void DumpValues(std::string const& name, CMemoryRef const& memory, CTextOutput& out) const override;

    unsigned GetDimensionCount() const { return static_cast<unsigned>(m_Dimensions.size()); }
    // Null beyond the dimension count.
    Dimension const* GetDimension(unsigned index) const;
    CDebugType const* GetElementType() const { return m_pElementType; }
    long long GetElementCount() const { return m_ElementCount; }
    // A new array of the dimensions from first on; the caller owns it.
    CDebugTypeArray* SliceArray(unsigned first) const;
    // A new array whose first dimension is low..high, followed by the
    // dimensions from first on; the caller owns it.
    CDebugTypeArray* SliceArray(unsigned first, long long low, long long high) const;
    // "[i,j,...]": the indexes of the element at position element.
    void GetElementIndicesFromOffset(long long element, std::string& text) const;

private:
    CDebugTypeArray(CDebugTypeArray const& other);
    // Fills a slice of the dimensions given, its count and size and a clone
    // of the element type.
    CDebugTypeArray* MakeSlice(std::vector<Dimension>&& dimensions) const;

    std::vector<Dimension> m_Dimensions;
    long long m_ElementCount = 0;
    CDebugType* m_pElementType = nullptr;
};
