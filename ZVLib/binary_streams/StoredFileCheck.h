#pragma once

// The check value a stored file ends with, so that damage (a flipped bit, a
// cut or a wrong tail) is found before anything in the file is believed: an
// 8-byte mark, then the CRC-32 (zlib's) of every byte before the mark,
// little-endian. Files written before it have no check value and still
// load; their end is only checked by the reader's own parse (it must read to
// the end of the file exactly, see ContentEnd).
#include <cstddef>
#include <cstdint>

#include "ZVLibExport.h"

class BinaryOutputBuffer;
class CBinaryInput;
class CBinaryOutput;

class ZVLIB_API StoredFileCheck {
public:
    static constexpr unsigned MarkBytes = 8;
    static constexpr unsigned TrailerBytes = MarkBytes + 4;

    enum class Result {
        None,    // no check value: a file of an older build (or a damaged mark)
        Valid,   // the check value matches the bytes before it
        Damaged, // a check value that does not match
    };

    // Appends the check value of every byte already in the buffer.
    static void Append(BinaryOutputBuffer& content);
    // Appends the check value, then writes the whole buffer to out; false
    // when a write fails (out then says why).
    static bool AppendAndWrite(BinaryOutputBuffer& content, CBinaryOutput& out);

    // The check of the bytes. contentLength is the length of the content
    // before the check value (all of data when there is none).
    static Result Check(unsigned char const* data, size_t size, size_t& contentLength);
    // The same over a whole input, read from its start; the input is left at
    // its start again. An input that cannot be read passes its exception on.
    static Result Check(CBinaryInput& in, unsigned& contentLength);

    // True when a parse of the content that stopped at position is whole: a
    // file with a valid check value may hold nothing after its content; one
    // without must end exactly where the parse stopped (the bytes of a
    // damaged mark are left over then).
    static bool ContentEnd(Result result, unsigned contentLength, unsigned position)
    {
        return result != Result::Damaged && position == contentLength;
    }
};
