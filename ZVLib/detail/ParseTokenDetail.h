#pragma once

// Helpers shared by the parsers' error reports (not installed, not exported).
#include "ParseToken.h"

namespace ParseTokenDetail {

// The text an error names as found: the token, or "End of File".
inline char const* FoundText(CParseToken const& token)
{
    return token.Type() == ParseTokenEOF ? "End of File" : token.Text().c_str();
}

} // namespace ParseTokenDetail
