#pragma once

// The graphic binding options of one tag, in the order they were added.
#include "CommonModelExport.h"
#include "TagGraphicBindingOption.h"

#include <list>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;
class CZVLocale;
class CZVModule;

class COMMON_MODEL_API CTagGraphicBindingOptions {
public:
    // Bytes of an option name loaded from a module message.
    static constexpr unsigned MaxNameBytes = 80;

    CTagGraphicBindingOptions() = default;

    // Appends an option named by the module's message nameId for the locale
    // and returns it; it stays valid as long as the list holds it.
    CTagGraphicBindingOption& AddNewBindingOption(CZVLocale const& locale, CZVModule const& module, unsigned nameId,
                                                  BindingType type);
    unsigned GetCount() const { return static_cast<unsigned>(m_Options.size()); }
    // The option at index from 0; any index below 1 gives the first; null
    // past the end or for an empty list.
    CTagGraphicBindingOption const* LookupBindingOption(int index) const;
    void Clear() { m_Options.clear(); }

    // u32 count, then each option.
    void SaveGraphicBindingOptions(CBinaryOutput& out) const;
    // Appends the options read.
    void LoadGraphicBindingOptions(CBinaryInput& in);
    void PrintGraphicBindingOptions(CTextOutput& out) const;

private:
    std::list<CTagGraphicBindingOption> m_Options;
};
