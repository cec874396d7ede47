#pragma once

// The stored bytes of a tag file (line ends as written), for tests that
// check what a tag generated into one of its files.
#include "BinaryInput.h"
#include "BinaryStringLength.h"
#include "TagFile.h"
#include "TagFileCollection.h"
#include "TagFileContent.h"

#include <memory>
#include <string>

// Empty when the collection has no such file or its bytes cannot be read.
inline std::string ZVTestTagFileText(TagFileCollection const& files, char const* extension)
{
    TagFile const* file = files.FindTagFile(extension);
    if (file == nullptr)
        return "";
    TagFileContent const& content = file->GetContent();
    std::unique_ptr<CBinaryInput> in(content.GetBinaryInput(BinaryStringLengthNotAllowed));
    std::string text(content.GetFileContentLength(), '\0');
    if (in != nullptr)
        in->Read(text.data(), static_cast<unsigned>(text.size()));
    return text;
}
