#pragma once

// The data points: run-time tags that hold one value with a quality and a
// timestamp, one base per value kind (analog f64, digital bool, double word
// u32, long word u64, string text, word u16).
//
// A data point keeps a local copy of its run-time data block (the kind's
// layout: i64 time in ms at 0, u16 quality at 8, the value at 10, then the
// kit's fields) and changes only that copy; SyncTagDatabaseFromLocalCache
// copies it into the tag database's block. Value, quality and time may be read
// from any thread; they change on the tag's task.
//
// A write from a client or from logic goes through the kind's
// ConvertTagCommandArgumentAndCheckControlValue: it converts argument 0 to the
// kind's type (a number the type cannot hold is refused, IOItemValue.h) and
// checks the value (the analog scale when asked) and the
// client's Write right in the tag's zone, so no write skips the right check.
// Each failure is logged into the request, which then carries its code.
#include "BaseTag.h"
#include "DriverKitExport.h"
#include "ElementaryType.h"
#include "IOItemValue.h"
#include "TaskQueueReq.h"
#include "TagPropertyEnumeration.h"
#include "ZVTimestamp.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;
class DataAddress;
class IODataSource;
struct IOQualityTimestampStatus;
class CHistoricDataIndex;
class CHistoricDataTable;
class CTagDataMemoryBlock;
class CValue;
class MetadataTagMemoryLayout;

// The Write right a client needs to change a data point's value.
constexpr uint32_t DataPointWriteRight = 2;
// The user right a data point's "Refresh" needs.
constexpr uint32_t DataPointRefreshRight = 1;

class DRIVERKIT_API CBaseTagDataPoint : public CBaseTag {
public:
    // The block offsets every kind shares.
    static constexpr unsigned int TimeOffset = 0;
    static constexpr unsigned int QualityOffset = 8;
    static constexpr unsigned int ValueOffset = 10;

    // kind: what the data point is to its tag type (0 internal, 2 I/O).
    // dataSize: the kind's block size; valueSize: bytes of its value field.
    CBaseTagDataPoint(TagCreationContext& context, int kind, unsigned int dataSize, unsigned int valueSize);
    // Lets go of the tag's history table.
    ~CBaseTagDataPoint() override;

    // The base configuration and "HistoricEnable".
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    bool IsHistoricEnabled() const { return m_bHistoricEnable; }
    // The tag's history follows it: its entry in the history index takes the
    // new name, so the records kept so far are served under that name and a
    // restart finds the same table.
    void OnTagRename(std::string const& newFullName) override;

    int GetDataPointKind() const { return m_Kind; }
    uint16_t GetQuality() const;
    // Time of the value as tag-data time (ms) and as a timestamp.
    int64_t GetTimeMS() const;
    CZVTimestamp GetTimestamp() const;

    // The value as a logic value of the kind's type (a word as WORD, a
    // string as WSTRING); false for a data point of no kit kind.
    bool GetCurrentValue(CValue& value) const;

    // Changes the quality and the time only.
    void SetQ(uint16_t quality, CZVTimestamp const& time);

    // The local copy of the data block, and whether it holds a loaded or set
    // state. The state-loaded flag says the run-time data file gave the tag
    // its state.
    std::vector<uint8_t> GetLocalCopy() const;
    // Replaces the local copy (size must be the kind's; false otherwise,
    // nothing changed) and marks it present.
    bool SetLocalCopy(std::vector<uint8_t> const& bytes);
    bool IsLocalCopyPresent() const;
    bool IsStateLoaded() const { return m_bStateLoaded; }
    void SetStateLoaded(bool loaded) { m_bStateLoaded = loaded; }

    void SyncTagDatabaseFromLocalCache() override;
    // The data source the point is attached to has new data: a data point
    // that reads from a source takes its item again (parseItemName: parse
    // the item name first). The kinds themselves read from no source, so the
    // default does nothing.
    virtual void UpdateValueFromDataSource(bool parseItemName);
    // The data point bases run no command of their own: every command
    // completes with an error naming it.
    bool ExecuteTagCommand(TaskQueueReqTagCommand* request) override;

    // --- reading from a data source ------------------------------------------
    // A data point that reads from a data source names the source tag in its
    // parent reference "IODataSource" and the item in its item name. Attach,
    // detach and reads run on the data point's task.

