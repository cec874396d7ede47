#pragma once

// The abstract tag types that drivers derive their tag types from: the root
// of the run-time data types, the data points and their value kinds, alarms
// and channels. Each is built on first use, so registrations of any library
// may name it from their static initialisers; none is creatable.
#include "DriverKitExport.h"

class MetadataTagType;

// Root of every run-time data type: its block is the data header alone.
DRIVERKIT_API MetadataTagType& MetadataTagBaseData();

// Tags that hold one value with a timestamp and a quality.
DRIVERKIT_API MetadataTagType& MetadataTagDataPoint();
// The data point kinds, by value type.
DRIVERKIT_API MetadataTagType& MetadataTagDataPointAnalog();
DRIVERKIT_API MetadataTagType& MetadataTagDigital();
DRIVERKIT_API MetadataTagType& MetadataTagDword();
DRIVERKIT_API MetadataTagType& MetadataTagLword();
DRIVERKIT_API MetadataTagType& MetadataTagString();
DRIVERKIT_API MetadataTagType& MetadataTagWord();

// Size in bytes of a data point kind's run-time data block: the header, the
// value at offset 10 and the kit's own fields. A tag type of the kind puts
// its own run-time fields after it.
DRIVERKIT_API unsigned int GetTagAnalogDataSize();
DRIVERKIT_API unsigned int GetTagDigitalDataSize();
DRIVERKIT_API unsigned int GetTagDwordDataSize();
DRIVERKIT_API unsigned int GetTagLwordDataSize();
DRIVERKIT_API unsigned int GetTagStringDataSize();
DRIVERKIT_API unsigned int GetTagWordDataSize();

// Tags that raise alarms; the alarm index keeps the tags of these types.
DRIVERKIT_API MetadataTagType& MetadataTagAlarm();
// Tags that stand for a communication channel of a driver.
DRIVERKIT_API MetadataTagType& MetadataTagChannel();
