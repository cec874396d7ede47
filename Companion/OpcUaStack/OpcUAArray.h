#pragma once

// An array of the binary encoding: an Int32 count and the elements, where
// the count -1 is the null array (as opposed to an empty one). It is a
// std::vector that also remembers whether it is null; adding an element
// makes it non-null again when it is saved.
#include <utility>
#include <vector>

template <class T>
class OpcUAArray : public std::vector<T> {
public:
    using std::vector<T>::vector;
    using std::vector<T>::operator=;

    // Null only while empty: an array with elements is never saved as null.
    bool IsNull() const { return m_Null && this->empty(); }
    void SetNull()
    {
        this->clear();
        m_Null = true;
    }
    void SetNull(bool isNull) { m_Null = isNull; }

    bool operator==(OpcUAArray const& other) const
    {
        return IsNull() == other.IsNull() && static_cast<std::vector<T> const&>(*this) == other;
    }

private:
    bool m_Null = false;
};