    // name is the parent reference that found parent: "IODataSource" with a
    // tag that is a data source attaches the point to it with its item name
    // (true); anything else is not taken up (false).
    bool AttachTagDataPointToIODataSource(std::string const& name, CBaseTag* parent);
    // Lets go of the source (its tag deleted, the reference changed): a point
    // that was attached shows ConfigErrorNoDataSource with quality 4, as its
    // value is read no more.
    void RemoveTagDataPointFromIODataSource();
    // The configuration error of a point that reads from no source.
    static constexpr int ConfigErrorNoDataSource = 1;
    // The source attached to; null when none.
    IODataSource* GetAttachedIODataSource() const { return m_pIODataSource; }
    // The address the source parsed from the item name; null when none.
    DataAddress const* GetIODataAddress() const;
    std::string const& GetIOItemName() const { return m_IOItemName; }
    // A configured item name: an attached source parses it again when it
    // changed or when typeChanged (the item's data type changed, so the same
    // name may stand for another address).
    void UpdateIOItemName(std::string const& name, bool typeChanged);
    // The attached source parses the item name again.
    void ParseIOItemName();
    // The configuration error the data point shows ("ConfigErrorCode"; 0
    // none). Reporting one sets it and quality 4 at the current time; the
    // value stays.
    uint8_t GetTagConfigErrorCode() const;
    void ReportTagConfigError(int code);
    void ClearTagConfigError();
    // A failed read: the read's code becomes the configuration error, the
    // status's quality and time the point's; the value stays.
    void ReportQualityAndTagStatus(int code, IOQualityTimestampStatus const& status);
    // A source that delivers values (rather than being read) pushes one:
    // the point converts it to its kind and takes it with the quality and
    // time (writerTime as for SetVQT). The default takes none.
    virtual void PushVQT(bool writerTime, CValue const& value, uint16_t quality, CZVTimestamp const& time);
    // The source asks the point for its configuration error; the default
    // has none to give.
    virtual void UpdateConfigErrorFromDataSource();
    // Bits of the item the point reads; 0 when it reads none.
    virtual unsigned int GetIODataSizeInBits() const;
    // The text of a configuration error code.
    virtual std::string TranslateTagConfigurationErrorCode(int code) const;
    // The items the attached source offers for the item name (the request's
    // mode is the browse type, its current value the position), each with
    // the icon; nothing when no source is attached. True: complete.
    bool GetIOItemNameEnum(TagIcon icon, TaskQueueReqTagGetPropertyEnum* request);
    // The text of the "IODataSource" reference of a configuration (laid out
    // by layout): "'<source>'", or "No IODataSource" when empty.
    static void GetIODataSourceText(MetadataTagMemoryLayout const& layout, TagConfiguration const& configuration,
                                    CTextOutput& out);

protected:
    // A written value goes to the tag's history when "HistoricEnable" is set
    // and the tag database keeps history: one record of the value as type,
    // with the quality and the time (the record's reason is 1 when the time
    // came from the writer, else 0). The tag's history table is taken up at
    // its first record.
    void StoreHistoricValue(bool writerTime, ElementaryType type, CValue const& value, uint16_t quality,
                            CZVTimestamp const& time);
    // Stores value bytes, quality and time in the local copy; the change time
    // moves when the value bytes differ. writerTime: the time came from the
    // writer rather than the server's clock; both are stored as given.
    void StoreVQT(bool writerTime, void const* value, unsigned int size, uint16_t quality, CZVTimestamp const& time);
    void ReadValue(void* out, unsigned int size) const;
    // The Write right in the tag's zone; a refusal is logged into the request
    // (code 3).
    bool CheckWriteRight(TaskQueueReqTagCommand* request) const;
    // The "Refresh" command; true when it completed at once.
    bool Refresh(TaskQueueReqTagCommand* request);
    // A write to the data source of a point that does not allow controls
    // is refused: logged into the request (code 3), false.
    bool CheckControlsAllowed(TaskQueueReqTagCommand* request, bool allowControls) const;
    // A field of the configuration (laid out by layout, the tag type's at the
    // configuration's version), copied out; false when the layout has no such
    // field of that size.
    static bool ReadConfigField(MetadataTagMemoryLayout const& layout, TagConfiguration const& configuration,
                                char const* name, void* out, unsigned int size);
    // The text of a pointer field (empty for a null pointer); false, text
    // unchanged, when the layout has no such field.
    static bool ReadConfigText(MetadataTagMemoryLayout const& layout, TagConfiguration const& configuration,
                               char const* name, std::string& text);

private:
    // Detaches from the source; false when none was attached.
    bool DetachFromIODataSource();

    int m_Kind;
    unsigned int m_ValueSize;
    CTagDataMemoryBlock* m_pData;
    mutable std::mutex m_Lock;   // guards the local copy
    std::vector<uint8_t> m_Local;
    bool m_bLocalCopyPresent = false;
    bool m_bStateLoaded = false;
    // Value, quality or time were stored since the dependants were last
    // told (they are told when the copy goes to the tag database).
    std::atomic<bool> m_bStateChanged{false};
    CHistoricDataIndex* m_pHistoricIndex;
    CHistoricDataTable* m_pHistoricTable = nullptr;   // one reference held
    bool m_bHistoricEnable = false;
    IODataSource* m_pIODataSource = nullptr;
    std::string m_IOItemName;
};

