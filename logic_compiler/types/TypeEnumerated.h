#pragma once

// An enumerated type "( Red, Green, Blue )": the value names in declaration
// order, stored as one USINT holding the value's position. Each check makes a
// named item per value; those items go on the scope stack wherever the type
// is visible, so the names can be written bare in code.
#include <list>
#include <string>

#include "ErrorLocation.h"
#include "LogicCompilerExport.h"
#include "LogicToken.h"
#include "NamedItemMap.h"
#include "TypeBase.h"

class CCodeQueryNamedItems;
class CTypeEnumeratedValue;

class LOGIC_COMPILER_API CTypeEnumerated : public CTypeBase {
public:
    // Values past this count do not fit the USINT storage.
    static constexpr unsigned MaxValueCount = 256;

    explicit CTypeEnumerated(CLogicToken const& openParenthesis);
    ~CTypeEnumerated() override;

    // The list after "(" (already read) up to and including the closing token; never null.
    static CTypeEnumerated* Parse(CLogicParseContextEx& context, CLogicToken const& openParenthesis);
    void ParseEnumValue(CLogicParseContextEx& context);

    bool SemanticCheckType(CLogicSemanticContext& context) override;
    int AddEnumeratedValuesToScopeStack(CLogicScopeStack& stack) const override;
    void GetDeclaration(CTextOutput& out, bool expand) const override;
    void GetAbbreviatedTypeName(std::string& name) const override;
    unsigned GetSize() const override { return 1; }
    CTypeInitialValueBase* ParseInitialValue(CLogicParseContextEx& context) const override;
    ElementaryType GetElementaryType() const override { return ET_USINT; }
    NamedItemType GetNamedItemType() const override { return NamedItemEnumeratedType; }
    int CanAssignFrom(CTypeBase const* source) const override;
    bool IsSameType(CTypeBase const* other) const override;
    void SaveDebugInformation(CBinaryOutput& out, unsigned short version) const override;

    bool FindMemberByName(std::string const& name, CTypeEnumeratedValue const*& value) const;
    void QueryNamesForAutoComplete(unsigned int build, CCodeQueryNamedItems& query) const;
    CErrorLocationTextRange const& GetLocation() const { return m_Location; }
    using TokenList = std::list<CLogicToken, CompileArenaAllocator<CLogicToken>>;
    TokenList const& GetValueTokens() const { return m_Values; }
    // The storage type of every enumeration: the built-in USINT.
    static CTypeBase const* GetEnumType();

private:
    // The value items of one check. Items of earlier checks stay alive until
    // the type is deleted, since references resolved then may still name them.
    class ValueMap : public CNamedItemMap {
    public:
        ValueMap() { IndexInScopeStacks(); }
        void Retire(ItemList& retired);
    };

    CErrorLocationTextRange m_Location;
    // On the arena current when the type was made, as the value map is.
    TokenList m_Values;
    mutable ValueMap m_ValueMap;
    CNamedItemMap::ItemList m_Retired;
};
