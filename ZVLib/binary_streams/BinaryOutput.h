#pragma once

// The writer of the system's binary encoding (the exact inverse of
// CBinaryInput). Concrete outputs supply Write; the insertion operators ignore
// its result, so outputs that can fail keep their own error state.
#include <list>
#include <string>

#include "BinaryStringLength.h"
#include "ZVLibExport.h"

class CBinaryInput;
class COutputLogToRawList;
class CZVSecureWString;
class CZVTimeInterval;
class CZVTimestamp;

class ZVLIB_API CBinaryOutput {
public:
    explicit CBinaryOutput(BinaryStringLength mode) : m_StringLengthMode(mode) {}
    virtual ~CBinaryOutput() = default;

    // Accepts n bytes; true when all were accepted.
    virtual bool Write(void const* data, unsigned n) = 0;
    // Annotation hook; every output of this library ignores it.
    virtual void WriteComment(char const* format, ...);

    CBinaryOutput& operator<<(bool v);
    CBinaryOutput& operator<<(signed char v);
    CBinaryOutput& operator<<(unsigned char v);
    CBinaryOutput& operator<<(short v);
    CBinaryOutput& operator<<(unsigned short v);
    CBinaryOutput& operator<<(int v);
    CBinaryOutput& operator<<(unsigned int v);
    CBinaryOutput& operator<<(float v);
    CBinaryOutput& operator<<(double v);
    CBinaryOutput& operator<<(CZVTimestamp const& v);
    CBinaryOutput& operator<<(CZVTimeInterval const& v);
    CBinaryOutput& operator<<(std::string const& v);
    CBinaryOutput& operator<<(char const* v);
    CBinaryOutput& operator<<(CZVSecureWString const& v);
    CBinaryOutput& operator<<(std::list<std::string> const& v);
    CBinaryOutput& operator<<(std::list<unsigned int> const& v);
    // uint32 count, then per entry int32 type, int32 code and the text.
    CBinaryOutput& operator<<(COutputLogToRawList const& log);
    // Copies the input's GetLength() bytes, from its current position, with no
    // length prefix.
    CBinaryOutput& operator<<(CBinaryInput& in);

    // The code-point count of the UTF-8 text in the stream's string-length
    // form, then each code point in the UTF-8-character form (malformed bytes
    // become U+FFFD). False when the length could not be written.
    bool WriteWString(unsigned byteLength, char const* utf8);
    bool WriteWString(std::string const& s);
    // The length in the stream's form (a fatal error on a stream that carries
    // no strings).
    bool WriteStringLength(int length);
    // 1 to 5 bytes; a negative value is written as its low 7 bits.
    bool Write7BitEncodedInt(int value);
    // 1 to 6 bytes; a negative value is written as its low 8 bits.
    bool WriteUTFCharacter(int value);
    // The length in the stream's form, then the bytes.
    bool WriteVMString(unsigned short length, unsigned char const* bytes);
    bool WriteInt64(long long v);
    // Copies n bytes of the input in chunks of at most 1024 bytes; false as
    // soon as a Write fails.
    bool ReadDataFromBinaryInput(unsigned n, CBinaryInput& in);

    BinaryStringLength GetStringLengthMode() const { return m_StringLengthMode; }
    void SetStringLengthMode(BinaryStringLength mode) { m_StringLengthMode = mode; }

protected:
    CBinaryOutput(CBinaryOutput const&) = default;
    CBinaryOutput& operator=(CBinaryOutput const&) = default;

    BinaryStringLength m_StringLengthMode;
};
