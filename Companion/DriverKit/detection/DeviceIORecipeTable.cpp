/*
 * Turns the model text a device reports into example I/O tags. The longest matching pattern picks
 * a model, whose groups are then generated one by one, each parsing its own start address and
 * walking its recipe words from left to right. One address object serves a whole group: tags and
 * skips both move it on, so the order of the words decides which address a tag gets. The table
 * itself is only read after construction.
 */
#include "DeviceIORecipeTable.h"

#include "DataAddressRegs.h"
#include "DriverKitModule.h"
#include "ErrorLocation.h"
#include "ErrorLog.h"
#include "GeneratedConfigFolder.h"
#include "TextInputZVString.h"
#include "Value.h"

#include <cstdlib>
#include <memory>
#include <sstream>

// The vectors are moved in, but names, patterns and recipes stay plain pointers, so the text they
// point to must outlive the table.
CDeviceIORecipeTable::CDeviceIORecipeTable(std::vector<DeviceIORecipeType> types, DeviceIORecipeModel defaultModel,
                                           std::vector<std::pair<char const*, DeviceIORecipeModel>> keyed)
    : m_Types(std::move(types)), m_Default(std::move(defaultModel)), m_Keyed(std::move(keyed))
{}

// The walk ends with the pattern, so leftover model text is ignored: "A*12" against "AB1200" first
// fails at 'B', retries one character on, matches "12" and returns true with "00" unread.
bool CDeviceIORecipeTable::MatchesModel(char const* pattern, std::string const& model)
{
    // Prefix match with '*' as any run: p and m walk on, the last '*' is
    // where a mismatch retries from.
    char const* p = pattern;
    size_t m = 0;
    char const* star = nullptr;
    size_t starModel = 0;
    while (*p != '\0') {
        if (*p == '*') {
            star = p++;
            starModel = m;
        } else if (m < model.size() && *p == model[m]) {
            ++p;
            ++m;
        } else if (star != nullptr && starModel < model.size()) {
            // Lets the last '*' take in one more character; starModel only grows, so the retries
            // end at the end of the model text.
            p = star + 1;
            m = ++starModel;
        } else {
            return false;
        }
    }
    return true;
}

DeviceIORecipeModel const& CDeviceIORecipeTable::FindModel(std::string const& model) const
{
    DeviceIORecipeModel const* best = &m_Default;
    size_t bestLength = 0;
    for (auto const& [pattern, entry] : m_Keyed) {
        size_t const length = std::char_traits<char>::length(pattern);
        // Strictly longer, so among matching patterns of equal length the first listed wins. The
        // length counts '*' too, and an empty pattern never beats the default.
        if (length > bestLength && MatchesModel(pattern, model)) {
            best = &entry;
            bestLength = length;
        }
    }
    return *best;
}

DeviceIORecipeType const* CDeviceIORecipeTable::FindType(std::string const& shortName) const
{
    for (DeviceIORecipeType const& type : m_Types)
        if (shortName == type.m_ShortName)
            return &type;
    return nullptr;
}

bool CDeviceIORecipeTable::GenerateConfigurationForModel(std::string const& model,
                                                         std::string const& deviceTagName, int scheme,
                                                         CGeneratedConfigFolder& folder, CErrorLog& errors) const
{
    bool ok = true;
    // A failed group does not stop the others: a bad recipe costs only its own remaining tags.
    for (DeviceIORecipeModel::Group const& group : FindModel(model).m_Groups)
        if (!GenerateGroup(group, deviceTagName, scheme, folder, errors))
            ok = false;
    return ok;
}

namespace {

bool ParseRecipeCount(std::string const& word, int& count)
{
    // At most six digits, so atoi stays within int; count is left untouched when the word is
    // refused.
    if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos || word.size() > 6)
        return false;
    count = std::atoi(word.c_str());
    return true;
}

std::string LabelName(std::string const& label, int number)
{
    // Only the "n" is cut: "Tag_n" with 3 gives "Tag_3", while "Tag" gives "Tag3".
    if (label.size() >= 2 && label.compare(label.size() - 2, 2, "_n") == 0)
        return label.substr(0, label.size() - 1) + std::to_string(number);
    return label + std::to_string(number);
}

} // namespace

