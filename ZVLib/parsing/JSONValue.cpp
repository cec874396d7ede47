/*
 * Parses JSON text into a graph of reference-counted values, prints it, and does arithmetic and
 * truth tests on it. A value starts with a count of zero, and Referenced gives it the first
 * reference, which passes to the caller. Containers hold one reference per element. ParseProperty
 * picks the value type from the first token and recurses through the containers' parse methods,
 * bounded by the context's nesting counter; a null result means that the error was already logged.
 * Printing, the truth test of arrays and the final release use explicit stacks instead of
 * recursion.
 */
#include "JSONValue.h"

#include "ErrorLog.h"
#include "JSONParseContext.h"
#include "UtilityModule.h"

#include "TextOutput.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Writes bytes through Print (indentation at a line start, location
// advanced) in chunks, so that a long string does not grow the output's
// format buffer to its own size. Chunks end on UTF-8 character boundaries; a
// NUL byte, which a "%s" format would stop at, is written on its own.
void PrintBytes(CTextOutput& out, char const* text, size_t length)
{
    constexpr size_t Chunk = 256;
    size_t i = 0;
    while (i < length) {
        if (text[i] == '\0') {
            out.PrintChar('\0');
            ++i;
            continue;
        }
        size_t end = i;
        size_t const limit = length - i > Chunk ? i + Chunk : length;
        while (end < limit && text[end] != '\0')
            ++end;
        // The limit was reached in the middle of the text, so text[end] is the first byte of the
        // next chunk. If a three-byte character starts at offset 255, byte 256 is a continuation
        // byte, back moves to 255 and the chunk ends before the character.
        if (end < length && end == limit) {
            // Do not split a multi-byte character.
            size_t back = end;
            while (back > i && (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80)
                --back;
            // If the whole chunk consists of continuation bytes there is no boundary to find; end
            // stays as it is, so that the loop still advances.
            if (back > i)
                end = back;
        }
        // The precision bounds the read, so the text needs no terminating NUL. The cast cannot
        // overflow because a chunk has at most 256 bytes.
        out.Print("%.*s", static_cast<int>(end - i), text + i);
        i = end;
    }
}

JSONValue* Referenced(JSONValue* value)
{
    // Also used on values that are already owned, to give the caller a reference of its own. The
    // pointer must not be null.
    value->AddRef();
    return value;
}

// The one writer of containers. It walks the value graph with a stack of its
// own instead of recursing, so no document depth can exhaust the call stack.
void FormatValueTree(JSONValue const& root, bool pretty, CTextOutput& out)
{
    // Exactly one of the two container pointers is set. m_Index is the position in an array,
    // m_Member the position in an object.
    struct Frame {
        JSONValueArray const* m_pArray;
        JSONValueObject const* m_pObject;
        int m_Index;
        std::map<std::string, JSONValue*>::const_iterator m_Member;
        bool m_bFirst;
    };
    std::vector<Frame> stack;

    // Writes a leaf, or opens a container and stacks it.
    auto begin = [&](JSONValue const& value) {
        // Containers are recognized here and not through their Format, which would call
        // FormatValueTree again and bring the recursion back.
        if (auto const* array = dynamic_cast<JSONValueArray const*>(&value)) {
            stack.push_back({array, nullptr, 0, {}, true});
        } else if (auto const* object = dynamic_cast<JSONValueObject const*>(&value)) {
            stack.push_back({nullptr, object, 0, object->GetValues().begin(), true});
        } else {
            value.Format(pretty, out);
            return;
        }
        char const* const open = stack.back().m_pArray != nullptr ? "[" : "{";
        if (pretty) {
            out.PrintLine("%s", open);
            out.AdjustIndent(1);
        } else {
            out.Print("%s", open);
        }
    };

    begin(root);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        JSONValue const* next = nullptr;
        if (frame.m_pArray != nullptr) {
            if (frame.m_Index < frame.m_pArray->GetValueCount()) {
                // LookupValue returns an added reference, which is dropped at once; the pointer
                // stays valid through the array's own one.
                JSONValue* element = frame.m_pArray->LookupValue(frame.m_Index++);
                element->Release(); // the array keeps its own reference
                next = element;
            }
        } else if (frame.m_Member != frame.m_pObject->GetValues().end()) {
            next = frame.m_Member->second;
        }
        // No element is left, so the container is closed. Parsing and AddValue put no null
        // pointers into containers, so null cannot be mistaken for an element.
        if (next == nullptr) {
            // Has to be chosen before the pop, which ends the life of frame.
            char const* const close = frame.m_pArray != nullptr ? "]" : "}";
            stack.pop_back();
            // The indent goes down before the bracket is printed. This shows for an empty
            // container, whose closing bracket begins a line; after elements it follows the last
            // one on the same line.
            if (pretty)
                out.AdjustIndent(-1);
            out.Print("%s", close);
            continue;
        }
        // The separator is written before each element but the first, so no look-ahead for the
        // last one is needed.
        if (!frame.m_bFirst) {
            if (pretty)
                out.PrintLine(",");
            else
                out.Print(",");
        }
        frame.m_bFirst = false;
        if (frame.m_pObject != nullptr) {
            // Names are escaped like string values, so that any name gives
            // valid JSON.
            next->EscapeString(frame.m_Member->first, out);
            out.Print(":");
            // The step to the next member must come before begin, which can reallocate the stack.
            // next already points at the value itself.
            ++frame.m_Member;
        }
        begin(*next); // may invalidate frame
    }
}

} // namespace

