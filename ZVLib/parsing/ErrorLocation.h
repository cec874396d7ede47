#pragma once

// Where an error happened, as the error log prints it before the message:
// nothing, a fixed text, or the text range of a token. Other components add
// their own kinds (a tag, for example) by implementing PrintLocation.

#include "ZVLibExport.h"

#include "ZVTextLocation.h"

class ZVLIB_API ErrorLocation {
public:
    // Writes the location text into buffer (NUL-terminated, at most size
    // bytes, size >= 1) and returns its length; 0 means the location prints
    // as nothing.
    virtual unsigned int PrintLocation(char* buffer, unsigned int size) const = 0;

protected:
    // Locations are passed by reference and never deleted through this base.
    ErrorLocation() = default;
    ErrorLocation(ErrorLocation const&) = default;
    ErrorLocation& operator=(ErrorLocation const&) = default;
    ~ErrorLocation() = default;
};

// Prints nothing: the message line starts with "Error", "Warning" or the text.
class ZVLIB_API ErrorLocationNull : public ErrorLocation {
public:
    ErrorLocationNull() = default;
    unsigned int PrintLocation(char* buffer, unsigned int size) const override;
};

// Prints a fixed text. The text is not copied: the caller keeps it alive as
// long as the location is used. A null text prints nothing.
class ZVLIB_API ErrorLocationString : public ErrorLocation {
public:
    explicit ErrorLocationString(char const* text) : m_pText(text) {}
    unsigned int PrintLocation(char* buffer, unsigned int size) const override;

private:
    char const* m_pText;
};

// The text range of a token: from its first code point to just after its
// last one. Prints as "<source>(<line>,<column>-<end column>)" (the end line
// is not printed). A default-constructed range has no source name; it is the
// null range of compiler-made items and prints as nothing.
class ZVLIB_API CErrorLocationTextRange final : public ErrorLocation {
public:
    CErrorLocationTextRange() = default;
    CErrorLocationTextRange(CZVTextLocation const& start, CZVTextLocation const& end);
    CErrorLocationTextRange(CErrorLocationTextRange const&) = default;
    CErrorLocationTextRange(CErrorLocationTextRange&&) noexcept = default;
    CErrorLocationTextRange& operator=(CErrorLocationTextRange const&) = default;
    CErrorLocationTextRange& operator=(CErrorLocationTextRange&&) noexcept = default;
    ~CErrorLocationTextRange() = default;

    unsigned int PrintLocation(char* buffer, unsigned int size) const override;

    // True when the range has no source name.
    bool IsNull() const;
    // Start line <= line <= end line.
    bool IsLineInLocation(int line) const;
    // On a one-line range the column lies between the start and end columns;
    // on a longer range it is at or after the start column on the start line,
    // at or before the end column on the end line, and anything in between.
    bool IsLineAndColumnInLocation(int line, int column) const;

    CZVTextLocation const& GetStart() const { return m_Start; }
    CZVTextLocation const& GetEnd() const { return m_End; }
    void SetStart(CZVTextLocation const& start) { m_Start = start; }
    void SetEnd(CZVTextLocation const& end) { m_End = end; }

private:
    CZVTextLocation m_Start;
    CZVTextLocation m_End;
};
