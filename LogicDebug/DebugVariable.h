#pragma once

// A variable of a compiled logic program: where and how it is stored
// (the allocation), its address there, its comment and its owned type.
#include <string>

#include "LogicDebugExport.h"

class CBinaryInput;
class CDebugEvaluationContext;
class CDebugType;
class CDebugTypeList;
class CTextOutput;
struct PointerValue;

class LOGIC_DEBUG_API CDebugVariable {
public:
    // Where a variable is stored.
    enum Allocation : unsigned {
        AllocGlobal = 1,
        AllocGlobalConstant = 2,
        AllocNotAddressable = 3,
        AllocTag = 4,              // directly located: address is the tag id
        AllocLocal = 5,
        AllocTemporary = 6,
        AllocStackValue = 7,       // the value is a stack entry
        AllocStackReference = 8,   // a stack entry holds a pointer to it
        AllocLocalOther = 9,
    };

    CDebugVariable() = default;
    CDebugVariable(CDebugVariable const&) = delete;
    CDebugVariable& operator=(CDebugVariable const&) = delete;
    virtual ~CDebugVariable();

    // u8 allocation, u32 address, u32 stack index, u32 tag offset, from
    // version 5 a comment, then the type record. False when the type record
    // cannot be loaded.
    bool Load(CBinaryInput& in, unsigned short version);
    void ResolveTypeNames(CDebugTypeList const* types);
    // The pointer to the variable for its allocation; false for allocations
    // that have none (3, 7, 8 and unknown ones).
    bool GetAddr(PointerValue& pointer) const;
    // One line per leaf value under name, read through the context; false
    // with a line saying why when the variable cannot be reached.
    bool DumpValues(CDebugEvaluationContext& context, std::string const& name, CTextOutput& out) const;

    unsigned GetAllocation() const { return m_Allocation; }
    unsigned GetAddress() const { return m_Address; }
    unsigned GetStackIndex() const { return m_StackIndex; }
    unsigned GetTagOffset() const { return m_TagOffset; }
    CDebugType const* GetType() const { return m_pType; }
    std::string const& GetComment() const { return m_Comment; }
    bool IsTypeExpandable() const;

private:
    unsigned m_Allocation = 0;
    unsigned m_Address = 0;
    unsigned m_StackIndex = 0;
    unsigned m_TagOffset = 0;
    std::string m_Comment;
    CDebugType* m_pType = nullptr;   // owned
};
