// The Core driver's resource tables and its module object.
//
// The strings of each language must stay sorted by ascending id: look-ups are
// a binary search.
#include "CoreModule.h"

#include "ZVModule.h"

namespace {

// CoreRegistrations.cpp uses these ids as bare numbers, so renumbering a text means changing it
// there as well. Gaps are allowed: a new id 123 goes between 122 and 124. Appended after 5192
// instead, it would be missed, because a binary search for 123 turns back at the first larger id.
constexpr CZVModule::ResourceString g_StringsEnglishUS[] = {
    {120, "Update time Interval"},
    {121, "Calculation"},
    {122, "Tag Colors"},
    {124, "Page Parameters"},
    {126, "Critical Severity (750-1000) Alarms"},
    {127, "High Severity (500-749) Alarms"},
    {128, "Medium Severity (250-499) Alarms"},
    {129, "Low Severity (1-249) Alarms"},
    {134, "Data Source"},
    {135, "Initial value"},
    {137, "Tag Command Menu"},
    {150, "Tag database"},
    {151, "Folder"},
    {152, "Internal Analog Tag"},
    {153, "Internal Digital Tag"},
    {154, "Internal String Tag"},
    {155, "Internal Word Tag"},
    {156, "IEC 61131-3 Program"},
    {157, "Internal Double Word Tag"},
    {159, "IEC 61131-3 Code Library"},
    {160, "Calculated Analog"},
    {161, "Calculated Digital"},
    {162, "Calculated Word"},
    {163, "Calculated String"},
    {164, "Calculated Double Word"},
    {165, "Digital Alarm"},
    {166, "Analog level alarm"},
    {167, "Plot"},
    {168, "Graphic"},
    {169, "I/O Digital Tag"},
    {170, "I/O Analog Tag"},
    {171, "I/O Word Tag"},
    {172, "I/O Double Word Tag"},
    {173, "I/O String Tag"},
    {174, "Plain text file"},
    {175, "Database Table"},
    {176, "Time Series Counter"},
    {177, "Time Series Runtime"},
    {178, "Internal Long Word Tag"},
    {179, "Calculated Long Word"},
    {180, "I/O Long Word Tag"},
    {181, "Trend Plot"},
    {182, "Value Duration Plot"},
    {253, "Operator toolbar"},
    {1000, "Link to Graphic"},
    {1001, "Embed Graphic"},
    {1002, "Link to Plot"},
    {1003, "Embed Plot"},
    {1004, "Link to Text File"},
    {5105, "The root name of the tag database."},
    {5114, "The color of any tag which has bad quality."},
    {5115, "The color of any tag which has been forced to a value."},
    {5135, "The color of active critical severity (750-1000) alarms."},
    {5136, "The color of cleared critical severity (750-1000) alarms."},
    {5137, "The color of active high severity (500-749) alarms."},
    {5138, "The color of cleared high severity (500-749) alarms."},
    {5144, "The default graphic to display."},
    {5145, "The color of active medium severity (250-499) alarms."},
    {5146, "The color of cleared medium severity (250-499) alarms."},
    {5147, "The color of active low severity (1-249) alarms."},
    {5148, "The color of cleared low severity (1-249) alarms."},
    {5150, "Trend Plot"},
    {5151, "Graphic"},
    {5152, "Render Plan"},
    {5159, "Text File"},
    {5164, "The linked template folder."},
    {5165, "Application defined parameter 1"},
    {5166, "Application defined parameter 2"},
    {5192, "Value Duration Plot"},
};

// Holds just the texts whose spelling differs. An id must equal the one in the US table to stand
// for the same text, as 122 does for "Tag Colors" and "Tag Colours".
constexpr CZVModule::ResourceString g_StringsEnglishUK[] = {
    {122, "Tag Colours"},
    {5114, "The colour of any tag which has bad quality."},
    {5115, "The colour of any tag which has been forced to a value."},
};

// Deduces the array's length at compile time, 3 for g_StringsEnglishUK, so the counts below follow
// the tables when entries are added. A pointer does not match the parameter and fails to compile.
template <typename T, unsigned N> constexpr uint32_t CountOf(T const (&)[N]) { return N; }

// Each count stands directly before the pointer it belongs to. The two further pairs are 0 with
// nullptr, which keeps them consistent.
constexpr CZVModule::ResourceLanguage g_Languages[] = {
    {1033, CountOf(g_StringsEnglishUS), g_StringsEnglishUS, 0, nullptr, 0, nullptr},
    {2057, CountOf(g_StringsEnglishUK), g_StringsEnglishUK, 0, nullptr, 0, nullptr},
};

// The root that leads to both languages, and through them to their strings.
constexpr CZVModule::ResourceData g_ResourceData = {CountOf(g_Languages), g_Languages};

} // namespace

// constinit makes the build fail if this ever needed run-time initialisation, so load order cannot
// matter. The extern declaration in CoreModule.h gives the const object external linkage.
constinit CZVModule const g_CoreModule(&g_ResourceData);
