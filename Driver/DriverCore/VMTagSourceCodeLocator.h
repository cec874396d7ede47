#pragma once

// Finds the source of a USE'd module in the tag tree. A module is named by a
// tag's full name, optionally followed by "?File=" and one of the tag's file
// names; a name starting with "." is relative to the host's tag. Without a
// "File" query only a code library answers, with its "SourceCode" file.
#include "DriverCoreExport.h"
#include "SourceCodeLocator.h"

#include <string>

class CDriverInstanceCollection;
class CTextInput;

class DRIVER_CORE_API VMTagSourceCodeLocator : public SourceCodeLocator {
public:
    explicit VMTagSourceCodeLocator(CDriverInstanceCollection* collection) : m_pCollection(collection) {}
    ~VMTagSourceCodeLocator() override = default;

    // A new text input over the module's source, named `name`, or null: an
    // unknown tag, a tag whose files cannot be reached, a file the tag's type
    // does not offer, or no query on a tag that is not a code library.
    CTextInput* GetTextInputForModule(std::string const& name) const override;
    // The full name of the tag whose logic is compiled: relative module names
    // start there.
    virtual std::string GetHostFullTagName() const = 0;

    CDriverInstanceCollection* GetDriverInstanceCollection() const { return m_pCollection; }

private:
    CDriverInstanceCollection* m_pCollection;
};
