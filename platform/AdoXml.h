#pragma once
#include "MemTable.h"
#include <QString>
#include <stdexcept>

namespace qpos {

class AdoXmlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The ADO XML persistence format of a saved recordset: an <xml> root with the rowset schema
// (s:Schema / s:ElementType / s:AttributeType / s:datatype) followed by rs:data with one z:row per
// row; a null is an omitted attribute.
namespace ado_xml {

// Writes the table; the file is replaced atomically (temporary file, fsync, rename), so a failed
// or interrupted write leaves the previous file as it was. Throws AdoXmlError.
void save(const MemTable& table, const QString& path);
// Reads a file written by save(). Throws AdoXmlError naming the file on any fault (missing,
// truncated, not this format).
MemTable load(const QString& path);
// Reads and parses a file exactly as load() does but keeps none of its rows: the cost of the parse
// alone, against which the load is measured. Returns the number of rows; throws as load() does.
qint64 parseOnly(const QString& path);

} // namespace ado_xml
} // namespace qpos
