/*
 * Holds a table in memory column by column: each column keeps null flags and a block array for its
 * storage kind, and the characters of all text cells share one store. A row is first added as
 * nulls and then filled, either through setValue(), which converts, or through the typed setters,
 * which refuse a column of another kind. Cell writes end in put() or setNull(), which keep the
 * column's hash index in step. Lookup compares cells in their text form without regard to case,
 * through the index once buildIndex() has run and by scanning until then. Single rows can be
 * dropped only from the end.
 */
#include "MemTable.h"
#include "NumberParser.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace qpos {

// ---- the case rule ---------------------------------------------------------------------------

namespace {

// ASCII takes the short way: 'Q' (81) becomes 'q' (113). Folding maps one code point to one code
// point, so "ß" does not match "ss". Equality and hash both go through here; if one of them folded
// differently, an indexed lookup would miss rows that a scan finds.
inline char32_t foldCodePoint(char32_t c)
{
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return QChar::toCaseFolded(c);
}

// Walks the code points of a text; an unpaired surrogate stands for itself.
class CodePoints {
public:
    explicit CodePoints(QStringView s) : m_p(s.utf16()), m_end(s.utf16() + s.size()) {}
    bool atEnd() const { return m_p == m_end; }
    // Must not be called at the end: it reads before it checks. The test against m_end keeps a
    // high surrogate that closes the text from pulling in a unit beyond it.
    char32_t next()
    {
        const char16_t c = *m_p++;
        if (QChar::isHighSurrogate(c) && m_p != m_end && QChar::isLowSurrogate(*m_p))
            return QChar::surrogateToUcs4(c, *m_p++);
        return c;
    }

private:
    const char16_t* m_p;
    const char16_t* m_end;
};

} // namespace

// Texts that equalsNoCase() accepts as equal fold to the same string, so the result can serve as a
// key for exact comparison.
QString foldCase(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (CodePoints it(text); !it.atEnd();) {
        const char32_t c = foldCodePoint(it.next());
        if (QChar::requiresSurrogates(c)) {
            out.append(QChar(QChar::highSurrogate(c)));
            out.append(QChar(QChar::lowSurrogate(c)));
        } else {
            out.append(QChar(char16_t(c)));
        }
    }
    return out;
}

bool equalsNoCase(QStringView a, QStringView b)
{
    // Identical texts are settled without decoding. A difference here decides nothing yet, since
    // the texts may still differ in case alone.
    if (a.size() == b.size() && std::memcmp(a.utf16(), b.utf16(), size_t(a.size()) * sizeof(char16_t)) == 0)
        return true;
    CodePoints x(a), y(b);
    while (!x.atEnd() && !y.atEnd()) {
        if (foldCodePoint(x.next()) != foldCodePoint(y.next()))
            return false;
    }
    // One text may have run out first: "ab" against "abc" leaves y with a character and is
    // unequal.
    return x.atEnd() && y.atEnd();
}

