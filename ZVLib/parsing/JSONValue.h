#pragma once

// A small JSON document model: reference-counted values of six kinds, the
// parser that builds them from a JSONParseContext and the formatter that
// writes them back as compact or indented JSON. The arithmetic and type tests
// of the values serve the JSONata evaluator (JSONataExpr).
//
// Ownership: every operation that returns a JSONValue* returns it with one
// reference that the caller owns and must Release (null means no value).
// Containers hold one reference per element or member. Reference counts are
// plain integers: a value graph belongs to one thread at a time.
#include "ZVLibExport.h"

#include <map>
#include <string>
#include <vector>

class CErrorLog;
class CParseToken;
class CTextOutput;
class ErrorLocation;
class JSONParseContext;

class ZVLIB_API JSONValue {
protected:
    // Values live on the heap and are deleted by Release only.
    virtual ~JSONValue();

public:
    JSONValue(JSONValue const&) = delete;
    JSONValue& operator=(JSONValue const&) = delete;

    // The truth value of the value (JSONata's boolean cast).
    virtual bool CastToBoolean() const = 0;
    // The number of a numeric value; false for every other kind.
    virtual bool GetNumericValue(double& value) const;
    // The text of a string value, cut to size - 1 bytes and NUL-terminated;
    // false for every other kind.
    virtual bool GetStringValue(char* buffer, unsigned int size) const;
    // Arithmetic with this value as the left operand. Numbers override these;
    // the base logs error 903 (negation) or 901 (the others) at where and
    // returns null.
    virtual JSONValue* DoNegate(ErrorLocation const& where, CErrorLog& log) const;
    virtual JSONValue* DoAdd(JSONValue* right, ErrorLocation const& where, CErrorLog& log) const;
    virtual JSONValue* DoSub(JSONValue* right, ErrorLocation const& where, CErrorLog& log) const;
    virtual JSONValue* DoMul(JSONValue* right, ErrorLocation const& where, CErrorLog& log) const;
    virtual JSONValue* DoDiv(JSONValue* right, ErrorLocation const& where, CErrorLog& log) const;
    virtual JSONValue* DoMod(JSONValue* right, ErrorLocation const& where, CErrorLog& log) const;
    virtual bool IsBoolean() const;
    virtual bool IsNumeric() const;
    virtual bool IsString() const;
    virtual bool IsNull() const;
    // Writes the value as JSON: compact on one line, or pretty with one
    // element or member per line, indented through the output's indentation.
    virtual void Format(bool pretty, CTextOutput& out) const = 0;
    // Writes the value as text: a string's raw value, any other kind its
    // compact format.
    virtual void Evaluate(CTextOutput& out) const;

    void AddRef();
    // Drops one reference; the last one deletes the value (and releases what
    // a container holds).
    void Release();

    // Parses one JSON value from the context. Returns it with one reference,
    // or null after logging an error (no partial value is left behind). Text
    // after the value stays unread. Containers nested deeper than
    // JSONParseContext::MaxNestingDepth are refused with error 101.
    static JSONValue* ParseProperty(JSONParseContext& context);

    bool IsNumericOrString() const;
    // Writes text as a JSON string literal (quotes, escapes; UTF-8 bytes are
    // copied).
    void EscapeString(std::string const& text, CTextOutput& out) const;

protected:
    // Reference count 0: the creator takes the first reference.
    JSONValue();

private:
    int m_RefCount;
};

class ZVLIB_API JSONValueBoolean : public JSONValue {
public:
    // True.
    JSONValueBoolean();
    explicit JSONValueBoolean(bool value);

    bool CastToBoolean() const override;
    bool IsBoolean() const override;
    void Format(bool pretty, CTextOutput& out) const override;

    bool GetValue() const { return m_bValue; }
    // The value becomes (token type is true); returns true.
    bool SetFromToken(JSONParseContext& context, CParseToken const& token);

protected:
    ~JSONValueBoolean() override;

private:
    bool m_bValue;
};

class ZVLIB_API JSONValueNull : public JSONValue {
public:
    JSONValueNull();

    bool CastToBoolean() const override;
    bool IsNull() const override;
    void Format(bool pretty, CTextOutput& out) const override;

protected:
    ~JSONValueNull() override;
};

