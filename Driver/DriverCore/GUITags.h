#pragma once

// Tags that hold files clients edit and display: graphics with their images,
// trend and value-duration plots, plain text. Their behaviour is in their
// registrations: the files they own and the binding options they offer.
#include "BaseTag.h"
#include "DriverCoreExport.h"

#include <string>

class CTagGraphicBindingOptions;
class CZVLocale;
class MetadataTagType;

class DRIVER_CORE_API CTagGUIGraphic : public CBaseTag {
public:
    explicit CTagGUIGraphic(TagCreationContext& context) : CBaseTag(context) {}
    MetadataTagType const& GetMetadataTagType() const override;
    static CBaseTag* Create(TagCreationContext& context);
};

// The plot base; not creatable.
class DRIVER_CORE_API GUITagPlot : public CBaseTag {
public:
    explicit GUITagPlot(TagCreationContext& context) : CBaseTag(context) {}
};

class DRIVER_CORE_API GUITagPlotTrend : public GUITagPlot {
public:
    explicit GUITagPlotTrend(TagCreationContext& context) : GUITagPlot(context) {}
    MetadataTagType const& GetMetadataTagType() const override;
    // The plot file is the client's: nothing to do; answers false.
    bool ChangeTagFile(char const* extension) override;
    static CBaseTag* Create(TagCreationContext& context);
};

class DRIVER_CORE_API GUITagPlotValueDuration : public GUITagPlot {
public:
    explicit GUITagPlotValueDuration(TagCreationContext& context) : GUITagPlot(context) {}
    MetadataTagType const& GetMetadataTagType() const override;
    bool ChangeTagFile(char const* extension) override;
    static CBaseTag* Create(TagCreationContext& context);
};

class DRIVER_CORE_API CGUITextFile : public CBaseTag {
public:
    explicit CGUITextFile(TagCreationContext& context) : CBaseTag(context) {}
    MetadataTagType const& GetMetadataTagType() const override;
    static CBaseTag* Create(TagCreationContext& context);
};

// The abstract plot base "GUITagPlot", built on first use.
DRIVER_CORE_API MetadataTagType& MetadataGUITagPlot();

// Size callbacks: a fixed own configuration, no run-time data.
DRIVER_CORE_API void GUIGraphicSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
DRIVER_CORE_API void NoConfigurationSizes(unsigned int version, unsigned int& configurationSize,
                                          unsigned int& dataSize);

// Binding-option callbacks.
DRIVER_CORE_API void GUIGraphicBindingOptions(CZVLocale const& locale, unsigned int linkVersion,
                                              std::string const& fullName, std::string const& relativeName,
                                              CBaseTag const* tag, CTagGraphicBindingOptions& options);
DRIVER_CORE_API void TrendBindingOptions(CZVLocale const& locale, unsigned int linkVersion,
                                         std::string const& fullName, std::string const& relativeName,
                                         CBaseTag const* tag, CTagGraphicBindingOptions& options);
DRIVER_CORE_API void ValueDurationBindingOptions(CZVLocale const& locale, unsigned int linkVersion,
                                                 std::string const& fullName, std::string const& relativeName,
                                                 CBaseTag const* tag, CTagGraphicBindingOptions& options);
DRIVER_CORE_API void TextFileBindingOptions(CZVLocale const& locale, unsigned int linkVersion,
                                            std::string const& fullName, std::string const& relativeName,
                                            CBaseTag const* tag, CTagGraphicBindingOptions& options);

extern DRIVER_CORE_API MetadataTagType g_GUIGraphic;
extern DRIVER_CORE_API MetadataTagType g_GUITagPlotTrend;
extern DRIVER_CORE_API MetadataTagType g_GUITagPlotValueDuration;
extern DRIVER_CORE_API MetadataTagType g_GUITextFile;