// ---------------------------------------------------------------- JSONValue

JSONValue::JSONValue() : m_RefCount(0)
{
}

JSONValue::~JSONValue() = default;

void JSONValue::AddRef()
{
    ++m_RefCount;
}

void JSONValue::Release()
{
    // Other owners remain, so nothing is destroyed.
    if (--m_RefCount > 0)
        return;
    // Containers hand their elements over to this loop instead of releasing
    // them from their destructors, so deleting a deep graph does not recurse.
    std::vector<JSONValue*> dying{this};
    while (!dying.empty()) {
        JSONValue* const value = dying.back();
        dying.pop_back();
        // Takes away the dying container's reference. A child held by two dying containers is
        // queued only when the second reference goes, so it is deleted once.
        auto drop = [&dying](JSONValue* child) {
            if (child != nullptr && --child->m_RefCount <= 0)
                dying.push_back(child);
        };
        if (auto* array = dynamic_cast<JSONValueArray*>(value)) {
            for (JSONValue* element : array->m_Values)
                drop(element);
            // Without this the destructor would release the same elements a second time.
            array->m_Values.clear();
        } else if (auto* object = dynamic_cast<JSONValueObject*>(value)) {
            for (auto& member : object->m_Values)
                drop(member.second);
            object->m_Values.clear();
        }
        // The value is a leaf or an emptied container by now, so its destructor has no children to
        // release.
        delete value;
    }
}

// The default for types without a number; the caller's variable is left untouched.
bool JSONValue::GetNumericValue(double&) const
{
    return false;
}

bool JSONValue::GetStringValue(char*, unsigned int) const
{
    return false;
}

JSONValue* JSONValue::DoNegate(ErrorLocation const& where, CErrorLog& log) const
{
    log.LogError(where, GetUtilityModule(), ZVLIB_MSG_JSON_CANNOT_NEGATE);
    return nullptr;
}

// The five binary operators in this class are the fallback for left operands that are not numbers;
// JSONValueNumeric overrides them. The right operand is not examined, so a wrong left side is
// reported alone, even if both are wrong. Null tells the caller that an error was logged.
JSONValue* JSONValue::DoAdd(JSONValue*, ErrorLocation const& where, CErrorLog& log) const
{
    log.LogError(where, GetUtilityModule(), ZVLIB_MSG_JSON_LEFT_NOT_NUMBER, "+");
    return nullptr;
}

