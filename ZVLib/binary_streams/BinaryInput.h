#pragma once

// The reader of the system's binary encoding: little-endian fixed-width
// numbers, strings as a code-point count (in the stream's string-length form)
// followed by each code point in the UTF-8-character form, and uint32-counted
// lists. Concrete sources supply Read/IsEOF/Tell/Seek; every reader here goes
// through Read and throws CBinaryInput::EOFException when the data runs out.
#include <cstdint>
#include <exception>
#include <list>
#include <string>

#include "BinaryStringLength.h"
#include "ZVLibExport.h"

class COutputLog;
class CZVSecureWString;
class CZVTimeInterval;
class CZVTimestamp;
class ZVDataSink;

class ZVLIB_API CBinaryInput {
public:
    // Thrown when a read asks for more bytes than the stream still holds.
    class ZVLIB_API EOFException : public std::exception {
    public:
        EOFException(uint32_t offset, uint32_t byteCount) : m_Offset(offset), m_ByteCount(byteCount) {}
        char const* what() const noexcept override;

        uint32_t m_Offset;    // Tell() of the stream when the exception was built
        uint32_t m_ByteCount; // bytes that could not be delivered
    };

    // Code-point limit of operator>>(std::string&).
    static constexpr unsigned MaxStringCodePoints = 0x100000;
    // Code-point limit of operator>>(CZVSecureWString&).
    static constexpr unsigned MaxSecureStringCodePoints = 256;

    explicit CBinaryInput(BinaryStringLength mode) : m_StringLengthMode(mode) {}
    virtual ~CBinaryInput() = default;

    // Total bytes of the stream. The default counts them by reading the whole
    // stream once (and seeks back); sources that know their size override it.
    virtual unsigned GetLength() const;
    // Delivers exactly n bytes into buf or throws EOFException.
    virtual void Read(void* buf, unsigned n) = 0;
    virtual bool IsEOF() const = 0;
    virtual unsigned Tell() const = 0;
    // Moves to byte position p; false when the source cannot go there.
    virtual bool Seek(unsigned p) = 0;

    CBinaryInput& operator>>(bool& v);
    CBinaryInput& operator>>(signed char& v);
    CBinaryInput& operator>>(unsigned char& v);
    CBinaryInput& operator>>(char& v);
    CBinaryInput& operator>>(short& v);
    CBinaryInput& operator>>(unsigned short& v);
    CBinaryInput& operator>>(int& v);
    CBinaryInput& operator>>(unsigned int& v);
    CBinaryInput& operator>>(float& v);
    CBinaryInput& operator>>(double& v);
    CBinaryInput& operator>>(CZVTimestamp& v);
    CBinaryInput& operator>>(CZVTimeInterval& v);
    // A string of at most MaxStringCodePoints code points, as UTF-8.
    CBinaryInput& operator>>(std::string& v);
    // A string of at most MaxSecureStringCodePoints code points; the secure
    // string is cleared first and receives the UTF-8 bytes one by one.
    CBinaryInput& operator>>(CZVSecureWString& v);
    // The list is cleared; uint32 count, then the strings (no count limit).
    CBinaryInput& operator>>(std::list<std::string>& v);
    // The list is cleared; uint32 count, then the values.
    CBinaryInput& operator>>(std::list<unsigned int>& v);
    // A message list: uint32 count, then per entry int32 type, int32 code and
    // the text, each passed at once to the log's AppendMessage.
    CBinaryInput& operator>>(COutputLog& log);

    // Clears out and reads a string of at most maxCodePoints code points;
    // a longer count throws std::length_error("string too long") before
    // anything beyond the count is read or allocated.
    void ReadWString(unsigned maxCodePoints, std::string& out);
    // Clears out, reads a uint32 count (above maxCount throws
    // std::length_error("too many strings")), then each string.
    void ReadWStringArray(unsigned maxCount, unsigned maxCodePoints, std::list<std::string>& out);
    // Reads a byte string into a fixed buffer: keeps min(length, bufferSize)
    // bytes, sets length to that, zero-fills the rest of the buffer and skips
    // the surplus bytes of the stream.
    void ReadVMString(unsigned short& length, unsigned char* buffer, int bufferSize);

    // A string length in the stream's form (a fatal error on a stream that
    // carries no strings).
    unsigned ReadStringLength();
    unsigned Read7BitEncodedInt();
    // One value 0..0x7FFFFFFF in the UTF-8-character form (up to 6 bytes).
    int ReadUTF8Character();
    long long ReadInt64();
    // A big-endian 16-bit byte count followed by modified UTF-8.
    void ReadJavaModifiedString(std::string& out);

    // Read, returning false instead of throwing EOFException.
    bool TryRead(void* buf, unsigned n);
    bool SkipBytes(unsigned n);
    // Reads n bytes in chunks of at most 256 bytes into the sink.
    void ReadInputToDataSink(unsigned n, ZVDataSink* sink);
    [[noreturn]] void RaiseEOFException(unsigned n) const;

    BinaryStringLength GetStringLengthMode() const { return m_StringLengthMode; }
    void SetStringLengthMode(BinaryStringLength mode) { m_StringLengthMode = mode; }

protected:
    CBinaryInput(CBinaryInput const&) = default;
    CBinaryInput& operator=(CBinaryInput const&) = default;

    BinaryStringLength m_StringLengthMode;

private:
    template <typename T> T ReadLE();
};