// The logic value of a data point's number.
DRIVERKIT_API CValue HistoricValue(double value);
DRIVERKIT_API CValue HistoricValue(bool value);
DRIVERKIT_API CValue HistoricValue(uint16_t value);
DRIVERKIT_API CValue HistoricValue(uint32_t value);
DRIVERKIT_API CValue HistoricValue(uint64_t value);

// A data point whose value is one fixed-size number of type T, the logic
// type Type.
template <typename T, ElementaryType Type>
class CBaseTagDataPointValue : public CBaseTagDataPoint {
public:
    CBaseTagDataPointValue(TagCreationContext& context, int kind, unsigned int dataSize)
        : CBaseTagDataPoint(context, kind, dataSize, sizeof(T))
    {
    }

    T GetValue() const
    {
        T value{};
        ReadValue(&value, sizeof value);
        return value;
    }
    void SetVQT(bool writerTime, T value, uint16_t quality, CZVTimestamp const& time)
    {
        StoreVQT(writerTime, &value, sizeof value, quality, time);
    }
    // A written value into the tag's history (see StoreHistoricValue).
    void StoreWriteCommandHistorically(bool writerTime, T value, uint16_t quality, CZVTimestamp const& time)
    {
        if (IsHistoricEnabled())
            StoreHistoricValue(writerTime, Type, HistoricValue(value), quality, time);
    }
    // The value and quality a tag starts with, at the current time.
    void SetInitialVQ(T value, uint16_t quality) { SetVQT(false, value, quality, CZVTimestamp::UTCNow()); }

    // Converts argument 0 of the request to the kind's type into value, then
    // CheckControlValue. False after logging into the request.
    bool ConvertTagCommandArgumentAndCheckControlValue(TaskQueueReqTagCommand* request, bool checkScale, T& value)
    {
        // A number the kind's type cannot hold is refused, not converted.
        if (!IOItemValue::CheckWrittenArgument(request, Type) || !request->ChangeInputArgType(0, Type))
            return false;
        CValue const* argument = request->GetInputArg(0);
        std::memcpy(&value, argument->GetValue(), sizeof value);
        return CheckControlValue(request, checkScale, value);
    }
    // Checks a value to be written: the kind's own rule (the analog scale,
    // when checkScale), then the Write right. False after logging into the
    // request.
    virtual bool CheckControlValue(TaskQueueReqTagCommand* request, bool checkScale, T value)
    {
        (void)checkScale;
        (void)value;
        return CheckWriteRight(request);
    }
};

class DRIVERKIT_API CBaseTagDataPointAnalog : public CBaseTagDataPointValue<double, ET_LREAL> {
public:
    CBaseTagDataPointAnalog(TagCreationContext& context, int kind);

    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    // The base configuration and the kind's fields: scale, display digits, units.
    void ChangeTagAnalogConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration);

    // Outside [MinScale, MaxScale] is refused when checkScale.
    bool CheckControlValue(TaskQueueReqTagCommand* request, bool checkScale, double value) override;

    // value rounded to digits decimal places (digits above 15 count as 15);
    // infinities and NaN are returned as they are.
    static double RoundValueForDisplay(double value, unsigned int digits);
    // The value's text with the tag's display digits ("12.346").
    std::string FormatRawValue(double value) const;

    double GetMinScale() const { return m_MinScale; }
    double GetMaxScale() const { return m_MaxScale; }
    unsigned int GetDisplayDigits() const { return m_DisplayDigits; }
    std::string const& GetUnits() const { return m_Units; }

private:
    double m_MinScale = 0.0;
    double m_MaxScale = 100.0;
    unsigned int m_DisplayDigits = 3;
    std::string m_Units;
};

class DRIVERKIT_API CBaseTagDataPointDigital : public CBaseTagDataPointValue<bool, ET_BOOL> {
public:
    CBaseTagDataPointDigital(TagCreationContext& context, int kind);

    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    // The base configuration and the state texts.
    void ChangeTagDigitalConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration);

    // The text the tag shows for the value ("Off" / "On" unless configured).
    std::string const& GetStateDescription(bool value) const { return value ? m_TextState1 : m_TextState0; }

private:
    std::string m_TextState0 = "Off";
    std::string m_TextState1 = "On";
};

class DRIVERKIT_API CBaseTagDataPointDword : public CBaseTagDataPointValue<uint32_t, ET_UDINT> {
public:
    CBaseTagDataPointDword(TagCreationContext& context, int kind);
    void ChangeTagDwordConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
    {
        CBaseTagDataPoint::ChangeConfiguration(reason, configuration);
    }
};

