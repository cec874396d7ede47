#pragma once

// The content a file or URL scanner tag retrieved: the text parsed as CSV or
// JSON, the values it serves to data tags by cell reference (CSV) or JSONata
// expression (JSON), the browse lists an editor picks items from, and the
// scanner's run-time data (read time, quality, state, error text and the
// state of its file alarm) in the 614-byte image it copies into the tag's
// data block.
//
// States: 0 before the first read, 1 open (or transfer) failed, 2 the
// content does not parse, 3 the URL options are not valid, 15 online. A
// failed read keeps the last good content, but values are served only while
// the state is 15.
//
// The holder belongs to its tag and is used on the tag's task; it takes no
// lock of its own.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CAlarmCondition;
class CBaseTagAlarm;
class CErrorLog;
class CMetadataTagAlarm;
class CSVDocument;
class CTagDataMemoryBlock;
class CTagPropertyEnumeration;
class CTextInput;
class CValue;
class DataAddress;
class JSONValue;
class MetadataTagType;
struct ZVAlarmData;
struct ZVTimerStatus;

class RetrievedDataFile {
public:
    enum FileType : uint8_t { FileTypeCSV = 0, FileTypeJSON = 1 };
    enum FileState : uint16_t {
        StateUndefined = 0,
        StateOpenFailed = 1,
        StateFormatError = 2,
        StateInvalidOptions = 3,
        StateOnline = 15,
    };
    // Results of the value reads.
    static constexpr int ValueOk = 0;
    static constexpr int ValueNoCell = 3;
    static constexpr int ValueNothingSelected = 6;
    static constexpr int ValueNotAvailable = 10;

    static constexpr uint16_t GoodQuality = 192;
    static constexpr uint16_t ErrorQuality = 4;
    static constexpr unsigned int DataSize = 614;
    // The longest error text kept, in characters (UTF-16 units).
    static constexpr unsigned int MaxErrorCharacters = 80;
    // Enumeration kinds (icons) of browsed JSON values.
    static constexpr uint32_t KindBranch = 2;
    static constexpr uint32_t KindBoolean = 7;
    static constexpr uint32_t KindNumber = 8;
    static constexpr uint32_t KindString = 9;

    // The holder of owner, whose run-time data type dataType carries the
    // file alarm alarm (raised at severity); block is the owner's data block
    // (null: none).
    RetrievedDataFile(CBaseTagAlarm& owner, MetadataTagType const& dataType, CMetadataTagAlarm const& alarm,
                      uint16_t severity, CTagDataMemoryBlock* block);
    ~RetrievedDataFile();
    RetrievedDataFile(RetrievedDataFile const&) = delete;
    RetrievedDataFile& operator=(RetrievedDataFile const&) = delete;

    // Parses the text by the file type and records the result: online with
    // quality 192, or state 2 with the parser's first message.
    void ReadContentAndReportResult(CTextInput& input);
    // Replaces the content by the text; false when it does not parse (the
    // parser's messages go to log). CSV always parses.
    bool ReadContent(CTextInput& input, CErrorLog& log);
    // Records a failed read: the error text (cut to 80 characters), the read
    // time now and, for a new state, the alarm's sub-condition of the state.
    void ReportError(uint16_t state, char const* text, int length);

    // The address an item name stands for: a JSONata expression for JSON
    // files, a cell reference otherwise; null when it does not parse.
    DataAddress* ParseDataAddress(std::string const& text) const;
    // The value of the address; ValueOk or one of the results above.
    int GetValue(DataAddress const* address, CValue& value, CErrorLog& log) const;
    int GetValueCSV(DataAddress const* address, CValue& value, CErrorLog& log) const;
    int GetValueJSONata(DataAddress const* address, CValue& value, CErrorLog& log) const;

    // The browse list for an item name below position (browse type 1: the
    // path to the item position names).
    bool GetIOItemNameEnum(int browseType, std::string const& position, CTagPropertyEnumeration& entries) const;
    void GetPathToJSONValue(std::string const& position, CTagPropertyEnumeration& entries) const;
    void EnumerateJSONValue(std::string const& position, CTagPropertyEnumeration& entries) const;
    static void AddJSONValueToEnumerator(std::string const& name, std::string const& path, JSONValue const* value,
                                         CTagPropertyEnumeration& entries);
    void EnumerateCSVCells(std::string const& position, CTagPropertyEnumeration& entries) const;

    // Copies the image into the tag's data block when it changed.
    void UpdateTagDBData();
    // Drops the parsed content.
    void ClearDataFile();

    void SetFileType(uint8_t type) { m_FileType = type; }
    uint8_t GetFileType() const { return m_FileType; }
    uint16_t GetFileState() const;
    uint16_t GetQuality() const;
    int64_t GetReadTimeMS() const;
    std::string const& GetErrorMessage() const { return m_ErrorMessage; }
    // The content's quality (an open or transfer failure sets 4).
    void SetQuality(uint16_t quality);
    // The read time becomes now.
    void SetReadTimeNow();
    void StoreTimerState(ZVTimerStatus const& timer);
    void MarkChanged() { m_bChanged = true; }
    CAlarmCondition& GetCondition() { return *m_pCondition; }
    CAlarmCondition const& GetCondition() const { return *m_pCondition; }
    std::vector<uint8_t> const& GetImage() const { return m_Image; }
    bool HasCSV() const { return m_pCSV != nullptr; }
    bool HasJSON() const { return m_pJSON != nullptr; }

    // The state's name as the status report shows it.
    static char const* GetStateName(uint16_t state, bool urlScanner);

private:
    template <typename T>
    void Put(unsigned int offset, T value);
    template <typename T>
    T Get(unsigned int offset) const;
    void SetErrorMessage(std::string const& text);
    void SetState(uint16_t state);
    int64_t NowMS() const;

    CBaseTagAlarm& m_Owner;
    CTagDataMemoryBlock* m_pBlock;
    uint8_t m_FileType = FileTypeCSV;
    std::unique_ptr<CSVDocument> m_pCSV;
    JSONValue* m_pJSON = nullptr;
    // Offsets of the fields within the image, from the data type's layout.
    unsigned int m_StateOffset = 0;
    unsigned int m_ErrorOffset = 0;
    unsigned int m_AlarmOffset = 0;
    unsigned int m_TimerOffset = 0;
    std::vector<uint8_t> m_Image;
    std::string m_ErrorMessage;
    bool m_bChanged = true;
    std::unique_ptr<ZVAlarmData> m_pAlarmData;
    std::unique_ptr<CAlarmCondition> m_pCondition;
};
