#pragma once

// The functions that logic code running in an operator client may call
// (function group 10): page navigation, dialogs and menus, tag commands sent
// from the client, and plots. The server never runs them; the list tells a
// compiler their names, arguments and results. Exported for client programs.
#include "PropertyModelExport.h"
#include "VMMetadataFunctionList.h"

class COutputLog;

class PROPERTY_MODEL_API VMMetadataClientFunction : public VMMetadataFunctionList {
public:
    VMMetadataClientFunction();
    ~VMMetadataClientFunction() override;

    // Logs an information line, then two error lines for every declared
    // name that the compiler's table of client-function names lacks. Only logs.
    void CheckFunctionsAreKnownToZV61131Comp(COutputLog* log);

    // A row of the declaration tables (defined with them).
    struct Declaration;

protected:
    void AddFunctions();
    void AddPlotFunctions();
    void AddObsoleteTrendFunctions();

private:
    // The row's function under the name (deprecated in favour of replacement when set).
    void Declare(Declaration const& row, char const* name, char const* replacement, unsigned version);
};
