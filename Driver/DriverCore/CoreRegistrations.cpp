// Everything the Core plug-in registers while the library loads, in one
// translation unit so that the static initialisers run in this order (other
// types join at their place in the list as they are built). Registrations
// keep references only: none reads the module or a group while loading.
#include "AlarmTags.h"
#include "CalculatedTags.h"
#include "CodeLibraryTag.h"
#include "CoreGroups.h"
#include "CoreModule.h"
#include "DatabaseTableTag.h"
#include "DriverCore.h"
#include "FolderTag.h"
#include "GUITags.h"
#include "IODataTags.h"
#include "InternalTags.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "MetadataTagTypeHistoric.h"
#include "ProgramTag.h"
#include "RootTag.h"
#include "TimeSeriesTags.h"
#include "ZVModule.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeColourValue.h"
#include "ZVObjPropertyTypeEnum.h"
#include "ZVObjPropertyTypeRef.h"
#include "ZVObjPropertyTypeText.h"

namespace {

// Turns a bare number into the TagIcon that a Creatable registration takes. The cast checks no
// range, so a mistyped number still compiles and is passed on. Numbers follow the kind of value
// and not the tag family: analog tags pass 8 whether calculated, internal or I/O, digital tags 7,
// word 4, dword 5, string 9 and lword 10.
TagIcon Icon(unsigned int number)
{
    return static_cast<TagIcon>(number);
}

} // namespace

// "CodeLibrary".
MetadataTagType g_CodeLibrary(g_CoreModule, "CodeLibrary", 200, MetadataTagBase(), CoreDriver(), 159,
                              "/drivers/core/program.html", 0x304B);
namespace {
// Gives the type its icon, a sizes callback and a factory; both functions are passed here, not
// called. The object is not named again in this file, so running its constructor is its whole
// purpose, and it must stay although it looks unused. That holds for the other file-local
// registrations too.
MetadataTagTypeCreatable g_CodeLibraryCreatable(g_CodeLibrary, Icon(19), C61131Library::GetSizes,
                                                C61131Library::Create);
// The flags 0x20036 together with LogicSource recur on the Calculation files of the calculated
// tags. The program's own SourceCode file also has LogicSource but passes 0x10036, so the two
// SourceCode registrations are not interchangeable.
CMetadataTagFile g_CodeLibraryFileSourceCode(g_CodeLibrary, "SourceCode", 0, 200, 0x20036, 5139, TagFileText::LogicSource);
} // namespace

// "ProgramTimerData", "Program".
MetadataTagType g_ProgramTimerData(g_CoreModule, "ProgramTimerData", 100, MetadataTagBaseData(), nullptr, 156,
                                   "/drivers/core/program.html", 0);
namespace {
// The timer is registered before the fields: its record comes first (offset 10).
CMetadataTagTimer g_ProgramExecutionTimer(g_ProgramTimerData, 100, "ExecutionTimer", 0);
// Fields take their place in the record in the order they are registered, as the timer above
// shows, so inserting or moving one shifts those behind it. The flags here are 0x10C, which is the
// 0xC of the three following fields plus bit 0x100.
CZVObjPropertyType g_ProgramExecErrorCode(g_ProgramTimerData, "ExecErrorCode", 100, &g_PropGroupData, 5100, 0x10C,
                                          ET_DINT);
// The trailing 256 sizes the text. The numeric fields around it need no such argument, because
// their ET_ type already fixes their size.
CZVObjPropertyType g_ProgramExecErrorLocation(g_ProgramTimerData, "ExecErrorLocation", 100, &g_PropGroupData, 5104,
                                              0xC, ET_STRING, 256);
// ET_UDINT is unsigned 32-bit, which leaves room for the default InstructionLimit of 100000. A
// 16-bit field would end at 65535.
CZVObjPropertyType g_ProgramExecInstructionCount(g_ProgramTimerData, "ExecInstructionCount", 100, &g_PropGroupData,
                                                 5101, 0xC, ET_UDINT);
// Sized 256 here, while the calculated tags register a field of the same name with 120. Code that
// fills both kinds of record has to respect the smaller size for the latter.
CZVObjPropertyType g_ProgramErrorMessage(g_ProgramTimerData, "ErrorMessage", 200, &g_PropGroupData, 5142, 0xC,
                                         ET_STRING, 256);
} // namespace
// The tag type proper, as opposed to the record type above: it passes CoreDriver() where the
// record type passes nullptr, and its last argument is not 0. The same split into a data type and
// a tag type returns below for alarms, calculated tags and the database table. The anonymous
// namespace is closed around the type so that it keeps external linkage.
MetadataTagType g_61131Program(g_CoreModule, "Program", 100, MetadataTagBase(), CoreDriver(), 156,
                               "/drivers/core/program.html", 0x208B);
namespace {
// Connects the registered name "Program" with the class C61131Program. GetSizes and Create have to
// come from the same class, since the one describes what the other builds.
MetadataTagTypeCreatable g_ProgramCreatable(g_61131Program, Icon(18), C61131Program::GetSizes, C61131Program::Create);
// Registers "ProgramTimer" as a second name for the same type. It shares everything registered on
// g_61131Program, so no property needs repeating for it.
MetadataTagTypeAlias g_ProgramAlias(g_61131Program, "ProgramTimer");
// Joins the tag type to its record type. Both are defined above, and objects within one
// translation unit are initialised in order of definition, so both are constructed by now. Moved
// above either, this line would hand over a reference to an object whose constructor has not run.
CMetadataTagRuntimeDataType g_ProgramRuntimeData(g_61131Program, g_ProgramTimerData);
// 1000 times CZVTimeInterval::Millisecond gives a default of one second. Multiplying by the
// constant keeps the line independent of the unit in which the interval counts. The property is
// called Interval here but UpdateInterval on the calculated tags, although both sit in the same
// group.
CZVObjPropertyType g_ProgramInterval(g_61131Program, "Interval", 100, &g_PropGroupUpdateInterval, 5107, 0x1,
                                     CValue(CZVTimeInterval(1000 * CZVTimeInterval::Millisecond)));
// Zero by default. As with the interval, the name differs from the UpdateOffset of the calculated
// tags, so one look-up by name does not serve both.
CZVObjPropertyType g_ProgramOffset(g_61131Program, "Offset", 100, &g_PropGroupUpdateInterval, 5113, 0x1,
                                   CValue(CZVTimeInterval(0)));
// The u suffix makes the default unsigned, like the ET_UDINT of ExecInstructionCount; a plain
// 100000 would be a signed int. It is filed under the general properties group, whereas the
// calculated tags place their limit in the Calculation group.
CZVObjPropertyType g_ProgramInstructionLimit(g_61131Program, "InstructionLimit", 100, &g_PropGroupProperties, 5108,
                                             0x1, CValue(100000u));
// No ET_ constant is passed, because the default value carries the type: CValue(false) makes this
// a boolean. A property without a default, such as IOItemName further down, names its ET_ type
// instead.
CZVObjPropertyType g_ProgramEnableTrackingEvents(g_61131Program, "EnableTrackingEvents", 377, &g_PropGroupProperties,
                                                 5195, 0x1, CValue(false));
// Takes no arguments and hands over neither of the two callbacks. It passes AccessRightNone in the
// place where the write commands of the internal and I/O tags pass 1.
CMetadataTagCommand g_ProgramRun(g_61131Program, "Run", CMetadataTagCommand::AccessRightNone, nullptr, nullptr, 301,
                                 0);
// One of three files the program type owns, and the one marked as LogicSource. Debug and Listing
// leave that argument out.
CMetadataTagFile g_ProgramFileSourceCode(g_61131Program, "SourceCode", 0, 200, 0x10036, 5139, TagFileText::LogicSource);
CMetadataTagFile g_ProgramFileDebug(g_61131Program, "Debug", 1, 200, 0, 5141);
// The same "Listing" entry, with flags 0xB and text id 5140, is registered for each of the
// calculated tag types.
CMetadataTagFile g_ProgramFileListing(g_61131Program, "Listing", 0, 200, 0xB, 5140);
// The callback is the program class's own. The calculated tags share one function among them for
// the same purpose.
MetadataTagTypeDataSource g_ProgramDataSource(g_61131Program, C61131Program::PrintDataSource);
} // namespace

// "AlarmTagAnalogLevelData", "AlarmTagAnalogLevel".
MetadataTagType g_AlarmTagAnalogLevelData(g_CoreModule, "AlarmTagAnalogLevelData", 105, MetadataTagBaseData(), nullptr,
                                          166, "/drivers/core/alarm-tag-analog-level.html", 0);
namespace {
// The value under test is kept as ET_LREAL, floating point like the limits it is measured against.
// The digital alarm registers a field of the same name and flags as ET_BOOL, so a reader has to
// know which record it holds.
CZVObjPropertyType g_AnalogLevelSourceTagValue(g_AlarmTagAnalogLevelData, "SourceTagValue", 105, &g_PropGroupData, 2,
                                               0x3010C, ET_LREAL);
// An ET_USINT holds whole numbers from 0 to 255, so this field cannot be a copy of a limit, which
// may be fractional such as 80.5.
CZVObjPropertyType g_AnalogLevelAlarmThreshold(g_AlarmTagAnalogLevelData, "AlarmThreshold", 105, &g_PropGroupData,
                                               5134, 0xC, ET_USINT);
} // namespace
// Each entry gives a name, an id, the condition as text and where the severity comes from.
// HighSeverity and its siblings are spelled exactly like the properties registered below, so a
// rename there must be repeated here; the compiler does not compare the strings. ConfigError has
// no severity property and gives the number 1000. With the default limits, a value of 80 meets
// High, since the test includes equality, and 95 meets High and HighHigh together.
CMetadataTagAlarm g_AlarmAnalogLevel(g_AlarmTagAnalogLevelData, 1, "AnalogLevel", 1,
                                     {{"High", 351, "Value >= HighLimit", "HighSeverity"},
                                      {"Low", 352, "Value <= LowLimit", "LowSeverity"},
                                      {"HighHigh", 353, "Value >= HighHighLimit", "HighHighSeverity"},
                                      {"LowLow", 357, "Value <= LowLowLimit", "LowLowSeverity"},
                                      {"ConfigError", 355, "NA", "1000"}});
// Derives from MetadataTagAlarm(), as the digital alarm does, while the record type above derives
// from the plain MetadataTagBaseData(). Text id 166 is "Analog level alarm".
MetadataTagType g_AlarmTagAnalogLevel(g_CoreModule, "AlarmTagAnalogLevel", 105, MetadataTagAlarm(), CoreDriver(), 166,
                                      "/drivers/core/alarm-tag-analog-level.html", 0x9);
