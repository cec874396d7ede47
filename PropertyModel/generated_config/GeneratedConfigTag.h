#pragma once

// An in-memory tree of generated folders and tags that a driver builds for a
// device it has detected, written as configuration text that the tag
// database then imports.
//
// Names often come from the device itself, so they are treated as hostile:
// every name entered in a folder is cleaned of the characters a tag name may
// not hold, and names are always written as quoted, escaped WSTRING literals,
// so that no name can end a record, open a new one or close a folder early.
#include "PropertyModelExport.h"

#include "GeneratedConfigTagFiles.h"
#include "Value.h"

#include <map>
#include <string>

class CGeneratedConfigFolder;
class CTextOutput;

class PROPERTY_MODEL_API CGeneratedConfigTag {
public:
    // The name is cleaned as a folder cleans the names entered in it.
    CGeneratedConfigTag(char const* tagType, CGeneratedConfigFolder* parent, std::string const& name);
    virtual ~CGeneratedConfigTag();

    CGeneratedConfigTag(CGeneratedConfigTag const&) = delete;
    CGeneratedConfigTag& operator=(CGeneratedConfigTag const&) = delete;

    std::string const& GetTagType() const { return m_TagType; }
    std::string const& GetTagName() const { return m_TagName; }
    CGeneratedConfigFolder* GetParentFolder() const { return m_pParentFolder; }
    std::map<std::string, CValue> const& GetProperties() const { return m_Properties; }
    CGeneratedConfigTagFiles& GetTagFiles() { return m_TagFiles; }
    CGeneratedConfigTagFiles const& GetTagFiles() const { return m_TagFiles; }

    // Adds the property or replaces its value.
    void SetProperty(char const* name, CValue const& value);
    // The ancestors' names from the top down, then this tag's, joined by ".".
    void GetTagFullName(std::string& name) const;
    // The full name of other made relative to this tag's full name (WSTRING).
    CValue GetRelativeNameTo(CGeneratedConfigTag const* other) const;
    // Sets the property to the relative name of target.
    void SetReferenceProperty(char const* name, CGeneratedConfigTag const* target);

    // Sets "LocalProperties" to the ","-separated names, in name order, of
    // the properties that base lacks or holds with another value (an empty
    // text when none differ).
    virtual void SetLocalProperties(CGeneratedConfigTag const* base);
    // The tag's record: type, quoted name, its properties and tag files, ";".
    virtual void GenerateConfiguration(CTextOutput& out) const;

protected:
    // The record's head and body; folders write their children after it.
    void GenerateTagText(CTextOutput& out) const;

private:
    friend class CGeneratedConfigFolder;

    std::string m_TagType;
    CGeneratedConfigFolder* m_pParentFolder;
    std::string m_TagName;
    std::map<std::string, CValue> m_Properties;
    CGeneratedConfigTagFiles m_TagFiles;
};
