// Parses arbitrary bytes as a property enable expression and, when it
// parses, evaluates it against a collection that knows every property whose
// name starts with a letter before "n" (values of several types, chosen by
// the name's length) and asks ReferencesProperty about a few names.
//
// Enable expressions come only from the server's own registrations, so the
// parser has no nesting limit: the input is kept short enough that the
// deepest nesting it can hold stays far from the stack's end.
#include "ErrorLog.h"
#include "OutputLog.h"
#include "PropertyCollection.h"
#include "PropertyEnableExpr.h"
#include "ZVFuzzTarget.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace ZV_TEST_FILE_ID {

class AnyProperties : public CPropertyCollection {
public:
    bool LookupPropertyValue(std::string const& name, CValue& value) const override
    {
        if (name.empty() || name[0] >= 'n')
            return false;
        switch (name.size() % 6) {
        case 0:
            value = CValue(true);
            break;
        case 1:
            value = CValue(static_cast<int>(name.size()) - 3);
            break;
        case 2:
            value = CValue(std::nan(""));
            break;
        case 3:
            value = CValue(name);
            break;
        case 4:
            value = CValue(static_cast<short>(-7));
            break;
        default:
            value = CValue(1.5f);
            break;
        }
        return true;
    }
};

ZV_FUZZ_TARGET(PropertyEnableExprFuzz)(uint8_t const* data, size_t size)
{
    if (size > 2048)
        return 0;
    std::string const text(reinterpret_cast<char const*>(data), size);
    COutputLogNull log;
    CPropertyEnableExpr expression;
    if (!expression.ParseEnableExpr(text, &log))
        return 0;
    for (char const* name : {"A", "Mode", "mode", "Port"})
        expression.ReferencesProperty(name);
    CValue result;
    CErrorLogToNull errors;
    expression.EvaluateEnableExpr(AnyProperties(), result, errors);
    return 0;
}

} // namespace ZV_TEST_FILE_ID
