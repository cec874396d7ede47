// The utility library's resource tables, its module object and the other
// objects created when the library is loaded.
//
// Each language's strings must stay sorted by ascending id: look-ups are a
// binary search. An id missing in German falls back to English.

#include "UtilityModule.h"

#include "ErrorLog.h"

#include "ZVLocale.h"
#include "ZVModule.h"

namespace {

// English is the fallback, so an id used in another language belongs here too. Many texts are
// printf formats: a reworded one must keep its placeholders in number, order and type. In 958,
// '%g%%' prints 50 as '50%'. Gaps in the ids, such as 110, do no harm to a search by id. Series
// are reached by adding an index to the first id: 512 + 2 = 514 gives 'March'.
constexpr CZVModule::ResourceString g_StringsEnglishUS[] = {
    {101, "Found '%s' when expecting '%s'."},
    {102, "Found '%s' when expecting '%s' or '%s'."},
    {103, "Found '%s' when expecting '%s', '%s' or '%s'."},
    {104, "Missing '%s' before '%s'."},
    {105, "Missing '%s' after '%s'."},
    {106, "Syntax error near '%s'."},
    {107, "Unexpected extra token '%s' ignored."},
    {108, "Missing keyword '%s' before '%s'."},
    {109, "Unexpected token '%s', expected one of: %s."},
    {111, "Unable to create socket:"},
    {112, "Connect to server failed:"},
    {113, "Read failed:"},
    {114, "Write failed:"},
    {115, "getpeername() failed:"},
    {116, "Cannot connect without first creating a socket."},
    {117, "The connection to the %s was closed unexpectedly."},
    {118, "The %s shutdown the connection."},
    {119, "The connection to the %s was closed unexpectedly."},
    {120, "The certificate of the %s could not be verified: %s."},
    {210, "Cleared (disabled)"},
    {211, "Cleared"},
    {212, "Active (disabled)"},
    {213, "Active"},
    {214, "Inactive (disabled)"},
    {215, "Inactive"},
    {216, "Acknowledged (disabled)"},
    {217, "Acknowledged"},
    {218, "** Invalid Alarm State **"},
    {500, "Jan"},
    {501, "Feb"},
    {502, "Mar"},
    {503, "Apr"},
    {504, "May"},
    {505, "Jun"},
    {506, "Jul"},
    {507, "Aug"},
    {508, "Sep"},
    {509, "Oct"},
    {510, "Nov"},
    {511, "Dec"},
    {512, "January"},
    {513, "February"},
    {514, "March"},
    {515, "April"},
    {516, "May"},
    {517, "June"},
    {518, "July"},
    {519, "August"},
    {520, "September"},
    {521, "October"},
    {522, "November"},
    {523, "December"},
    {524, "Sun"},
    {525, "Mon"},
    {526, "Tue"},
    {527, "Wed"},
    {528, "Thu"},
    {529, "Fri"},
    {530, "Sat"},
    {531, "Sunday"},
    {532, "Monday"},
    {533, "Tuesday"},
    {534, "Wednesday"},
    {535, "Thursday"},
    {536, "Friday"},
    {537, "Saturday"},
    {538, "AM"},
    {539, "PM"},
    {750, "%s=%s, invalid value. Allowed values are: %s."},
    {751, "'%s', invalid serial port mode parameter."},
    {752, "'%s', invalid baud rate."},
    {753, "OPC Keyword '%s', invalid."},
    {754, "OPC Offset '%s', invalid."},
    {900, "Found '%s', when expecting an expression primary."},
    {901, "The left side of the '%s' operator must evaluate to a number."},
    {902, "The right side of the '%s' operator must evaluate to a number."},
    {903, "Cannot negate a non-numeric value."},
    {904, "The expressions either side of the operator '%s' must evaluate to numeric or string values."},
    {905, "The values either side of the operator '%s' must be of the same type."},
    {906, "Escaped property name must be terminated with a grave accent (`)."},
    {907, "Function '%s', not recognized."},
    {950, "Color value '%s', invalid numerical format.  Expected '#rgb' or '#rrggbb'."},
    {951, "Named colour '%s', not found."},
    {952, "Color value '%s', is invalid."},
    {953, "The global text styles provided by the server are not supported."},
    {954, "Please re-save the global text styles and try again."},
    {955, "Too many gradient stops. The maximum number supported is %d."},
    {956, "Invalid gradient offset '%s'."},
    {957, "Gradient offset '%g', out of range. The valid range is between 0 and 1."},
    {958, "Gradient offset '%g%%', out of range. The valid range is between 0%% and 100%%."},
    {959, "Please upgrade this application to a newer version and try again."},
    {960, "User rights zone '%s', invalid."},
    {961, "User id '%s', invalid."},
    {962, "The guest entry '%s' grants %s: guest logon needs no password, so anyone may use these rights."},
};

// Covers only the month and day names, 500 to 537; AM, PM and the messages come from English. The
// entries keep the English ids and order, with the week starting on Sunday, so one index fits both
// languages: 524 + 3 = 527 is 'Wed' there and 'Mi' here.
constexpr CZVModule::ResourceString g_StringsGermanDE[] = {
    {500, "Jan"},
    {501, "Feb"},
    {502, "M\u00e4r"},
    {503, "Apr"},
    {504, "Mai"},
    {505, "Jun"},
    {506, "Jul"},
    {507, "Aug"},
    {508, "Sep"},
    {509, "Okt"},
    {510, "Nov"},
    {511, "Dez"},
    {512, "Januar"},
    {513, "Februar"},
    {514, "Marz"},
    {515, "April"},
    {516, "Mai"},
    {517, "Juni"},
    {518, "Juli"},
    {519, "August"},
    {520, "September"},
    {521, "Oktober"},
    {522, "November"},
    {523, "Dezember"},
    {524, "So"},
    {525, "Mo"},
    {526, "Di"},
    {527, "Mi"},
    {528, "Do"},
    {529, "Fr"},
    {530, "Sa"},
    {531, "Sonntag"},
    {532, "Montag"},
    {533, "Dienstag"},
    {534, "Mittwoch"},
    {535, "Donnerstag"},
    {536, "Freitag"},
    {537, "Samstag"},
};

// Takes the array by reference, so its length N is deduced at compile time. A pointer does not
// compile, where a sizeof division would give a wrong count. For the German table, ids 500 to 537,
// N is 38.
template <typename T, unsigned N> constexpr uint32_t CountOf(T const (&)[N]) { return N; }

// Each row ties a language id to the length and address of its string table. Both must name the
// same array, or a search would run past its end or miss entries. A new language needs a table
// above and a row here.
constexpr CZVModule::ResourceLanguage g_Languages[] = {
    {1033, CountOf(g_StringsEnglishUS), g_StringsEnglishUS, 0, nullptr, 0, nullptr},
    {1031, CountOf(g_StringsGermanDE), g_StringsGermanDE, 0, nullptr, 0, nullptr},
};

// The count follows the array, so a new row in g_Languages needs no change here.
constexpr CZVModule::ResourceData g_ResourceData = {CountOf(g_Languages), g_Languages};

} // namespace

// constinit makes the build fail if this object could not be initialised at compile time. The
// extern declaration in the header gives the const object external linkage; without it the name
// would be local to this source file.
constinit CZVModule const g_LibModule(&g_ResourceData);

CZVModule const& GetUtilityModule()
{
    // Nothing is created on the first call; each call returns the same object.
    return g_LibModule;
}

// The default language of error messages. It holds a std::string and so is
// built at load time; the raised priority builds it before any other static
// object of the library that might log.
CZVLocale CErrorLog::m_ErrorLocale __attribute__((init_priority(200)));
