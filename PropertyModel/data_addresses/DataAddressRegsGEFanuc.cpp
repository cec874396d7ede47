/*
 * Builds an address object over the GE Fanuc scheme table.
 */
#include "DataAddressRegsGEFanuc.h"

#include "DataAddressRegsSchemes.h"

DataAddressRegsGEFanuc::DataAddressRegsGEFanuc() : DataAddressRegs(&g_GEFanucAddressScheme) {}

DataAddressRegsGEFanuc::~DataAddressRegsGEFanuc() = default;