bool CDeviceIORecipeTable::GenerateGroup(DeviceIORecipeModel::Group const& group, std::string const& deviceTagName,
                                         int scheme, CGeneratedConfigFolder& folder, CErrorLog& errors) const
{
    std::unique_ptr<DataAddressRegs> address(
        DataAddressRegs::CreateDataAddressFromAddressSchemeType(static_cast<DataAddressRegs::AddressSchemeType>(scheme)));
    TextInputZVString in(group.m_StartAddress, "Recipe");
    // Checked before the folder is added, so a bad start address adds no folder.
    if (!address || !address->ParseAddress(in)) {
        errors.LogError(g_DriverKitModule, DK_MSG_RECIPE_BAD_ADDRESS, group.m_Recipe, group.m_StartAddress);
        return false;
    }
    CGeneratedConfigFolder* target = folder.AddFolder(group.m_Folder);
    if (target == nullptr)
        target = &folder;

    std::istringstream words(group.m_Recipe);
    std::vector<std::string> tokens;
    for (std::string word; words >> word;)
        tokens.push_back(word);

    std::string label;
    int labelNumber = 0;
    // Until a type has been used, "Skip" counts in bits.
    int skipOffsetType = DataAddressRegs::OffsetBits;
    for (size_t i = 0; i < tokens.size(); ++i) {
        std::string const& word = tokens[i];
        int count = 0;
        // As the last word, "Label" or "Skip" has no argument and falls through to the count and
        // type reading, which reports it as bad text.
        if ((word == "Label" || word == "Skip") && i + 1 < tokens.size()) {
            if (word == "Label") {
                label = tokens[++i];
                labelNumber = 0;
                continue;
            }
            if (!ParseRecipeCount(tokens[++i], count)) {
                errors.LogError(g_DriverKitModule, DK_MSG_RECIPE_BAD_TEXT, group.m_Recipe, tokens[i].c_str());
                return false;
            }
            // Moves by units, not by tags: after a type with offset type 1 and step 2, "Skip 3"
            // moves three bytes, not six.
            address->AddOffset(static_cast<DataAddressRegs::OffsetType>(skipOffsetType), count);
            continue;
        }
        // "<count> <type>" or "<type> <count>".
        std::string typeName;
        if (ParseRecipeCount(word, count) && i + 1 < tokens.size()) {
            typeName = tokens[++i];
        } else if (i + 1 < tokens.size() && ParseRecipeCount(tokens[i + 1], count)) {
            typeName = word;
            ++i;
        } else {
            errors.LogError(g_DriverKitModule, DK_MSG_RECIPE_BAD_TEXT, group.m_Recipe, word.c_str());
            return false;
        }
        DeviceIORecipeType const* type = FindType(typeName);
        if (type == nullptr) {
            errors.LogError(g_DriverKitModule, DK_MSG_RECIPE_UNKNOWN_TYPE, group.m_Recipe, typeName.c_str());
            return false;
        }
        skipOffsetType = type->m_OffsetType;
        for (int n = 0; n < count; ++n) {
            char text[32];
            address->GetAddress(text);
            std::string const name = label.empty() ? std::string(text) : LabelName(label, labelNumber++);
            if (CGeneratedConfigTag* tag = target->AddTag(type->m_TagType, name)) {
                tag->SetProperty("IODataSource", CValue(deviceTagName.c_str(), ET_WSTRING));
                tag->SetProperty("IOItemName", CValue(text, ET_WSTRING));
                for (DeviceIORecipeType::Property const& property : type->m_Properties) {
                    CValue value;
                    ErrorLocationNull where;
                    // A literal that does not parse is logged and costs the tag only that
                    // property; the recipe goes on.
                    if (value.SetFromText(errors, where, property.m_Literal, ET_UNDEFINED))
                        tag->SetProperty(property.m_Name, value);
                    else
                        errors.LogError(g_DriverKitModule, DK_MSG_RECIPE_BAD_LITERAL, type->m_ShortName,
                                        property.m_Name, property.m_Literal);
                }
            }
            // Moves on even when AddTag gave no tag, so later tags keep their addresses. With
            // offset type 1 and step 2, three tags from byte 0 take 0, 2 and 4 and leave the
            // address at 6.
            address->AddOffset(static_cast<DataAddressRegs::OffsetType>(type->m_OffsetType), type->m_Step);
        }
    }
    return true;
}
