#pragma once

// The code library tag ("CodeLibrary"): holds IEC 61131-3 source in its
// "SourceCode" file for the logic of other tags to USE. It compiles nothing:
// every compilation that uses it reads the current source.
#include "BaseTag.h"
#include "DriverCoreExport.h"
#include "TagFileHolder.h"

class CTextInput;
class MetadataTagType;

class DRIVER_CORE_API C61131Library : public CBaseTag, public CTagFileHolder {
public:
    explicit C61131Library(TagCreationContext& context);

    MetadataTagType const& GetMetadataTagType() const override;
    // The base configuration only.
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    // True for "SourceCode" (its users read it when they next compile).
    bool ChangeTagFile(char const* extension) override;

    TagFileCollection* GetTagFileCollection() const override { return m_pTagFiles; }
    // A new text input over the "SourceCode" file, named "<full name>?File=SourceCode";
    // null when the file was never made.
    CTextInput* GetSourceCodeTextInput() const;

    static CBaseTag* Create(TagCreationContext& context);
    // No configuration or run-time data of its own.
    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);

private:
    TagFileCollection* m_pTagFiles;
};

extern DRIVER_CORE_API MetadataTagType g_CodeLibrary;
