#pragma once

// The abstract tag types that drivers derive their tag types from: the root
// of the run-time data types, the data points and their value kinds with
// their run-time data types, alarms and channels. Each is built on first use
// with its properties, so registrations of any library may name it from
// their static initialisers; none is creatable.
//
// Every data point has "HistoricEnable" and "TemporaryTrendInterval"; the
// analog kind adds "Units", "MinScale", "MaxScale", "DisplayDigits" and
// "DisplayFormat", the digital kind "TextState0" and "TextState1". They are
// saved, so a tag type of a kind has the kind's configuration fields first.
//
// The base types are named as their SQL tables ("TagDataPoint",
// "TagDataPointAnalog" ... "TagDataPointWord", "TagChannel", "TagPLCDevice",
// "TagRegisterBlockWord", "TagRegisterBlockByte"); each carries presentation
// columns (MetadataTagSqlColumns.h).
#include "DriverKitExport.h"

class MetadataTagType;

// Root of every run-time data type: its block is the data header alone.
DRIVERKIT_API MetadataTagType& MetadataTagBaseData();

// Tags that hold one value with a timestamp and a quality.
DRIVERKIT_API MetadataTagType& MetadataTagDataPoint();
// The data point kinds, by value type. Each is bound to its run-time data
// type, so a tag type of the kind inherits it.
DRIVERKIT_API MetadataTagType& MetadataTagDataPointAnalog();
DRIVERKIT_API MetadataTagType& MetadataTagDigital();
DRIVERKIT_API MetadataTagType& MetadataTagDword();
DRIVERKIT_API MetadataTagType& MetadataTagLword();
DRIVERKIT_API MetadataTagType& MetadataTagString();
DRIVERKIT_API MetadataTagType& MetadataTagWord();

// The run-time data types of the kinds: the header, "Value" at offset 10
// (the canonical field), then the kit's fields.
DRIVERKIT_API MetadataTagType& MetadataTagDataPointAnalogData();
DRIVERKIT_API MetadataTagType& MetadataTagDigitalData();
DRIVERKIT_API MetadataTagType& MetadataTagDwordData();
DRIVERKIT_API MetadataTagType& MetadataTagLwordData();
DRIVERKIT_API MetadataTagType& MetadataTagStringData();
DRIVERKIT_API MetadataTagType& MetadataTagWordData();

// The analog kind for values read raw from a device and scaled: the base of
// the drivers' analog tag types.
extern DRIVERKIT_API MetadataTagType g_TagAnalogScaled;

// Size in bytes of a data point kind's part of a configuration block at a
// configuration version: its fields follow the base configuration, and a
// tag type of the kind puts its own fields after them.
DRIVERKIT_API unsigned int GetTagAnalogConfigSize(unsigned int version);
DRIVERKIT_API unsigned int GetTagDigitalConfigSize(unsigned int version);
DRIVERKIT_API unsigned int GetTagDwordConfigSize(unsigned int version);
DRIVERKIT_API unsigned int GetTagLwordConfigSize(unsigned int version);
DRIVERKIT_API unsigned int GetTagStringConfigSize(unsigned int version);
DRIVERKIT_API unsigned int GetTagWordConfigSize(unsigned int version);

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
// Channels with an active task ("ChannelActive") and their run-time data
// ("ChannelActiveData": "ChannelState", "ChannelStateText", "Encryption").
DRIVERKIT_API MetadataTagType& MetadataTagChannelActive();
DRIVERKIT_API MetadataTagType& MetadataTagChannelActiveData();

// PLC devices: a device on a channel ("TagPLCDevice": "CommCheckInterval",
// "CommCheckOffset"), one that also reads the I/O tags that name it on a scan
// timer ("PLCDeviceScanned": "ScanInterval", "ScanOffset") and one that can
// set the device's clock ("PLCDeviceWithSetClock"). Their run-time data
// ("PLCDeviceData", "PLCDeviceScannedData"): "DeviceState", "DeviceStateText",
// "ConnectedModel". Register blocks of words or bytes have no kit fields; a
// plug-in adds its register array to the run-time data types.
DRIVERKIT_API MetadataTagType& MetadataTagPLCDevice();
DRIVERKIT_API MetadataTagType& MetadataTagPLCDeviceData();
DRIVERKIT_API MetadataTagType& MetadataTagPLCDeviceScanned();
DRIVERKIT_API MetadataTagType& MetadataTagPLCDeviceScannedData();
DRIVERKIT_API MetadataTagType& MetadataTagPLCDeviceWithSetClock();
DRIVERKIT_API MetadataTagType& MetadataTagRegisterBlockWord();
DRIVERKIT_API MetadataTagType& MetadataTagRegisterBlockWordData();
DRIVERKIT_API MetadataTagType& MetadataTagRegisterBlockByte();
DRIVERKIT_API MetadataTagType& MetadataTagRegisterBlockByteData();
