#pragma once

// A structure type: the structure it extends (if any) and its members by
// name (without regard to case), each at a byte offset from the start.
#include <map>
#include <string>
#include <utility>

#include "DebugCompareNoCase.h"
#include "DebugType.h"

class LOGIC_DEBUG_API CDebugTypeStruct : public CDebugType {
public:
    struct StructMember {
        std::string m_Comment;
        unsigned m_Offset = 0;
        CDebugType* m_pType = nullptr;   // owned
    };
    // Members of the structure and its bases by offset: name and member.
    using MembersByOffset = std::map<unsigned, std::pair<std::string, StructMember const*>>;

    explicit CDebugTypeStruct(unsigned size) : CDebugType(ET_COMPOSITE, size) {}
    ~CDebugTypeStruct() override;

    CDebugType* Clone() const override;
    bool Load(CBinaryInput& in, unsigned short version) override;
    void ResolveTypeNames(CDebugTypeList const& types) override;
    bool IsExpandable() const override { return true; }
    // ".<member>" for every member by offset.
    void GetMemberNames(std::list<MemberInfo>& members) const override;
    unsigned GetIcon() const override { return IconStruct; }
    // "( a:=1, b:=2 )" by offset; once the line holds more than 319
    // characters "..." ends the members.
    void PrintValue(CZVTimeZone const* zone, bool declaration, CMemoryRef const& memory,
                    CTextOutput& out) const override;
    // The base under the same name, then every member by name.
    void DumpValues(std::string const& name, CMemoryRef const& memory, CTextOutput& out) const override;

    // The member in this structure or its bases, or null.
    StructMember const* FindMember(std::string const& name) const;
    // The structure this one extends, or null.
    CDebugTypeStruct const* GetBaseStructType() const;
    // Every member of the structure and its bases by ascending offset; at an
    // equal offset the base's member stays.
    void GetStructMembersIndexedByOffset(MembersByOffset& members) const;

private:
    CDebugTypeStruct(CDebugTypeStruct const& other);

    CDebugType* m_pBase = nullptr;   // owned, may be null
    std::map<std::string, StructMember, CDebugCompareNoCase> m_Members;
};
