// libFuzzer target for the SQL model's readers of client text and peer data.
// The first byte chooses the reader:
//   0 the tokenizer, 1 the type parser, 2 the identifier parser, 3 LIKE
//   (text and pattern split at the first NUL), 4-9 the binary loaders of
//   column lists, index lists, data sources, data-source lists, data-table
//   schemas and identifiers; the second byte is then the link version and
//   the third the string-length form.
// Text must be tokenized without hanging or reading out of bounds; records
// must load or be refused with the stream's end-of-data or length
// exception, never allocate what the data does not hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "BinaryInputFromReadOnlyData.h"
#include "DatabaseTableMetadata.h"
#include "ErrorLog.h"
#include "OutputLog.h"
#include "SqlColumnList.h"
#include "SqlDataSource.h"
#include "SqlDataSourceList.h"
#include "SqlIdentifier.h"
#include "SqlIndexList.h"
#include "SqlMatchPattern.h"
#include "SqlParseContext.h"
#include "SqlValue.h"
#include "SqlValueType.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void Tokenize(std::string const& text)
{
    TextInputZVString input(text, "Fuzz");
    COutputLogNull log;
    CSqlParseContext context(&input, &log);
    CParseToken token;
    // Every token but the end consumes at least one code point.
    for (size_t count = 0;; ++count) {
        Check(count <= text.size());
        int const type = context.GetNextSQLToken(token);
        if (type == ParseTokenEOF)
            break;
        Check(!token.Text().empty());
        CSqlValue value;
        CErrorLogToNull errors;
        value.SetFromToken(errors, token);
        if (type == SqlTokenUnicodeDelimitedIdentifier || type == ParseTokenDoubleQuoteString) {
            CSqlIdentifier id;
            if (id.SetIdentifierValueFromToken(token, true, "x", errors)) {
                CTextOutputString out;
                id.PrintSqlIdentifier(out);
            }
        }
    }
}

void ParseType(std::string const& text)
{
    TextInputZVString input(text, "Fuzz");
    CSqlValueType type;
    if (type.ParseSqlValueType(input) && (type.GetType() == ET_STRING || type.GetType() == ET_WSTRING))
        Check(type.GetLength() >= 1 && type.GetLength() <= 65535);
}

void ParseIdentifier(std::string const& text)
{
    CSqlIdentifier id;
    COutputLogNull log;
    if (id.ParseIdentifierFromString(text, log)) {
        CTextOutputString out;
        id.PrintSqlIdentifier(out);
        Check(id.IsEqualTo(id));
    }
}

void Like(uint8_t const* data, size_t size)
{
    std::string const all(reinterpret_cast<char const*>(data), size);
    size_t const split = all.find('\0');
    std::string const text = all.substr(0, split);
    std::string const pattern = split == std::string::npos ? std::string() : all.substr(split + 1);
    bool const match = SqlMatchPattern::WildcardMatch(text.c_str(), pattern.c_str());
    // A pattern matches itself when it holds no wildcard or escape.
    if (pattern.find_first_of("%_\\") == std::string::npos && pattern.find('\0') == std::string::npos)
        Check(SqlMatchPattern::WildcardMatch(pattern.c_str(), pattern.c_str()));
    (void)match;
}

void Load(unsigned kind, unsigned short version, BinaryStringLength mode, uint8_t const* data, size_t size)
{
    BinaryInputFromReadOnlyData in(mode, data, static_cast<unsigned>(size));
    try {
        switch (kind) {
        case 4: {
            TableMetadata table;
            CSqlColumnList list;
            list.LoadColumnList(in, &table, version);
            COutputLogNull log;
            list.ValidateSchemaInformation("T", log);
            break;
        }
        case 5: {
            CSqlIndexList list;
            list.LoadIndexList(in, nullptr, version);
            COutputLogNull log;
            list.ValidateSchemaInformation("T", 3, log);
            break;
        }
        case 6: {
            auto* source = new CSqlDataSource(true);
            source->AddRef();
            try {
                source->Load(in, version);
                COutputLogNull log;
                source->ValidateSchemaInformation(log);
            } catch (...) {
                source->Release();
                throw;
            }
            source->Release();
            break;
        }
        case 7: {
            CSqlDataSourceList list;
            list.Load(in, version);
            Check(list.GetDataSourceCount() <= CSqlDataSourceList::MaxDataSources);
            break;
        }
        case 8: {
            DatabaseTableMetadata schema;
            schema.LoadDatabaseTableMetadata(version, in);
            Check(schema.GetColumns().size() <= DatabaseTableMetadata::MaxColumns);
            std::list<DatabaseTableMetadata::ColumnTransferOp> ops;
            DatabaseTableMetadata::ChangeSummary summary;
            schema.GetTransferOperations(schema, ops, summary);
            CTextOutputString out;
            schema.PrintDatabaseTableMetadata(out);
            break;
        }
        default: {
            CSqlIdentifier id;
            id.LoadSqlIdentifier(in);
            CTextOutputString out;
            id.PrintSqlIdentifier(out);
            break;
        }
        }
    } catch (CBinaryInput::EOFException const&) {
    } catch (std::length_error const&) {
    }
    Check(in.Tell() <= size);
}

ZV_FUZZ_TARGET(SqlModelFuzz)(uint8_t const* data, size_t size)
{
    if (size < 1 || size > 0x10000)
        return 0;
    unsigned const kind = data[0] % 10;
    if (kind <= 3) {
        std::string const text(reinterpret_cast<char const*>(data + 1), size - 1);
        switch (kind) {
        case 0: Tokenize(text); break;
        case 1: ParseType(text); break;
        case 2: ParseIdentifier(text); break;
        default: Like(data + 1, size - 1); break;
        }
        return 0;
    }
    if (size < 3)
        return 0;
    // Strings need a length form: 1 (UTF-8 form) or 2 (7-bit).
    BinaryStringLength const mode = (data[2] & 1) != 0 ? BinaryStringLength7Bit : BinaryStringLengthUTF8;
    Load(kind, data[1], mode, data + 3, size - 3);
    return 0;
}

} // namespace ZV_TEST_FILE_ID