class DRIVERKIT_API CBaseTagDataPointLword : public CBaseTagDataPointValue<uint64_t, ET_ULINT> {
public:
    CBaseTagDataPointLword(TagCreationContext& context, int kind);
    void ChangeTagLwordConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
    {
        CBaseTagDataPoint::ChangeConfiguration(reason, configuration);
    }
};

class DRIVERKIT_API CBaseTagDataPointWord : public CBaseTagDataPointValue<uint16_t, ET_UINT> {
public:
    CBaseTagDataPointWord(TagCreationContext& context, int kind);
    void ChangeTagWordConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
    {
        CBaseTagDataPoint::ChangeConfiguration(reason, configuration);
    }
};

// The string kind keeps at most MaxUnits UTF-16 units; the block holds
// their u16 count and the units. A written text longer than that is
// refused (ConvertTagCommandArgumentAndCheckControlValue), never cut; a
// text a source or a calculation delivers is kept cut at a code-point
// boundary.
class DRIVERKIT_API CBaseTagDataPointString : public CBaseTagDataPoint {
public:
    static constexpr unsigned int MaxUnits = 160;

    // The UTF-16 units of a UTF-8 text, as the tag would keep it.
    static unsigned int TextUnits(std::string const& text);

    CBaseTagDataPointString(TagCreationContext& context, int kind);
    void ChangeTagStringConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
    {
        CBaseTagDataPoint::ChangeConfiguration(reason, configuration);
    }

    // The value as UTF-8.
    std::string GetValue() const;
    void SetVQT(bool writerTime, std::string const& text, uint16_t quality, CZVTimestamp const& time);
    // A written text into the tag's history (see StoreHistoricValue).
    void StoreWriteCommandHistorically(bool writerTime, std::string const& text, uint16_t quality,
                                       CZVTimestamp const& time);
    // The first byteLength bytes of text (UTF-8), at the current time.
    void SetInitialVQ(char const* text, unsigned int byteLength, uint16_t quality);

    // Argument 0 as its text (every value has one), then CheckControlValue.
    // A text of more than MaxUnits UTF-16 units is refused
    // (TagCompletionOutOfRange, the message naming the limit), the tag's
    // value left as it was.
    bool ConvertTagCommandArgumentAndCheckControlValue(TaskQueueReqTagCommand* request, bool checkScale,
                                                       std::string& value);
    // Checks the Write right; false after logging into the request.
    virtual bool CheckControlValue(TaskQueueReqTagCommand* request, bool checkScale, std::string const& value);
};

// The local copies in the run-time data file, one writer and reader per
// kind: the u32 size of the copy, then its bytes. A loader reads into the tag's
// local copy and marks it present; a record of another size throws
// std::runtime_error and leaves the copy as it was.
struct DRIVERKIT_API TagAnalogData {
    static void SaveAnalogData(CBaseTagDataPointAnalog const& tag, CBinaryOutput& out);
    static void LoadAnalogData(CBaseTagDataPointAnalog& tag, CBinaryInput& in);
};
struct DRIVERKIT_API TagDigitalData {
    static void SaveDigitalData(CBaseTagDataPointDigital const& tag, CBinaryOutput& out);
    static void LoadDigitalData(CBaseTagDataPointDigital& tag, CBinaryInput& in);
    // The blink fields of a digital block after its state was restored: a
    // restored value starts outside its blink phase ("BlinkState" false) and
    // blinks in the colour the server's colours give its state now
    // ("BlinkColor"): the forced colour while forced, else the bad-quality
    // colour while its quality is not good, else none (0). Colours are
    // packed RGB. The unforced fields ("UnforcedBlinkColor",
    // "UnforcedBlinkState") do the same for the source's value and quality.
    static void SetBlinkColourState(CBaseTagDataPointDigital& tag, uint32_t badQualityColour, uint32_t forcedColour);
    static void SetUnforcedBlinkColourState(CBaseTagDataPointDigital& tag, uint32_t badQualityColour);
};
struct DRIVERKIT_API TagDwordData {
    static void SaveDWordData(CBaseTagDataPointDword const& tag, CBinaryOutput& out);
    static void LoadDWordData(CBaseTagDataPointDword& tag, CBinaryInput& in);
};
struct DRIVERKIT_API TagLwordData {
    static void SaveLWordData(CBaseTagDataPointLword const& tag, CBinaryOutput& out);
    static void LoadLWordData(CBaseTagDataPointLword& tag, CBinaryInput& in);
};
struct DRIVERKIT_API TagStringData {
    static void SaveStringData(CBaseTagDataPointString const& tag, CBinaryOutput& out);
    static void LoadStringData(CBaseTagDataPointString& tag, CBinaryInput& in);
};
struct DRIVERKIT_API TagWordData {
    static void SaveWordData(CBaseTagDataPointWord const& tag, CBinaryOutput& out);
    static void LoadWordData(CBaseTagDataPointWord& tag, CBinaryInput& in);
};
