#pragma once

// One tag reference (%'Plant.Tank.Level' or %"...") in logic source: the tag
// name decoded from the token, and once resolved the tag's logic address and
// the type that the code reads and writes it as. Every occurrence in the
// source is its own reference.
#include <string>

#include "ElementaryType.h"
#include "ErrorLocation.h"
#include "LogicCompilerExport.h"
#include "LogicToken.h"
#include "PointerValue.h"

class CDirectlyLocatedVariables;
class CErrorLog;
class CTypeAndInitialValue;
class CValue;

class LOGIC_COMPILER_API CDirectlyLocatedReference {
public:
    CDirectlyLocatedReference();
    CDirectlyLocatedReference(CDirectlyLocatedReference const&) = delete;
    CDirectlyLocatedReference& operator=(CDirectlyLocatedReference const&) = delete;
    ~CDirectlyLocatedReference();

    // Copies the token and decodes the tag name from it (empty when an
    // escape in it is none).
    void SetTagReferenceToken(CLogicToken const& token);
    // Looks the tag up by its absolute name (relative names against the host
    // tag); errors 207 (an escape in the name that is none), 361 and 388 at
    // the reference, and 392 for a tag whose type the compiler cannot build.
    bool FindDirectlyLocatedReference(std::string const& hostTagName, CDirectlyLocatedVariables* variables,
                                      CErrorLog& log);
    // Builds the type once; later calls only update found and read-only.
    void SetTagReferenceTypeInformation(ElementaryType type, ElementaryType elementType, unsigned int count,
                                        bool readOnly);
    void SetTagReferenceTypeInformation(CValue const& value);
    // False, with error 392 at the reference, when the tag's type could not
    // be built, so the reference has none and cannot be used.
    bool CheckTypeIsSupported(CErrorLog& log) const;

    CErrorLocationTextRange const& GetLocation() const { return m_Token.Location(); }
    std::string const& GetTagName() const { return m_TagName; }
    CLogicToken const& GetToken() const { return m_Token; }
    bool IsFound() const { return m_bFound; }
    bool IsReadOnly() const { return m_bReadOnly; }
    PointerValue const& GetAddress() const { return m_Address; }
    void SetAddress(PointerValue const& address) { m_Address = address; }
    CTypeAndInitialValue* GetType() const { return m_pType; }

private:
    // The name the token holds; false, with error 207 in log when one is
    // given, when an escape in it is none.
    bool ReadName(std::string& name, CErrorLog* log) const;

    CLogicToken m_Token;
    std::string m_TagName;
    bool m_bNameRead = false;
    bool m_bFound = false;
    PointerValue m_Address;
    CTypeAndInitialValue* m_pType = nullptr;   // owned
    bool m_bReadOnly = true;
};