namespace {
// Icon 12 belongs to the analog alarm and 11 to the digital one; unlike the value tags, the two
// alarms do not share their number with another family.
MetadataTagTypeCreatable g_AlarmTagAnalogLevelCreatable(g_AlarmTagAnalogLevel, Icon(12), CAlarmTagAnalogLevel::GetSizes,
                                                        CAlarmTagAnalogLevel::Create);
// The alarm conditions are registered on the record type and the limits on the tag type. This link
// is what brings the two halves together.
CMetadataTagRuntimeDataType g_AlarmTagAnalogLevelRuntimeData(g_AlarmTagAnalogLevel, g_AlarmTagAnalogLevelData);
// File-local, like the five limit groups after it, because these groups are used by the analog
// level alarm alone.
CZVObjPropertyGroup g_PropGroupAnalogAlarmSource(g_CoreModule, 123, 10, 0);
// The third arguments of these five groups run from 11 to 15 from the highest level to the lowest:
// high-high, high, normal, low, low-low. The text ids do not follow that sequence, with 136 for
// normal standing between 131 and 132, so take the position from the third argument and not from
// the id.
CZVObjPropertyGroup g_PropGroupHighHighLimit(g_CoreModule, 130, 11, 0);
CZVObjPropertyGroup g_PropGroupHighLimit(g_CoreModule, 131, 12, 0);
CZVObjPropertyGroup g_PropGroupNormal(g_CoreModule, 136, 13, 0);
CZVObjPropertyGroup g_PropGroupLowLimit(g_CoreModule, 132, 14, 0);
CZVObjPropertyGroup g_PropGroupLowLowLimit(g_CoreModule, 133, 15, 0);
// A short name for the same type object, used to keep the registrations below readable. It is a
// reference, so nothing is copied, and the properties land on g_AlarmTagAnalogLevel.
MetadataTagType& AnalogLevel = g_AlarmTagAnalogLevel;
// The target type is passed as the address of what MetadataTagDataPoint() returns, so the source
// is described as a data point and not as an arbitrary tag. The digital alarm registers its
// SourceTag with the same target and flags.
CZVObjPropertyTypeRef g_AnalogLevelSourceTag(AnalogLevel, "SourceTag", 105, &g_PropGroupAnalogAlarmSource, 5117, 0x201,
                                             &MetadataTagDataPoint());
// One deadband serves all four limits, which is why it sits beside the source tag and not in a
// limit group. The default is a double, like the limits.
CZVObjPropertyType g_AnalogLevelDeadband(AnalogLevel, "Deadband", 105, &g_PropGroupAnalogAlarmSource, 5133, 0x1,
                                         CValue(1.0));
// The four default limits nest: 10, 20, 80 and 90 for low-low, low, high and high-high. A changed
// default should keep that order. With a high limit of 95, for example, a value of 92 would meet
// the high-high condition but not the high one.
CZVObjPropertyType g_AnalogLevelHighLimit(AnalogLevel, "HighLimit", 105, &g_PropGroupHighLimit, 5124, 0x1,
                                          CValue(80.0));
// ET_WSTRING is stated because the literal itself is narrow. The text properties in this file
// carry bit 0x10 in their flags, here 0x11, where numbers and booleans use values such as 0x1.
CZVObjPropertyType g_AnalogLevelHighMessage(AnalogLevel, "HighMessage", 105, &g_PropGroupHighLimit, 5125, 0x11,
                                            CValue("High", ET_WSTRING));
// The three values are the default, the minimum and the maximum. They are cast to uint16_t so that
// all have the same 16-bit type; a bare 500 would be an int. By the bands in the module's texts,
// the default of 500 is the lowest severity that still counts as high (500-749).
CZVObjPropertyType g_AnalogLevelHighSeverity(AnalogLevel, "HighSeverity", 105, &g_PropGroupHighLimit, 5126, 0x1,
                                             CValue(uint16_t(500)), CValue(uint16_t(0)), CValue(uint16_t(1000)));
// By the condition text "Value <= LowLimit", a value of exactly 20 already meets the low alarm at
// this default.
CZVObjPropertyType g_AnalogLevelLowLimit(AnalogLevel, "LowLimit", 105, &g_PropGroupLowLimit, 5130, 0x1, CValue(20.0));
CZVObjPropertyType g_AnalogLevelLowMessage(AnalogLevel, "LowMessage", 105, &g_PropGroupLowLimit, 5131, 0x11,
                                           CValue("Low", ET_WSTRING));
// The default of 500 equals the one for the high alarm, so out of the box both inner levels land
// in the same severity band.
CZVObjPropertyType g_AnalogLevelLowSeverity(AnalogLevel, "LowSeverity", 105, &g_PropGroupLowLimit, 5132, 0x1,
                                            CValue(uint16_t(500)), CValue(uint16_t(0)), CValue(uint16_t(1000)));
// The outer limits pass 312 after the name, where the inner ones pass 105. The two pairs are
// otherwise built alike, so check this number when copying one of them.
CZVObjPropertyType g_AnalogLevelHighHighLimit(AnalogLevel, "HighHighLimit", 312, &g_PropGroupHighHighLimit, 5121, 0x1,
                                              CValue(90.0));
CZVObjPropertyType g_AnalogLevelHighHighMessage(AnalogLevel, "HighHighMessage", 312, &g_PropGroupHighHighLimit, 5122,
                                                0x11, CValue("High-High", ET_WSTRING));
// The default is 0, unlike the 500 of the inner levels. Zero is within the permitted range of 0 to
// 1000 but outside the four severity bands named in the module's texts, the lowest of which starts
// at 1.
CZVObjPropertyType g_AnalogLevelHighHighSeverity(AnalogLevel, "HighHighSeverity", 312, &g_PropGroupHighHighLimit, 5123,
                                                 0x1, CValue(uint16_t(0)), CValue(uint16_t(0)),
                                                 CValue(uint16_t(1000)));
// The default of 10 lies below the low limit of 20, so a value of 15 meets Low alone and a value
// of 8 meets Low and LowLow.
CZVObjPropertyType g_AnalogLevelLowLowLimit(AnalogLevel, "LowLowLimit", 312, &g_PropGroupLowLowLimit, 5127, 0x1,
                                            CValue(10.0));
CZVObjPropertyType g_AnalogLevelLowLowMessage(AnalogLevel, "LowLowMessage", 312, &g_PropGroupLowLowLimit, 5128, 0x11,
                                              CValue("Low-Low", ET_WSTRING));
// Mirrors the high-high severity, including the default of 0. Keep the pair alike when changing
// either.
CZVObjPropertyType g_AnalogLevelLowLowSeverity(AnalogLevel, "LowLowSeverity", 312, &g_PropGroupLowLowLimit, 5129, 0x1,
                                               CValue(uint16_t(0)), CValue(uint16_t(0)), CValue(uint16_t(1000)));
// The minimum is 1 here, while the four limit severities accept 0. There is no alarm entry named
// Normal in the list above; this is a property of the tag alone.
CZVObjPropertyType g_AnalogLevelNormalSeverity(AnalogLevel, "NormalSeverity", 312, &g_PropGroupNormal, 5163, 0x1,
                                               CValue(uint16_t(500)), CValue(uint16_t(1)), CValue(uint16_t(1000)));
// Hands over the class's BindingOptions function. It stands last in the block, after the
// properties of the type have been registered.
MetadataTagTypeBindingOptions g_AlarmTagAnalogLevelBindings(AnalogLevel, CAlarmTagAnalogLevel::BindingOptions);
} // namespace

// "AlarmTagDigitalData", "AlarmTagDigital".
MetadataTagType g_AlarmTagDigitalData(g_CoreModule, "AlarmTagDigitalData", 105, MetadataTagBaseData(), nullptr, 165,
                                      "/drivers/core/alarm-tag-digital.html", 0);
namespace {
// ET_BOOL, because the source is a two-state value; flags and text id equal those of the analog
// alarm's field.
CZVObjPropertyType g_DigitalAlarmSourceTagValue(g_AlarmTagDigitalData, "SourceTagValue", 105, &g_PropGroupData, 2,
                                                0x3010C, ET_BOOL);
} // namespace
// The condition text compares the value with the AlarmState property, whose default is true, so a
// source that reads true meets it. AlarmSeverity must match the property name below. ConfigError
// again gives 1000 directly but has its own id, 356, where the analog alarm uses 355.
CMetadataTagAlarm g_AlarmChangeFromNormal(g_AlarmTagDigitalData, 2, "ChangeFromNormal", 1,
                                          {{"ChangeFromNormal", 354, "Value = AlarmState", "AlarmSeverity"},
                                           {"ConfigError", 356, "NA", "1000"}});
MetadataTagType g_AlarmTagDigital(g_CoreModule, "AlarmTagDigital", 105, MetadataTagAlarm(), CoreDriver(), 165,
                                  "/drivers/core/alarm-tag-digital.html", 0x9);
namespace {
// Both functions come from CAlarmTagDigital. Taking one of them from the analog class would still
// compile if the signatures agree, so check the pair after copying a block.
MetadataTagTypeCreatable g_AlarmTagDigitalCreatable(g_AlarmTagDigital, Icon(11), CAlarmTagDigital::GetSizes,
                                                    CAlarmTagDigital::Create);
CMetadataTagRuntimeDataType g_AlarmTagDigitalRuntimeData(g_AlarmTagDigital, g_AlarmTagDigitalData);
// Has the same text id and numbers as the analog alarm's source group but is a separate object.
// Each alarm type points to its own one, so changing the numbers of one leaves the other as it
// was.
CZVObjPropertyGroup g_PropGroupDigitalAlarmSource(g_CoreModule, 123, 10, 0);
CZVObjPropertyTypeRef g_DigitalAlarmSourceTag(g_AlarmTagDigital, "SourceTag", 105, &g_PropGroupDigitalAlarmSource, 5117,
                                              0x201, &MetadataTagDataPoint());
// Decides which of the two source states is the alarm. Set to false, the condition "Value =
// AlarmState" is met by a source that reads false.
CZVObjPropertyType g_DigitalAlarmState(g_AlarmTagDigital, "AlarmState", 105, &g_PropGroupAlarmConfig, 5118, 0x1,
                                       CValue(true));
// The permitted range is 1 to 1000, so a digital alarm cannot be given severity 0 as the analog
// levels can. The default of 500 falls in the band named high (500-749).
CZVObjPropertyType g_DigitalAlarmSeverity(g_AlarmTagDigital, "AlarmSeverity", 105, &g_PropGroupAlarmConfig, 5120, 0x1,
                                          CValue(uint16_t(500)), CValue(uint16_t(1)), CValue(uint16_t(1000)));
// A narrow literal given the wide type explicitly, as with the analog alarm's messages.
CZVObjPropertyType g_DigitalAlarmMessage(g_AlarmTagDigital, "AlarmMessage", 105, &g_PropGroupAlarmConfig, 5119, 0x11,
                                         CValue("Failed", ET_WSTRING));
// Same arrangement as for the analog alarm, with the options function of the digital class.
MetadataTagTypeBindingOptions g_AlarmTagDigitalBindings(g_AlarmTagDigital, CAlarmTagDigital::BindingOptions);
} // namespace

// Calculation groups.
CZVObjPropertyGroup g_PropGroupUpdateInterval(g_CoreModule, 120, 10, 0);
CZVObjPropertyGroup g_PropGroupCalculation(g_CoreModule, 121, 11, 0);

// "TagCalculatedAnalogData", "CalculatedAnalog".
MetadataTagType g_TagCalculatedAnalogData(g_CoreModule, "TagCalculatedAnalogData", 100, MetadataTagDataPointAnalogData(), nullptr, 160, "/drivers/core/calculated-analog.html", 0);
namespace {
// The record repeats the program's four status fields by name, but ExecErrorCode has the flags 0xC
// and not 0x10C. g_PropGroupData is defined elsewhere; just its address is taken, which is valid
// whether or not that object has been constructed yet.
CZVObjPropertyType g_TagCalculatedAnalogDataExecErrorCode(g_TagCalculatedAnalogData, "ExecErrorCode", 100, &g_PropGroupData, 5100, 0xC, ET_DINT);
CZVObjPropertyType g_TagCalculatedAnalogDataExecErrorLocation(g_TagCalculatedAnalogData, "ExecErrorLocation", 100, &g_PropGroupData, 5104, 0xC, ET_STRING, 256);
CZVObjPropertyType g_TagCalculatedAnalogDataExecInstructionCount(g_TagCalculatedAnalogData, "ExecInstructionCount", 100, &g_PropGroupData, 5101, 0xC, ET_UDINT);
// Holds 120, less than half of the program's 256. The number after the name is 200 for analog and
// digital and 100 for dword, lword, string and word, so these blocks are not plain copies of one
// another.
CZVObjPropertyType g_TagCalculatedAnalogDataErrorMessage(g_TagCalculatedAnalogData, "ErrorMessage", 200, &g_PropGroupData, 5142, 0xC, ET_STRING, 120);
// Registered after the fields, the reverse of the program, whose timer comes first. By the rule
// that registration order sets the record, the timer follows the four fields here, and moving it
// would shift them.
CMetadataTagTimer g_TagCalculatedAnalogDataUpdateTimer(g_TagCalculatedAnalogData, 204, "UpdateTimer", 1);
} // namespace
// Derives from the analog data point type, and its record from the matching data point record. The
// base therefore supplies what concerns the value, and this block adds what concerns its
// calculation.
MetadataTagType g_CalculatedAnalog(g_CoreModule, "CalculatedAnalog", 100, MetadataTagDataPointAnalog(), CoreDriver(), 160, "/drivers/core/calculated-analog.html", 0x2007);
namespace {
// Icon 8 is also used by the internal and the I/O analog tag.
MetadataTagTypeCreatable g_CalculatedAnalogCreatable(g_CalculatedAnalog, Icon(8), CCalculatedTagAnalog::GetSizes, CCalculatedTagAnalog::Create);
CMetadataTagRuntimeDataType g_CalculatedAnalogRuntimeData(g_CalculatedAnalog, g_TagCalculatedAnalogData);
// This form takes a help path between the text id and the flags, pointing into the type's own
// page. The default of 1000 milliseconds is one second, the same as for a program.
CZVObjPropertyType g_CalculatedAnalogUpdateInterval(g_CalculatedAnalog, "UpdateInterval", 100, &g_PropGroupUpdateInterval, 5110, "/drivers/core/calculated-analog.html#config", 0x1,
                                     CValue(CZVTimeInterval(1000 * CZVTimeInterval::Millisecond)));
CZVObjPropertyType g_CalculatedAnalogUpdateOffset(g_CalculatedAnalog, "UpdateOffset", 100, &g_PropGroupUpdateInterval, 5111, "/drivers/core/calculated-analog.html#config", 0x1,
                                   CValue(CZVTimeInterval(0)));
// Counterpart of ExecInstructionCount in the record. The default of 100000 equals the program's,
// and both are unsigned.
CZVObjPropertyType g_CalculatedAnalogInstructionLimit(g_CalculatedAnalog, "InstructionLimit", 100, &g_PropGroupCalculation, 5108, "/drivers/core/calculated-analog.html#config",
                                       0x1, CValue(100000u));
// Identical to the program's Run command, down to the id 301, so the two can be treated alike by
// whoever handles the command.
CMetadataTagCommand g_CalculatedAnalogRun(g_CalculatedAnalog, "Run", CMetadataTagCommand::AccessRightNone, nullptr, nullptr, 301, 0);
// The logic of a calculated tag lives in a file named "Calculation", where programs and code
// libraries call theirs "SourceCode". It is marked LogicSource in either case.
CMetadataTagFile g_CalculatedAnalogFileCalculation(g_CalculatedAnalog, "Calculation", 1, 200, 0x20036, 5143, TagFileText::LogicSource);
CMetadataTagFile g_CalculatedAnalogFileListing(g_CalculatedAnalog, "Listing", 0, 200, 0xB, 5140);
// PrintDataSource comes from CalculatedTagCallbacks and is registered for the six calculated types
// alike, so a change to it shows in all of them.
MetadataTagTypeDataSource g_CalculatedAnalogDataSource(g_CalculatedAnalog, CalculatedTagCallbacks::PrintDataSource);
} // namespace