size_t hashNoCase(QStringView text)
{
    // FNV-1a over the folded code points, then a final mix so the low bits spread well.
    quint64 h = 1469598103934665603ULL;
    // Hashing the folded code points gives "ABC" and "abc" the same value, which the index needs
    // to find one by the other.
    for (CodePoints it(text); !it.atEnd();) {
        h ^= foldCodePoint(it.next());
        h *= 1099511628211ULL;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return size_t(h);
}

// ---- dates and numbers -----------------------------------------------------------------------

namespace {
constexpr qint64 kMsPerDay = 86400000;
constexpr qint64 kJulianDayOfEpoch = 2440588;  // 1970-01-01

// Division rounded down, where C++ rounds towards zero. For a = -1 and b = 86400000 the quotient
// is 0 with remainder -1; the signs differ, so the result is -1, the day before the epoch.
qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Reads exactly `count` digits and does not check the length of `s`, so the caller must have done
// that. After a false return `value` holds whatever was read up to the bad character.
bool digits(std::string_view s, size_t from, size_t count, int& value)
{
    value = 0;
    for (size_t i = from; i < from + count; ++i) {
        const char c = s[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}
} // namespace

// Milliseconds since 1970-01-01 00:00 as a clock on the wall shows them, with no time zone
// applied. 1970-01-02 00:00:01 is one day plus one second, 86401000. An invalid time counts as
// midnight; the date must be valid.
qint64 MemTable::wallClockMs(const QDate& date, const QTime& time)
{
    const QTime t = time.isValid() ? time : QTime(0, 0);
    return (date.toJulianDay() - kJulianDayOfEpoch) * kMsPerDay + t.msecsSinceStartOfDay();
}

// Inverse of wallClockMs(). Rounding the day down keeps the time of day from 0 to 86399999 before
// 1970 too: -1 gives day -1 and 86399999 ms, that is 1969-12-31 23:59:59.999.
QDateTime MemTable::wallClockDateTime(qint64 ms)
{
    const qint64 days = floorDiv(ms, kMsPerDay);
    const QDate date = QDate::fromJulianDay(days + kJulianDayOfEpoch);
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(ms - days * kMsPerDay));
    return QDateTime(date, time);
}

// Accepts a date alone, or a date and time with seconds, separated by 'T' or a space, with an
// optional fraction. Blanks around it, a zone suffix such as 'Z', hour 24 and second 60 are all
// refused. The length tests stand first because the indexing and digits() rely on them.
std::optional<qint64> MemTable::parseWallClock(std::string_view s)
{
    int y, mo, d, h = 0, mi = 0, sec = 0, ms = 0;
    if (s.size() < 10 || s[4] != '-' || s[7] != '-' || !digits(s, 0, 4, y) || !digits(s, 5, 2, mo)
        || !digits(s, 8, 2, d) || !QDate::isValid(y, mo, d) || y < 1)
        return std::nullopt;
    if (s.size() > 10) {
        if (s.size() < 19 || (s[10] != 'T' && s[10] != ' ') || s[13] != ':' || s[16] != ':'
            || !digits(s, 11, 2, h) || !digits(s, 14, 2, mi) || !digits(s, 17, 2, sec) || h > 23 || mi > 59
            || sec > 59)
            return std::nullopt;
        if (s.size() > 19) {
            // A fraction of 1 to 9 digits; milliseconds are kept, the rest is cut.
            if (s[19] != '.' || s.size() == 20 || s.size() > 29)
                return std::nullopt;
            // The weight of each digit falls 100, 10, 1 and then 0, so ".1239" adds 100 + 20 + 3 +
            // 0 = 123 and ".5" adds 500. Digits past the third are still checked, though they add
            // nothing.
            int scale = 100;
            for (size_t i = 20; i < s.size(); ++i) {
                if (s[i] < '0' || s[i] > '9')
                    return std::nullopt;
                ms += (s[i] - '0') * scale;
                scale /= 10;
            }
        }
    }
    return (QDate(y, mo, d).toJulianDay() - kJulianDayOfEpoch) * kMsPerDay
        + ((qint64(h) * 60 + mi) * 60 + sec) * 1000 + ms;
}

// Writes the shortest digits that read back as the same double, without an exponent: 0.1 gives
// "0.1". `out` needs room for 400 characters; the largest finite double takes 309 digits. No
// terminating zero is written, so the returned length must be used.
int MemTable::formatReal(double value, char* out)
{
    const auto r = std::to_chars(out, out + 400, value, std::chars_format::fixed);
    return int(r.ptr - out);
}

// ---- storage ---------------------------------------------------------------------------------

namespace {

// UTF-8 to UTF-16 into `out` (room for utf8.size() units); the number of units written, or -1 for
// bytes that are not UTF-8 (overlong forms, surrogates and code points past U+10FFFF included).
qsizetype decodeUtf8(std::string_view utf8, char16_t* out)
{
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* const end = s + utf8.size();
    char16_t* const first = out;
    while (s != end) {
        const unsigned char b = *s;
        if (b < 0x80) {
            *out++ = b;
            ++s;
            continue;
        }
        char32_t c;
        int more;
        char32_t min;
        // The lead byte gives its payload bits, the number of bytes to follow and the smallest
        // code point that needs this length. E2 82 AC starts with c = 2, then gives 2 * 64 + 2 =
        // 130 and 130 * 64 + 44 = 8364, which is U+20AC.
        if ((b & 0xE0) == 0xC0) { c = b & 0x1F; more = 1; min = 0x80; }
        else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; more = 2; min = 0x800; }
        else if ((b & 0xF8) == 0xF0) { c = b & 0x07; more = 3; min = 0x10000; }
        else return -1;
        // The sequence needs more + 1 bytes, so one cut off at the end of the input is refused
        // before its missing bytes are read.
        if (end - s <= more)
            return -1;
        for (int i = 1; i <= more; ++i) {
            if ((s[i] & 0xC0) != 0x80)
                return -1;
            c = (c << 6) | (s[i] & 0x3F);
        }
        // The minimum catches overlong forms: C0 80 decodes to 0, which is below 0x80.
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return -1;
        s += more + 1;
        if (c >= 0x10000) {
            *out++ = QChar::highSurrogate(c);
            *out++ = QChar::lowSurrogate(c);
        } else {
            *out++ = char16_t(c);
        }
    }
    return out - first;
}

// The characters of all text cells of a table, in chunks so that a growing table never copies
// what it already holds. A cell is addressed by chunk << kChunkBits | offset.
class TextStore {
public:
    // A 32-bit position has 20 bits of offset, for 1048576 units in a chunk, and 12 bits of chunk
    // number, for 4096 chunks. Unit 5 of chunk 2 is 2 << 20 | 5 = 2097157.
    static constexpr int kChunkBits = 20;
    static constexpr quint32 kChunkSize = 1u << kChunkBits;
    static constexpr size_t kMaxChunks = size_t(1) << (32 - kChunkBits);

    // Text is only ever added at the end. Overwriting or dropping a cell leaves its old characters
    // in the store until clear(). Empty text takes no room, and its position 0 is never looked up.
    quint32 append(QStringView s)
    {
        const size_t n = size_t(s.size());
        if (n == 0)
            return 0;
        quint32 pos = 0;
        std::memcpy(room(n, pos), s.utf16(), n * sizeof(char16_t));
        m_chunks.back().size += n;
        return pos;
    }

    // The UTF-8 text decoded straight into the store; false (nothing kept) when it is not UTF-8.
    bool appendUtf8(std::string_view utf8, quint32& pos, quint32& length)
    {
        pos = length = 0;
        if (utf8.empty())
            return true;
        // A UTF-8 text has at least as many bytes as UTF-16 units.
        quint32 at = 0;
        // The chunk's size grows only after the decoding succeeded and only by the units written.
        // Room asked for but not used, or half filled by a text that proved bad, is handed out
        // again to the next text.
        const qsizetype n = decodeUtf8(utf8, room(utf8.size(), at));
        if (n < 0)
            return false;
        m_chunks.back().size += size_t(n);
        if (n > 0) {
            pos = at;
            length = quint32(n);
        }
        return true;
    }

    QStringView view(quint32 pos, quint32 length) const
    {
        // An empty text may be asked for while there is no chunk at all, so it must not reach the
        // lookup below. The literal makes the view empty but not null, which tells an empty text
        // from a null cell in textView().
        if (length == 0)
            return QStringView(u"", 0);
        const Chunk& chunk = m_chunks[pos >> kChunkBits];
        return QStringView(chunk.data.get() + (pos & (kChunkSize - 1)), qsizetype(length));
    }

    void clear()
    {
        m_chunks.clear();
        m_chunks.shrink_to_fit();
        m_lastFull = false;
    }

    qint64 memoryUsage() const
    {
        qint64 bytes = qint64(m_chunks.capacity() * sizeof(Chunk));
        for (const Chunk& c : m_chunks)
            bytes += qint64(c.capacity * sizeof(char16_t));
        return bytes;
    }

private:
    // Not value-initialised: every unit is written before it is read, and room not yet written is
    // not even touched, so it costs no memory.
    struct Chunk {
        std::unique_ptr<char16_t[]> data;
        size_t size = 0;
        size_t capacity = 0;
    };

    // Room for `n` units in one chunk, at `pos`; the caller adds what it wrote to the chunk's size.
    // A text longer than a chunk gets one of its own, and the next text opens a fresh chunk. A
    // table's first chunk grows from small (most tables are); once a table needs a second one,
    // chunks are made whole at once: growing them would copy what they hold at every doubling.
    char16_t* room(size_t n, quint32& pos)
    {
        // An oversized text starts at offset 0 of its own chunk, so its position still fits the 20
        // bits although its length does not. m_lastFull keeps later texts from being placed behind
        // it at offsets that would not fit.
        if (n > kChunkSize) {
            newChunk(n);
            m_lastFull = true;
        } else if (m_chunks.empty() || m_lastFull || m_chunks.back().size + n > kChunkSize) {
            newChunk(m_chunks.empty() ? std::max<size_t>(64, n) : kChunkSize);
            m_lastFull = false;
        }
        Chunk& chunk = m_chunks.back();
        // Reached when the first chunk is still small. With 60 of 64 units used, a text of 10
        // needs 70, so the capacity becomes 128. Growing moves the characters and leaves views
        // into the old block dangling; positions stay valid.
        if (chunk.capacity < chunk.size + n) {
            const size_t capacity = std::min<size_t>(kChunkSize, std::max(chunk.capacity * 2, chunk.size + n));
            std::unique_ptr<char16_t[]> grown(new char16_t[capacity]);
            std::memcpy(grown.get(), chunk.data.get(), chunk.size * sizeof(char16_t));
            chunk.data = std::move(grown);
            chunk.capacity = capacity;
        }
        pos = quint32(m_chunks.size() - 1) << kChunkBits | quint32(chunk.size);
        return chunk.data.get() + chunk.size;
    }

    void newChunk(size_t capacity)
    {
        // Tested before anything is added, so the store is unchanged when this throws. A further
        // chunk number would not fit into the 12 bits a position has for it.
        if (m_chunks.size() >= kMaxChunks)
            throw MemTableError("内存表的文字超出容量");
        m_chunks.push_back({std::unique_ptr<char16_t[]>(new char16_t[capacity]), 0, capacity});
    }

    std::vector<Chunk> m_chunks;
    bool m_lastFull = false;
};

// A column's cells in blocks of a fixed size: a growing column never moves what it holds (a vector
// copies everything at each doubling, and touches twice the memory), and a block is only touched
// as its cells are written.
template <typename T>
class BlockVector {
public:
    static constexpr size_t kBlockBits = 12;
    static constexpr size_t kBlock = size_t(1) << kBlockBits;

    // The upper bits of the index choose the block and the lower 12 the cell in it: 5000 is block
    // 1, cell 904. There is no range check here; Impl::cell() makes it for the table.
    T& operator[](size_t i) { return m_blocks[i >> kBlockBits][i & (kBlock - 1)]; }
    const T& operator[](size_t i) const { return m_blocks[i >> kBlockBits][i & (kBlock - 1)]; }
    size_t size() const { return m_size; }
    size_t capacity() const { return m_blocks.size() * kBlock; }
    // Reserves the list of block pointers, not the blocks: 5000 cells give (5000 + 4095) >> 12 = 2
    // entries. The blocks themselves come as cells are added.
    void reserve(size_t cells) { m_blocks.reserve((cells + kBlock - 1) >> kBlockBits); }

    template <typename... Args>
    void emplace_back(Args&&... args)
    {
        if (m_size == capacity())
            m_blocks.emplace_back(new T[kBlock]);   // not value-initialised: each cell is written
        (*this)[m_size++] = T(std::forward<Args>(args)...);
    }
    void push_back(const T& value) { emplace_back(value); }
    // The cell is reset first so that a byte array lets go of its data at once. When the size
    // falls to a multiple of 4096 the last block has no cells left and is released, which keeps
    // capacity() right for the next emplace_back(). Must not be called when empty.
    void pop_back()
    {
        (*this)[--m_size] = T();
        if ((m_size & (kBlock - 1)) == 0)
            m_blocks.pop_back();
    }

    template <typename Visit>
    void forEach(Visit&& visit) const
    {
        for (size_t i = 0; i < m_size; ++i)
            visit((*this)[i]);
    }

private:
    std::vector<std::unique_ptr<T[]>> m_blocks;
    size_t m_size = 0;
};

struct TextCell {
    quint32 pos;
    quint32 length;
};

// Open addressing over row numbers; a slot remembers its key's hash so most probes never
// compare text. Holds the first row, in table order, of each key; null cells are not held. The
// later rows of a key are chained from it in table order (next, made only once a key repeats).
// Slots are at most 70% full.
struct HashIndex {
    std::vector<qint32> rows;
    std::vector<quint32> hashes;
    std::vector<qint32> next;   // per row: the next row of the same key, -1 at the end (or past it)
    int count = 0;

    // Empties the index and sizes it for `expected` keys. The size stays a power of two because
    // probing masks the hash with size - 1. 11 keys fit 16 slots (112 >= 110); 12 keys need 32.
    void reset(int expected)
    {
        size_t size = 16;
        while (size * 7 < size_t(expected) * 10)
            size <<= 1;
        rows.assign(size, -1);
        hashes.assign(size, 0);
        next = {};
        count = 0;
    }

    // True when one more key would pass 70%: with 16 slots, 11 keys are allowed and the twelfth is
    // not. The slots left empty are also what ends a probe for a key that is not there.
    bool full() const { return size_t(count + 1) * 10 > rows.size() * 7; }

    qint32 nextOf(qint32 row) const { return size_t(row) < next.size() ? next[size_t(row)] : -1; }

    // Chains `row` after `tail`; `rows` is the table's row count, the room the chain needs at most.
    void link(qint32 tail, qint32 row, int tableRows)
    {
        // New entries start at -1, so a row just linked is the end of its chain until another is
        // linked after it.
        if (next.size() <= size_t(tail))
            next.resize(std::max(size_t(tableRows), size_t(tail) + 1), -1);
        next[size_t(tail)] = row;
    }

    qint64 memoryUsage() const
    {
        return qint64((rows.capacity() + next.capacity()) * sizeof(qint32) + hashes.capacity() * sizeof(quint32));
    }
};

const char* typeName(FieldType t)
{
    switch (t) {
    case FieldType::String: return "文字";
    case FieldType::Integer: return "整数";
    case FieldType::BigInt: return "长整数";
    case FieldType::SmallInt: return "短整数";
    case FieldType::Float: return "浮点数";
    case FieldType::Decimal: return "定点数";
    case FieldType::Boolean: return "布尔值";
    case FieldType::DateTime: return "日期时间";
    case FieldType::Date: return "日期";
    case FieldType::Binary: return "二进制";
    }
    return "?";
}

// How a column is stored, as against its declared type. Types that share a kind share the array
// and the setter; the declared type still decides the integer range, the cutting of a Date to
// midnight and what value() returns.
enum class Kind { Text, Integer, Real, Flag, WallClock, Bytes };

Kind kindOf(FieldType t)
{
    switch (t) {
    case FieldType::String: return Kind::Text;
    case FieldType::Integer:
    case FieldType::BigInt:
    case FieldType::SmallInt: return Kind::Integer;
    case FieldType::Float:
    case FieldType::Decimal: return Kind::Real;
    case FieldType::Boolean: return Kind::Flag;
    case FieldType::DateTime:
    case FieldType::Date: return Kind::WallClock;
    case FieldType::Binary: return Kind::Bytes;
    }
    return Kind::Text;
}

bool isNumericType(int type)
{
    switch (type) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Long: case QMetaType::ULong:
    case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar:
    case QMetaType::Double: case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool isTrueText(QStringView t)
{
    return t == u"1" || t == u"-1" || equalsNoCase(t, u"true");
}

// Empty text counts as false here, which suits reading. setValue() excludes it itself when storing
// into a Boolean column.
bool isFalseText(QStringView t)
{
    return t.isEmpty() || t == u"0" || equalsNoCase(t, u"false");
}

} // namespace

struct MemTable::Impl {
    struct Column {
        MemColumn meta;
        Kind kind = Kind::Text;
        // One flag for each row in every column, and it alone decides whether a cell is null: the
        // arrays below hold a filler or an old value for null cells. Of those arrays only the one
        // matching `kind` has cells.
        std::vector<bool> nulls;
        BlockVector<TextCell> text;
        BlockVector<qint64> integers;  // Integer, BigInt, SmallInt, DateTime, Date
        BlockVector<double> reals;
        BlockVector<quint8> flags;
        BlockVector<QByteArray> bytes;
        std::unique_ptr<HashIndex> index;
    };

    QList<MemColumn> metas;
    std::vector<Column> columns;
    TextStore store;
    int rows = 0;

    Column& col(int c)
    {
        // The const overloads here and below cast const away just to share the check; the
        // non-const ones change nothing, they return a reference.
        if (c < 0 || c >= int(columns.size()))
            throw MemTableError("内存表没有第 " + std::to_string(c) + " 列");
        return columns[size_t(c)];
    }
    const Column& col(int c) const { return const_cast<Impl*>(this)->col(c); }

    // The range check for both row and column. Code that indexes the arrays directly afterwards
    // depends on having come through here.
    Column& cell(int row, int c)
    {
        if (row < 0 || row >= rows)
            throw MemTableError("内存表没有第 " + std::to_string(row) + " 行");
        return col(c);
    }
    const Column& cell(int row, int c) const { return const_cast<Impl*>(this)->cell(row, c); }

    // Adds the demand that the column is of the given kind, without converting: asking for Integer
    // on a Boolean column throws.
    Column& typed(int row, int c, Kind kind)
    {
        Column& column = cell(row, c);
        if (column.kind != kind)
            throw MemTableError(QStringLiteral("内存表列 %1 的类型是%2")
                                    .arg(column.meta.name, QString::fromUtf8(typeName(column.meta.type)))
                                    .toStdString());
        return column;
    }
    const Column& typed(int row, int c, Kind kind) const { return const_cast<Impl*>(this)->typed(row, c, kind); }

    [[noreturn]] void badValue(const Column& column, const QVariant& v) const
    {
        throw MemTableError(QStringLiteral("值 %1 无法存入%2列 %3")
                                .arg(v.toString().left(40), QString::fromUtf8(typeName(column.meta.type)),
                                     column.meta.name)
                                .toStdString());
    }

    // Each column gets a null flag and a filler cell, so the arrays stay as long as the table.
    // Indexes need no change, because they do not hold null cells.
    void appendNull()
    {
        for (Column& c : columns) {
            c.nulls.push_back(true);
            switch (c.kind) {
            case Kind::Text: c.text.push_back({0, 0}); break;
            case Kind::Integer:
            case Kind::WallClock: c.integers.push_back(0); break;
            case Kind::Real: c.reals.push_back(0); break;
            case Kind::Flag: c.flags.push_back(0); break;
            case Kind::Bytes: c.bytes.emplace_back(); break;
            }
        }
        ++rows;
    }

    // The key of a cell as locate() sees it: the text of the cell.
    QStringView keyOf(const Column& column, int row, QString& scratch) const
    {
        // Callers leave out null cells first; a null text cell may still have the position of its
        // former text. Text is viewed in place, without a copy.
        if (column.kind == Kind::Text) {
            const TextCell& t = column.text[size_t(row)];
            return store.view(t.pos, t.length);
        }
        // The returned view points into `scratch`, which must therefore outlive it and not be
        // reused while the view is needed.
        scratch = textOf(column, row);
        return scratch;
    }

    // This is also the form in which locate() compares cells that are not text. A real 1.5 is
    // found by "1.5" but not by "1.50", and a Boolean by "True" in any case. Milliseconds appear
    // in a date-time only when they are not zero.
    QString textOf(const Column& column, int row) const
    {
        const size_t r = size_t(row);
        if (column.nulls[r])
            return QString();
        switch (column.kind) {
        case Kind::Text: return store.view(column.text[r].pos, column.text[r].length).toString();
        case Kind::Integer: return QString::number(column.integers[r]);
        case Kind::Real: {
            char buf[400];
            return QString::fromLatin1(buf, formatReal(column.reals[r], buf));
        }
        case Kind::Flag: return column.flags[r] ? QStringLiteral("True") : QStringLiteral("False");
        case Kind::WallClock: {
            const QDateTime dt = wallClockDateTime(column.integers[r]);
            if (column.meta.type == FieldType::Date)
                return dt.date().toString(QStringLiteral("yyyy-MM-dd"));
            return dt.toString(dt.time().msec() ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")
                                                : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        }
        case Kind::Bytes: return QString::fromLatin1(column.bytes[r].toHex());
        }
        return QString();
    }

    // Adds the row to the column's index unless its key is null: as the first row of a new key, or
    // at the end of its key's chain. Rows are added in table order. `lastOfSlot`, when given, holds
    // the last row of each slot's chain (a rebuild keeps it); without it the chain is walked.
    void indexInsert(Column& column, int row, std::vector<qint32>* lastOfSlot = nullptr)
    {
        HashIndex& ix = *column.index;
        if (column.nulls[size_t(row)])
            return;
        // With 16 slots and 11 keys, the next row asks for (11 + 1) * 2 = 24 keys and gets 64
        // slots. Doubling the number leaves room, so that the rows after it do not each cause a
        // rebuild.
        if (ix.full()) {
            rebuildIndex(column, (ix.count + 1) * 2);
            return;  // the rebuild took this row in
        }
        QString scratch;
        const QStringView key = keyOf(column, row, scratch);
        const quint32 h = quint32(hashNoCase(key));
        const size_t mask = ix.rows.size() - 1;
        // A second buffer, because `key` may be a view into `scratch` while the held row's key is
        // being made.
        QString other;
        // Linear probing: from the slot the hash points to, step on until the key or an empty slot
        // turns up. full() has made sure that there is an empty one.
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            const qint32 held = ix.rows[i];
            if (held < 0) {
                ix.rows[i] = row;
                ix.hashes[i] = h;
                if (lastOfSlot)
                    (*lastOfSlot)[i] = row;
                ++ix.count;
                return;
            }
            if (ix.hashes[i] == h && equalsNoCase(keyOf(column, held, other), key)) {
                qint32 tail = held;
                if (lastOfSlot) {
                    tail = (*lastOfSlot)[i];
                    (*lastOfSlot)[i] = row;
                } else {
                    // The walk costs as many steps as the key has rows, which is why a rebuild
                    // passes lastOfSlot instead.
                    for (qint32 n = ix.nextOf(tail); n >= 0; n = ix.nextOf(tail))
                        tail = n;
                }
                ix.link(tail, row, rows);
                return;
            }
        }
    }

    // The cells the index holds: a column mostly null gets a small index.
    int filledRows(const Column& column) const
    {
        int filled = 0;
        for (int r = 0; r < rows; ++r)
            filled += column.nulls[size_t(r)] ? 0 : 1;
        return filled;
    }

    void rebuildIndex(Column& column) { rebuildIndex(column, filledRows(column)); }

    // `expected` must be at least the number of different keys. Then full() stays false throughout
    // the loop; a nested rebuild would change the number of slots under lastOfSlot. Remembering
    // the chain ends keeps 10000 rows of one key from costing about 50 million steps. Going
    // through the rows in order makes the lowest row the head of its chain.
    void rebuildIndex(Column& column, int expected)
    {
        column.index->reset(expected);
        std::vector<qint32> lastOfSlot(column.index->rows.size(), -1);
        for (int r = 0; r < rows; ++r)
            indexInsert(column, r, &lastOfSlot);
    }

    // After a cell of an indexed column changed: a new last row that was null can simply be added,
    // anything else may change which row comes first for a key.
    void cellChanged(Column& column, int row, bool wasNull)
    {
        if (!column.index)
            return;
        // No row comes after the last one, so it belongs at the end of its chain, and having been
        // null it is not in the index yet. Any other write costs a pass over all rows, so changing
        // many cells of an indexed column is expensive.
        if (wasNull && row == rows - 1)
            indexInsert(column, row);
        else
            rebuildIndex(column);
    }

    void setNull(int row, int c)
    {
        Column& column = cell(row, c);
        const bool wasNull = column.nulls[size_t(row)];
        column.nulls[size_t(row)] = true;
        // Byte arrays own their memory and are let go here. The other kinds keep their old cell,
        // which the null flag hides.
        if (column.kind == Kind::Bytes)
            column.bytes[size_t(row)] = QByteArray();
        // A cell that was null already is not in the index, so nothing needs doing. Otherwise
        // passing false forces the rebuild that takes the row out, even when it is the last.
        if (!wasNull)
            cellChanged(column, row, false);
    }

    // The common path of writes that give a cell a value: check the row, column and kind, write,
    // clear the null flag, update the index. The index comes last because it reads both the flag
    // and the new value.
    template <typename Write>
    void put(int row, int c, Kind kind, Write&& write)
    {
        Column& column = typed(row, c, kind);
        const bool wasNull = column.nulls[size_t(row)];
        // Runs before the null flag is cleared: if it throws, as the text store does when it is
        // full, the cell is as null or as filled as it was.
        write(column, size_t(row));
        column.nulls[size_t(row)] = false;
        cellChanged(column, row, wasNull);
    }

    void setText(int row, int c, QStringView text)
    {
        // The limit is checked before the length is narrowed to the 32 bits of a TextCell.
        if (text.size() > std::numeric_limits<qint32>::max())
            throw MemTableError("文字太长");
        put(row, c, Kind::Text, [&](Column& column, size_t r) {
            column.text[r] = {store.append(text), quint32(text.size())};
        });
    }

    bool setUtf8Text(int row, int c, std::string_view utf8)
    {
        if (utf8.size() > size_t(std::numeric_limits<qint32>::max()))
            throw MemTableError("文字太长");
        bool decoded = true;
        put(row, c, Kind::Text, [&](Column& column, size_t r) {
            TextCell cell{0, 0};
            decoded = store.appendUtf8(utf8, cell.pos, cell.length);
            column.text[r] = cell;
        });
        // put() has by then stored and indexed an empty text, and setNull() takes it out again.
        // After a false return the cell is null and its former value is gone.
        if (!decoded)
            setNull(row, c);
        return decoded;
    }

    void setInteger(int row, int c, qint64 v)
    {
        // The range follows the declared type: 40000 is refused by a SmallInt column, whose
        // largest value is 32767, and fits an Integer one. BigInt takes every qint64. value()
        // relies on this when it returns an int.
        Column& column = typed(row, c, Kind::Integer);
        if ((column.meta.type == FieldType::Integer
             && (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max()))
            || (column.meta.type == FieldType::SmallInt
                && (v < std::numeric_limits<qint16>::min() || v > std::numeric_limits<qint16>::max())))
            badValue(column, QVariant(qlonglong(v)));
        put(row, c, Kind::Integer, [&](Column& col, size_t r) { col.integers[r] = v; });
    }

    void setReal(int row, int c, double v)
    {
        Column& column = typed(row, c, Kind::Real);
        // Infinity and NaN are refused, so a stored real is a finite number that formatReal() can
        // write in digits.
        if (!std::isfinite(v))
            badValue(column, QVariant(v));
        put(row, c, Kind::Real, [&](Column& col, size_t r) { col.reals[r] = v; });
    }

    void setWallClock(int row, int c, qint64 ms)
    {
        Column& column = typed(row, c, Kind::WallClock);
        // A Date is cut to its midnight. Rounding down keeps the day before 1970: -1 becomes
        // -86400000, which is still 1969-12-31, where plain division would give 1970-01-01.
        if (column.meta.type == FieldType::Date)
            ms = floorDiv(ms, kMsPerDay) * kMsPerDay;
        put(row, c, Kind::WallClock, [&](Column& col, size_t r) { col.integers[r] = ms; });
    }

    // Converts a value to the column's kind and passes it on to the typed writes, which check
    // ranges. An invalid or null variant makes the cell null; a value that does not convert throws
    // and leaves the cell as it was.
    void setValue(int row, int c, const QVariant& v)
    {
        Column& column = cell(row, c);
        if (!v.isValid() || v.isNull()) {
            setNull(row, c);
            return;
        }
        const int type = v.metaType().id();
        switch (column.kind) {
        case Kind::Text:
            if (type != QMetaType::QString && !v.canConvert<QString>())
                badValue(column, v);
            setText(row, c, v.toString());
            return;
        case Kind::Integer: {
            bool ok = false;
            qint64 n = 0;
            switch (type) {
            case QMetaType::Bool: n = v.toBool() ? 1 : 0; ok = true; break;
            case QMetaType::Int: case QMetaType::Short: case QMetaType::Char: case QMetaType::SChar:
            case QMetaType::Long: case QMetaType::LongLong:
                n = v.toLongLong(); ok = true; break;
            case QMetaType::UInt: case QMetaType::UShort: case QMetaType::UChar: case QMetaType::ULong:
            case QMetaType::ULongLong: {
                const qulonglong u = v.toULongLong();
                // Checked before the sign can turn: a value above 2^63 - 1 would become negative
                // as a qint64.
                ok = u <= qulonglong(std::numeric_limits<qint64>::max());
                n = qint64(u);
                break;
            }
            case QMetaType::Double: case QMetaType::Float: {
                const double d = v.toDouble();
                ok = integral(d, n);
                break;
            }
            case QMetaType::QString: {
                const QString s = v.toString().trimmed();
                // Read as an integer first because a double cannot hold every large one:
                // 9007199254740993 would lose its last unit. Only text that fails here goes
                // through parseNumber(), and then a value such as 12.0 is taken as 12 while 12.5
                // is refused.
                n = s.toLongLong(&ok);
                if (!ok) {
                    const std::optional<double> d = parseNumber(s);
                    ok = d && integral(*d, n);
                }
                break;
            }
            default: break;
            }
            if (!ok)
                badValue(column, v);
            setInteger(row, c, n);
            return;
        }
        case Kind::Real: {
            std::optional<double> d;
            if (type == QMetaType::QString)
                d = parseNumber(v.toString());
            else if (type == QMetaType::Bool)
                d = v.toBool() ? 1.0 : 0.0;
            else if (isNumericType(type))
                d = v.toDouble();
            if (!d || !std::isfinite(*d))
                badValue(column, v);
            setReal(row, c, *d);
            return;
        }
        case Kind::Flag: {
            bool b = false;
            if (type == QMetaType::Bool) {
                b = v.toBool();
            } else if (type == QMetaType::QString) {
                const QString s = v.toString().trimmed();
                // The empty test is needed because isFalseText() accepts empty text. Here it is an
                // error, as is any word other than those the two functions know.
                if (isTrueText(s))
                    b = true;
                else if (!isFalseText(s) || s.isEmpty())
                    badValue(column, v);
            } else if (isNumericType(type)) {
                b = v.toDouble() != 0;
            } else {
                badValue(column, v);
            }
            put(row, c, Kind::Flag, [&](Column& col, size_t r) { col.flags[r] = b ? 1 : 0; });
            return;
        }
        case Kind::WallClock: {
            std::optional<qint64> ms;
            if (type == QMetaType::QDateTime) {
                // The date and time are taken as the value shows them, without converting its time
                // zone. An invalid date or date-time becomes null rather than an error.
                const QDateTime dt = v.toDateTime();
                if (!dt.isValid()) {
                    setNull(row, c);
                    return;
                }
                ms = wallClockMs(dt.date(), dt.time());
            } else if (type == QMetaType::QDate) {
                const QDate d = v.toDate();
                if (!d.isValid()) {
                    setNull(row, c);
                    return;
                }
                ms = wallClockMs(d);
            } else if (type == QMetaType::QString) {
                // Text must match parseWallClock() once trimmed. Empty text is refused, not taken
                // as null, and a number leaves `ms` unset and is refused too.
                const QByteArray text = v.toString().trimmed().toUtf8();
                ms = parseWallClock(std::string_view(text.constData(), size_t(text.size())));
            }
            if (!ms)
                badValue(column, v);
            setWallClock(row, c, *ms);
            return;
        }
        case Kind::Bytes:
            // Text is not accepted for a binary column, so no encoding is ever chosen on the
            // caller's behalf.
            if (type != QMetaType::QByteArray)
                badValue(column, v);
            put(row, c, Kind::Bytes, [&](Column& col, size_t r) { col.bytes[r] = v.toByteArray(); });
            return;
        }
    }

    // True when `d` is a whole number within qint64; `n` is left alone otherwise. The lower bound
    // -2^63 itself fits, hence the strict comparison there.
    static bool integral(double d, qint64& n)
    {
        // 2^63 is exactly representable; anything from it on does not fit.
        if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            return false;
        n = qint64(d);
        return true;
    }
};

MemTable::MemTable() : d(std::make_unique<Impl>()) {}

MemTable::MemTable(QList<MemColumn> columns) : d(std::make_unique<Impl>())
{
    // Names that differ only in case count as duplicates, because columnIndex() returns the first
    // match and the second column could never be found by name.
    for (int i = 0; i < columns.size(); ++i) {
        for (int j = 0; j < i; ++j) {
            if (equalsNoCase(columns.at(i).name, columns.at(j).name))
                throw MemTableError(QStringLiteral("内存表列名 %1 重复").arg(columns.at(i).name).toStdString());
        }
    }
    d->metas = std::move(columns);
    d->columns.resize(size_t(d->metas.size()));
    for (int i = 0; i < d->metas.size(); ++i) {
        d->columns[size_t(i)].meta = d->metas.at(i);
        d->columns[size_t(i)].kind = kindOf(d->metas.at(i).type);
    }
}

MemTable::~MemTable() = default;
// Moving takes the Impl along and leaves the source without one, so a moved-from table may only be
// assigned to or destroyed. These are defined here because Impl is an incomplete type outside this
// file.
MemTable::MemTable(MemTable&&) noexcept = default;
MemTable& MemTable::operator=(MemTable&&) noexcept = default;

const QList<MemColumn>& MemTable::columns() const { return d->metas; }
int MemTable::columnCount() const { return int(d->columns.size()); }
int MemTable::rowCount() const { return d->rows; }

// Goes through all names at each call. Loops over many rows do better to look the number up once
// and keep it.
int MemTable::columnIndex(QStringView name) const
{
    for (int i = 0; i < d->metas.size(); ++i) {
        if (equalsNoCase(d->metas.at(i).name, name))
            return i;
    }
    return -1;
}

int MemTable::requireColumn(QStringView name) const
{
    const int i = columnIndex(name);
    if (i < 0)
        throw MemTableError(QStringLiteral("内存表中没有列 %1").arg(name).toStdString());
    return i;
}

void MemTable::reserve(int rows)
{
    for (auto& c : d->columns) {
        c.nulls.reserve(size_t(rows));
        switch (c.kind) {
        case Kind::Text: c.text.reserve(size_t(rows)); break;
        case Kind::Integer:
        case Kind::WallClock: c.integers.reserve(size_t(rows)); break;
        case Kind::Real: c.reals.reserve(size_t(rows)); break;
        case Kind::Flag: c.flags.reserve(size_t(rows)); break;
        case Kind::Bytes: c.bytes.reserve(size_t(rows)); break;
        }
    }
}

// The first step of filling a row with the typed setters. The row counts as part of the table at
// once, with every cell null until it is set.
int MemTable::appendNullRow()
{
    if (d->rows == std::numeric_limits<int>::max())
        throw MemTableError("内存表行数超出容量");
    d->appendNull();
    return d->rows - 1;
}

void MemTable::appendRow(const QVariantList& values)
{
    if (values.size() != columnCount())
        throw MemTableError(QStringLiteral("内存表需要 %1 个值，实际给了 %2 个")
                                .arg(columnCount())
                                .arg(values.size())
                                .toStdString());
    const int row = appendNullRow();
    try {
        // Each cell goes from null to its value in the last row, the case in which cellChanged()
        // adds to the index without a rebuild.
        for (int c = 0; c < values.size(); ++c)
            d->setValue(row, c, values.at(c));
    } catch (...) {
        // A row that does not convert is not added at all.
        dropLastRow();
        throw;
    }
}

// Does nothing on an empty table. Characters of the dropped text cells stay in the store.
void MemTable::dropLastRow()
{
    if (d->rows == 0)
        return;
    for (auto& column : d->columns) {
        column.nulls.pop_back();
        switch (column.kind) {
        case Kind::Text: column.text.pop_back(); break;
        case Kind::Integer:
        case Kind::WallClock: column.integers.pop_back(); break;
        case Kind::Real: column.reals.pop_back(); break;
        case Kind::Flag: column.flags.pop_back(); break;
        case Kind::Bytes: column.bytes.pop_back(); break;
        }
    }
    --d->rows;
    // Must follow the change of the row count, since a rebuild goes through all rows up to it. The
    // rebuild is needed because a slot or a chain may still name the dropped row.
    for (auto& column : d->columns) {
        if (column.index)
            d->rebuildIndex(column);
    }
}

void MemTable::setValue(int row, int column, const QVariant& value) { d->setValue(row, column, value); }

// Removes the rows and gives back the memory of cells and text. Columns stay, and an indexed
// column stays indexed, with an empty index that fills again as rows are added.
void MemTable::clear()
{
    for (auto& c : d->columns) {
        c.nulls = {};
        c.text = {};
        c.integers = {};
        c.reals = {};
        c.flags = {};
        c.bytes = {};
    }
    d->store.clear();
    d->rows = 0;
    for (auto& c : d->columns) {
        if (c.index)
            c.index->reset(0);
    }
}

QVariant MemTable::value(int row, int column) const
{
    const auto& c = d->cell(row, column);
    const size_t r = size_t(row);
    if (c.nulls[r])
        return QVariant();
    switch (c.meta.type) {
    case FieldType::String: return QVariant(d->store.view(c.text[r].pos, c.text[r].length).toString());
    case FieldType::Integer:
    // Narrowing to int loses nothing, as setInteger() has kept both types within its range.
    case FieldType::SmallInt: return QVariant(int(c.integers[r]));
    case FieldType::BigInt: return QVariant(qlonglong(c.integers[r]));
    case FieldType::Float:
    case FieldType::Decimal: return QVariant(c.reals[r]);
    case FieldType::Boolean: return QVariant(c.flags[r] != 0);
    case FieldType::DateTime: return QVariant(wallClockDateTime(c.integers[r]));
    case FieldType::Date: return QVariant(wallClockDateTime(c.integers[r]).date());
    case FieldType::Binary: return QVariant(c.bytes[r]);
    }
    return QVariant();
}

bool MemTable::isNull(int row, int column) const
{
    return d->cell(row, column).nulls[size_t(row)];
}

QString MemTable::text(int row, int column) const
{
    return d->textOf(d->cell(row, column), row);
}

// A null cell and blank text count as 0. Other text that parseNumber() cannot read throws, and so
// does a date or binary column, whatever it holds. The row in the message counts from 1, unlike
// the argument.
double MemTable::number(int row, int column) const
{
    const auto& c = d->cell(row, column);
    const size_t r = size_t(row);
    if (c.nulls[r])
        return 0;
    switch (c.kind) {
    case Kind::Integer: return double(c.integers[r]);
    case Kind::Real: return c.reals[r];
    case Kind::Flag: return c.flags[r] ? 1 : 0;
    case Kind::Text: {
        const QStringView t = d->store.view(c.text[r].pos, c.text[r].length);
        if (t.trimmed().isEmpty())
            return 0;
        if (const std::optional<double> n = parseNumber(t.toString()))
            return *n;
        break;
    }
    default: break;
    }
    throw MemTableError(QStringLiteral("内存表列 %1 第 %2 行不是数字").arg(c.meta.name).arg(row + 1).toStdString());
}

// Null and empty text are false, and any number other than 0 is true. Text other than the known
// words, such as "yes", throws instead of passing for false.
bool MemTable::flag(int row, int column) const
{
    const auto& c = d->cell(row, column);
    const size_t r = size_t(row);
    if (c.nulls[r])
        return false;
    switch (c.kind) {
    case Kind::Flag: return c.flags[r] != 0;
    case Kind::Integer: return c.integers[r] != 0;
    case Kind::Real: return c.reals[r] != 0;
    case Kind::Text: {
        const QStringView t = d->store.view(c.text[r].pos, c.text[r].length).trimmed();
        if (isTrueText(t))
            return true;
        if (isFalseText(t))
            return false;
        break;
    }
    default: break;
    }
    throw MemTableError(QStringLiteral("内存表列 %1 第 %2 行不是布尔值").arg(c.meta.name).arg(row + 1).toStdString());
}

// Needed once for each column: later writes, dropped rows and clear() keep the index current.
// Building it after a bulk load costs a single pass. Calling it again just rebuilds.
void MemTable::buildIndex(int column)
{
    auto& c = d->col(column);
    if (!c.index)
        c.index = std::make_unique<HashIndex>();
    d->rebuildIndex(c);
}

// The first row, in table order, whose text form equals `key` without regard to case, or -1. Null
// cells never match, not even an empty key. Scan and index give the same answer.
int MemTable::locate(int column, const QString& key) const
{
    const auto& c = d->col(column);
    QString scratch;
    if (!c.index) {
        for (int r = 0; r < d->rows; ++r) {
            if (!c.nulls[size_t(r)] && equalsNoCase(d->keyOf(c, r, scratch), key))
                return r;
        }
        return -1;
    }
    const HashIndex& ix = *c.index;
    // Must be cut to 32 bits just as indexInsert() does it, or the stored hashes would not compare
    // equal.
    const quint32 h = quint32(hashNoCase(key));
    const size_t mask = ix.rows.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        const qint32 row = ix.rows[i];
        if (row < 0)
            return -1;
        // The hash is compared first to spare most text comparisons. Equal hashes do not prove
        // equal keys, so the text decides.
        if (ix.hashes[i] == h && equalsNoCase(d->keyOf(c, row, scratch), key))
            return row;
    }
}

QList<int> MemTable::locateAll(int column, const QString& key) const
{
    QList<int> found;
    const auto& c = d->col(column);
    if (!c.index) {
        QString scratch;
        for (int r = 0; r < d->rows; ++r) {
            if (!c.nulls[size_t(r)] && equalsNoCase(d->keyOf(c, r, scratch), key))
                found.append(r);
        }
        return found;
    }
    // locate() gives the head of the key's chain, and the links go on in table order, so the
    // result is ascending as in the scan.
    for (int r = locate(column, key); r >= 0; r = c.index->nextOf(r))
        found.append(r);
    return found;
}

// Counts reserved room, not just what is filled; the null flags take one bit each. A byte array
// shared between cells is counted in full for each of them.
qint64 MemTable::memoryUsage() const
{
    qint64 bytes = d->store.memoryUsage();
    for (const auto& c : d->columns) {
        bytes += qint64(c.nulls.capacity() / 8 + c.text.capacity() * sizeof(TextCell)
                        + c.integers.capacity() * sizeof(qint64) + c.reals.capacity() * sizeof(double)
                        + c.flags.capacity() + c.bytes.capacity() * sizeof(QByteArray));
        c.bytes.forEach([&](const QByteArray& b) { bytes += b.capacity(); });
        if (c.index)
            bytes += c.index->memoryUsage();
    }
    return bytes;
}

void MemTable::setText(int row, int column, QStringView text) { d->setText(row, column, text); }
bool MemTable::setUtf8Text(int row, int column, std::string_view utf8) { return d->setUtf8Text(row, column, utf8); }
void MemTable::setInteger(int row, int column, qint64 value) { d->setInteger(row, column, value); }
void MemTable::setReal(int row, int column, double value) { d->setReal(row, column, value); }
void MemTable::setWallClock(int row, int column, qint64 ms) { d->setWallClock(row, column, ms); }

void MemTable::setFlag(int row, int column, bool value)
{
    d->put(row, column, Kind::Flag, [&](Impl::Column& c, size_t r) { c.flags[r] = value ? 1 : 0; });
}

void MemTable::setBytes(int row, int column, const QByteArray& bytes)
{
    d->put(row, column, Kind::Bytes, [&](Impl::Column& c, size_t r) { c.bytes[r] = bytes; });
}

// A null cell gives a null view and empty text an empty one that is not null. The view points into
// the text store: clear() frees that memory, and adding text may move it while the first chunk
// grows, so copy what must outlast a write.
QStringView MemTable::textView(int row, int column) const
{
    const auto& c = d->typed(row, column, Kind::Text);
    const TextCell& t = c.text[size_t(row)];
    return c.nulls[size_t(row)] ? QStringView() : d->store.view(t.pos, t.length);
}

// Null reads as 0, the same as a stored 0; isNull() tells them apart.
qint64 MemTable::integer(int row, int column) const
{
    const auto& c = d->typed(row, column, Kind::Integer);
    return c.nulls[size_t(row)] ? 0 : c.integers[size_t(row)];
}

// Null reads as 0 here too, which is also the value of 1970-01-01 00:00, so ask isNull() where the
// difference matters.
qint64 MemTable::wallClock(int row, int column) const
{
    const auto& c = d->typed(row, column, Kind::WallClock);
    return c.nulls[size_t(row)] ? 0 : c.integers[size_t(row)];
}

} // namespace qpos
