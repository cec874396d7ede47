#pragma once

// Reads slices of the texts of several tokens as one text, each slice
// located at its token's place in the source (so that errors found in the
// combined text point into the original). The tokens are not owned and must
// outlive the input. Tell and Seek count bytes of the combined text.
#include "TextInput.h"

#include <vector>

class CParseToken;

class ZVLIB_API TextInputFromParseTokens : public CTextInput {
public:
    struct TokenInfo {
        CParseToken const* m_pToken;
        unsigned m_Start;  // byte offset in the token's text
        unsigned m_Length; // bytes
        unsigned m_Offset; // offset of the slice in the combined text
        CZVTextLocation m_Location; // location of the slice's first character
    };

    TextInputFromParseTokens();

    // The token's whole text.
    void AddToken(CParseToken const& token);
    // length bytes of the token's text from byte start (cut to the text).
    // Empty slices are not added.
    void AddToken(CParseToken const& token, unsigned start, unsigned length);

    // -1 past the last slice.
    long long Tell() const override;
    void Seek(long long position) override;
    bool ReadNextCodePoint(int& cp) override;
    void IncrementPosition(int cp) override;

private:
    // The location of the current slice advanced over its first bytes.
    CZVTextLocation LocationInSlice(TokenInfo const& slice, unsigned offset) const;

    std::vector<TokenInfo> m_Slices;
    size_t m_Current; // index of the current slice; m_Slices.size() when none
    unsigned m_OffsetInSlice;
};