// "TagCalculatedDigitalData", "CalculatedDigital".
MetadataTagType g_TagCalculatedDigitalData(g_CoreModule, "TagCalculatedDigitalData", 100, MetadataTagDigitalData(), nullptr, 161, "/drivers/core/calculated-digital.html", 0);
namespace {
// The execution fields equal those of the calculated analog tag. What separates the two records is
// their base, here MetadataTagDigitalData().
CZVObjPropertyType g_TagCalculatedDigitalDataExecErrorCode(g_TagCalculatedDigitalData, "ExecErrorCode", 100, &g_PropGroupData, 5100, 0xC, ET_DINT);
CZVObjPropertyType g_TagCalculatedDigitalDataExecErrorLocation(g_TagCalculatedDigitalData, "ExecErrorLocation", 100, &g_PropGroupData, 5104, 0xC, ET_STRING, 256);
CZVObjPropertyType g_TagCalculatedDigitalDataExecInstructionCount(g_TagCalculatedDigitalData, "ExecInstructionCount", 100, &g_PropGroupData, 5101, 0xC, ET_UDINT);
CZVObjPropertyType g_TagCalculatedDigitalDataErrorMessage(g_TagCalculatedDigitalData, "ErrorMessage", 200, &g_PropGroupData, 5142, 0xC, ET_STRING, 120);
// The numbers 204 and 1 match the analog and string timers, while dword, lword and word pass 100
// in place of 204.
CMetadataTagTimer g_TagCalculatedDigitalDataUpdateTimer(g_TagCalculatedDigitalData, 204, "UpdateTimer", 1);
} // namespace
// The value comes from the digital base type; the flags 0x2007 are the same for the six calculated
// types.
MetadataTagType g_CalculatedDigital(g_CoreModule, "CalculatedDigital", 100, MetadataTagDigital(), CoreDriver(), 161, "/drivers/core/calculated-digital.html", 0x2007);
namespace {
MetadataTagTypeCreatable g_CalculatedDigitalCreatable(g_CalculatedDigital, Icon(7), CCalculatedTagDigital::GetSizes, CCalculatedTagDigital::Create);
CMetadataTagRuntimeDataType g_CalculatedDigitalRuntimeData(g_CalculatedDigital, g_TagCalculatedDigitalData);
// The help path names this type's own page. It is written out per property, so a copied block
// needs the page name replaced on several lines.
CZVObjPropertyType g_CalculatedDigitalUpdateInterval(g_CalculatedDigital, "UpdateInterval", 100, &g_PropGroupUpdateInterval, 5110, "/drivers/core/calculated-digital.html#config", 0x1,
                                     CValue(CZVTimeInterval(1000 * CZVTimeInterval::Millisecond)));
CZVObjPropertyType g_CalculatedDigitalUpdateOffset(g_CalculatedDigital, "UpdateOffset", 100, &g_PropGroupUpdateInterval, 5111, "/drivers/core/calculated-digital.html#config", 0x1,
                                   CValue(CZVTimeInterval(0)));
CZVObjPropertyType g_CalculatedDigitalInstructionLimit(g_CalculatedDigital, "InstructionLimit", 100, &g_PropGroupCalculation, 5108, "/drivers/core/calculated-digital.html#config",
                                       0x1, CValue(100000u));
CMetadataTagCommand g_CalculatedDigitalRun(g_CalculatedDigital, "Run", CMetadataTagCommand::AccessRightNone, nullptr, nullptr, 301, 0);
// Flags, text id and LogicSource are the same as for the analog calculation, since the file holds
// logic whatever type the result has.
CMetadataTagFile g_CalculatedDigitalFileCalculation(g_CalculatedDigital, "Calculation", 1, 200, 0x20036, 5143, TagFileText::LogicSource);
CMetadataTagFile g_CalculatedDigitalFileListing(g_CalculatedDigital, "Listing", 0, 200, 0xB, 5140);
MetadataTagTypeDataSource g_CalculatedDigitalDataSource(g_CalculatedDigital, CalculatedTagCallbacks::PrintDataSource);
} // namespace

// "TagCalculatedDwordData", "CalculatedDword".
MetadataTagType g_TagCalculatedDwordData(g_CoreModule, "TagCalculatedDwordData", 100, MetadataTagDwordData(), nullptr, 164, "/drivers/core/calculated-dword.html", 0);
namespace {
// From here to the end of the record the four fields pass 100 after the name, ErrorMessage
// included, where analog and digital pass 200 for that last one.
CZVObjPropertyType g_TagCalculatedDwordDataExecErrorCode(g_TagCalculatedDwordData, "ExecErrorCode", 100, &g_PropGroupData, 5100, 0xC, ET_DINT);
CZVObjPropertyType g_TagCalculatedDwordDataExecErrorLocation(g_TagCalculatedDwordData, "ExecErrorLocation", 100, &g_PropGroupData, 5104, 0xC, ET_STRING, 256);
CZVObjPropertyType g_TagCalculatedDwordDataExecInstructionCount(g_TagCalculatedDwordData, "ExecInstructionCount", 100, &g_PropGroupData, 5101, 0xC, ET_UDINT);
CZVObjPropertyType g_TagCalculatedDwordDataErrorMessage(g_TagCalculatedDwordData, "ErrorMessage", 100, &g_PropGroupData, 5142, 0xC, ET_STRING, 120);
// Passes 100 where the analog, digital and string timers pass 204. As elsewhere among the
// calculated tags, it is registered behind the fields.
CMetadataTagTimer g_TagCalculatedDwordDataUpdateTimer(g_TagCalculatedDwordData, 100, "UpdateTimer", 1);
} // namespace
MetadataTagType g_CalculatedDword(g_CoreModule, "CalculatedDword", 103, MetadataTagDword(), CoreDriver(), 164, "/drivers/core/calculated-dword.html", 0x2007);
namespace {
// The dword class needs its own sizes and factory, but icon 5 is common to the calculated,
// internal and I/O dword tags.
MetadataTagTypeCreatable g_CalculatedDwordCreatable(g_CalculatedDword, Icon(5), CCalculatedTagDword::GetSizes, CCalculatedTagDword::Create);
CMetadataTagRuntimeDataType g_CalculatedDwordRuntimeData(g_CalculatedDword, g_TagCalculatedDwordData);
// 103 repeats the number given to the type itself, as do the offset and the instruction limit
// below. The record type above keeps 100.
CZVObjPropertyType g_CalculatedDwordUpdateInterval(g_CalculatedDword, "UpdateInterval", 103, &g_PropGroupUpdateInterval, 5110, "/drivers/core/calculated-dword.html#config", 0x1,
                                     CValue(CZVTimeInterval(1000 * CZVTimeInterval::Millisecond)));
CZVObjPropertyType g_CalculatedDwordUpdateOffset(g_CalculatedDword, "UpdateOffset", 103, &g_PropGroupUpdateInterval, 5111, "/drivers/core/calculated-dword.html#config", 0x1,
                                   CValue(CZVTimeInterval(0)));
CZVObjPropertyType g_CalculatedDwordInstructionLimit(g_CalculatedDword, "InstructionLimit", 103, &g_PropGroupCalculation, 5108, "/drivers/core/calculated-dword.html#config",
                                       0x1, CValue(100000u));
CMetadataTagCommand g_CalculatedDwordRun(g_CalculatedDword, "Run", CMetadataTagCommand::AccessRightNone, nullptr, nullptr, 301, 0);
// Unlike the properties, the two files stay at 200, the number they also have for the analog,
// digital, string and word tags.
CMetadataTagFile g_CalculatedDwordFileCalculation(g_CalculatedDword, "Calculation", 1, 200, 0x20036, 5143, TagFileText::LogicSource);
CMetadataTagFile g_CalculatedDwordFileListing(g_CalculatedDword, "Listing", 0, 200, 0xB, 5140);
MetadataTagTypeDataSource g_CalculatedDwordDataSource(g_CalculatedDword, CalculatedTagCallbacks::PrintDataSource);
} // namespace

// "TagCalculatedLwordData", "CalculatedLword".
MetadataTagType g_TagCalculatedLwordData(g_CoreModule, "TagCalculatedLwordData", 100, MetadataTagLwordData(), nullptr, 179, "/drivers/core/calculated-lword.html", 0);
namespace {
// An lword tag differs from a dword tag in its value, not in how it is executed, so these fields
// are the same as in the record above.
CZVObjPropertyType g_TagCalculatedLwordDataExecErrorCode(g_TagCalculatedLwordData, "ExecErrorCode", 100, &g_PropGroupData, 5100, 0xC, ET_DINT);
CZVObjPropertyType g_TagCalculatedLwordDataExecErrorLocation(g_TagCalculatedLwordData, "ExecErrorLocation", 100, &g_PropGroupData, 5104, 0xC, ET_STRING, 256);
CZVObjPropertyType g_TagCalculatedLwordDataExecInstructionCount(g_TagCalculatedLwordData, "ExecInstructionCount", 100, &g_PropGroupData, 5101, 0xC, ET_UDINT);
CZVObjPropertyType g_TagCalculatedLwordDataErrorMessage(g_TagCalculatedLwordData, "ErrorMessage", 100, &g_PropGroupData, 5142, 0xC, ET_STRING, 120);
CMetadataTagTimer g_TagCalculatedLwordDataUpdateTimer(g_TagCalculatedLwordData, 100, "UpdateTimer", 1);
} // namespace
// 348 is repeated by the properties and files of this block, so the tag type has no entry with a
// lower number. The record type keeps 100.
MetadataTagType g_CalculatedLword(g_CoreModule, "CalculatedLword", 348, MetadataTagLword(), CoreDriver(), 179, "/drivers/core/calculated-lword.html", 0x2007);
namespace {
// Icon 10 stands apart from the 4 and 5 of word and dword.
MetadataTagTypeCreatable g_CalculatedLwordCreatable(g_CalculatedLword, Icon(10), CCalculatedTagLword::GetSizes, CCalculatedTagLword::Create);
CMetadataTagRuntimeDataType g_CalculatedLwordRuntimeData(g_CalculatedLword, g_TagCalculatedLwordData);
CZVObjPropertyType g_CalculatedLwordUpdateInterval(g_CalculatedLword, "UpdateInterval", 348, &g_PropGroupUpdateInterval, 5110, "/drivers/core/calculated-lword.html#config", 0x1,
                                     CValue(CZVTimeInterval(1000 * CZVTimeInterval::Millisecond)));
CZVObjPropertyType g_CalculatedLwordUpdateOffset(g_CalculatedLword, "UpdateOffset", 348, &g_PropGroupUpdateInterval, 5111, "/drivers/core/calculated-lword.html#config", 0x1,
                                   CValue(CZVTimeInterval(0)));
CZVObjPropertyType g_CalculatedLwordInstructionLimit(g_CalculatedLword, "InstructionLimit", 348, &g_PropGroupCalculation, 5108, "/drivers/core/calculated-lword.html#config",
                                       0x1, CValue(100000u));
CMetadataTagCommand g_CalculatedLwordRun(g_CalculatedLword, "Run", CMetadataTagCommand::AccessRightNone, nullptr, nullptr, 301, 0);
// 348 and not the 200 of the other calculated tags, in step with the type's own number; the
// Listing below does the same.
CMetadataTagFile g_CalculatedLwordFileCalculation(g_CalculatedLword, "Calculation", 1, 348, 0x20036, 5143, TagFileText::LogicSource);
CMetadataTagFile g_CalculatedLwordFileListing(g_CalculatedLword, "Listing", 0, 348, 0xB, 5140);
MetadataTagTypeDataSource g_CalculatedLwordDataSource(g_CalculatedLword, CalculatedTagCallbacks::PrintDataSource);
} // namespace

// "TagCalculatedStringData", "CalculatedString".
MetadataTagType g_TagCalculatedStringData(g_CoreModule, "TagCalculatedStringData", 100, MetadataTagStringData(), nullptr, 163, "/drivers/core/calculated-string.html", 0);
namespace {
// Here too the base, MetadataTagStringData(), provides the value, and the fields describe the
// execution that produced it.
CZVObjPropertyType g_TagCalculatedStringDataExecErrorCode(g_TagCalculatedStringData, "ExecErrorCode", 100, &g_PropGroupData, 5100, 0xC, ET_DINT);
CZVObjPropertyType g_TagCalculatedStringDataExecErrorLocation(g_TagCalculatedStringData, "ExecErrorLocation", 100, &g_PropGroupData, 5104, 0xC, ET_STRING, 256);
CZVObjPropertyType g_TagCalculatedStringDataExecInstructionCount(g_TagCalculatedStringData, "ExecInstructionCount", 100, &g_PropGroupData, 5101, 0xC, ET_UDINT);
CZVObjPropertyType g_TagCalculatedStringDataErrorMessage(g_TagCalculatedStringData, "ErrorMessage", 100, &g_PropGroupData, 5142, 0xC, ET_STRING, 120);
// Back to 204 for the timer, although ErrorMessage just above stays at 100. The two numbers vary
// independently from block to block.
CMetadataTagTimer g_TagCalculatedStringDataUpdateTimer(g_TagCalculatedStringData, 204, "UpdateTimer", 1);
} // namespace
// Type and properties use 102, the number the calculated word tag has as well.
MetadataTagType g_CalculatedString(g_CoreModule, "CalculatedString", 102, MetadataTagString(), CoreDriver(), 163, "/drivers/core/calculated-string.html", 0x2007);
namespace {
MetadataTagTypeCreatable g_CalculatedStringCreatable(g_CalculatedString, Icon(9), CCalculatedTagString::GetSizes, CCalculatedTagString::Create);
CMetadataTagRuntimeDataType g_CalculatedStringRuntimeData(g_CalculatedString, g_TagCalculatedStringData);
CZVObjPropertyType g_CalculatedStringUpdateInterval(g_CalculatedString, "UpdateInterval", 102, &g_PropGroupUpdateInterval, 5110, "/drivers/core/calculated-string.html#config", 0x1,
                                     CValue(CZVTimeInterval(1000 * CZVTimeInterval::Millisecond)));
CZVObjPropertyType g_CalculatedStringUpdateOffset(g_CalculatedString, "UpdateOffset", 102, &g_PropGroupUpdateInterval, 5111, "/drivers/core/calculated-string.html#config", 0x1,
                                   CValue(CZVTimeInterval(0)));
// The limit counts instructions and not characters, so it is the same 100000 as for the numeric
// tags.
CZVObjPropertyType g_CalculatedStringInstructionLimit(g_CalculatedString, "InstructionLimit", 102, &g_PropGroupCalculation, 5108, "/drivers/core/calculated-string.html#config",
                                       0x1, CValue(100000u));
CMetadataTagCommand g_CalculatedStringRun(g_CalculatedString, "Run", CMetadataTagCommand::AccessRightNone, nullptr, nullptr, 301, 0);
// The logic is source text for a string result as well, hence the same LogicSource marker as on
// the numeric tags.
CMetadataTagFile g_CalculatedStringFileCalculation(g_CalculatedString, "Calculation", 1, 200, 0x20036, 5143, TagFileText::LogicSource);
CMetadataTagFile g_CalculatedStringFileListing(g_CalculatedString, "Listing", 0, 200, 0xB, 5140);
MetadataTagTypeDataSource g_CalculatedStringDataSource(g_CalculatedString, CalculatedTagCallbacks::PrintDataSource);
} // namespace

