#pragma once

// The member machinery of record types: members by name (letter case
// ignored), each with its type, byte offset and read-only flag, laid out
// packed in declaration order.
#include <atomic>
#include <list>
#include <map>
#include <string>

#include "CompileArena.h"
#include "ErrorLocation.h"
#include "LogicCompilerExport.h"
#include "StringCompareNoCase.h"
#include "TypeBase.h"

class CLogicToken;
class CTypeAndInitialValue;

class LOGIC_COMPILER_API CTypeStructBase : public virtual CTypeBase {
public:
    struct StructMember {
        CErrorLocationTextRange m_Location;
        CTypeAndInitialValue* m_pType = nullptr;   // not owned
        std::string m_Comment;
        unsigned m_Offset = 0;
        bool m_bReadOnly = false;
    };

    explicit CTypeStructBase(CErrorLocationTextRange const& where) : m_Location(where) {}
    ~CTypeStructBase() override;

    virtual CTypeAndInitialValue* GetMemberType(std::string const& name) const;
    virtual unsigned CalculateMemberOffsets();

    void AddMember(std::string const& name, CErrorLocationTextRange const& where, CTypeAndInitialValue* type,
                   std::string const& comment, bool readOnly);
    // Enters a member at offset 0 with an empty comment; a member of that name
    // is overwritten and the answer is false.
    bool AddMember(CLogicToken const& name, CTypeAndInitialValue* type, bool readOnly);
    void SetMemberOffset(std::string const& name, unsigned offset);
    // This structure's members first, then the base structure's.
    StructMember const* FindMember(std::string const& name) const;
    StructMember* FindMember(std::string const& name);
    CTypeStructBase const* GetBaseStruct() const { return m_pBaseStruct; }
    // On the arena current when the structure was made, as the structure is.
    using MemberMap = std::map<std::string, StructMember, CStringCompareNoCase,
                               CompileArenaAllocator<std::pair<std::string const, StructMember>>>;
    MemberMap const& GetMembers() const { return m_Members; }
    // Empties the member list for a rebuild. The entries are kept: references
    // checked earlier point into them, and a member entered again under its
    // name gets its old entry back.
    void ClearMembers();
    CErrorLocationTextRange const& GetLocation() const { return m_Location; }

    unsigned GetSize() const override;
    // The instance size of a user function block is known once the block's
    // variables have been checked, and the layout of a structure or block that
    // holds one may have been worked out before that (a global instance is
    // checked before the block). Each check of a block's variables starts a
    // new layout generation; layouts that may hold a user block are worked
    // out again when they stem from an older generation.
    static void StartNewLayoutGeneration();
    void GetInitialData(unsigned char* data, unsigned int size) const override;
    // The 'S' record: header, base type, then the members in name order.
    void SaveDebugInformation(CBinaryOutput& out, unsigned short version) const override;
    // The member list "(name := value, ...)".
    CTypeInitialValueBase* ParseInitialValue(CLogicParseContextEx& context) const override;

protected:
    CErrorLocationTextRange m_Location;
    CTypeBase* m_pExtends = nullptr;
    CTypeStructBase* m_pBaseStruct = nullptr;
    MemberMap m_Members;
    std::list<std::string, CompileArenaAllocator<std::string>> m_MemberOrder;
    bool m_bOffsetsComputed = false;
    unsigned m_Size = 0;
    bool m_bMayHoldUserBlocks = false;   // the layout follows the layout generations

private:
    // The entry of a member entered again, or a new one.
    MemberMap::iterator EnterMember(std::string const& name);

    static std::atomic<unsigned> s_LayoutGeneration;

    unsigned m_LayoutGeneration = 0;             // of the layout computed last
    MemberMap m_Spare;                           // entries of the list before the last rebuild
    std::list<MemberMap::node_type> m_Retired;   // entries no rebuild entered again
};
