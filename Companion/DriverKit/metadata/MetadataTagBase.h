#pragma once

// The root of every tag type, its properties, and the property groups that
// tag types of every driver share.
#include "DriverKitExport.h"

class CZVObjPropertyGroup;
class CZVObjPropertyType;
class MetadataTagType;

// The tag base "TagCore": built on first use, so registrations of any library
// may name it from their static initialisers.
DRIVERKIT_API MetadataTagType& MetadataTagBase();

// Shared groups.
extern DRIVERKIT_API CZVObjPropertyGroup g_PropGroupData;
extern DRIVERKIT_API CZVObjPropertyGroup g_PropGroupProperties;
extern DRIVERKIT_API CZVObjPropertyGroup g_PropGroupIdentity;
extern DRIVERKIT_API CZVObjPropertyGroup g_PropGroupAlarmConfig;
extern DRIVERKIT_API CZVObjPropertyGroup g_PropGroupHistoricStore;
extern DRIVERKIT_API CZVObjPropertyGroup g_PropGroupSecurity;

// The tag base's properties, in registration order: they describe the tag
// and are never saved with it.
extern DRIVERKIT_API CZVObjPropertyType g_TagBase_Name;
extern DRIVERKIT_API CZVObjPropertyType g_TagBase_Driver;
extern DRIVERKIT_API CZVObjPropertyType g_TagBase_TypeName;
extern DRIVERKIT_API CZVObjPropertyType g_TagBase_TypeLabel;
extern DRIVERKIT_API CZVObjPropertyType g_TagBase_ParentFolder;
