#pragma once

// The type of a value of a compiled logic program as the debug image
// describes it: an elementary type, or one of the five kinds derived from
// this class (array 'A', enumeration 'E', named reference 'N', structure
// 'S', pointer 'P'; the letter is the kind byte of the image). A type knows
// its size in virtual-machine memory, how it is shown in a viewer (members
// and icon) and how a value of it is printed and dumped from memory.
//
// Whoever holds the pointer owns a type; a kind owns the types it contains,
// except that a named reference only refers to its target in the type list.
#include <list>
#include <string>

#include "ElementaryType.h"
#include "LogicDebugExport.h"

class CBinaryInput;
class CDebugTypeList;
class CMemoryRef;
class CTextOutput;
class CZVTimeZone;

// One row of an expandable value in a viewer.
struct MemberInfo {
    std::string m_Name;
    unsigned m_Icon = 0;
};

class LOGIC_DEBUG_API CDebugType {
public:
    // The icons of MemberInfo and GetIcon.
    enum Icon : unsigned { IconValue = 0, IconStruct = 1, IconArray = 2, IconPointer = 3 };

    CDebugType(ElementaryType type, unsigned size) : m_Type(type), m_Size(size) {}
    virtual ~CDebugType();

    // A deep copy (a named reference shares its resolved target).
    virtual CDebugType* Clone() const;
    // Reads the body of the kind (nothing for an elementary type). False when
    // the body holds a type record that cannot be loaded.
    virtual bool Load(CBinaryInput& in, unsigned short version);
    // Resolves named references against the list (passed on to owned types).
    virtual void ResolveTypeNames(CDebugTypeList const& types);
    virtual bool IsExpandable() const;
    virtual void GetMemberNames(std::list<MemberInfo>& members) const;
    virtual unsigned GetIcon() const;
    // Prints the value that memory refers to: in declaration form when
    // declaration is set, else as text in the time zone (null: UTC).
    virtual void PrintValue(CZVTimeZone const* zone, bool declaration, CMemoryRef const& memory,
                            CTextOutput& out) const;
    // One line per leaf value: "<name> : <value>".
    virtual void DumpValues(std::string const& name, CMemoryRef const& memory, CTextOutput& out) const;
    // The type whose shape counts: a resolved named reference's target,
    // otherwise this type.
    virtual CDebugType const* GetTargetType() const;

    // Reads one type record: u8 type code, u32 size and, for POINTER and
    // COMPOSITE, a kind letter and its body. A new type, or null for an
    // unknown kind letter (nothing more read), a body that cannot be loaded,
    // or records nested deeper than DebugNesting::Limit. A short stream
    // throws CBinaryInput::EOFException.
    static CDebugType* LoadNewType(CBinaryInput& in, unsigned short version);
    // The same; unknownKind tells whether a null result is this record's own
    // unknown kind letter.
    static CDebugType* LoadNewType(CBinaryInput& in, unsigned short version, bool& unknownKind);

    ElementaryType GetType() const { return m_Type; }
    unsigned GetSize() const { return m_Size; }

protected:
    CDebugType(CDebugType const&) = default;
    CDebugType& operator=(CDebugType const&) = delete;

    ElementaryType m_Type;
    unsigned m_Size;
};
