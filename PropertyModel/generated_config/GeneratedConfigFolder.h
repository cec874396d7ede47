#pragma once

// A generated folder: a generated tag that owns its children, kept by
// cleaned name in byte order.
#include "GeneratedConfigTag.h"

class PROPERTY_MODEL_API CGeneratedConfigFolder : public CGeneratedConfigTag {
public:
    // A "Folder".
    CGeneratedConfigFolder(CGeneratedConfigFolder* parent, std::string const& name);
    // A folder of another type, such as "TEMPLATE_FOLDER".
    CGeneratedConfigFolder(char const* tagType, CGeneratedConfigFolder* parent, std::string const& name);
    ~CGeneratedConfigFolder() override;

    // The name without the characters a tag name may not hold: . " * < > ?
    // \ | and every character below 32.
    static void RemoveInvalidCharactersFromName(std::string const& name, std::string& cleaned);

    // The child folder of the cleaned name, created when absent. Null when
    // the name is held by a tag that is not a folder, or cleans to nothing.
    CGeneratedConfigFolder* AddFolder(std::string const& name);
    // The child of the cleaned name whatever its type, created with tagType
    // when absent. Null when the name cleans to nothing.
    CGeneratedConfigTag* AddTag(char const* tagType, std::string const& name);
    // Enters a tag the caller made under its cleaned name; the folder then
    // owns it (and renames it to the cleaned name). When the name is taken
    // or cleans to nothing the tag is not entered, stays the caller's, and
    // the result is false.
    bool AddTag(CGeneratedConfigTag* tag);

    bool IsEmpty() const { return m_Children.empty(); }
    std::map<std::string, CGeneratedConfigTag*> const& GetChildren() const { return m_Children; }
    // Deletes every child.
    void Clear();

    // Only against a "TEMPLATE_FOLDER": each child that the template also
    // holds is compared with the template's child of the same name. The
    // folder's own properties are not compared.
    void SetLocalProperties(CGeneratedConfigTag const* base) override;
    // The folder's record, its children's one level in, then "End_Folder".
    void GenerateConfiguration(CTextOutput& out) const override;

private:
    // The child of the cleaned name; when absent, make(cleaned) creates it
    // and it is entered. Null, nothing made, when the name cleans to nothing.
    template <typename Make> CGeneratedConfigTag* FindOrAdd(std::string const& name, Make&& make);
    void SetLocalPropertiesOfChildren(CGeneratedConfigFolder const& base);

    std::map<std::string, CGeneratedConfigTag*> m_Children;
};
