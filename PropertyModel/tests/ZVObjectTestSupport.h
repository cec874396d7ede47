/*
 * Supplies tests with a small configured object. PumpTypes holds the metadata, TestObject answers
 * the virtual hooks of CZVObject from public members that a test can fill or read, and Pump joins
 * the two by building one property value for each property type. The ids and texts at the top feed
 * the resource module that the object type and the groups are constructed with. A test has to
 * create PumpTypes first and then a Pump from it, because the pump passes on addresses of the
 * metadata. Adding a property means touching the id, the PumpTypes entry, the Pump member and its
 * initializer together.
 */
#pragma once

// A small configured object for the tests of objects and property values: a
// "Pump" type with one property value of every value class, and hooks that
// record what the object was asked.
#include "ZVModule.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeColourValue.h"
#include "ZVObjPropertyTypeEnum.h"
#include "ZVObject.h"
#include "ZVObjectType.h"
#include "ZVPropertyBool.h"
#include "ZVPropertyColourValue.h"
#include "ZVPropertyDouble.h"
#include "ZVPropertyFloat.h"
#include "ZVPropertyInt.h"
#include "ZVPropertyShort.h"
#include "ZVPropertySqlIdentifier.h"
#include "ZVPropertySqlValueType.h"
#include "ZVPropertyString.h"
#include "ZVPropertyTime.h"

#include "Value.h"

#include <map>
#include <string>
#include <vector>

namespace objecttest {

enum PumpMessageId : unsigned {
    MsgGroupMain = 1,
    MsgGroupTiming = 2,
    MsgStopped = 10,
    MsgRunning = 11,
    MsgHostName = 20,
    MsgPortOld = 21,
    MsgPortNew = 22,
    MsgEnabled = 23,
    MsgLevel = 24,
    MsgInterval = 25,
    MsgMode = 26,
    MsgSecret = 27,
    MsgSerial = 28,
    MsgLegacy = 29,
    MsgRatio = 30,
    MsgGain = 31,
    MsgColour = 32,
    MsgTable = 33,
    MsgColumnType = 34,
    MsgNotes = 35,
};

// Only six of the ids have a text here; MsgLevel, for example, has none. A test that expects a
// text from the module has to use one of these or add an entry.
inline constexpr CZVModule::ResourceString g_PumpStrings[] = {
    {MsgGroupMain, "Main"},   {MsgGroupTiming, "Timing"}, {MsgStopped, "Stopped"},
    {MsgRunning, "Running"},  {MsgHostName, "Host name"}, {MsgNotes, "Notes of the pump"},
};
// The 6 is the number of entries in g_PumpStrings and has to change with that table, as nothing
// derives it from the array.
inline constexpr CZVModule::ResourceLanguage g_PumpLanguages[] = {
    {1033, 6, g_PumpStrings, 0, nullptr, 0, nullptr},
};
inline constexpr CZVModule::ResourceData g_PumpResourceData = {1, g_PumpLanguages};
// Being inline, this is one object for all translation units that include the header, so its
// address is the same in each of them.
inline CZVModule const g_PumpModule(&g_PumpResourceData);

// Packs a version range into one number, the last version in the upper 16 bits and the first in
// the lower: Range(100, 350) gives 350 * 65536 + 100 = 22937700. A first version above 65535 would
// spill into the upper half. A plain 100 leaves the upper half zero.
constexpr unsigned int Range(unsigned int first, unsigned int last) { return (last << 16) | first; }

// The metadata of the pump type: one property type per value class, two
// "Port" types for different version ranges, a hidden, a read-only and an
// old-only property.
struct PumpTypes {
    // Members are initialized in the order of declaration, and the property types below take the
    // type by reference and a group by address, so the type and both groups have to stay in front.
    CZVObjectType type{g_PumpModule, "Pump", "/drivers/core/pump", 100};
    CZVObjPropertyGroup main{g_PumpModule, MsgGroupMain, 1, 0};
    CZVObjPropertyGroup timing{g_PumpModule, MsgGroupTiming, 2, CZVObjPropertyGroup::ShowCollapsed};
    CZVObjPropertyType hostName{type, "HostName", 100, &main, MsgHostName, 0x11, ET_WSTRING};
    // Shares the name "Port" with the next entry. The ranges meet without overlapping, 100 to 350
    // here and from 351 there, and the elementary type changes from ET_INT to ET_DINT.
    CZVObjPropertyType portOld{type, "Port", Range(100, 350), &main, MsgPortOld, 0x1, ET_INT};
    CZVObjPropertyType portNew{type, "Port", 351, &main, MsgPortNew, 0x1, ET_DINT};
    CZVObjPropertyType enabled{type, "Enabled", 100, &main, MsgEnabled, 0x1, ET_BOOL};
    CZVObjPropertyType level{type, "Level", 100, &main, MsgLevel, 0x1, ET_INT};
    CZVObjPropertyType interval{type, "Interval", 100, &timing, MsgInterval, 0x1, ET_TIME};
    // The 2 counts the option ids that follow. An option's position is its value, so Stopped is 0
    // and Running is 1; reordering them changes what a stored number means.
    CZVObjPropertyTypeEnum mode{type, "Mode", 100, &main, MsgMode, 0x1, ET_DINT, 2, MsgStopped, MsgRunning};
    CZVObjPropertyType secret{type, "Secret", 100, &main, MsgSecret, 0x41, ET_DINT};
    CZVObjPropertyType serial{type, "Serial", 100, &main, MsgSerial, 0x0, ET_DINT};
    CZVObjPropertyType legacy{type, "Legacy", Range(100, 200), &main, MsgLegacy, 0x1, ET_DINT};
    CZVObjPropertyType ratio{type, "Ratio", 100, &main, MsgRatio, 0x1, ET_REAL};
    CZVObjPropertyType gain{type, "Gain", 100, &main, MsgGain, 0x1, ET_LREAL};
    // The default colour belongs to the metadata, which is why Pump gives its colour member no
    // initial value.
    CZVObjPropertyTypeColourValue colour{type, "Colour", 100, &main, MsgColour, 0x1, "#102030"};
    CZVObjPropertyType table{type, "TableName", 100, &main, MsgTable, 0x11, ET_WSTRING};
    CZVObjPropertyType columnType{type, "ColumnType", 100, &main, MsgColumnType, 0x11, ET_WSTRING};
    CZVObjPropertyType notes{type, "Notes", 100, &main, MsgNotes, 0x11, ET_WSTRING};
};

// Records the hooks: the names of changed properties, a property name to
// veto, link statuses and reference targets by name.
class TestObject : public CZVObject {
public:
    explicit TestObject(CZVObjectType const& type) : CZVObject(&type, "T", "f") {}

