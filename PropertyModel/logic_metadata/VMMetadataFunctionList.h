#pragma once

// The common road of the property model's declaration lists: the logic
// functions and function blocks that the server (or a client) implements and
// that logic code may call. Each list is filled on its first use and pushed
// on a compiler scope stack as one name map; after Clear the next use fills it
// again. The tables of each list live in its own source file.
#include <mutex>

#include "BuiltInFunctionList.h"
#include "ElementaryType.h"
#include "NamedItem.h"
#include "PropertyModelExport.h"
#include "TypeFunction.h"

class CBuiltInFunctionBlock;
class CLogicScopeStack;

class PROPERTY_MODEL_API VMMetadataFunctionList : public CBuiltInFunctionList {
public:
    // One argument of a declared function (after EN and ENO).
    struct Argument {
        char const* m_pName;   // null ends a row's list
        ElementaryType m_Type;
        CTypeFunction::ArgumentDirection m_Direction;
        bool m_bFlag;
    };

    // One variable of a declared function block, in instance order.
    struct BlockVariable {
        enum Kind : unsigned char { Elementary, Generic, String, WString, RisingEdge, Time };
        char const* m_pName;   // null ends a block's list
        Kind m_Kind;
        ElementaryType m_Type;   // Elementary and Generic
        int m_Value;             // String and WString: the length; Time: the initial value in ms
        int m_Section;           // LogicKeyword_VAR_INPUT or LogicKeyword_VAR_OUTPUT
    };

    // Fills the list when its map is empty (under the list's lock:
    // compilations on several threads may be first), then pushes the map.
    // The lists declare no enumerated values, so the map goes on the stack
    // as it is and is never written by the compilations that share it.
    void AddToScopeStack(CLogicScopeStack& stack) override;

protected:
    // The member function of the derived list that declares its contents.
    using Fill = void (VMMetadataFunctionList::*)();
    explicit VMMetadataFunctionList(Fill fill) : m_Fill(fill) {}
    ~VMMetadataFunctionList() override;

    // The filled map.
    CNamedItemMap* FillOnce();

    // A function with EN and ENO, the arguments up to the first without a
    // name, and a result when resultName is set; under a deprecated name when
    // replacement is set.
    CTypeFunction* DeclareFunction(char const* name, char const* replacement, unsigned version, NamedItemType kind,
                                   unsigned char group, unsigned char id, char const* helpPath,
                                   Argument const* arguments, unsigned argumentCount, char const* resultName,
                                   ElementaryType resultType);
    // A function block (EN and ENO come first) with the variables up to the
    // first without a name; the help path must outlive the list.
    CBuiltInFunctionBlock* DeclareFunctionBlock(char const* name, char const* replacement, unsigned version,
                                                unsigned char group, unsigned char id, char const* helpPath,
                                                BlockVariable const* variables, unsigned variableCount);

private:
    Fill m_Fill;
    std::mutex m_FillLock;
};
