#pragma once

// Positions in a text (line and column, both from 1) with a shared, reference
// counted source name. Parsers attach them to tokens and errors; text outputs
// track the position of the next character with one.
#include "ZVPlatformExport.h"

#include <cstdint>
#include <string>

// The name of a text source (usually a file name), shared by every location
// that refers to it. The count is plain, not atomic: a source name belongs to
// the thread that parses or writes the text.
class ZVPLATFORM_API CZVTextLocationSourceName {
public:
    // Created with a reference count of 0; the first holder calls AddRef.
    explicit CZVTextLocationSourceName(std::string const& name = std::string());

    CZVTextLocationSourceName(CZVTextLocationSourceName const&) = delete;
    CZVTextLocationSourceName& operator=(CZVTextLocationSourceName const&) = delete;

    void AddRef() { ++m_RefCount; }
    // Drops one reference; the object deletes itself when the count reaches 0.
    void Release()
    {
        if (--m_RefCount <= 0)
            delete this;
    }

    std::string const& GetName() const { return m_Name; }
    int32_t GetRefCount() const { return m_RefCount; }

private:
    ~CZVTextLocationSourceName() = default;

    std::string m_Name;
    int32_t m_RefCount;
};

class ZVPLATFORM_API CZVTextLocation {
public:
    static constexpr int32_t TabWidth = 4;

    // Line 1, column 1, no characters in the line; no source name, or the given
    // one (a reference is taken).
    CZVTextLocation();
    explicit CZVTextLocation(CZVTextLocationSourceName* name);
    CZVTextLocation(CZVTextLocation const& other)
        : m_TabWidth(TabWidth),
          m_Line(other.m_Line),
          m_Column(other.m_Column),
          m_CharacterCount(other.m_CharacterCount),
          m_pSourceName(other.m_pSourceName)
    {
        if (m_pSourceName)
            m_pSourceName->AddRef();
    }
    // Takes the other's position and name reference; the other is left at
    // line 1, column 1 without a name.
    CZVTextLocation(CZVTextLocation&& other) noexcept;
    ~CZVTextLocation()
    {
        if (m_pSourceName)
            m_pSourceName->Release();
    }

    CZVTextLocation& operator=(CZVTextLocation const& other)
    {
        m_TabWidth = TabWidth;
        m_Line = other.m_Line;
        m_Column = other.m_Column;
        m_CharacterCount = other.m_CharacterCount;
        SetSourceName(other.m_pSourceName);
        return *this;
    }
    CZVTextLocation& operator=(CZVTextLocation&& other) noexcept;

    // Releases the old name and references the new one (null allowed).
    void SetSourceName(CZVTextLocationSourceName* name)
    {
        if (name == m_pSourceName)
            return;
        // Reference the new name before releasing the old one, so that a name
        // held only through this location survives being set again.
        if (name)
            name->AddRef();
        if (m_pSourceName)
            m_pSourceName->Release();
        m_pSourceName = name;
    }
    // The source name as text, "" when there is none.
    void GetSourceName(std::string& out) const;
    // The source name, null when there is none; valid while the location lives.
    char const* GetSourceNamePtr() const;
    // The source name object with an extra reference the caller must Release;
    // null when there is none.
    CZVTextLocationSourceName* GetSourceNameRef() const;

    // Back to line 1, column 1, no characters; the source name is kept.
    void Reset();

    // Advances over one code point: LF starts the next line at column 1, TAB
    // moves to the next tab stop (every 4 columns), anything else one column.
    void IncrementByCodePoint(int cp);
    // Advances the column and the character count by n.
    void IncrementByOffset(int n)
    {
        m_Column += n;
        m_CharacterCount += n;
    }

    // "<source>(<line>,<column>)" or "NoFile(<line>,<column>)" into buf, which
    // must hold 512 bytes; returns the length of the text.
    int PrintLocation(char* buf) const;

    int32_t GetTabWidth() const { return m_TabWidth; }
    int32_t GetLine() const { return m_Line; }
    int32_t GetColumn() const { return m_Column; }
    // Characters written or read on the current line so far.
    int32_t GetCharacterCount() const { return m_CharacterCount; }

private:
    int32_t m_TabWidth;
    int32_t m_Line;
    int32_t m_Column;
    int32_t m_CharacterCount;
    CZVTextLocationSourceName* m_pSourceName;
};