JSONValue* JSONValue::DoSub(JSONValue*, ErrorLocation const& where, CErrorLog& log) const
{
    log.LogError(where, GetUtilityModule(), ZVLIB_MSG_JSON_LEFT_NOT_NUMBER, "-");
    return nullptr;
}

JSONValue* JSONValue::DoMul(JSONValue*, ErrorLocation const& where, CErrorLog& log) const
{
    log.LogError(where, GetUtilityModule(), ZVLIB_MSG_JSON_LEFT_NOT_NUMBER, "*");
    return nullptr;
}

JSONValue* JSONValue::DoDiv(JSONValue*, ErrorLocation const& where, CErrorLog& log) const
{
    log.LogError(where, GetUtilityModule(), ZVLIB_MSG_JSON_LEFT_NOT_NUMBER, "/");
    return nullptr;
}

JSONValue* JSONValue::DoMod(JSONValue*, ErrorLocation const& where, CErrorLog& log) const
{
    log.LogError(where, GetUtilityModule(), ZVLIB_MSG_JSON_LEFT_NOT_NUMBER, "%");
    return nullptr;
}

// The type tests answer false here, so a subclass overrides just the one that applies to it.
bool JSONValue::IsBoolean() const
{
    return false;
}

bool JSONValue::IsNumeric() const
{
    return false;
}

bool JSONValue::IsString() const
{
    return false;
}

bool JSONValue::IsNull() const
{
    return false;
}

// The result form of a value is its compact JSON text, except for strings, which override this to
// leave out quotes and escapes.
void JSONValue::Evaluate(CTextOutput& out) const
{
    Format(false, out);
}

bool JSONValue::IsNumericOrString() const
{
    return IsNumeric() || IsString();
}

void JSONValue::EscapeString(std::string const& text, CTextOutput& out) const
{
    std::string escaped;
    escaped.reserve(text.size() + 2);
    escaped += '"';
    for (char const c : text) {
        // Plain char may be signed; without the cast, UTF-8 bytes from 0x80 up could be negative
        // and pass for control characters below.
        unsigned char const byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '\\':
            escaped += "\\\\";
            break;
        case '"':
            escaped += "\\\"";
            break;
        case 10:
            escaped += "\\n";
            break;
        case 13:
            escaped += "\\r";
            break;
        case 12:
            escaped += "\\f";
            break;
        case 9:
            escaped += "\\t";
            break;
        case 8:
            escaped += "\\b";
            break;
        default:
            if (byte < 32) {
                static char const hex[] = "0123456789ABCDEF";
                escaped += "\\u00";
                escaped += hex[byte >> 4];
                escaped += hex[byte & 15];
            } else {
                escaped += c;
            }
            break;
        }
    }
    escaped += '"';
    PrintBytes(out, escaped.data(), escaped.size());
}

