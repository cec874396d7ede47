#pragma once

// The location of the messages that value conversions and memory writes log
// while an expression is evaluated: the text "DBG".
#include "ErrorLocation.h"

class VMErrorLocation : public ErrorLocationString {
public:
    VMErrorLocation() : ErrorLocationString("DBG") {}
};
