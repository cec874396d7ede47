#pragma once

// A range of values of one column that an executor hands a table to narrow
// its scan: an optional lower and an optional upper bound, each inclusive or
// exclusive.
#include "SqlAccessExport.h"
#include "SqlValue.h"

class SQL_ACCESS_API CSqlColumnRange {
public:
    CSqlColumnRange() = default;

    void SetMinimum(CSqlValue const& value, bool exclusive);
    void SetMaximum(CSqlValue const& value, bool exclusive);
    // The bound and whether it is exclusive; false (arguments unchanged) when
    // the range has no such bound.
    bool GetMinimum(CSqlValue& value, bool& exclusive) const;
    bool GetMaximum(CSqlValue& value, bool& exclusive) const;

private:
    struct Bound {
        bool m_bPresent = false;
        bool m_bExclusive = false;
        CSqlValue m_Value;
    };
    static bool GetBound(Bound const& bound, CSqlValue& value, bool& exclusive);

    Bound m_Minimum;
    Bound m_Maximum;
};
