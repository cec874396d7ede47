/*
 * Finds a data file through a module and passes its pointer and size to SetData, so that reads
 * take the bytes in place without a copy.
 */
#include "BinaryInputFromResource.h"

#include "ZVLocale.h"
#include "ZVModule.h"

CBinaryInputFromResource::CBinaryInputFromResource(BinaryStringLength mode)
    : BinaryInputFromReadOnlyData(mode, nullptr, 0)
{
}

bool CBinaryInputFromResource::OpenResourceDataFile(CZVModule const& module, unsigned id)
{
    CZVLocale locale;
    ZV_DATA data{};
    if (!module.LoadResourceDataFile(locale, id, data))
        return false;
    SetData(data.m_pData, data.m_Size);
    return true;
}
