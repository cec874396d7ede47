#pragma once

// The answer for one name of a History Validate Name request: whether the
// name is a historic item, its server id, its data type and its scale.
#include "CommonModelExport.h"
#include "ElementaryType.h"
#include "TagScale.h"

class CBinaryInput;
class CBinaryOutput;

class COMMON_MODEL_API CHisdataValidateNameReply {
public:
    enum Status : unsigned char { StatusHistoricItem = 0, StatusNotHistoricItem = 1 };

    // Link version from which the scale travels in its own record; below it
    // the units, minimum and maximum.
    static constexpr unsigned short ScaleRecordVersion = 11;

    // u8 status, u32 historic id, u8 data type, then the scale by version.
    void SaveValidateNameReply(unsigned short version, CBinaryOutput& out) const;
    void LoadValidateNameReply(unsigned short version, CBinaryInput& in);

    unsigned char m_Status = StatusHistoricItem;
    unsigned int m_ServerHistoricId = 0;
    ElementaryType m_DataType = ET_UNDEFINED;
    CTagScale m_Scale;
};
