#pragma once

// One value bound to a statement parameter at execution: by name when the
// name is not empty, else by position.
#include <string>

#include "SqlValue.h"

struct SqlParameterValue {
    std::string m_Name;
    CSqlValue m_Value;
};
