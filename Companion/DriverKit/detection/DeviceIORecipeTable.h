#pragma once

// Recipes of example I/O tags: what auto-detection generates for a device
// it found. A plug-in's table holds I/O types (a short name, the tag type
// to create, up to eight property literals such as "LREAL#100", and how far
// the address moves from one tag to the next) and models (groups of a
// folder, a first address and a recipe text), found by the model text the
// device reports.
//
// A recipe text is a list of words:
//   "<count> <type>" or "<type> <count>"   count tags of the type, each at
//                                          the next address
//   "Label <name>"                         names the following tags: a name
//                                          ending in "_n" numbers them from 0
//                                          in place of the "n", another name
//                                          gets the number appended
//   "Skip <count>"                         moves the address on by count
//                                          steps of the last type's unit
// Without a label a tag is named after its address. Every tag gets
// "IODataSource" (the device tag's name) and "IOItemName" (its address).
#include "DriverKitExport.h"

#include <string>
#include <vector>

class CErrorLog;
class CGeneratedConfigFolder;

struct DRIVERKIT_API DeviceIORecipeType {
    struct Property {
        char const* m_Name;
        char const* m_Literal;
    };
    char const* m_ShortName;
    char const* m_TagType;
    std::vector<Property> m_Properties;
    // How the address moves from one tag to the next: an offset type of the
    // address (0 bits, 1 bytes, 2 words) and a number of them.
    int m_OffsetType;
    int m_Step;
};

struct DRIVERKIT_API DeviceIORecipeModel {
    struct Group {
        char const* m_Folder;
        char const* m_StartAddress;
        char const* m_Recipe;
    };
    char const* m_Name;
    std::vector<Group> m_Groups;
};

class DRIVERKIT_API CDeviceIORecipeTable {
public:
    // keys: (model text pattern, model); a pattern matches a model text that
    // starts with it, '*' standing for any run of characters. The longest
    // matching pattern wins; no match takes the default model.
    CDeviceIORecipeTable(std::vector<DeviceIORecipeType> types, DeviceIORecipeModel defaultModel,
                         std::vector<std::pair<char const*, DeviceIORecipeModel>> keyed = {});

    // Generates the model's tags into folder, a sub-folder per group, with
    // addresses of the scheme (a DataAddressRegs scheme type). False when a
    // recipe held something it could not follow (logged into errors); the
    // tags before it stay generated.
    bool GenerateConfigurationForModel(std::string const& model, std::string const& deviceTagName, int scheme,
                                       CGeneratedConfigFolder& folder, CErrorLog& errors) const;

    DeviceIORecipeModel const& FindModel(std::string const& model) const;
    static bool MatchesModel(char const* pattern, std::string const& model);

private:
    DeviceIORecipeType const* FindType(std::string const& shortName) const;
    bool GenerateGroup(DeviceIORecipeModel::Group const& group, std::string const& deviceTagName, int scheme,
                       CGeneratedConfigFolder& folder, CErrorLog& errors) const;

    std::vector<DeviceIORecipeType> m_Types;
    DeviceIORecipeModel m_Default;
    std::vector<std::pair<char const*, DeviceIORecipeModel>> m_Keyed;
};