    CZVObjectType const* GetZVObjectType() const override { return GetConstructedObjectType(); }
    // A property without an entry in the map counts as LinkNone, so a test lists only the linked
    // ones.
    int GetPropertyLinkStatus(CZVProperty const* property) const override
    {
        auto const it = m_LinkStatus.find(property->GetName());
        return it != m_LinkStatus.end() ? it->second : LinkNone;
    }
    // Resolves a reference by the string form of the value; a name that is not in the map gives
    // nullptr.
    CZVObject const* LookupReference(CValue const& value) const override
    {
        std::string name;
        value.GetStringValue(name);
        auto const it = m_References.find(name);
        return it != m_References.end() ? it->second : nullptr;
    }
    // Adds one entry per call, so repeated changes of a property appear repeatedly and in call
    // order.
    void OnPropertyValueChange(char const* name, CValue const& /*value*/) override { m_Changes.push_back(name); }
    // Returning false refuses the change. The comparison is by exact name, so vetoing "Port" hits
    // both port properties of the pump.
    bool ValidatePropertyChange(CZVProperty* property, CValue const& /*value*/) override
    {
        return property->GetName() != m_Vetoed;
    }

    std::map<std::string, int> m_LinkStatus;
    std::map<std::string, CZVObject const*> m_References;
    std::vector<std::string> m_Changes;
    std::string m_Vetoed;
};

// The value class of each member has to fit the elementary type in PumpTypes: Short goes with
// ET_INT, Int with ET_DINT, Float with ET_REAL and Double with ET_LREAL.
class Pump : public TestObject {
public:
    // Level starts at 5 with the range 1 to 10 and ratio at 0.5 with 0 to 1, while the other
    // numbers get no limits. The final true makes notes a multi-line text, where hostName passes
    // false. Tests rely on these starting values.
    explicit Pump(PumpTypes const& t)
        : TestObject(t.type), hostName(this, &t.hostName, false), portOld(this, &t.portOld, 102),
          portNew(this, &t.portNew, 502), enabled(this, &t.enabled, false), level(this, &t.level, 5, 1, 10),
          interval(this, &t.interval, CZVTimeInterval::OneSecond()), mode(this, &t.mode, 0),
          secret(this, &t.secret, 7), serial(this, &t.serial, 8), legacy(this, &t.legacy, 9),
          ratio(this, &t.ratio, 0.5f, 0.0f, 1.0f), gain(this, &t.gain, 1.0), colour(this, &t.colour),
          table(this, &t.table, TableName()), columnType(this, &t.columnType, CSqlValueType(ET_DINT)),
          notes(this, &t.notes, true)
    {
    }

    // Static, so the initializer list can call it while the pump is still under construction.
    static CSqlIdentifier TableName()
    {
        CSqlIdentifier name;
        name.SetRegularIdentifier("Flows");
        return name;
    }

    CZVPropertyString hostName;
    CZVPropertyShort portOld;
    CZVPropertyInt portNew;
    CZVPropertyBool enabled;
    CZVPropertyShort level;
    CZVPropertyTime interval;
    CZVPropertyInt mode;
    CZVPropertyInt secret;
    CZVPropertyInt serial;
    CZVPropertyInt legacy;
    CZVPropertyFloat ratio;
    CZVPropertyDouble gain;
    CZVPropertyColourValue colour;
    CZVPropertySqlIdentifier table;
    CZVPropertySqlValueType columnType;
    CZVPropertyString notes;
};

} // namespace objecttest
