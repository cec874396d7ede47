#pragma once

// The elementary type names (BOOL ... WCHAR with the short forms T, TOD, D,
// DT) and the generic name ANY_ELEMENTARY, shared by every compilation. The
// table is filled once, on first use (thread-safe), and freed by StaticCleanup.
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