// "TagCalculatedWordData", "CalculatedWord".
MetadataTagType g_TagCalculatedWordData(g_CoreModule, "TagCalculatedWordData", 100, MetadataTagWordData(), nullptr, 162, "/drivers/core/calculated-word.html", 0);
namespace {
// The last of the six calculated records. Someone adding a field to all of them has to edit each
// block, since the execution fields are registered per type and not on a common base.
CZVObjPropertyType g_TagCalculatedWordDataExecErrorCode(g_TagCalculatedWordData, "ExecErrorCode", 100, &g_PropGroupData, 5100, 0xC, ET_DINT);
CZVObjPropertyType g_TagCalculatedWordDataExecErrorLocation(g_TagCalculatedWordData, "ExecErrorLocation", 100, &g_PropGroupData, 5104, 0xC, ET_STRING, 256);
CZVObjPropertyType g_TagCalculatedWordDataExecInstructionCount(g_TagCalculatedWordData, "ExecInstructionCount", 100, &g_PropGroupData, 5101, 0xC, ET_UDINT);
CZVObjPropertyType g_TagCalculatedWordDataErrorMessage(g_TagCalculatedWordData, "ErrorMessage", 100, &g_PropGroupData, 5142, 0xC, ET_STRING, 120);
CMetadataTagTimer g_TagCalculatedWordDataUpdateTimer(g_TagCalculatedWordData, 100, "UpdateTimer", 1);
} // namespace
// Text id 162 is "Calculated Word". The ids of the calculated types run from 160 to 164, but lword
// has 179, so they cannot be derived from one another by counting.
MetadataTagType g_CalculatedWord(g_CoreModule, "CalculatedWord", 102, MetadataTagWord(), CoreDriver(), 162, "/drivers/core/calculated-word.html", 0x2007);
namespace {
MetadataTagTypeCreatable g_CalculatedWordCreatable(g_CalculatedWord, Icon(4), CCalculatedTagWord::GetSizes, CCalculatedTagWord::Create);
CMetadataTagRuntimeDataType g_CalculatedWordRuntimeData(g_CalculatedWord, g_TagCalculatedWordData);
// The interval and the offset share one group, so they are filed together; the instruction limit
// goes to the Calculation group.
CZVObjPropertyType g_CalculatedWordUpdateInterval(g_CalculatedWord, "UpdateInterval", 102, &g_PropGroupUpdateInterval, 5110, "/drivers/core/calculated-word.html#config", 0x1,
                                     CValue(CZVTimeInterval(1000 * CZVTimeInterval::Millisecond)));
CZVObjPropertyType g_CalculatedWordUpdateOffset(g_CalculatedWord, "UpdateOffset", 102, &g_PropGroupUpdateInterval, 5111, "/drivers/core/calculated-word.html#config", 0x1,
                                   CValue(CZVTimeInterval(0)));
CZVObjPropertyType g_CalculatedWordInstructionLimit(g_CalculatedWord, "InstructionLimit", 102, &g_PropGroupCalculation, 5108, "/drivers/core/calculated-word.html#config",
                                       0x1, CValue(100000u));
CMetadataTagCommand g_CalculatedWordRun(g_CalculatedWord, "Run", CMetadataTagCommand::AccessRightNone, nullptr, nullptr, 301, 0);
CMetadataTagFile g_CalculatedWordFileCalculation(g_CalculatedWord, "Calculation", 1, 200, 0x20036, 5143, TagFileText::LogicSource);
CMetadataTagFile g_CalculatedWordFileListing(g_CalculatedWord, "Listing", 0, 200, 0xB, 5140);
// Closes the calculated tags. As for the other five, the callback is shared, so it must cope with
// every calculated value type.
MetadataTagTypeDataSource g_CalculatedWordDataSource(g_CalculatedWord, CalculatedTagCallbacks::PrintDataSource);
} // namespace

// "DatabaseTableData", "DatabaseTable".
MetadataTagType g_DatabaseTableData(g_CoreModule, "DatabaseTableData", 100, MetadataTagBaseData(), nullptr, 175,
                                    "/drivers/core/database-table.html", 0);
namespace {
// Uses text id 5100, as the ExecErrorCode fields do, but with ET_UINT, an unsigned 16-bit state,
// and not the signed ET_DINT.
CZVObjPropertyType g_DatabaseTableDataTableState(g_DatabaseTableData, "TableState", 100, &g_PropGroupData, 5100, 0xC,
                                                 ET_UINT);
// Gets 256 like the program's message, not the 120 of the calculated tags.
CZVObjPropertyType g_DatabaseTableDataErrorMessage(g_DatabaseTableData, "ErrorMessage", 100, &g_PropGroupData, 5142,
                                                   0xC, ET_STRING, 256);
} // namespace
// A table is not a data point: it derives from MetadataTagBase() directly, as programs and folders
// do, so it has no value of its own from a data point base.
MetadataTagType g_DatabaseTable(g_CoreModule, "DatabaseTable", 335, MetadataTagBase(), CoreDriver(), 175,
                                "/drivers/core/database-table.html", 0x480B);
namespace {
// Icon and functions are handed over as for the other tags; DatabaseTableTag provides both
// functions.
MetadataTagTypeCreatable g_DatabaseTableCreatable(g_DatabaseTable, Icon(27), DatabaseTableTag::GetSizes,
                                                  DatabaseTableTag::Create);
// The link goes from the tag type to the record, and the record needs no reference back. This is
// how TableState and ErrorMessage become part of a table tag's run-time data.
CMetadataTagRuntimeDataType g_DatabaseTableRuntimeData(g_DatabaseTable, g_DatabaseTableData);
// Stored as ET_WSTRING, stated explicitly because the literal is narrow, and flagged 0x11 like the
// other text properties.
CZVObjPropertyType g_DatabaseTableSQLTableName(g_DatabaseTable, "SQLTableName", 335, &g_PropGroupProperties, 5102,
                                               "/drivers/core/database-table.html#config", 0x11,
                                               CValue("", ET_WSTRING));
CZVObjPropertyType g_DatabaseTableSQLTableComment(g_DatabaseTable, "SQLTableComment", 335, &g_PropGroupProperties,
                                                  5103, "/drivers/core/database-table.html#config", 0x11,
                                                  CValue("", ET_WSTRING));
// The u suffix makes the limit unsigned, so a negative limit cannot be expressed. The default is
// 5000 rows.
CZVObjPropertyType g_DatabaseTableRowLimit(g_DatabaseTable, "RowLimit", 335, &g_PropGroupProperties, 5106,
                                           "/drivers/core/database-table.html#config", 0x1, CValue(5000u));
// The options come from the table class, as they do for the alarms and the time-series tags.
MetadataTagTypeBindingOptions g_DatabaseTableBindings(g_DatabaseTable, DatabaseTableTag::BindingOptions);
} // namespace

// (The module g_CoreModule is constant-initialised: it exists before all of these.)

// Data groups.
CZVObjPropertyGroup g_PropGroupDataSource(g_CoreModule, 134, 6, 0);
CZVObjPropertyGroup g_PropGroupInitialValue(g_CoreModule, 135, 6, 0);
CZVObjPropertyGroup g_PropGroupTagCommandMenu(g_CoreModule, 137, 7, 0);

// "TagFolder".
MetadataTagType g_Folder(g_CoreModule, "TagFolder", 100, MetadataTagBase(), CoreDriver(), 151,
                         "/drivers/core/database-folder-tag.html", 0x140);
namespace {
// This type is also the base of the root type "TagDB" further down, so what is registered on it
// concerns the root too.
MetadataTagTypeCreatable g_FolderCreatable(g_Folder, Icon(25), CFolderTag::GetSizes, CFolderTag::Create);
// The target is given as the text "TagFolder", the name this very type registers, so a folder
// links to a folder. Other references pass the address of a type. The text must follow if the type
// is ever renamed.
CZVObjPropertyTypeRef g_FolderLinkedFolder(g_Folder, "LinkedFolder", 339, &g_PropGroupIdentity, 5164, 0,
                                           "TagFolder");
} // namespace

// "GUIGraphic".
MetadataTagType g_GUIGraphic(g_CoreModule, "GUIGraphic", 211, MetadataTagBase(), CoreDriver(), 168,
                             "/drivers/core/gui-graphic.html", 0x71);
namespace {
// Uses the free function GUIGraphicSizes next to the class's Create, where most types take both
// from the class. GUIGraphicBindingOptions is a free function as well.
MetadataTagTypeCreatable g_GUIGraphicCreatable(g_GUIGraphic, Icon(23), GUIGraphicSizes, CTagGUIGraphic::Create);
// Local to this file, as the page parameters belong to the graphic type alone.
CZVObjPropertyGroup g_PropGroupPageParameters(g_CoreModule, 124, 10, 0);
// ET_WSTRING is passed in place of a CValue, so the parameter has a type but no registered
// default. PageParameter2 is built the same way with the next text id, 5166.
CZVObjPropertyType g_GUIGraphicPageParameter1(g_GUIGraphic, "PageParameter1", 339, &g_PropGroupPageParameters, 5165,
                                              0x11, ET_WSTRING);
CZVObjPropertyType g_GUIGraphicPageParameter2(g_GUIGraphic, "PageParameter2", 339, &g_PropGroupPageParameters, 5166,
                                              0x11, ET_WSTRING);
// The graphic as edited. The five files after it, whose names start with zv, share the text id
// 5152 ("Render Plan") and the low flag bits 0x10, which sets them apart from this one with
// 0x30034.
CMetadataTagFile g_GUIGraphicFileGraphic(g_GUIGraphic, "Graphic", 2, 211, 0x30034, 5151);
// The one of the five zv files with a high part in its flags, 0x40010; zvbmp, zvrgb, zvbgra and
// zvimg pass the plain 0x10.
CMetadataTagFile g_GUIGraphicFileRenderPlan(g_GUIGraphic, "zvgrp", 2, 211, 0x40010, 5152);
CMetadataTagFile g_GUIGraphicFileBitmap(g_GUIGraphic, "zvbmp", 2, 211, 0x10, 5152);
CMetadataTagFile g_GUIGraphicFileRgb(g_GUIGraphic, "zvrgb", 2, 211, 0x10, 5152);
// Passes 311 and zvimg 344, while the other files of the graphic pass 211, the number of the type
// itself.
CMetadataTagFile g_GUIGraphicFileBgra(g_GUIGraphic, "zvbgra", 2, 311, 0x10, 5152);
CMetadataTagFile g_GUIGraphicFileImage(g_GUIGraphic, "zvimg", 2, 344, 0x10, 5152);
MetadataTagTypeBindingOptions g_GUIGraphicBindings(g_GUIGraphic, GUIGraphicBindingOptions);
} // namespace

// "GUITagPlotTrend".
MetadataTagType g_GUITagPlotTrend(g_CoreModule, "GUITagPlotTrend", 206, MetadataGUITagPlot(), CoreDriver(), 181,
                                  "/drivers/core/gui-tag-plot-trend.html", 0x61);
namespace {
// NoConfigurationSizes replaces a class's own GetSizes, here and for the duration plot and the
// text file. A type that gains configuration of its own would need a sizes function to go with it.
MetadataTagTypeCreatable g_GUITagPlotTrendCreatable(g_GUITagPlotTrend, Icon(20), NoConfigurationSizes,
                                                    GUITagPlotTrend::Create);
// "GUITrend" is a second name for this type. The value-duration plot has no alias.
MetadataTagTypeAlias g_GUITagPlotTrendAlias(g_GUITagPlotTrend, "GUITrend");
// The files that describe something drawn share the low flag part 0x0034 and differ in the high
// part: 3 for the graphic, 5 here, 0xA for the duration plot and 7 for the root's toolbar.
CMetadataTagFile g_GUITagPlotTrendFile(g_GUITagPlotTrend, "Trend", 2, 206, 0x50034, 5150);
MetadataTagTypeBindingOptions g_GUITagPlotTrendBindings(g_GUITagPlotTrend, TrendBindingOptions);
} // namespace

// "GUITagPlotValueDuration".
MetadataTagType g_GUITagPlotValueDuration(g_CoreModule, "GUITagPlotValueDuration", 368, MetadataGUITagPlot(),
                                          CoreDriver(), 182, "/drivers/core/gui-tag-plot-value-duration.html",
                                          0x61);
