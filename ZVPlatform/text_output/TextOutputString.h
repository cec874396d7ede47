#pragma once

// A text output into an in-memory UTF-8 string, with optional limits on the
// number of lines and the length; text beyond a limit is replaced by "...".
#include "TextOutput.h"
#include "ZVPlatformExport.h"

#include <cstdint>
#include <string>

class ZVPLATFORM_API CTextOutputString : public CTextOutput {
public:
    // Empty, no limits.
    CTextOutputString();
    ~CTextOutputString() override;

    // Appends the UTF-8 form of cp while the current line is not above the
    // maximum lines and the text is shorter than the maximum length. The
    // first code point beyond the length limit appends "..."; the first one
    // on a line beyond the line limit appends one TAB per indent level and
    // "..."; after either the output is truncated and takes nothing more.
    // Always true.
    bool WriteCodePoint(int cp) override;

    // Lines are counted from 1; lines above max are cut.
    void SetMaxLines(int max) { m_MaxLines = max; }
    // Bytes; also reserves room for the text.
    void SetMaxLength(unsigned max);

    std::string const& GetString() const { return m_Text; }
    char const* GetCStr() const { return m_Text.c_str(); }
    // Hands the text over (the output's text is left empty) and resets the
    // location; the truncated flag is kept.
    std::string MoveString();
    // Empties the text, clears the truncated flag and resets the location.
    void Clear();
    // Whether a limit has cut the text.
    bool IsTruncated() const { return m_bTruncated; }

private:
    std::string m_Text;
    int32_t m_MaxLines;
    uint32_t m_MaxLength;
    bool m_bTruncated;
};