// Reads one complete value of whatever type comes next. The caller owns one reference to the
// result and must release it or store it in a container.
JSONValue* JSONValue::ParseProperty(JSONParseContext& context)
{
    CParseToken token;
    switch (context.GetNextJSONToken(token)) {
    case JSONTokenTrue:
    case JSONTokenFalse: {
        auto* value = new JSONValueBoolean;
        value->SetFromToken(context, token);
        return Referenced(value);
    }
    case JSONTokenNull:
        return Referenced(new JSONValueNull);
    case JSONTokenNumber:
        // The token text is in the form strtod reads, so "1.5e3" gives 1500.
        return Referenced(new JSONValueNumeric(std::strtod(token.Text().c_str(), nullptr)));
    case JSONTokenString: {
        JSONValue* value = Referenced(new JSONValueString);
        if (!static_cast<JSONValueString*>(value)->SetFromToken(context, token)) {
            // Drops the only reference, which deletes the half-made string.
            value->Release();
            return nullptr;
        }
        return value;
    }
    // The sign arrives as a token of its own, so -5 is read as "-" and then 5. A second sign is
    // refused, because "--5" has no number after the first one.
    case '-': {
        CParseToken number;
        if (context.GetNextJSONToken(number) != JSONTokenNumber) {
            context.LogUnexpectedTokenError(number, "Numeric value");
            return nullptr;
        }
        return Referenced(new JSONValueNumeric(-std::strtod(number.Text().c_str(), nullptr)));
    }
    case '[':
    case '{': {
        // A refused level returns before anything is allocated and without LeaveNesting, since the
        // counter did not change.
        if (!context.EnterNesting()) {
            context.LogUnexpectedTokenError(token, "JSON Property Value");
            return nullptr;
        }
        bool ok;
        JSONValue* value;
        if (token.Type() == '[') {
            auto* array = new JSONValueArray;
            // Referenced before parsing, so that a failure can discard the container through
            // Release like any other value.
            value = Referenced(array);
            ok = array->ParseArray(context);
        } else {
            auto* object = new JSONValueObject;
            value = Referenced(object);
            ok = object->Parse(context);
        }
        // Stands before the test of ok, so that the level is given back after a failure too.
        context.LeaveNesting();
        if (!ok) {
            // Also frees the elements that were parsed before the error.
            value->Release();
            return nullptr;
        }
        return value;
    }
    default:
        context.LogUnexpectedTokenError(token, "JSON Property Value");
        return nullptr;
    }
}

// --------------------------------------------------------- JSONValueBoolean

JSONValueBoolean::JSONValueBoolean() : m_bValue(true)
{
}

JSONValueBoolean::JSONValueBoolean(bool value) : m_bValue(value)
{
}

JSONValueBoolean::~JSONValueBoolean() = default;

bool JSONValueBoolean::CastToBoolean() const
{
    return m_bValue;
}

bool JSONValueBoolean::IsBoolean() const
{
    return true;
}

void JSONValueBoolean::Format(bool, CTextOutput& out) const
{
    out.Print("%s", m_bValue ? "true" : "false");
}

bool JSONValueBoolean::SetFromToken(JSONParseContext&, CParseToken const& token)
{
    // Every type other than JSONTokenTrue gives false; ParseProperty calls this for the two
    // boolean tokens only.
    m_bValue = token.Type() == JSONTokenTrue;
    return true;
}

// ------------------------------------------------------------ JSONValueNull

JSONValueNull::JSONValueNull() = default;

JSONValueNull::~JSONValueNull() = default;

bool JSONValueNull::CastToBoolean() const
{
    return false;
}

bool JSONValueNull::IsNull() const
{
    return true;
}

void JSONValueNull::Format(bool, CTextOutput& out) const
{
    out.Print("null");
}

// --------------------------------------------------------- JSONValueNumeric

namespace {

// The right operand of a numeric operator, or null after error 902.
JSONValueNumeric const* RightNumber(JSONValue* right, char const* op, ErrorLocation const& where, CErrorLog& log)
{
    // The cast of a null pointer is null, so a missing operand is reported like one of the wrong
    // type. The result is borrowed: no reference is added.
    auto const* number = dynamic_cast<JSONValueNumeric const*>(right);
    if (number == nullptr)
        log.LogError(where, GetUtilityModule(), ZVLIB_MSG_JSON_RIGHT_NOT_NUMBER, op);
    return number;
}

} // namespace

JSONValueNumeric::JSONValueNumeric() : m_Value(0.0)
{
}

JSONValueNumeric::JSONValueNumeric(double value) : m_Value(value)
{
}

JSONValueNumeric::~JSONValueNumeric() = default;

bool JSONValueNumeric::CastToBoolean() const
{
    // Negative zero compares equal to 0.0 and is false as well; NaN compares unequal and counts as
    // true.
    return m_Value != 0.0;
}

bool JSONValueNumeric::GetNumericValue(double& value) const
{
    value = m_Value;
    return true;
}