namespace {
// Shares icon 20 and NoConfigurationSizes with the trend plot, so only the factory tells the two
// registrations apart.
MetadataTagTypeCreatable g_GUITagPlotValueDurationCreatable(g_GUITagPlotValueDuration, Icon(20),
                                                            NoConfigurationSizes, GUITagPlotValueDuration::Create);
// The file name "ValueDurationPlot" is independent of the type name "GUITagPlotValueDuration"; the
// trend plot likewise stores its file as "Trend".
CMetadataTagFile g_GUITagPlotValueDurationFile(g_GUITagPlotValueDuration, "ValueDurationPlot", 2, 368, 0xA0034,
                                               5192);
// A free function again, separate from the trend's, so the two plots can offer different bindings.
MetadataTagTypeBindingOptions g_GUITagPlotValueDurationBindings(g_GUITagPlotValueDuration,
                                                                ValueDurationBindingOptions);
} // namespace

// "GUITextFile".
MetadataTagType g_GUITextFile(g_CoreModule, "GUITextFile", 313, MetadataTagBase(), CoreDriver(), 174,
                              "/drivers/core/gui-text-file.html", 0x41);
namespace {
MetadataTagTypeCreatable g_GUITextFileCreatable(g_GUITextFile, Icon(24), NoConfigurationSizes, CGUITextFile::Create);
// Plain text: the flags are 0x36 without a high part, and no LogicSource is given, which keeps it
// apart from the source files of the logic tags with their 0x10036 and 0x20036.
CMetadataTagFile g_GUITextFileFile(g_GUITextFile, "Text", 0, 211, 0x36, 5159);
MetadataTagTypeBindingOptions g_GUITextFileBindings(g_GUITextFile, TextFileBindingOptions);
} // namespace

// "InternalAnalog".
MetadataTagType g_InternalAnalog(g_CoreModule, "InternalAnalog", 100, MetadataTagDataPointAnalog(), CoreDriver(), 152, "/drivers/core/internal-analog.html", 0x43);
namespace {
// The type has no runtime record type of its own: no CMetadataTagRuntimeDataType follows, in
// contrast to the calculated analog tag. The same is true of the other internal tags.
MetadataTagTypeCreatable g_InternalAnalogCreatable(g_InternalAnalog, Icon(8), CInternalTagAnalog::GetSizes, CInternalTagAnalog::Create);
// The 3 is the number of choices listed behind it, so adding a choice means raising the count as
// well. The selection is stored as ET_USINT, an unsigned 8-bit number.
CZVObjPropertyTypeEnum g_InternalAnalogApplyInitialValue(g_InternalAnalog, "ApplyInitialValue", 313, &g_PropGroupInitialValue, 5162,
                                                  "/drivers/core/internal-analog.html#applyInitialValue", 0x1, ET_USINT, 3, 250u, 251u, 252u);
// The text "ApplyInitialValue" ties this property to the enumeration registered just before it. It
// is a plain string, so a spelling that differs from the property's name would not be caught by
// the compiler.
CZVObjPropertyType g_InternalAnalogInitialValue(g_InternalAnalog, "InitialValue", 313, &g_PropGroupInitialValue, 5160,
                                          "/drivers/core/internal-analog.html#config", 0x1, "ApplyInitialValue", CValue(0.0));
// On by default, whereas the same switch for WriteValueQuality is off. The WriteValue command
// below passes a callback of the same name.
CZVObjPropertyType g_InternalAnalogShowWriteValue(g_InternalAnalog, "ShowWriteValue", 334, &g_PropGroupTagCommandMenu, 5153,
                                            "/drivers/core/internal-analog.html#config", 0x1, CValue(true));
CZVObjPropertyType g_InternalAnalogShowWriteValueQuality(g_InternalAnalog, "ShowWriteValueQuality", 334, &g_PropGroupTagCommandMenu, 5161,
                                                   "/drivers/core/internal-analog.html#config", 0x1, CValue(false));
// Found on the analog internal tag alone, since the other internal types register no counterpart.
// Off by default.
CZVObjPropertyType g_InternalAnalogLimitValueToScale(g_InternalAnalog, "LimitValueToScale", 339, &g_PropGroupTagCommandMenu, 5167,
                                               "/drivers/core/internal-analog.html#config", 0x1, CValue(false));
// The internal tags share this callback among all six types, as the calculated ones share theirs.
MetadataTagTypeDataSource g_InternalAnalogDataSource(g_InternalAnalog, InternalTagCallbacks::PrintDataSource);
// The argument type follows the tag's value, ET_LREAL here. AnalogDefaultArgument is passed in the
// slot that the digital, word, dword, lword and string commands leave as nullptr.
CMetadataTagCommand g_InternalAnalogWriteValue(g_InternalAnalog, "WriteValue", 1, InternalTagCallbacks::ShowWriteValue,
                                        InternalTagCallbacks::AnalogDefaultArgument, 300, 1, CMetadataTagCommand::Argument("Value", ET_LREAL));
// Takes the quality as a second argument, an ET_INT, after the value. The arguments are told apart
// by name and position, so their order is part of the command.
CMetadataTagCommand g_InternalAnalogWriteValueQuality(g_InternalAnalog, "WriteValueQuality", 1, InternalTagCallbacks::ShowWriteValueQuality,
                                               InternalTagCallbacks::AnalogDefaultArgument, 302, 0, CMetadataTagCommand::Argument("Value", ET_LREAL),
                                               CMetadataTagCommand::Argument("Quality", ET_INT));
} // namespace

// "InternalDigital".
MetadataTagType g_InternalDigital(g_CoreModule, "InternalDigital", 100, MetadataTagDigital(), CoreDriver(), 153, "/drivers/core/internal-digital.html", 0x43);
namespace {
// The digital class supplies both functions; icon 7 is shared with the calculated and I/O digital
// tags.
MetadataTagTypeCreatable g_InternalDigitalCreatable(g_InternalDigital, Icon(7), CInternalTagDigital::GetSizes, CInternalTagDigital::Create);
CZVObjPropertyTypeEnum g_InternalDigitalApplyInitialValue(g_InternalDigital, "ApplyInitialValue", 313, &g_PropGroupInitialValue, 5162,
                                                  "/drivers/core/internal-digital.html#applyInitialValue", 0x1, ET_USINT, 3, 250u, 251u, 252u);
// The literal false makes the initial value boolean, so it agrees with the ET_BOOL argument of the
// write commands below.
CZVObjPropertyType g_InternalDigitalInitialValue(g_InternalDigital, "InitialValue", 313, &g_PropGroupInitialValue, 5160,
                                          "/drivers/core/internal-digital.html#config", 0x1, "ApplyInitialValue", CValue(false));
CZVObjPropertyType g_InternalDigitalShowWriteValue(g_InternalDigital, "ShowWriteValue", 334, &g_PropGroupTagCommandMenu, 5153,
                                            "/drivers/core/internal-digital.html#config", 0x1, CValue(true));
CZVObjPropertyType g_InternalDigitalShowWriteValueQuality(g_InternalDigital, "ShowWriteValueQuality", 334, &g_PropGroupTagCommandMenu, 5161,
                                                   "/drivers/core/internal-digital.html#config", 0x1, CValue(false));
MetadataTagTypeDataSource g_InternalDigitalDataSource(g_InternalDigital, InternalTagCallbacks::PrintDataSource);
// No default-argument callback is given, unlike on the analog tag. The show callback is the same
// for every internal type.
CMetadataTagCommand g_InternalDigitalWriteValue(g_InternalDigital, "WriteValue", 1, InternalTagCallbacks::ShowWriteValue,
                                        nullptr, 300, 1, CMetadataTagCommand::Argument("Value", ET_BOOL));
CMetadataTagCommand g_InternalDigitalWriteValueQuality(g_InternalDigital, "WriteValueQuality", 1, InternalTagCallbacks::ShowWriteValueQuality,
                                               nullptr, 302, 0, CMetadataTagCommand::Argument("Value", ET_BOOL),
                                               CMetadataTagCommand::Argument("Quality", ET_INT));
// A third write command that also sets the time, registered for the digital and word tags and not
// for the other internal types. Both callbacks are nullptr, so no Show property governs it, and
// the arguments must come in the order value, quality, timestamp.
CMetadataTagCommand g_InternalDigitalWriteValueQualityTimestamp(g_InternalDigital, "WriteValueQualityTimestamp", 1, nullptr, nullptr, 305, 8,
                                                        CMetadataTagCommand::Argument("Value", ET_BOOL),
                                                        CMetadataTagCommand::Argument("Quality", ET_INT),
                                                        CMetadataTagCommand::Argument("Timestamp", ET_DATE_AND_TIME));
} // namespace

// "InternalDword".
MetadataTagType g_InternalDword(g_CoreModule, "InternalDword", 103, MetadataTagDword(), CoreDriver(), 157, "/drivers/core/internal-dword.html", 0x43);
namespace {
MetadataTagTypeCreatable g_InternalDwordCreatable(g_InternalDword, Icon(5), CInternalTagDword::GetSizes, CInternalTagDword::Create);
// The choices 250 to 252 are the same for the six internal types, so a choice added to one has to
// be added, with its count, to the others.
CZVObjPropertyTypeEnum g_InternalDwordApplyInitialValue(g_InternalDword, "ApplyInitialValue", 313, &g_PropGroupInitialValue, 5162,
                                                  "/drivers/core/internal-dword.html#applyInitialValue", 0x1, ET_USINT, 3, 250u, 251u, 252u);
// 0u gives an unsigned default to match ET_UDINT; a plain 0 would be a signed int.
CZVObjPropertyType g_InternalDwordInitialValue(g_InternalDword, "InitialValue", 313, &g_PropGroupInitialValue, 5160,
                                          "/drivers/core/internal-dword.html#config", 0x1, "ApplyInitialValue", CValue(0u));
CZVObjPropertyType g_InternalDwordShowWriteValue(g_InternalDword, "ShowWriteValue", 334, &g_PropGroupTagCommandMenu, 5153,
                                            "/drivers/core/internal-dword.html#config", 0x1, CValue(true));
CZVObjPropertyType g_InternalDwordShowWriteValueQuality(g_InternalDword, "ShowWriteValueQuality", 334, &g_PropGroupTagCommandMenu, 5161,
                                                   "/drivers/core/internal-dword.html#config", 0x1, CValue(false));
MetadataTagTypeDataSource g_InternalDwordDataSource(g_InternalDword, InternalTagCallbacks::PrintDataSource);
// Value is ET_UDINT, unsigned 32-bit, so it reaches up to 4294967295. The word tag's ET_UINT ends
// at 65535.
CMetadataTagCommand g_InternalDwordWriteValue(g_InternalDword, "WriteValue", 1, InternalTagCallbacks::ShowWriteValue,
                                        nullptr, 300, 1, CMetadataTagCommand::Argument("Value", ET_UDINT));
CMetadataTagCommand g_InternalDwordWriteValueQuality(g_InternalDword, "WriteValueQuality", 1, InternalTagCallbacks::ShowWriteValueQuality,
                                               nullptr, 302, 0, CMetadataTagCommand::Argument("Value", ET_UDINT),
                                               CMetadataTagCommand::Argument("Quality", ET_INT));
} // namespace

// "InternalLword".
MetadataTagType g_InternalLword(g_CoreModule, "InternalLword", 348, MetadataTagLword(), CoreDriver(), 178, "/drivers/core/internal-lword.html", 0x43);
namespace {
MetadataTagTypeCreatable g_InternalLwordCreatable(g_InternalLword, Icon(10), CInternalTagLword::GetSizes, CInternalTagLword::Create);
// Passes 348 where the other internal tags pass 313, the number that this type carries throughout.
CZVObjPropertyTypeEnum g_InternalLwordApplyInitialValue(g_InternalLword, "ApplyInitialValue", 348, &g_PropGroupInitialValue, 5162,
                                                  "/drivers/core/internal-lword.html#applyInitialValue", 0x1, ET_USINT, 3, 250u, 251u, 252u);
// ET_ULINT is given next to 0ull, so the 64-bit type is stated and does not depend on how the
// compiler treats unsigned long long. The counter's rollover default below does the same.
CZVObjPropertyType g_InternalLwordInitialValue(g_InternalLword, "InitialValue", 348, &g_PropGroupInitialValue, 5160,
                                          "/drivers/core/internal-lword.html#config", 0x1, "ApplyInitialValue", CValue(0ull, ET_ULINT));
CZVObjPropertyType g_InternalLwordShowWriteValue(g_InternalLword, "ShowWriteValue", 348, &g_PropGroupTagCommandMenu, 5153,
                                            "/drivers/core/internal-lword.html#config", 0x1, CValue(true));
CZVObjPropertyType g_InternalLwordShowWriteValueQuality(g_InternalLword, "ShowWriteValueQuality", 348, &g_PropGroupTagCommandMenu, 5161,
                                                   "/drivers/core/internal-lword.html#config", 0x1, CValue(false));
MetadataTagTypeDataSource g_InternalLwordDataSource(g_InternalLword, InternalTagCallbacks::PrintDataSource);
// The full unsigned 64-bit range is accepted as ET_ULINT. Passing such a value through a
// floating-point argument, as the analog tag uses, would lose digits above 9007199254740992.
CMetadataTagCommand g_InternalLwordWriteValue(g_InternalLword, "WriteValue", 1, InternalTagCallbacks::ShowWriteValue,
                                        nullptr, 300, 1, CMetadataTagCommand::Argument("Value", ET_ULINT));
CMetadataTagCommand g_InternalLwordWriteValueQuality(g_InternalLword, "WriteValueQuality", 1, InternalTagCallbacks::ShowWriteValueQuality,
                                               nullptr, 302, 0, CMetadataTagCommand::Argument("Value", ET_ULINT),
                                               CMetadataTagCommand::Argument("Quality", ET_INT));
} // namespace

