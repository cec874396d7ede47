#pragma once

// A clipboard that stores and reads data by format name ("text/plain", ...).
// Implemented by a client; the defaults suit a clipboard that holds a single
// format and needs no preparation.

#include "BinaryStringLength.h"
#include "ZVLibExport.h"

#include <memory>
#include <string>

class BinaryOutputBuffer;
class CBinaryInput;

class ZVLIB_API ClipboardInterface {
public:
    // The format name under which ClipboardStoreText stores text.
    static constexpr char const* TextFormat = "text/plain";

    // Whether more than one format can be stored at once. False by default.
    virtual bool SupportsMultipleDataFormats();
    // Whether data is currently held under `format`.
    virtual bool IsClipboardFormatAvailable(char const* format) = 0;
    // Starts reading; `formats` is a caller buffer of `size` bytes the
    // clipboard may fill with the format names it holds. True by default.
    virtual bool ClipboardReadBegin(char* formats, unsigned int size);
    // The byte size of the data held under `format`, 0 when there is none.
    virtual unsigned int GetClipboardDataSize(char const* format) = 0;
    // The data stored under `format`, read with the given string-length mode;
    // null when there is none (the default).
    virtual std::unique_ptr<CBinaryInput> ClipboardReadData(char const* format, BinaryStringLength mode);
    // Ends reading. Nothing by default.
    virtual void ClipboardReadComplete();
    // Starts storing; `formats` as for ClipboardReadBegin. True by default.
    virtual bool ClipboardStoreBegin(char* formats, unsigned int size);
    // Stores the UTF-8 bytes of text under "text/plain" through
    // ClipboardStoreInput. The flag is not used.
    virtual bool ClipboardStoreText(std::string const& text, bool unused);
    // Stores the bytes read from `data` (from its position to its end) under
    // the format name. True when stored.
    virtual bool ClipboardStoreInput(char const* format, CBinaryInput& data) = 0;
    // Ends storing. Nothing by default.
    virtual void ClipboardStoreComplete();

    // Stores the buffer's bytes under `format` through ClipboardStoreInput.
    bool ClipboardStoreData(char const* format, BinaryOutputBuffer const& data);

protected:
    // Not deleted through this interface.
    ~ClipboardInterface() = default;
};