JSONValue* JSONValueNumeric::DoNegate(ErrorLocation const&, CErrorLog&) const
{
    return Referenced(new JSONValueNumeric(-m_Value));
}

// As in the other operators, the result is a new value with one reference for the caller. Both
// operands stay unchanged, and right still belongs to whoever passed it.
JSONValue* JSONValueNumeric::DoAdd(JSONValue* right, ErrorLocation const& where, CErrorLog& log) const
{
    JSONValueNumeric const* r = RightNumber(right, "+", where, log);
    return r != nullptr ? Referenced(new JSONValueNumeric(m_Value + r->m_Value)) : nullptr;
}

JSONValue* JSONValueNumeric::DoSub(JSONValue* right, ErrorLocation const& where, CErrorLog& log) const
{
    JSONValueNumeric const* r = RightNumber(right, "-", where, log);
    return r != nullptr ? Referenced(new JSONValueNumeric(m_Value - r->m_Value)) : nullptr;
}

JSONValue* JSONValueNumeric::DoMul(JSONValue* right, ErrorLocation const& where, CErrorLog& log) const
{
    JSONValueNumeric const* r = RightNumber(right, "*", where, log);
    return r != nullptr ? Referenced(new JSONValueNumeric(m_Value * r->m_Value)) : nullptr;
}

JSONValue* JSONValueNumeric::DoDiv(JSONValue* right, ErrorLocation const& where, CErrorLog& log) const
{
    JSONValueNumeric const* r = RightNumber(right, "/", where, log);
    if (r == nullptr)
        return nullptr;
    // Division by zero is no error: 7 / 0 gives a JSON null and logs nothing. This differs from
    // the null pointer above, which stands for a logged error.
    if (r->m_Value == 0.0)
        return Referenced(new JSONValueNull);
    return Referenced(new JSONValueNumeric(m_Value / r->m_Value));
}

JSONValue* JSONValueNumeric::DoMod(JSONValue* right, ErrorLocation const& where, CErrorLog& log) const
{
    JSONValueNumeric const* r = RightNumber(right, "%", where, log);
    if (r == nullptr)
        return nullptr;
    if (r->m_Value == 0.0)
        return Referenced(new JSONValueNull);
    // fmod works on fractions and keeps the sign of the left operand: 7.5 % 2 is 1.5 and -7 % 3 is
    // -1.
    return Referenced(new JSONValueNumeric(std::fmod(m_Value, r->m_Value)));
}

bool JSONValueNumeric::IsNumeric() const
{
    return true;
}

void JSONValueNumeric::Format(bool, CTextOutput& out) const
{
    // JSON has no notation for infinity or NaN, which overflowing arithmetic can produce, so these
    // are written as null.
    if (std::isfinite(m_Value))
        out.Print("%g", m_Value);
    else
        out.Print("null");
}

// ---------------------------------------------------------- JSONValueString

JSONValueString::JSONValueString() = default;

JSONValueString::JSONValueString(std::string const& value) : m_Value(value)
{
}

JSONValueString::JSONValueString(std::string&& value) : m_Value(std::move(value))
{
}

JSONValueString::~JSONValueString() = default;

bool JSONValueString::CastToBoolean() const
{
    // Only the length counts: the strings "0" and "false" are both true.
    return !m_Value.empty();
}

bool JSONValueString::GetStringValue(char* buffer, unsigned int size) const
{
    // There is no room even for the terminator, so buffer is not touched. The return also keeps
    // size - 1 below from wrapping around.
    if (size == 0)
        return true;
    // Cut to leave room for the terminator: with size 4, "hello" is stored as "hel". The result is
    // true all the same, so the caller is not told of the cut.
    size_t const n = m_Value.size() < size - 1 ? m_Value.size() : size - 1;
    std::memcpy(buffer, m_Value.data(), n);
    buffer[n] = '\0';
    return true;
}

bool JSONValueString::IsString() const
{
    return true;
}

