// The SQL access library's resource table and its one module object.
//
// The strings must stay sorted by ascending id: look-ups are a binary search.
#include "SqlAccessModule.h"

#include "ZVModule.h"

namespace {

constexpr CZVModule::ResourceString g_StringsEnglishUS[] = {
    {SQL_MSG_EXECUTOR_NOT_AVAILABLE, "SQL statements cannot be run: this build has no SQL executor."},
    {SQL_MSG_UPDATE_REFUSED, "The table does not allow its rows to be changed."},
    {SQL_MSG_INSERT_REFUSED, "The table does not allow rows to be added."},
    {SQL_MSG_DELETE_REFUSED, "The table does not allow rows to be deleted."},
};

template <typename T, unsigned N> constexpr uint32_t CountOf(T const (&)[N]) { return N; }

constexpr CZVModule::ResourceLanguage g_Languages[] = {
    {1033, CountOf(g_StringsEnglishUS), g_StringsEnglishUS, 0, nullptr, 0, nullptr},
};

constexpr CZVModule::ResourceData g_ResourceData = {CountOf(g_Languages), g_Languages};

} // namespace

constinit CZVModule const g_SqlAccessModule(&g_ResourceData);