// "InternalString".
MetadataTagType g_InternalString(g_CoreModule, "InternalString", 102, MetadataTagString(), CoreDriver(), 154, "/drivers/core/internal-string.html", 0x43);
namespace {
MetadataTagTypeCreatable g_InternalStringCreatable(g_InternalString, Icon(9), CInternalTagString::GetSizes, CInternalTagString::Create);
// The choice of when to apply the initial value does not depend on its type, so this line equals
// the numeric tags' apart from the help page.
CZVObjPropertyTypeEnum g_InternalStringApplyInitialValue(g_InternalString, "ApplyInitialValue", 313, &g_PropGroupInitialValue, 5162,
                                                  "/drivers/core/internal-string.html#applyInitialValue", 0x1, ET_USINT, 3, 250u, 251u, 252u);
// No longer than the tag's value holds: a longer initial value is refused, not cut.
CZVObjPropertyTypeText g_InternalStringInitialValue(g_InternalString, "InitialValue", 313, &g_PropGroupInitialValue, 5160,
                                          "/drivers/core/internal-string.html#config", 0x11, "ApplyInitialValue", CValue("", ET_WSTRING),
                                          CBaseTagDataPointString::MaxUnits);
// Show switches exist per tag type, as the base types named here are also those of the calculated
// and I/O tags, which register no such switches.
CZVObjPropertyType g_InternalStringShowWriteValue(g_InternalString, "ShowWriteValue", 334, &g_PropGroupTagCommandMenu, 5153,
                                            "/drivers/core/internal-string.html#config", 0x1, CValue(true));
CZVObjPropertyType g_InternalStringShowWriteValueQuality(g_InternalString, "ShowWriteValueQuality", 334, &g_PropGroupTagCommandMenu, 5161,
                                                   "/drivers/core/internal-string.html#config", 0x1, CValue(false));
MetadataTagTypeDataSource g_InternalStringDataSource(g_InternalString, InternalTagCallbacks::PrintDataSource);
// Value is ET_WSTRING, and no length is given with the argument, in contrast to InitialValue,
// which is bound to CBaseTagDataPointString::MaxUnits.
CMetadataTagCommand g_InternalStringWriteValue(g_InternalString, "WriteValue", 1, InternalTagCallbacks::ShowWriteValue,
                                        nullptr, 300, 1, CMetadataTagCommand::Argument("Value", ET_WSTRING));
CMetadataTagCommand g_InternalStringWriteValueQuality(g_InternalString, "WriteValueQuality", 1, InternalTagCallbacks::ShowWriteValueQuality,
                                               nullptr, 302, 0, CMetadataTagCommand::Argument("Value", ET_WSTRING),
                                               CMetadataTagCommand::Argument("Quality", ET_INT));
} // namespace

// "InternalWord".
MetadataTagType g_InternalWord(g_CoreModule, "InternalWord", 102, MetadataTagWord(), CoreDriver(), 155, "/drivers/core/internal-word.html", 0x43);
namespace {
MetadataTagTypeCreatable g_InternalWordCreatable(g_InternalWord, Icon(4), CInternalTagWord::GetSizes, CInternalTagWord::Create);
CZVObjPropertyTypeEnum g_InternalWordApplyInitialValue(g_InternalWord, "ApplyInitialValue", 313, &g_PropGroupInitialValue, 5162,
                                                  "/drivers/core/internal-word.html#applyInitialValue", 0x1, ET_USINT, 3, 250u, 251u, 252u);
// The cast is needed because a bare 0 is an int and there is no literal suffix for unsigned short.
// With it the default has the 16-bit type of the tag's ET_UINT value.
CZVObjPropertyType g_InternalWordInitialValue(g_InternalWord, "InitialValue", 313, &g_PropGroupInitialValue, 5160,
                                          "/drivers/core/internal-word.html#config", 0x1, "ApplyInitialValue", CValue(static_cast<unsigned short>(0)));
CZVObjPropertyType g_InternalWordShowWriteValue(g_InternalWord, "ShowWriteValue", 334, &g_PropGroupTagCommandMenu, 5153,
                                            "/drivers/core/internal-word.html#config", 0x1, CValue(true));
CZVObjPropertyType g_InternalWordShowWriteValueQuality(g_InternalWord, "ShowWriteValueQuality", 334, &g_PropGroupTagCommandMenu, 5161,
                                                   "/drivers/core/internal-word.html#config", 0x1, CValue(false));
MetadataTagTypeDataSource g_InternalWordDataSource(g_InternalWord, InternalTagCallbacks::PrintDataSource);
// ET_UINT means 16 bits, so values from 0 to 65535 can be passed.
CMetadataTagCommand g_InternalWordWriteValue(g_InternalWord, "WriteValue", 1, InternalTagCallbacks::ShowWriteValue,
                                        nullptr, 300, 1, CMetadataTagCommand::Argument("Value", ET_UINT));
CMetadataTagCommand g_InternalWordWriteValueQuality(g_InternalWord, "WriteValueQuality", 1, InternalTagCallbacks::ShowWriteValueQuality,
                                               nullptr, 302, 0, CMetadataTagCommand::Argument("Value", ET_UINT),
                                               CMetadataTagCommand::Argument("Quality", ET_INT));
// The counterpart of the digital tag's command, with the same id 305 and the value as ET_UINT.
// Handlers for the two differ in the type of the first argument.
CMetadataTagCommand g_InternalWordWriteValueQualityTimestamp(g_InternalWord, "WriteValueQualityTimestamp", 1, nullptr, nullptr, 305, 8,
                                                        CMetadataTagCommand::Argument("Value", ET_UINT),
                                                        CMetadataTagCommand::Argument("Quality", ET_INT),
                                                        CMetadataTagCommand::Argument("Timestamp", ET_DATE_AND_TIME));
} // namespace

// "IODataTagAnalog".
MetadataTagType g_IODataTagAnalog(g_CoreModule, "IODataTagAnalog", 312, MetadataTagDataPointAnalog(), CoreDriver(), 170, "/drivers/core/io-tag-analog.html", 0x5);
namespace {
// Each I/O class provides its sizes, factory and, further down, its data source text, while the
// command callback comes from IODataTagCallbacks for all of them.
MetadataTagTypeCreatable g_IODataTagAnalogCreatable(g_IODataTagAnalog, Icon(8), CIODataTagAnalog::GetSizes, CIODataTagAnalog::Create);
// False unless switched on. WriteValue passes IODataTagCallbacks::AllowControls, a callback of the
// same name, in the slot where the internal tags pass ShowWriteValue, whose property starts out
// true.
CZVObjPropertyType g_IODataTagAnalogAllowControls(g_IODataTagAnalog, "AllowControls", 312, &g_PropGroupSecurity, 5154, "/drivers/core/io-tag-analog.html#allowControls",
                                    0x1, CValue(false));
// The target is MetadataTagBase(), the general base that programs and folders also name, and not
// the data point type used for SourceTag. The source is therefore not described as a data point.
// The extra 64 is passed for IODataSource and for no other reference in this file.
CZVObjPropertyTypeRef g_IODataTagAnalogIODataSource(g_IODataTagAnalog, "IODataSource", 312, &g_PropGroupDataSource, 5155, "/drivers/core/io-tag-analog.html#ioSource",
                                      0x201, &MetadataTagBase(), 64);
// Has a type but no default. The flags 0x4811 are the usual 0x11 of a text property plus the bits
// 0x4800, which the I/O item names alone carry here.
CZVObjPropertyType g_IODataTagAnalogIOItemName(g_IODataTagAnalog, "IOItemName", 312, &g_PropGroupDataSource, 5156, "/drivers/core/io-tag-analog.html#ioSource", 0x4811,
                                 ET_WSTRING);
// The count 8 covers the ids 361 to 368. The analog tag is the one I/O type that offers a choice
// of item type; the others register none.
CZVObjPropertyTypeEnum g_IODataTagAnalogIOItemType(g_IODataTagAnalog, "IOItemType", 312, &g_PropGroupDataSource, 5158, "/drivers/core/io-tag-analog.html#ioItemType",
                                         0x1, ET_USINT, 8, 361u, 362u, 363u, 364u, 365u, 366u, 367u, 368u);
// Must keep its name, because RawScaleMin and RawScaleMax refer to it by text. The count of 3
// belongs to the ids 358 to 360.
CZVObjPropertyTypeEnum g_IODataTagAnalogRawScaleConversion(g_IODataTagAnalog, "RawScaleConversion", 312, &g_PropGroupDataSource, 5157,
                                                 "/drivers/core/io-tag-analog.html#rawScaleConversion", 0x1, ET_USINT, 3, 358u, 359u, 360u);
// Tied to RawScaleConversion in the way InitialValue is tied to ApplyInitialValue. Note the text
// ids: 105 for the minimum and 104 for the maximum, so they run against the order of the lines.
CZVObjPropertyType g_IODataTagAnalogRawScaleMin(g_IODataTagAnalog, "RawScaleMin", 312, &g_PropGroupDataSource, 105, "/drivers/core/io-tag-analog.html#config", 0x1,
                                  "RawScaleConversion", CValue(0.0));
// 65535 is 2 to the power of 16, minus 1, so with the minimum of 0 the default raw range spans a
// full unsigned 16-bit item.
CZVObjPropertyType g_IODataTagAnalogRawScaleMax(g_IODataTagAnalog, "RawScaleMax", 312, &g_PropGroupDataSource, 104, "/drivers/core/io-tag-analog.html#config", 0x1,
                                  "RawScaleConversion", CValue(65535.0));
MetadataTagTypeDataSource g_IODataTagAnalogDataSource(g_IODataTagAnalog, CIODataTagAnalog::PrintDataSource);
// Borrows AnalogDefaultArgument from the internal tags, so a change to that function affects both
// families. The number before the arguments is 5, where the internal WriteValue has 1.
CMetadataTagCommand g_IODataTagAnalogWriteValue(g_IODataTagAnalog, "WriteValue", 1, IODataTagCallbacks::AllowControls,
                                  InternalTagCallbacks::AnalogDefaultArgument, 300, 5,
                                  CMetadataTagCommand::Argument("Value", ET_LREAL));
} // namespace

// "IODataTagDigital".
MetadataTagType g_IODataTagDigital(g_CoreModule, "IODataTagDigital", 312, MetadataTagDigital(), CoreDriver(), 169, "/drivers/core/io-tag-digital.html", 0x5);
namespace {
MetadataTagTypeCreatable g_IODataTagDigitalCreatable(g_IODataTagDigital, Icon(7), CIODataTagDigital::GetSizes, CIODataTagDigital::Create);
// The switch is registered per I/O type, with the same name, group and default each time, so code
// can look it up without knowing the value type.
CZVObjPropertyType g_IODataTagDigitalAllowControls(g_IODataTagDigital, "AllowControls", 312, &g_PropGroupSecurity, 5154, "/drivers/core/io-tag-digital.html#allowControls",
                                    0x1, CValue(false));
CZVObjPropertyTypeRef g_IODataTagDigitalIODataSource(g_IODataTagDigital, "IODataSource", 312, &g_PropGroupDataSource, 5155, "/drivers/core/io-tag-digital.html#ioSource",
                                      0x201, &MetadataTagBase(), 64);
CZVObjPropertyType g_IODataTagDigitalIOItemName(g_IODataTagDigital, "IOItemName", 312, &g_PropGroupDataSource, 5156, "/drivers/core/io-tag-digital.html#ioSource", 0x4811,
                                 ET_WSTRING);
// Specific to the digital tag: a two-state value can be inverted but has no scale, so this takes
// the place of the raw scale properties of the analog tag.
CZVObjPropertyType g_IODataTagDigitalRawValueInvert(g_IODataTagDigital, "RawValueInvert", 312, &g_PropGroupDataSource, 5149, "/drivers/core/io-tag-digital.html#rawValueInvert",
                                     0x1, CValue(false));
MetadataTagTypeDataSource g_IODataTagDigitalDataSource(g_IODataTagDigital, CIODataTagDigital::PrintDataSource);
// There is no WriteValueQuality for I/O tags, so the value is the one thing this command carries.
CMetadataTagCommand g_IODataTagDigitalWriteValue(g_IODataTagDigital, "WriteValue", 1, IODataTagCallbacks::AllowControls,
                                  nullptr, 300, 5,
                                  CMetadataTagCommand::Argument("Value", ET_BOOL));
} // namespace