class ZVLIB_API JSONValueNumeric : public JSONValue {
public:
    // 0.0.
    JSONValueNumeric();
    explicit JSONValueNumeric(double value);

    bool CastToBoolean() const override;
    bool GetNumericValue(double& value) const override;
    // A new number -value.
    JSONValue* DoNegate(ErrorLocation const& where, CErrorLog& log) const override;
    // The right operand must be a number, else error 902 and null. Division
    // and remainder by 0.0 give a new null value without a message.
    JSONValue* DoAdd(JSONValue* right, ErrorLocation const& where, CErrorLog& log) const override;
    JSONValue* DoSub(JSONValue* right, ErrorLocation const& where, CErrorLog& log) const override;
    JSONValue* DoMul(JSONValue* right, ErrorLocation const& where, CErrorLog& log) const override;
    JSONValue* DoDiv(JSONValue* right, ErrorLocation const& where, CErrorLog& log) const override;
    JSONValue* DoMod(JSONValue* right, ErrorLocation const& where, CErrorLog& log) const override;
    bool IsNumeric() const override;
    // "%g"; a non-finite number, which JSON cannot represent, as null.
    void Format(bool pretty, CTextOutput& out) const override;

    double GetValue() const { return m_Value; }
    void SetValue(double value) { m_Value = value; }

protected:
    ~JSONValueNumeric() override;

private:
    double m_Value;
};

class ZVLIB_API JSONValueString : public JSONValue {
public:
    JSONValueString();
    explicit JSONValueString(std::string const& value);
    explicit JSONValueString(std::string&& value);

    bool CastToBoolean() const override;
    bool GetStringValue(char* buffer, unsigned int size) const override;
    bool IsString() const override;
    void Format(bool pretty, CTextOutput& out) const override;
    void Evaluate(CTextOutput& out) const override;

    std::string const& GetValue() const { return m_Value; }
    // The value becomes the decoded string token. A string cut by the end of
    // the input is refused with error 101 (expecting the closing quote):
    // false.
    bool SetFromToken(JSONParseContext& context, CParseToken const& token);

protected:
    ~JSONValueString() override;

private:
    std::string m_Value;
};

class ZVLIB_API JSONValueArray : public JSONValue {
public:
    JSONValueArray();

    // True when at least one element casts to true.
    bool CastToBoolean() const override;
    void Format(bool pretty, CTextOutput& out) const override;

    // Parses the elements after the "[" has been read, up to and including
    // the "]". False after logging an error.
    bool ParseArray(JSONParseContext& context);
    // The element with a new reference; a negative index counts from the end
    // (-1 the last). Null when the index is outside the array.
    JSONValue* LookupValue(int index) const;
    int GetValueCount() const { return static_cast<int>(m_Values.size()); }

protected:
    ~JSONValueArray() override;

private:
    friend class JSONValue;
    std::vector<JSONValue*> m_Values;
};

class ZVLIB_API JSONValueObject : public JSONValue {
public:
    JSONValueObject();

    // True when the object has a member.
    bool CastToBoolean() const override;
    void Format(bool pretty, CTextOutput& out) const override;

    // Parses the members after the "{" has been read, up to and including
    // the "}". False after logging an error.
    bool Parse(JSONParseContext& context);
    // One "name": value pair; a repeated name replaces the earlier value.
    bool ParsePropertyAndValue(JSONParseContext& context);

    // Adds a reference to value (a null value adds nothing); a member of that
    // name is replaced and its old value released.
    void AddValue(std::string const& name, JSONValue* value);
    void AddValue(std::string const& name, char const* value);
    void AddValue(std::string const& name, std::string const& value);
    void AddValue(std::string const& name, bool value);
    void AddValue(std::string const& name, int value);
    // The member with a new reference, or null.
    JSONValue* FindMember(std::string const& name) const;
    // False when the member is missing, else its GetNumericValue /
    // GetStringValue result.
    bool QueryNumericValue(std::string const& name, double& value) const;
    bool QueryStringValue(std::string const& name, char* buffer, unsigned int size) const;
    // The members sorted by name.
    std::map<std::string, JSONValue*> const& GetValues() const { return m_Values; }

protected:
    ~JSONValueObject() override;

private:
    friend class JSONValue;
    std::map<std::string, JSONValue*> m_Values;
};
