/*
 * Builds the SQL text that lists the data points attached to one data source, and offers it as an
 * SQL view entry in the tag's show menu. AddTagDataPointShowMenu picks the locale and passes it
 * with the source's full name to GetTagDataPointQuery, which joins one SELECT per suitable data
 * point type. Names and headings pass through the quoting helpers before they enter the text, so
 * quote characters in them cannot end a literal or identifier early.
 */
#include "IODataSource.h"

#include "DataFormatSettings.h"
#include "DriverKitModule.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "TagShowMenuList.h"
#include "ZVLocale.h"
#include "ZVModule.h"

#include <string>
#include <vector>

namespace {

// text between quote characters, each quote inside doubled: an SQL string
// literal with '\'' (so a name stays a value), a delimited identifier (a
// heading or a table name) with '"'.
std::string Quoted(std::string const& text, char quote)
{
    std::string quoted(1, quote);
    for (char c : text) {
        quoted += c;
        // With '\'' the text a'b becomes 'a''b'; an empty text becomes just the two quotes.
        if (c == quote)
            quoted += quote;
    }
    return quoted + quote;
}

std::string SqlLiteral(std::string const& text) { return Quoted(text, '\''); }
std::string SqlIdentifier(std::string const& text) { return Quoted(text, '"'); }

std::string Heading(CZVLocale const& locale, unsigned int id)
{
    std::string text;
    g_DriverKitModule.LoadResourceString(locale, id, text);
    return SqlIdentifier(text);
}

// The data point types whose tags name their source and item.
std::vector<MetadataTagType const*> IODataPointTypes()
{
    // Both properties are required because the query selects the item name and filters by source
    // in every type's table.
    std::vector<MetadataTagType const*> types;
    for (MetadataTagType const* type : MetadataTagType::GetTagTypes())
        if (type->GetCreatable() != nullptr && type->IsTypeOf(MetadataTagDataPoint()) &&
            type->FindProperty("IODataSource") != nullptr && type->FindProperty("IOItemName") != nullptr)
            types.push_back(type);
    return types;
}

} // namespace

std::string IODataSource::GetTagDataPointQuery(CZVLocale const& locale, std::string const& sourceFullName)
{
    // UPPER on both sides makes the match ignore case.
    std::string const where = " WHERE UPPER(IODataSourceTag) = UPPER(" + SqlLiteral(sourceFullName) + ")";
    // UNION ALL needs the same columns in the same order, so every branch comes from this one
    // lambda.
    auto select = [&](std::string const& item, std::string const& table) {
        return "SELECT FullName, " + item + "DisplayValue AS " + Heading(locale, DK_MSG_QUERY_VALUE) +
               ", DisplayUnits AS " + Heading(locale, DK_MSG_QUERY_UNITS) +
               ", \"Timestamp\", TypeLabel, DisplayColor AS \"#RowColor\", 'Tag:'||FullName AS \"#RowMenu\" FROM " +
               SqlIdentifier(table) + where;
    };
    std::vector<MetadataTagType const*> const types = IODataPointTypes();
    // Without a suitable type the union would be empty text, so the base type's table is queried
    // without the item column.
    if (types.empty())
        return select("", MetadataTagDataPoint().GetTypeName());
    std::string const item = "IOItemName AS " + Heading(locale, DK_MSG_QUERY_ITEM) + ", ";
    std::string query;
    for (MetadataTagType const* type : types) {
        if (!query.empty())
            query += " UNION ALL ";
        query += select(item, type->GetTypeName());
    }
    return query;
}

void IODataSource::AddTagDataPointShowMenu(CDataFormatSettings const* settings, unsigned short /*linkVersion*/,
                                           std::string const& fullName, CZVObject const* /*tag*/,
                                           CTagShowMenuList& list)
{
    // A named local, because locale may refer into it until the last call below.
    CDataFormatSettings const defaults;
    CZVLocale const& locale = (settings != nullptr ? *settings : defaults).GetLocale();
    list.AddShowMenuEntry(CTagShowMenuList::MenuEntrySqlView);
    list.SetMenuEntryText(locale, g_DriverKitModule, DK_MSG_MENU_DATA_POINTS);
    list.SetTitle(locale, g_DriverKitModule, DK_MSG_MENU_DATA_POINTS_TITLE, fullName.c_str());
    list.SetSql(GetTagDataPointQuery(locale, fullName));
}