// "IODataTagDword".
MetadataTagType g_IODataTagDword(g_CoreModule, "IODataTagDword", 312, MetadataTagDword(), CoreDriver(), 172, "/drivers/core/io-tag-dword.html", 0x5);
namespace {
// The dword tag has neither a scale nor an item type to register, so the block is shorter than the
// analog one.
MetadataTagTypeCreatable g_IODataTagDwordCreatable(g_IODataTagDword, Icon(5), CIODataTagDword::GetSizes, CIODataTagDword::Create);
CZVObjPropertyType g_IODataTagDwordAllowControls(g_IODataTagDword, "AllowControls", 312, &g_PropGroupSecurity, 5154, "/drivers/core/io-tag-dword.html#allowControls",
                                    0x1, CValue(false));
// Source and item name belong together: they sit in the same group and use the same help anchor,
// ioSource.
CZVObjPropertyTypeRef g_IODataTagDwordIODataSource(g_IODataTagDword, "IODataSource", 312, &g_PropGroupDataSource, 5155, "/drivers/core/io-tag-dword.html#ioSource",
                                      0x201, &MetadataTagBase(), 64);
CZVObjPropertyType g_IODataTagDwordIOItemName(g_IODataTagDword, "IOItemName", 312, &g_PropGroupDataSource, 5156, "/drivers/core/io-tag-dword.html#ioSource", 0x4811,
                                 ET_WSTRING);
MetadataTagTypeDataSource g_IODataTagDwordDataSource(g_IODataTagDword, CIODataTagDword::PrintDataSource);
CMetadataTagCommand g_IODataTagDwordWriteValue(g_IODataTagDword, "WriteValue", 1, IODataTagCallbacks::AllowControls,
                                  nullptr, 300, 5,
                                  CMetadataTagCommand::Argument("Value", ET_UDINT));
} // namespace

// "IODataTagLword".
MetadataTagType g_IODataTagLword(g_CoreModule, "IODataTagLword", 348, MetadataTagLword(), CoreDriver(), 180, "/drivers/core/io-tag-dword.html", 0x5);
namespace {
// The lword tag uses the dword tag's help page throughout its block, while its name, text id 180
// and icon 10 are its own.
MetadataTagTypeCreatable g_IODataTagLwordCreatable(g_IODataTagLword, Icon(10), CIODataTagLword::GetSizes, CIODataTagLword::Create);
// 348 throughout the block, where the other I/O types use 312.
CZVObjPropertyType g_IODataTagLwordAllowControls(g_IODataTagLword, "AllowControls", 348, &g_PropGroupSecurity, 5154, "/drivers/core/io-tag-dword.html#allowControls",
                                    0x1, CValue(false));
CZVObjPropertyTypeRef g_IODataTagLwordIODataSource(g_IODataTagLword, "IODataSource", 348, &g_PropGroupDataSource, 5155, "/drivers/core/io-tag-dword.html#ioSource",
                                      0x201, &MetadataTagBase(), 64);
CZVObjPropertyType g_IODataTagLwordIOItemName(g_IODataTagLword, "IOItemName", 348, &g_PropGroupDataSource, 5156, "/drivers/core/io-tag-dword.html#ioSource", 0x4811,
                                 ET_WSTRING);
MetadataTagTypeDataSource g_IODataTagLwordDataSource(g_IODataTagLword, CIODataTagLword::PrintDataSource);
// Apart from the ET_ULINT value this equals the dword command, including the id 300.
CMetadataTagCommand g_IODataTagLwordWriteValue(g_IODataTagLword, "WriteValue", 1, IODataTagCallbacks::AllowControls,
                                  nullptr, 300, 5,
                                  CMetadataTagCommand::Argument("Value", ET_ULINT));
} // namespace

// "IODataTagString".
MetadataTagType g_IODataTagString(g_CoreModule, "IODataTagString", 312, MetadataTagString(), CoreDriver(), 173, "/drivers/core/io-tag-string.html", 0x5);
namespace {
// The string class supplies its own functions, although the properties below are those of the word
// and dword tags.
MetadataTagTypeCreatable g_IODataTagStringCreatable(g_IODataTagString, Icon(9), CIODataTagString::GetSizes, CIODataTagString::Create);
CZVObjPropertyType g_IODataTagStringAllowControls(g_IODataTagString, "AllowControls", 312, &g_PropGroupSecurity, 5154, "/drivers/core/io-tag-string.html#allowControls",
                                    0x1, CValue(false));
CZVObjPropertyTypeRef g_IODataTagStringIODataSource(g_IODataTagString, "IODataSource", 312, &g_PropGroupDataSource, 5155, "/drivers/core/io-tag-string.html#ioSource",
                                      0x201, &MetadataTagBase(), 64);
CZVObjPropertyType g_IODataTagStringIOItemName(g_IODataTagString, "IOItemName", 312, &g_PropGroupDataSource, 5156, "/drivers/core/io-tag-string.html#ioSource", 0x4811,
                                 ET_WSTRING);
MetadataTagTypeDataSource g_IODataTagStringDataSource(g_IODataTagString, CIODataTagString::PrintDataSource);
// The value is wide text. The nullptr before the id means that no default argument is offered, as
// on each I/O type but the analog one.
CMetadataTagCommand g_IODataTagStringWriteValue(g_IODataTagString, "WriteValue", 1, IODataTagCallbacks::AllowControls,
                                  nullptr, 300, 5,
                                  CMetadataTagCommand::Argument("Value", ET_WSTRING));
} // namespace

// "IODataTagWord".
MetadataTagType g_IODataTagWord(g_CoreModule, "IODataTagWord", 312, MetadataTagWord(), CoreDriver(), 171, "/drivers/core/io-tag-word.html", 0x5);
namespace {
// The last I/O type; a change meant for all six has to be repeated in each block, as nothing here
// is registered on a common I/O base.
MetadataTagTypeCreatable g_IODataTagWordCreatable(g_IODataTagWord, Icon(4), CIODataTagWord::GetSizes, CIODataTagWord::Create);
CZVObjPropertyType g_IODataTagWordAllowControls(g_IODataTagWord, "AllowControls", 312, &g_PropGroupSecurity, 5154, "/drivers/core/io-tag-word.html#allowControls",
                                    0x1, CValue(false));
CZVObjPropertyTypeRef g_IODataTagWordIODataSource(g_IODataTagWord, "IODataSource", 312, &g_PropGroupDataSource, 5155, "/drivers/core/io-tag-word.html#ioSource",
                                      0x201, &MetadataTagBase(), 64);
CZVObjPropertyType g_IODataTagWordIOItemName(g_IODataTagWord, "IOItemName", 312, &g_PropGroupDataSource, 5156, "/drivers/core/io-tag-word.html#ioSource", 0x4811,
                                 ET_WSTRING);
MetadataTagTypeDataSource g_IODataTagWordDataSource(g_IODataTagWord, CIODataTagWord::PrintDataSource);
// ET_UINT limits the written value to 16 bits, matching the word tag's initial value and commands
// among the internal tags.
CMetadataTagCommand g_IODataTagWordWriteValue(g_IODataTagWord, "WriteValue", 1, IODataTagCallbacks::AllowControls,
                                  nullptr, 300, 5,
                                  CMetadataTagCommand::Argument("Value", ET_UINT));
} // namespace

// "TagDB", the root.
MetadataTagType g_TagDB(g_CoreModule, "TagDB", 100, g_Folder, CoreDriver(), 150,
                        "/drivers/core/database-root-tag.html", 0x440);
namespace {
// The root derives from g_Folder, passed directly and not through a function. That works because
// g_Folder is defined earlier in this translation unit and so is already constructed; the root's
// definition has to stay below it.
MetadataTagTypeCreatable g_TagDBCreatable(g_TagDB, Icon(1), CRootTag::GetSizes, CRootTag::Create);
CZVObjPropertyGroup g_PropGroupTagColours(g_CoreModule, 122, 10, 0);
// The four alarm groups follow the severity bands from critical to low, with third arguments from
// 11 to 14. In the properties below they appear as P1 to P4.
CZVObjPropertyGroup g_PropGroupCriticalAlarms(g_CoreModule, 126, 11, 0);
CZVObjPropertyGroup g_PropGroupHighAlarms(g_CoreModule, 127, 12, 0);
CZVObjPropertyGroup g_PropGroupMediumAlarms(g_CoreModule, 128, 13, 0);
CZVObjPropertyGroup g_PropGroupLowAlarms(g_CoreModule, 129, 14, 0);
// The flags 0x19 are the 0x11 of a text property plus 0x8, a bit no other property of the root
// has. No default is registered.
CZVObjPropertyType g_TagDBRootName(g_TagDB, "RootName", 100, &g_PropGroupIdentity, 5105, 0x19, ET_WSTRING);
// Names its target by text, "GUIGraphic", which must equal the name that type registers above. The
// flags are 0x1001, where the SourceTag references have 0x201.
CZVObjPropertyTypeRef g_TagDBDefaultGraphic(g_TagDB, "DefaultGraphic", 212, &g_PropGroupProperties, 5144, 0x1001,
                                            "GUIGraphic");
// Colour defaults are given as colour names in text, not as numbers. The property name keeps the
// American spelling whatever the language; just the displayed texts 122, 5114 and 5115 have
// British versions.
CZVObjPropertyTypeColourValue g_TagDBBadQuality(g_TagDB, "BadQualityColor", 210, &g_PropGroupTagColours, 5114, 0x1,
                                                "DarkMagenta");
CZVObjPropertyTypeColourValue g_TagDBForced(g_TagDB, "ForcedColor", 210, &g_PropGroupTagColours, 5115, 0x1,
                                            "DarkBlue");
// P1 stands for the critical band, 750 to 1000, as its group and the text of id 5135 show. An
// alarm's ConfigError, with severity 1000, falls in this band.
CZVObjPropertyTypeColourValue g_TagDBP1Active(g_TagDB, "P1AlarmActiveColor", 210, &g_PropGroupCriticalAlarms, 5135,
                                              0x1, "Red");
// The four cleared colours share the default DarkGreen, so until they are changed a cleared alarm
// does not show its severity by colour. The active defaults all differ.
CZVObjPropertyTypeColourValue g_TagDBP1Cleared(g_TagDB, "P1AlarmClearedColor", 302, &g_PropGroupCriticalAlarms,
                                               5136, 0x1, "DarkGreen");
// P2 covers 500 to 749, which includes the default severity of 500 that the alarm tags register.
CZVObjPropertyTypeColourValue g_TagDBP2Active(g_TagDB, "P2AlarmActiveColor", 210, &g_PropGroupHighAlarms, 5137, 0x1,
                                              "Brown");
CZVObjPropertyTypeColourValue g_TagDBP2Cleared(g_TagDB, "P2AlarmClearedColor", 302, &g_PropGroupHighAlarms, 5138,
                                               0x1, "DarkGreen");
// P3 covers 250 to 499. Its text ids 5145 and 5146 do not continue those of P2, 5137 and 5138, so
// they cannot be worked out by adding two.
CZVObjPropertyTypeColourValue g_TagDBP3Active(g_TagDB, "P3AlarmActiveColor", 210, &g_PropGroupMediumAlarms, 5145,
                                              0x1, "DarkOrange");
CZVObjPropertyTypeColourValue g_TagDBP3Cleared(g_TagDB, "P3AlarmClearedColor", 302, &g_PropGroupMediumAlarms, 5146,
                                               0x1, "DarkGreen");
// P4 covers 1 to 249. Severity 0, which the analog alarm permits, belongs to none of the four
// bands.
CZVObjPropertyTypeColourValue g_TagDBP4Active(g_TagDB, "P4AlarmActiveColor", 210, &g_PropGroupLowAlarms, 5147, 0x1,
                                              "DarkCyan");
CZVObjPropertyTypeColourValue g_TagDBP4Cleared(g_TagDB, "P4AlarmClearedColor", 302, &g_PropGroupLowAlarms, 5148,
                                               0x1, "DarkGreen");
// The toolbar exists as two files, this one and the binary form below, and both show the text 253,
// "Operator toolbar". The pair resembles the graphic and its zvgrp file: low flag parts 0x0034 and
// 0x0010 again.
CMetadataTagFile g_TagDBToolbar(g_TagDB, "Toolbar", 2, 319, 0x70034, 253);
CMetadataTagFile g_TagDBToolbarBinary(g_TagDB, "zvctb", 2, 319, 0x80010, 253);
} // namespace

// The time-series base "DataPointExt": its properties and tag functions.
namespace {
// Used by the interval and the offset of the time-series base and by nothing else, so it stays
// local to this file.
CZVObjPropertyGroup g_PropGroupSampleInterval(g_CoreModule, 139, 10, 0);
// Registered once on the base type that MetadataTagTimeSeriesTag() returns, so that counter and
// runtime tags need no copy of their own. The calls in this block refer to that same base, which
// is why the type name is not a global here.
CZVObjPropertyTypeRef g_TimeSeriesSourceTag(MetadataTagTimeSeriesTag(), "SourceTag", 346, &g_PropGroupDataSource, 5117,
                                            0x201, &MetadataTagDataPoint());
// 3600000 milliseconds are 3600 seconds, so a sample covers one hour by default.
CZVObjPropertyType g_TimeSeriesSampleInterval(MetadataTagTimeSeriesTag(), "SampleInterval", 346,
                                              &g_PropGroupSampleInterval, 5172, 0x1,
                                              CValue(CZVTimeInterval(3600000 * CZVTimeInterval::Millisecond)));
// Zero by default, and a separate property from the interval, as with the calculated tags.
CZVObjPropertyType g_TimeSeriesSampleOffset(MetadataTagTimeSeriesTag(), "SampleOffset", 346, &g_PropGroupSampleInterval,
                                            5173, 0x1, CValue(CZVTimeInterval(0)));
// Referred to by name in three places below: by HistoricSampleCount and by the historic
// registrations of the counter and the runtime tag. A new name has to be carried to each.
CZVObjPropertyType g_TimeSeriesHistoricEnable(MetadataTagTimeSeriesTag(), "HistoricEnable", 346,
                                              &g_PropGroupHistoricStore, 5184, 0x1, CValue(false));
// Depends on HistoricEnable, which is registered just before it. At the default interval of one
// hour, 10000 samples span 10000 hours, or 416 days and 16 hours.
CZVObjPropertyType g_TimeSeriesHistoricSampleCount(MetadataTagTimeSeriesTag(), "HistoricSampleCount", 346,
                                                   &g_PropGroupHistoricStore, 5185, 0x1, "HistoricEnable",
                                                   CValue(10000u));
// A function and not a stored field: the value comes from the callback, with 32 sizing the
// returned text. This one returns ET_STRING, the three display functions below ET_WSTRING with 80.
CMetadataTagFunction g_TimeSeriesHistoricDataTable(MetadataTagTimeSeriesTag(), "HistoricDataTable", ET_STRING, 32, 5186,
                                                   TimeSeriesTag::HistoricDataTableFunction);
// The display text for the finished sample and the one for the current sample come from separate
// functions, mirroring the Latest and Current fields in the records below.
CMetadataTagFunction g_TimeSeriesLatestDisplay(MetadataTagTimeSeriesTag(), "LatestCompleteSampleDisplayValue",
                                               ET_WSTRING, 80, 5112,
                                               TimeSeriesTag::LatestCompleteSampleDisplayValueFunction);
CMetadataTagFunction g_TimeSeriesCurrentDisplay(MetadataTagTimeSeriesTag(), "CurrentSampleDisplayValue", ET_WSTRING, 80,
                                                5116, TimeSeriesTag::CurrentSampleDisplayValueFunction);
// Registered on the base although Units is a counter property, so the callback has to answer for
// the runtime tag too.
CMetadataTagFunction g_TimeSeriesDisplayUnits(MetadataTagTimeSeriesTag(), "DisplayUnits", ET_WSTRING, 80, 5194,
                                              TimeSeriesTag::DisplayUnitsFunction);
} // namespace

