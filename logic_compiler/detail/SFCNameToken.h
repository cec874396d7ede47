#pragma once

// The test the chart parsers make for a step, action or transition name.
#include "LogicToken.h"

namespace SFCNameToken {

inline bool IsName(CLogicToken const& token) { return token.Type() == ParseTokenIdentifier; }

} // namespace SFCNameToken