void JSONValueString::Format(bool, CTextOutput& out) const
{
    EscapeString(m_Value, out);
}

void JSONValueString::Evaluate(CTextOutput& out) const
{
    // Written raw, without quotes or escapes, unlike Format. PrintBytes takes the length, so
    // embedded NUL bytes are kept.
    PrintBytes(out, m_Value.data(), m_Value.size());
}

bool JSONValueString::SetFromToken(JSONParseContext& context, CParseToken const& token)
{
    if (!token.IsTerminated()) {
        // A string cut by the end of the input is a truncated document, not
        // a value.
        CParseToken end;
        end.SetType(ParseTokenEOF);
        // An empty range at the end of the cut string, so that the error points to where the
        // closing quote was expected and not to the opening one.
        end.SetLocation(CErrorLocationTextRange(token.Location().GetEnd(), token.Location().GetEnd()));
        context.LogUnexpectedTokenError(end, "\"");
        return false;
    }
    context.TranslateJSONStringToken(token, m_Value);
    return true;
}

// ----------------------------------------------------------- JSONValueArray

JSONValueArray::JSONValueArray() = default;

// Finds elements only when the array is destroyed other than through Release, which empties it
// first.
JSONValueArray::~JSONValueArray()
{
    for (JSONValue* element : m_Values)
        element->Release();
}

// True as soon as one element that is not an array is true, at whatever depth: [[0], ["", 5]] is
// true because of the 5, while [] and [[], 0] are false.
bool JSONValueArray::CastToBoolean() const
{
    // Nested arrays are searched with a stack of their own, not by recursion.
    std::vector<std::pair<JSONValueArray const*, size_t>> stack{{this, 0}};
    while (!stack.empty()) {
        auto& [array, index] = stack.back();
        if (index == array->m_Values.size()) {
            stack.pop_back();
            continue;
        }
        // The index is advanced before a nested array is pushed, because emplace_back can move the
        // stack and leave array and index dangling.
        JSONValue const* element = array->m_Values[index++];
        if (auto const* nested = dynamic_cast<JSONValueArray const*>(element))
            stack.emplace_back(nested, 0);
        else if (element->CastToBoolean())
            return true;
    }
    return false;
}

void JSONValueArray::Format(bool pretty, CTextOutput& out) const
{
    FormatValueTree(*this, pretty, out);
}

bool JSONValueArray::ParseArray(JSONParseContext& context)
{
    CParseToken token;
    if (context.GetNextJSONToken(token) == ']')
        return true;
    // The token already belongs to the first element, so it goes back for ParseProperty to read.
    context.ReplaceToken(std::move(token));
    for (;;) {
        // After a comma a value must follow: in "[1,]" the bracket reaches ParseProperty, which
        // reports it.
        JSONValue* value = ParseProperty(context);
        if (value == nullptr)
            return false;
        // The reference from ParseProperty passes to the array, so there is no AddRef here. If a
        // later element fails, the array still owns this one and frees it with itself.
        m_Values.push_back(value);
        int const type = context.GetNextJSONToken(token);
        if (type == ']')
            return true;
        if (type != ',') {
            context.LogUnexpectedTokenError(token, ",");
            return false;
        }
    }
}

JSONValue* JSONValueArray::LookupValue(int index) const
{
    long long const count = static_cast<long long>(m_Values.size());
    // Negative indexes count from the end: with 3 elements, -1 becomes 2, and -4 becomes -1, which
    // is out of range and gives null. The sum is done in long long so that large counts and
    // negative indexes mix without unsigned conversion.
    long long const position = index < 0 ? count + index : index;
    if (position < 0 || position >= count)
        return nullptr;
    return Referenced(m_Values[static_cast<size_t>(position)]);
}

// ---------------------------------------------------------- JSONValueObject

JSONValueObject::JSONValueObject() = default;

JSONValueObject::~JSONValueObject()
{
    for (auto& member : m_Values)
        member.second->Release();
}

