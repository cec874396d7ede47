/*
 * Supplies the tag classes for graphics, plots and text files, and the options offered when such a
 * tag is bound into a graphic. The classes add little beyond their metadata type and a Create
 * function. The binding functions do the real work: they fill the caller's option list, using the
 * full name for what is shown or embedded and the relative name inside the action to run. Two
 * helpers build the shared link and embed forms, so the functions differ mainly in message,
 * extension and action text.
 */
#include "GUITags.h"

#include "CoreModule.h"
#include "MetadataTagBase.h"
#include "MetadataTagType.h"
#include "TagGraphicBindingOption.h"
#include "TagGraphicBindingOptions.h"
#include "ZVModule.h"

namespace {

enum : unsigned {
    MsgLinkToGraphic = 1000,
    MsgEmbedGraphic = 1001,
    MsgLinkToPlot = 1002,
    MsgEmbedPlot = 1003,
    MsgLinkToTextFile = 1004,
};

// A Text option that shows the full name underlined and runs action, whose
// %s is the name relative to the graphic, when pressed.
void AddLinkOption(CZVLocale const& locale, unsigned nameId, std::string const& fullName,
                   std::string const& relativeName, char const* action, CTagGraphicBindingOptions& options)
{
    CTagGraphicBindingOption& option = options.AddNewBindingOption(locale, g_CoreModule, nameId, BindingTypeText);
    // One more than the name's byte count: a name of 11 bytes gives 12.
    option.SetEstimatedTextLength(static_cast<unsigned>(fullName.size()) + 1);
    option.AddPropertyBinding("Text", "%s", fullName.c_str());
    option.AddPropertyBinding("TextUnderline", "True");
    // The action serves as the format string, so it must hold exactly one %s. With the relative
    // name Pump1, the trend action becomes OpenTrend( "Pump1" ).
    option.AddPropertyBinding("ActionButtonUp", action, relativeName.c_str());
}

void AddEmbedPlotOption(CZVLocale const& locale, std::string const& fullName, char const* extension,
                        CTagGraphicBindingOptions& options)
{
    CTagGraphicBindingOption& option =
        options.AddNewBindingOption(locale, g_CoreModule, MsgEmbedPlot, BindingTypeEmbeddedTrend);
    // The plot is found by two properties together: the tag's full name and the file extension,
    // which tells a trend from a value duration plot.
    option.AddPropertyBinding("Plot", "%s", fullName.c_str());
    option.AddPropertyBinding("PlotTagFileExtension", "%s", extension);
}

} // namespace

MetadataTagType const& CTagGUIGraphic::GetMetadataTagType() const
{
    return g_GUIGraphic;
}

CBaseTag* CTagGUIGraphic::Create(TagCreationContext& context)
{
    return new CTagGUIGraphic(context);
}

MetadataTagType const& GUITagPlotTrend::GetMetadataTagType() const
{
    return g_GUITagPlotTrend;
}

// Refuses every file name, so the caller always gets false and nothing in the tag changes.
bool GUITagPlotTrend::ChangeTagFile(char const*)
{
    return false;
}

CBaseTag* GUITagPlotTrend::Create(TagCreationContext& context)
{
    return new GUITagPlotTrend(context);
}

MetadataTagType const& GUITagPlotValueDuration::GetMetadataTagType() const
{
    return g_GUITagPlotValueDuration;
}

bool GUITagPlotValueDuration::ChangeTagFile(char const*)
{
    return false;
}

CBaseTag* GUITagPlotValueDuration::Create(TagCreationContext& context)
{
    return new GUITagPlotValueDuration(context);
}

MetadataTagType const& CGUITextFile::GetMetadataTagType() const
{
    return g_GUITextFile;
}

CBaseTag* CGUITextFile::Create(TagCreationContext& context)
{
    return new CGUITextFile(context);
}

MetadataTagType& MetadataGUITagPlot()
{
    // A function-local static is built on the first call, so code that runs during another source
    // file's static initialization still gets a finished object. Later calls return the same one.
    static MetadataTagType plot(g_CoreModule, "GUITagPlot", 100, MetadataTagBase(), nullptr, 167, nullptr, 0);
    return plot;
}

void GUIGraphicSizes(unsigned int, unsigned int& configurationSize, unsigned int& dataSize)
{
    // The size is the same for every version, so the version argument goes unused.
    configurationSize = 16;
    dataSize = 0;
}

void NoConfigurationSizes(unsigned int, unsigned int& configurationSize, unsigned int& dataSize)
{
    configurationSize = 0;
    dataSize = 0;
}

void GUIGraphicBindingOptions(CZVLocale const& locale, unsigned int, std::string const& fullName,
                              std::string const& relativeName, CBaseTag const*, CTagGraphicBindingOptions& options)
{
    // The embed option is added before the link option, as in the two plot functions below.
    options.AddNewBindingOption(locale, g_CoreModule, MsgEmbedGraphic, BindingTypeEmbeddedGraphic)
        .AddPropertyBinding("Graphic", "%s", fullName.c_str());
    AddLinkOption(locale, MsgLinkToGraphic, fullName, relativeName, "OpenGraphic( \"%s\" )", options);
}

void TrendBindingOptions(CZVLocale const& locale, unsigned int, std::string const& fullName,
                         std::string const& relativeName, CBaseTag const*, CTagGraphicBindingOptions& options)
{
    AddEmbedPlotOption(locale, fullName, "Trend", options);
    AddLinkOption(locale, MsgLinkToPlot, fullName, relativeName, "OpenTrend( \"%s\" )", options);
}

void ValueDurationBindingOptions(CZVLocale const& locale, unsigned int, std::string const& fullName,
                                 std::string const& relativeName, CBaseTag const*,
                                 CTagGraphicBindingOptions& options)
{
    AddEmbedPlotOption(locale, fullName, "ValueDurationPlot", options);
    // Unlike the trend's action, this one passes the extension as a second argument. It must match
    // the extension given to the embed option above, or the link and the embedded plot would name
    // different files.
    AddLinkOption(locale, MsgLinkToPlot, fullName, relativeName, "OpenTagFile( \"%s\", \"ValueDurationPlot\" )",
                  options);
}

void TextFileBindingOptions(CZVLocale const& locale, unsigned int, std::string const& fullName,
                            std::string const& relativeName, CBaseTag const*, CTagGraphicBindingOptions& options)
{
    // Text files get only the link; no embed option is added.
    AddLinkOption(locale, MsgLinkToTextFile, fullName, relativeName, "OpenTagFile( \"%s\", \"Text\" )", options);
}
