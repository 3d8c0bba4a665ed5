#pragma once
// The rows of "COPY (select ...) TO STDOUT" in PostgreSQL's text form, decoded straight into the
// typed cells of a table: no QVariant per cell. Each cell is read as the QPSQL driver reads the same
// column's text, so a table copied this way equals one read row by row through the driver.
//
// A row is its fields separated by tabs, "\N" for a null, and the backslash escapes \b \f \n \r \t
// \v \\, \ooo (octal) and \xhh (hex). Date and DateTime columns hold the server's text of the value
// (the query casts them to text) and are read as wall clock.
#include "MemTable.h"

#include <string>
#include <string_view>

namespace qpos {

class CopyTextRows {
public:
    explicit CopyTextRows(MemTable& table) : m_table(table) {}

    // Appends one row (with or without its final line feed). Throws MemTableError when the row has
    // another number of fields than the table has columns or a field does not convert; the row is
    // then not kept.
    void append(std::string_view line);

private:
    void convert(int row, int column, std::string_view field);
    // The field with its escapes resolved; `field` itself when it has none.
    std::string_view unescaped(std::string_view field);

    MemTable& m_table;
    std::string m_scratch;
};

} // namespace qpos