bool JSONValueObject::CastToBoolean() const
{
    // Unlike in an array, the members' own values do not matter: {"a": false} is true.
    return !m_Values.empty();
}

void JSONValueObject::Format(bool pretty, CTextOutput& out) const
{
    FormatValueTree(*this, pretty, out);
}

bool JSONValueObject::Parse(JSONParseContext& context)
{
    CParseToken token;
    if (context.GetNextJSONToken(token) == '}')
        return true;
    context.ReplaceToken(std::move(token));
    for (;;) {
        // Members stored before a failure stay in the object; ParseProperty releases it as a
        // whole.
        if (!ParsePropertyAndValue(context))
            return false;
        int const type = context.GetNextJSONToken(token);
        if (type == '}')
            return true;
        if (type != ',') {
            context.LogUnexpectedTokenError(token, ",");
            return false;
        }
    }
}

bool JSONValueObject::ParsePropertyAndValue(JSONParseContext& context)
{
    CParseToken name;
    if (context.GetNextJSONToken(name) != JSONTokenString) {
        context.LogUnexpectedTokenError(name, "Property Name");
        return false;
    }
    CParseToken colon;
    if (context.GetNextJSONToken(colon) != ':') {
        context.LogUnexpectedTokenError(colon, ":");
        return false;
    }
    JSONValue* value = ParseProperty(context);
    if (value == nullptr)
        return false;
    std::string decoded;
    context.TranslateJSONStringToken(name, decoded);
    AddValue(decoded, value);
    // AddValue took a reference of its own, so the one from ParseProperty is given back.
    value->Release();
    return true;
}

void JSONValueObject::AddValue(std::string const& name, JSONValue* value)
{
    if (value == nullptr)
        return;
    // Taken before the old value is released: if the same value is stored again under its name, it
    // must not drop to zero in between.
    value->AddRef();
    // Leaves an existing entry as it is, so a repeated name is handled below by replacing the
    // value: the last one wins.
    auto [it, inserted] = m_Values.try_emplace(name, value);
    if (!inserted) {
        JSONValue* const old = it->second;
        it->second = value;
        old->Release();
    }
}

void JSONValueObject::AddValue(std::string const& name, char const* value)
{
    // A null pointer is stored as an empty string. The explicit std::string selects the overload
    // that does the work; a bare pointer would call this method again.
    AddValue(name, std::string(value != nullptr ? value : ""));
}

void JSONValueObject::AddValue(std::string const& name, std::string const& value)
{
    JSONValue* v = Referenced(new JSONValueString(value));
    AddValue(name, v);
    // Of the two references, the local one goes and the object's remains. The overloads for bool
    // and int follow the same pattern.
    v->Release();
}

void JSONValueObject::AddValue(std::string const& name, bool value)
{
    JSONValue* v = Referenced(new JSONValueBoolean(value));
    AddValue(name, v);
    v->Release();
}

void JSONValueObject::AddValue(std::string const& name, int value)
{
    JSONValue* v = Referenced(new JSONValueNumeric(value));
    AddValue(name, v);
    v->Release();
}

JSONValue* JSONValueObject::FindMember(std::string const& name) const
{
    auto it = m_Values.find(name);
    // The caller must release the result. A null pointer means that the name is missing, while a
    // member that holds a JSON null returns its value object.
    return it != m_Values.end() ? Referenced(it->second) : nullptr;
}

bool JSONValueObject::QueryNumericValue(std::string const& name, double& value) const
{
    auto it = m_Values.find(name);
    // False for a missing name as well as for a member that is not a number. The value is only
    // looked at, so there is no reference to release.
    return it != m_Values.end() && it->second->GetNumericValue(value);
}

bool JSONValueObject::QueryStringValue(std::string const& name, char* buffer, unsigned int size) const
{
    auto it = m_Values.find(name);
    // A missing name leaves buffer unwritten, so it may be read only after a true result.
    return it != m_Values.end() && it->second->GetStringValue(buffer, size);
}
