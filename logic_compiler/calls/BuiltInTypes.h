#pragma once

// The elementary type names (BOOL ... WCHAR with the short forms T, TOD, D,
// DT) and the generic name ANY_ELEMENTARY, shared by every compilation in the
// process. The table is filled on first use (under a lock; any thread may be
// first) and only read afterwards: its items record no references, each
// compilation keeps its own (CSharedItemReferences). StaticCleanup frees it
// and the next use fills it again; it must not run while a compilation does.
#include "ElementaryType.h"
#include "LogicCompilerExport.h"
#include "NamedItem.h"

class CNamedItemMap;
class CTypeAndInitialValue;
class CTypeBase;

class LOGIC_COMPILER_API CBuiltInTypes {
public:
    static CNamedItemMap* GetBuiltInTypes();
    // The built-in pair of codes 1-21, 25 and 26; null for every other code.
    static CTypeAndInitialValue* GetElementaryTypeAndInitialValue(ElementaryType type);
    static CTypeBase* GetElementaryType(ElementaryType type);
    static void StaticCleanup();

private:
    static void AddElementaryTypes();
    static void AddGenericTypes();
    static void AddBuiltInType(char const* name, ElementaryType type, NamedItemType kind);
};