// "TimeSeriesTagCounterData", "TimeSeriesTagCounter".
MetadataTagType g_TimeSeriesTagCounterData(g_CoreModule, "TimeSeriesTagCounterData", 100,
                                           MetadataTagTimeSeriesTagData(), nullptr, 176,
                                           "/drivers/core/time-series-tags/time-series-counter.html", 0);
namespace {
// A shorter name for the counter's record type. The tag type itself is not defined here but
// obtained through MetadataTagTimeSeriesCounterTag().
MetadataTagType& CounterData = g_TimeSeriesTagCounterData;
// A count, held as unsigned 64-bit. The runtime record uses the same field name and text id for an
// ET_BOOL.
CZVObjPropertyType g_CounterSourceTagValue(CounterData, "SourceTagValue", 100, &g_PropGroupData, 5174, 0xC, ET_ULINT);
// A separate flag is needed because 0 is itself a possible count, so the value alone could not say
// whether there was an earlier reading.
CZVObjPropertyType g_CounterPreviousValid(CounterData, "PreviousSourceValueValid", 100, &g_PropGroupData, 5188, 0xC,
                                          ET_BOOL);
CZVObjPropertyType g_CounterPreviousValue(CounterData, "PreviousSourceValue", 100, &g_PropGroupData, 5189, 0xC,
                                          ET_ULINT);
// Qualities are ET_UINT in these records, while the quality argument of the internal tags' write
// commands is ET_INT.
CZVObjPropertyType g_CounterPreviousQuality(CounterData, "PreviousSourceValueQuality", 100, &g_PropGroupData, 5190,
                                            0xC, ET_UINT);
CZVObjPropertyType g_CounterPreviousTimestamp(CounterData, "PreviousSourceValueTimestamp", 100, &g_PropGroupData,
                                              5191, 0xC, ET_DATE_AND_TIME);
// Plays the same part for the completed sample as PreviousSourceValueValid does for the source.
// The current sample has no such flag, but a size.
CZVObjPropertyType g_CounterLatestValid(CounterData, "LatestCompleteSampleValid", 100, &g_PropGroupData, 5187, 0xC,
                                        ET_BOOL);
// The raw count stays an integer and the value beside it is ET_LREAL. Both are useful: a 64-bit
// float represents whole numbers exactly up to 9007199254740992, while the ET_ULINT stays exact
// over its full range.
CZVObjPropertyType g_CounterLatestRawValue(CounterData, "LatestCompleteSampleRawValue", 100, &g_PropGroupData, 5176,
                                           0xC, ET_ULINT);
CZVObjPropertyType g_CounterLatestValue(CounterData, "LatestCompleteSampleValue", 100, &g_PropGroupData, 5177, 0xC,
                                        ET_LREAL);
CZVObjPropertyType g_CounterLatestQuality(CounterData, "LatestCompleteSampleQuality", 100, &g_PropGroupData, 5179,
                                          0xC, ET_UINT);
CZVObjPropertyType g_CounterLatestTimestamp(CounterData, "LatestCompleteSampleTimestamp", 100, &g_PropGroupData, 5178,
                                            0xC, ET_DATE_AND_TIME);
// Exists for the current sample alone, as the field list has no LatestCompleteSampleSize.
CZVObjPropertyType g_CounterCurrentSize(CounterData, "CurrentSampleSize", 100, &g_PropGroupData, 5182, 0xC, ET_UDINT);
// Raw and scaled values come in a pair here as for the completed sample, so code that updates one
// should update the other.
CZVObjPropertyType g_CounterCurrentRawValue(CounterData, "CurrentSampleRawValue", 100, &g_PropGroupData, 5180, 0xC,
                                            ET_ULINT);
CZVObjPropertyType g_CounterCurrentValue(CounterData, "CurrentSampleValue", 100, &g_PropGroupData, 5181, 0xC,
                                         ET_LREAL);
CZVObjPropertyType g_CounterCurrentQuality(CounterData, "CurrentSampleQuality", 100, &g_PropGroupData, 5183, 0xC,
                                           ET_UINT);
// Goes with the DisplayFormat property below, which the runtime tag lacks; its record accordingly
// has no such field.
CZVObjPropertyType g_CounterDisplayFormatError(CounterData, "DisplayFormatError", 100, &g_PropGroupData, 5109, 0xC,
                                               ET_USINT);
// Gathers the factor, the units and the display format. The third argument 9 comes before the 10
// of the sample interval group.
CZVObjPropertyGroup g_PropGroupCounterScale(g_CoreModule, 138, 9, 0);
// The type is fetched through a function, since its definition is not in this file; the
// registration otherwise looks like those of the other tags.
MetadataTagTypeCreatable g_TimeSeriesCounterCreatable(MetadataTagTimeSeriesCounterTag(), Icon(31),
                                                      TimeSeriesTagCounter::GetSizes, TimeSeriesTagCounter::Create);
CMetadataTagRuntimeDataType g_TimeSeriesCounterRuntimeData(MetadataTagTimeSeriesCounterTag(),
                                                           g_TimeSeriesTagCounterData);
// ~0ULL sets all 64 bits, giving 18446744073709551615, the largest ET_ULINT. A source that wraps
// earlier needs its own figure here.
CZVObjPropertyType g_CounterRollover(MetadataTagTimeSeriesCounterTag(), "SourceTagRollover", 346,
                                     &g_PropGroupDataSource, 5169, 0x2001, CValue(~0ULL, ET_ULINT));
// With the default of 1.0, multiplying leaves a count as it is. The factor is a double, in keeping
// with the ET_LREAL sample values.
CZVObjPropertyType g_CounterScaleFactor(MetadataTagTimeSeriesCounterTag(), "ScaleFactor", 346,
                                        &g_PropGroupCounterScale, 5170, 0x1, CValue(1.0));
// Free text, kept wide; the base type's DisplayUnits function returns the same ET_WSTRING type.
CZVObjPropertyType g_CounterUnits(MetadataTagTimeSeriesCounterTag(), "Units", 346, &g_PropGroupCounterScale, 5171,
                                  0x11, CValue("", ET_WSTRING));
// The flags are the 0x11 of a text property plus 0x0F008000, a combination found nowhere else in
// this file. There is no registered default, just the type.
CZVObjPropertyType g_CounterDisplayFormat(MetadataTagTimeSeriesCounterTag(), "DisplayFormat", 373,
                                          &g_PropGroupCounterScale, 5193, 0x0F008011, ET_WSTRING);
// ET_LREAL must agree with the type of LatestCompleteSampleValue in the counter's record. The two
// names refer to properties registered on the time-series base and are matched as text, so they
// have to be spelled as they are there.
MetadataTagTypeHistoric g_TimeSeriesCounterHistoric(MetadataTagTimeSeriesCounterTag(), ET_LREAL, 2, "HistoricEnable",
                                                    "HistoricSampleCount");
// Each of the two time-series classes brings its own options, even though most of their properties
// come from the common base.
MetadataTagTypeBindingOptions g_TimeSeriesCounterBindings(MetadataTagTimeSeriesCounterTag(),
                                                          TimeSeriesTagCounter::BindingOptions);
} // namespace

// "TimeSeriesTagRuntimeData", "TimeSeriesTagRuntime".
MetadataTagType g_TimeSeriesTagRuntimeData(g_CoreModule, "TimeSeriesTagRuntimeData", 100,
                                           MetadataTagTimeSeriesTagData(), nullptr, 177,
                                           "/drivers/core/time-series-tags/time-series-runtime.html", 0);
namespace {
// The same device as CounterData above, for the runtime record.
MetadataTagType& RuntimeData = g_TimeSeriesTagRuntimeData;
// The source is a two-state signal, and what is accumulated from it is a time. That explains why
// the source fields here are ET_BOOL and the sample values ET_TIME.
CZVObjPropertyType g_RuntimeSourceTagValue(RuntimeData, "SourceTagValue", 100, &g_PropGroupData, 5174, 0xC, ET_BOOL);
// As in the counter's record, the flag separates "no earlier reading" from an earlier reading of
// false.
CZVObjPropertyType g_RuntimePreviousValid(RuntimeData, "PreviousSourceValueValid", 100, &g_PropGroupData, 5188, 0xC,
                                          ET_BOOL);
CZVObjPropertyType g_RuntimePreviousValue(RuntimeData, "PreviousSourceValue", 100, &g_PropGroupData, 5189, 0xC,
                                          ET_BOOL);
CZVObjPropertyType g_RuntimePreviousQuality(RuntimeData, "PreviousSourceValueQuality", 100, &g_PropGroupData, 5190,
                                            0xC, ET_UINT);
// The time of the earlier reading is kept in full as ET_DATE_AND_TIME, so a duration can be formed
// from it and a later reading.
CZVObjPropertyType g_RuntimePreviousTimestamp(RuntimeData, "PreviousSourceValueTimestamp", 100, &g_PropGroupData,
                                              5191, 0xC, ET_DATE_AND_TIME);
CZVObjPropertyType g_RuntimeLatestValid(RuntimeData, "LatestCompleteSampleValid", 100, &g_PropGroupData, 5187, 0xC,
                                        ET_BOOL);
// A duration needs no scaling, so there is one ET_TIME value and no raw companion, unlike in the
// counter's record.
CZVObjPropertyType g_RuntimeLatestValue(RuntimeData, "LatestCompleteSampleValue", 100, &g_PropGroupData, 5177, 0xC,
                                        ET_TIME);
CZVObjPropertyType g_RuntimeLatestQuality(RuntimeData, "LatestCompleteSampleQuality", 100, &g_PropGroupData, 5179,
                                          0xC, ET_UINT);
CZVObjPropertyType g_RuntimeLatestTimestamp(RuntimeData, "LatestCompleteSampleTimestamp", 100, &g_PropGroupData, 5178,
                                            0xC, ET_DATE_AND_TIME);
// The same name, id and ET_UDINT type as in the counter's record, which lets the field be read
// alike for both.
CZVObjPropertyType g_RuntimeCurrentSize(RuntimeData, "CurrentSampleSize", 100, &g_PropGroupData, 5182, 0xC, ET_UDINT);
CZVObjPropertyType g_RuntimeCurrentValue(RuntimeData, "CurrentSampleValue", 100, &g_PropGroupData, 5181, 0xC,
                                         ET_TIME);
CZVObjPropertyType g_RuntimeCurrentQuality(RuntimeData, "CurrentSampleQuality", 100, &g_PropGroupData, 5183, 0xC,
                                           ET_UINT);
// Registers no properties of its own in this block: source, interval, offset and history settings
// all come from the time-series base.
MetadataTagTypeCreatable g_TimeSeriesRuntimeCreatable(MetadataTagTimeSeriesRuntimeTag(), Icon(30),
                                                      TimeSeriesTagRuntime::GetSizes, TimeSeriesTagRuntime::Create);
// Connects the runtime tag to its own record. Linking it to the counter's record would compile
// just as well, so check the argument after copying the block.
CMetadataTagRuntimeDataType g_TimeSeriesRuntimeRuntimeData(MetadataTagTimeSeriesRuntimeTag(),
                                                           g_TimeSeriesTagRuntimeData);
// ET_TIME matches the sample values in this record, where the counter passes ET_LREAL. The number
// after it is 0 here and 2 there.
MetadataTagTypeHistoric g_TimeSeriesRuntimeHistoric(MetadataTagTimeSeriesRuntimeTag(), ET_TIME, 0, "HistoricEnable",
                                                    "HistoricSampleCount");
// The last registration for the time-series tags; the options come from TimeSeriesTagRuntime, the
// class that also supplies the factory above.
MetadataTagTypeBindingOptions g_TimeSeriesRuntimeBindings(MetadataTagTimeSeriesRuntimeTag(),
                                                          TimeSeriesTagRuntime::BindingOptions);
} // namespace

// The logic declaration lists.
VMMetadataTagCommandFunctionBlocks g_FunctionBlockMetadataTagCommand;
VMMetadataTagDatabaseFunctionBlocks g_FunctionBlockMetadataTagDatabase;
VMMetadataObjectFunctions g_FunctionMetadataObject;
