#pragma once

// The nine register address schemes: constant tables that are everything the
// engine of DataAddressRegs knows about a family's addresses. The type texts
// and separators are what users type, the descriptions appear in
// GetDescription and the ranges decide which addresses are accepted, so a
// change to a row changes what existing configurations mean.
//
// All of them are constant-initialised: usable from static initialisers of
// other libraries.
#include "DataAddressRegs.h"

extern PROPERTY_MODEL_API DataAddressRegs::AddressScheme const g_MelsecFXAddressScheme;
extern PROPERTY_MODEL_API DataAddressRegs::AddressScheme const g_MelsecASeriesAddressScheme;
extern PROPERTY_MODEL_API DataAddressRegs::AddressScheme const g_ModbusAddressScheme;
extern PROPERTY_MODEL_API DataAddressRegs::AddressScheme const g_OmronAddressScheme;
extern PROPERTY_MODEL_API DataAddressRegs::AddressScheme const g_SiemensS7AddressScheme;
extern PROPERTY_MODEL_API DataAddressRegs::AddressScheme const g_IdecAddressScheme;
extern PROPERTY_MODEL_API DataAddressRegs::AddressScheme const g_AllenBradleyAddressScheme;
extern PROPERTY_MODEL_API DataAddressRegs::AddressScheme const g_MelsecQnAQAddressScheme;
extern PROPERTY_MODEL_API DataAddressRegs::AddressScheme const g_GEFanucAddressScheme;

// The nine schemes indexed by DataAddressRegs::AddressSchemeType.
extern PROPERTY_MODEL_API DataAddressRegs::AddressScheme const* const
    g_AddressSchemes[DataAddressRegs::AddressSchemeCount];
