/*
 * Wraps one prepared Firebird statement: preparing it, binding input values, executing it or
 * opening a cursor, and reading the current output row as Qt values. prepareParsed reads the input
 * and output descriptions once; on each call buildInput picks a message type per value through
 * planFor, rebuilds the input metadata only when those choices differ from the last call, and
 * fills the input buffer. Output rows land in m_out at offsets taken from the output metadata, and
 * value and valueText decode from there. Engine calls go through fb::call, and release() frees
 * cursor, metadata and statement in that order.
 */
#include "platform/db/Statement.h"

#include "platform/base/Variant.h"
#include "platform/db/IscValues.h"

#include "platform/db/Database.h"
#include "platform/db/FbCall.h"
#include "platform/db/Transaction.h"
#include "platform/text/Cp1251.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cmath>
#include <cstring>
#include <ibase.h>

using namespace Firebird;

namespace zelvo::db {

namespace {

// Character set number given to strings bound to a parameter that is not text, so their bytes are
// read as Windows-1251.
constexpr unsigned kWin1251 = 52;

// Bytes one character takes in a text column of this set, 3 or 4 for the multi-byte sets and 1
// otherwise; charSize divides the byte length by it.
unsigned bytesPerChar(unsigned charSet)
{
    switch (charSet) {
    case 3:
        return 3; // UNICODE_FSS
    case 4:
        return 4; // UTF8
    default:
        return 1;
    }
}

bool isText(unsigned t)
{
    return t == SQL_TEXT || t == SQL_VARYING;
}
bool isExactNumber(unsigned t)
{
    return t == SQL_SHORT || t == SQL_LONG || t == SQL_INT64;
}

// Scaled exact numbers become Numeric whatever their width; unscaled SHORT and LONG both map to
// Integer, INT64 to BigInt.
FieldType fieldTypeOf(unsigned t, int scale)
{
    switch (t) {
    case SQL_SHORT:
    case SQL_LONG:
        return scale < 0 ? Numeric : Integer;
    case SQL_INT64:
        return scale < 0 ? Numeric : BigInt;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return Double;
    case SQL_TEXT:
    case SQL_VARYING:
        return String;
    case SQL_TYPE_DATE:
        return Date;
    case SQL_TYPE_TIME:
        return Time;
    case SQL_TIMESTAMP:
        return Timestamp;
    case SQL_BLOB:
        return Blob;
    case SQL_BOOLEAN:
        return Boolean;
    default:
        return Other;
    }
}

bool isNullValue(const QVariant& v)
{
    // An invalid QVariant and a null one of any type both count as SQL NULL.
    return !v.isValid() || v.isNull();
}

bool isFloating(const QVariant& v)
{
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

QString decodeText(const char* data, qsizetype len, unsigned charSet)
{
    // Sets 3 and 4 are read as UTF-8; every other set, unknown ones included, is decoded as
    // Windows-1251.
    if (charSet == 3 || charSet == 4)
        return QString::fromUtf8(data, len);
    return cp1251::decode(data, len);
}

// Reads the blob through a 32768-byte buffer; RESULT_SEGMENT (a segment longer than the buffer,
// its rest coming on the next call) still appends what was read, and any other result, such as the
// end of the blob, ends the loop.
QByteArray readBlob(const ISC_QUAD& id, Database& db, Transaction& tr)
{
    QByteArray out;
    fb::call([&](ThrowStatusWrapper* st) {
        ISC_QUAD q = id;
        fb::Ref<IBlob> blob(db.attachment()->openBlob(st, tr.handle(), &q, 0, nullptr));
        char buf[32768];
        for (;;) {
            unsigned got = 0;
            int r = blob->getSegment(st, sizeof buf, buf, &got);
            if (r == IStatus::RESULT_OK || r == IStatus::RESULT_SEGMENT)
                out.append(buf, got);
            else
                break;
        }
        blob->close(st); // a successful close frees the interface
        // take() leaves the holder empty so the interface the close already freed is not released
        // a second time.
        blob.take();
    });
    return out;
}

// Writes the data in pieces of at most 32768 bytes and returns the new blob's id for the input
// message. Example: 70000 bytes go as 32768, 32768 and 4464; an empty array writes no segment and
// makes an empty blob.
ISC_QUAD writeBlob(const QByteArray& data, Database& db, Transaction& tr)
{
    ISC_QUAD id{};
    fb::call([&](ThrowStatusWrapper* st) {
        fb::Ref<IBlob> blob(db.attachment()->createBlob(st, tr.handle(), &id, 0, nullptr));
        constexpr qsizetype chunk = 32768;
        for (qsizetype pos = 0; pos < data.size(); pos += chunk) {
            const qsizetype len = qMin(chunk, data.size() - pos);
            blob->putSegment(st, unsigned(len), data.constData() + pos);
        }
        blob->close(st); // a successful close frees the interface
        blob.take();
    });
    return id;
}

// How one input value travels: the message type chosen for it and, for text and
// blobs, its bytes.
struct InSlot {
    unsigned type = 0;
    unsigned length = 0;
    int scale = 0;
    unsigned charSet = 0;
    unsigned subType = 0;
    bool operator==(const InSlot& o) const
    {
        return type == o.type && length == o.length && scale == o.scale && charSet == o.charSet && subType == o.subType;
    }
};

// One input parameter as prepare described it, rebuilt from five consecutive entries of
// m_described.
struct Described {
    unsigned type, length, charSet, subType;
    int scale;
};

// Smallest power of two, starting at 32, that is at least n, so texts of similar length share one
// slot length and the input metadata need not be rebuilt each call. Example: 5 gives 32, 40 gives
// 64, 64 stays 64.
unsigned roundLength(unsigned n)
{
    unsigned r = 32;
    while (r < n)
        r *= 2;
    return r;
}

// Tries in order: NULL keeps the description, a blob column takes bytes, byte arrays and strings
// go as VARYING text, then bools, numbers, dates and times, and any other value falls back to its
// string form as text.
InSlot planFor(const Described& d, const QVariant& v, QByteArray& bytes)
{
    InSlot s{d.type, d.length, d.scale, d.charSet, d.subType};
    if (isNullValue(v)) {
        if (s.type == SQL_NULL) { // "? IS NULL": keep as described
            return s;
        }
        return s;
    }
    // Text into a text column keeps the described length or grows to the value's size; into any
    // other column its length is rounded by roundLength. A resulting length of 0 is raised to 1.
    auto asText = [&](const QByteArray& b, unsigned charSet) {
        bytes = b;
        s.type = SQL_VARYING;
        s.scale = 0;
        s.subType = 0;
        s.charSet = charSet;
        const unsigned need = unsigned(b.size());
        s.length = isText(d.type) ? qMax(d.length, need) : roundLength(need);
        if (s.length == 0)
            s.length = 1;
    };
    // Strings bound to a text column travel in that column's own character set number; otherwise
    // they carry the Windows-1251 number.
    const unsigned textCs = isText(d.type) ? d.charSet : kWin1251;
    // The slot stays an 8-byte blob id; the bytes, raw or as the encoded string, are written into
    // a new blob only when buildInput fills the message.
    if (d.type == SQL_BLOB) {
        if (v.typeId() == QMetaType::QByteArray)
            bytes = v.toByteArray();
        else
            bytes = cp1251::encode(v.toString());
        s.type = SQL_BLOB;
        s.length = sizeof(ISC_QUAD);
        return s;
    }
    if (v.typeId() == QMetaType::QByteArray) {
        // Raw bytes bound to a non-text column carry set 1, which the codec elsewhere treats as
        // bytes kept unchanged.
        asText(v.toByteArray(), isText(d.type) ? d.charSet : 1);
        return s;
    }
    if (v.typeId() == QMetaType::QString) {
        asText(cp1251::encode(v.toString()), textCs);
        return s;
    }
    // A bool goes natively to a BOOLEAN column, as "1" or "0" to text, and as a 4-byte integer
    // anywhere else.
    if (v.typeId() == QMetaType::Bool) {
        if (d.type == SQL_BOOLEAN)
            return s;
        if (isText(d.type)) {
            asText(v.toBool() ? QByteArrayLiteral("1") : QByteArrayLiteral("0"), textCs);
            return s;
        }
        s = InSlot{SQL_LONG, 4, 0, 0, 0};
        return s;
    }
    if (IsIntegral(v) || isFloating(v)) {
        // Example: 12.345 bound to a column of scale -2 is sent as INT64 1235, the llround of
        // 1234.5 done in buildInput.
        if (isExactNumber(d.type) && (d.scale < 0 || isFloating(v))) {
            // The exact type as described, so that rounding to its scale is ours.
            s = InSlot{SQL_INT64, 8, d.scale, 0, 0};
            return s;
        }
        // Otherwise a floating value goes as DOUBLE and an integer as unscaled INT64, leaving
        // conversion to the column's type to the engine.
        if (isFloating(v)) {
            s = InSlot{SQL_DOUBLE, 8, 0, 0, 0};
            return s;
        }
        s = InSlot{SQL_INT64, 8, 0, 0, 0};
        return s;
    }
    switch (v.typeId()) {
    case QMetaType::QDate:
        s = InSlot{SQL_TYPE_DATE, 4, 0, 0, 0};
        return s;
    case QMetaType::QTime:
        s = InSlot{SQL_TYPE_TIME, 4, 0, 0, 0};
        return s;
    case QMetaType::QDateTime:
        s = InSlot{SQL_TIMESTAMP, 8, 0, 0, 0};
        return s;
    default:
        break;
    }
    // Any other type is sent as its string form, encoded as Windows-1251.
    asText(cp1251::encode(v.toString()), textCs);
    return s;
}

} // namespace

int Column::charSize() const
{
    // Text reports characters, not bytes: a UTF8 column of 40 bytes gives 10.
    if (isText(sqlType))
        return int(length / bytesPerChar(charSet));
    return int(length);
}

Statement::Statement(Database& db, Transaction& tr) : m_db(db), m_tr(tr) {}

Statement::~Statement()
{
    release();
}

void Statement::release()
{
    // Frees in dependency order. The statement is freed only while the database is open;
    // otherwise, or when free fails, its interface is just released. Clearing m_inSig and
    // m_described keeps nothing of the old statement's input.
    dropCursor();
    if (m_inActual) {
        m_inActual->release();
        m_inActual = nullptr;
    }
    if (m_inMeta) {
        m_inMeta->release();
        m_inMeta = nullptr;
    }
    if (m_outMeta) {
        m_outMeta->release();
        m_outMeta = nullptr;
    }
    if (m_stmt) {
        IStatement* s = m_stmt;
        m_stmt = nullptr;
        if (!m_db.isOpen() || !fb::quiet([&](ThrowStatusWrapper* st) { s->free(st); }))
            s->release();
    }
    m_columns.clear();
    m_inSig.clear();
    m_described.clear();
}

void Statement::prepare(const QString& sql)
{
    prepareParsed(parseNamedParams(sql));
}

void Statement::prepareRaw(const QString& sql)
{
    prepareParsed(ParsedSql{sql, {}, {}});
}

void Statement::prepareParsed(const ParsedSql& parsed)
{
    // Releases the previous statement first, so a failed prepare leaves none prepared; the
    // transaction is started because prepare needs its handle. The text goes as Windows-1251 bytes
    // with SQL dialect 3.
    release();
    m_parsed = parsed;
    if (!m_db.isOpen())
        throw DbError(QStringLiteral("Database is not open"));
    m_tr.ensureStarted();
    const QByteArray text = cp1251::encode(m_parsed.sql);
    fb::call([&](ThrowStatusWrapper* st) {
        m_stmt = m_db.attachment()->prepare(st, m_tr.handle(), unsigned(text.size()), text.constData(), 3,
                                            IStatement::PREPARE_PREFETCH_METADATA);
        m_type = m_stmt->getType(st);
        m_flags = m_stmt->getFlags(st);
        m_inMeta = m_stmt->getInputMetadata(st);
        m_outMeta = m_stmt->getOutputMetadata(st);
        // Input descriptions are read once: loaders execute one statement many thousand times.
        const unsigned inCount = m_inMeta->getCount(st);
        m_described.clear();
        // m_described holds five values per parameter in the order type, length, character set,
        // subtype, scale; buildInput reads them back in the same order, so both must change
        // together. The negative scale survives the unsigned round trip.
        for (unsigned i = 0; i < inCount; ++i) {
            m_described.insert(m_described.end(),
                               {m_inMeta->getType(st, i), m_inMeta->getLength(st, i), m_inMeta->getCharSet(st, i),
                                unsigned(m_inMeta->getSubType(st, i)), unsigned(m_inMeta->getScale(st, i))});
        }
        const unsigned n = m_outMeta->getCount(st);
        m_columns.resize(n);
        for (unsigned i = 0; i < n; ++i) {
            Column& c = m_columns[i];
            // An empty alias falls back to the field name, while origin always keeps the field
            // name itself.
            c.name = cp1251::decode(QByteArray(m_outMeta->getAlias(st, i)));
            if (c.name.isEmpty())
                c.name = cp1251::decode(QByteArray(m_outMeta->getField(st, i)));
            c.origin = cp1251::decode(QByteArray(m_outMeta->getField(st, i)));
            c.relation = cp1251::decode(QByteArray(m_outMeta->getRelation(st, i)));
            c.sqlType = m_outMeta->getType(st, i);
            c.scale = m_outMeta->getScale(st, i);
            c.length = m_outMeta->getLength(st, i);
            c.charSet = m_outMeta->getCharSet(st, i);
            c.subType = m_outMeta->getSubType(st, i);
            c.offset = m_outMeta->getOffset(st, i);
            c.nullOffset = m_outMeta->getNullOffset(st, i);
            c.type = fieldTypeOf(c.sqlType, c.scale);
        }
        // One zeroed buffer holds the whole output message; execute and fetch write into it, and
        // each column's offset and null offset point into it.
        m_out.assign(m_outMeta->getMessageLength(st), 0);
    });
}

bool Statement::hasCursor() const
{
    return (m_flags & IStatement::FLAG_HAS_CURSOR) != 0;
}

void Statement::buildInput(const QVector<QVariant>& inputs)
{
    // n is the parameter count; a statement without parameters builds no input message, so
    // m_inActual stays null and execute passes none.
    const unsigned n = unsigned(m_described.size()) / 5;
    if (n == 0)
        return;
    std::vector<InSlot> slots(n);
    std::vector<QByteArray> bytes(n);
    for (unsigned i = 0; i < n; ++i) {
        const unsigned* dd = m_described.data() + i * 5;
        Described d{dd[0], dd[1], dd[2], dd[3], int(dd[4])};
        // Inputs missing from the end of the vector count as NULL.
        slots[i] = planFor(d, i < unsigned(inputs.size()) ? inputs[int(i)] : QVariant(), bytes[i]);
    }
    // The signature flattens each slot's five values; only when it differs from the last call, or
    // no metadata exists yet, is new input metadata built. Example: binding "ab" and then "abc" to
    // an INTEGER parameter gives length 32 both times and no rebuild.
    std::vector<unsigned> sig;
    sig.reserve(n * 5);
    for (const InSlot& s : slots) {
        sig.insert(sig.end(), {s.type, s.length, unsigned(s.scale), s.charSet, s.subType});
    }
    if (!m_inActual || sig != m_inSig) {
        if (m_inActual) {
            m_inActual->release();
            m_inActual = nullptr;
        }
        fb::call([&](ThrowStatusWrapper* st) {
            // The builder starts from the described metadata and overrides each parameter's type,
            // subtype, length, scale and set; the message length and each parameter's value and
            // null-flag offsets come from the built result.
            fb::Ref<IMetadataBuilder> b(m_inMeta->getBuilder(st));
            for (unsigned i = 0; i < n; ++i) {
                const InSlot& s = slots[i];
                b->setType(st, i, s.type);
                b->setSubType(st, i, int(s.subType));
                b->setLength(st, i, s.length);
                b->setScale(st, i, s.scale);
                b->setCharSet(st, i, s.charSet);
            }
            m_inActual = b->getMetadata(st);
            b.reset();
            m_in.assign(m_inActual->getMessageLength(st), 0);
            m_inOffsets.resize(n * 2);
            for (unsigned i = 0; i < n; ++i) {
                m_inOffsets[i * 2] = m_inActual->getOffset(st, i);
                m_inOffsets[i * 2 + 1] = m_inActual->getNullOffset(st, i);
            }
        });
        m_inSig = sig;
    }
    // Zeroing on every call keeps no bytes from the previous values in padding or unused parts of
    // the message.
    std::fill(m_in.begin(), m_in.end(), 0);
    for (unsigned i = 0; i < n; ++i) {
        const QVariant v = i < unsigned(inputs.size()) ? inputs[int(i)] : QVariant();
        unsigned char* p = m_in.data() + m_inOffsets[i * 2];
        auto* nullFlag = reinterpret_cast<short*>(m_in.data() + m_inOffsets[i * 2 + 1]);
        // A null flag of -1 marks NULL, 0 a present value.
        if (isNullValue(v)) {
            *nullFlag = -1;
            continue;
        }
        *nullFlag = 0;
        const InSlot& s = slots[i];
        switch (s.type) {
        case SQL_VARYING: {
            const QByteArray& b = bytes[i];
            // Text longer than the slot is cut to its length, and the two-byte length prefix that
            // VARYING needs comes before the bytes.
            const auto len = static_cast<unsigned short>(qMin<qsizetype>(b.size(), s.length));
            std::memcpy(p, &len, 2);
            std::memcpy(p + 2, b.constData(), len);
            break;
        }
        case SQL_BLOB: {
            // The blob is created in the same transaction before the statement runs, and only its
            // id goes into the message.
            const ISC_QUAD id = writeBlob(bytes[i], m_db, m_tr);
            std::memcpy(p, &id, sizeof id);
            break;
        }
        case SQL_BOOLEAN: {
            const unsigned char b = v.toBool() ? 1 : 0;
            *p = b;
            break;
        }
        case SQL_LONG: {
            const qint32 x = v.typeId() == QMetaType::Bool ? (v.toBool() ? 1 : 0) : v.toInt();
            std::memcpy(p, &x, 4);
            break;
        }
        case SQL_INT64: {
            qint64 x;
            // A scaled slot multiplies integers by 10^-scale and rounds floats with llround after
            // scaling. Example: at scale -2, 3 becomes 300 and 0.125 becomes 13, since 12.5 rounds
            // away from zero.
            if (s.scale < 0) {
                if (isFloating(v))
                    x = std::llround(v.toDouble() * double(isc::pow10(-s.scale)));
                else
                    x = v.toLongLong() * isc::pow10(-s.scale);
            } else if (isFloating(v)) {
                x = std::llround(v.toDouble());
            } else {
                x = v.toLongLong();
            }
            std::memcpy(p, &x, 8);
            break;
        }
        case SQL_DOUBLE: {
            const double x = v.toDouble();
            std::memcpy(p, &x, 8);
            break;
        }
        case SQL_TYPE_DATE: {
            // Dates are sent as days since the engine's day zero, found by subtracting its Julian
            // day number; times as tenths of a millisecond, hence the factor 10. Example:
            // 00:00:01.500 gives 15000.
            const ISC_DATE x = ISC_DATE(v.toDate().toJulianDay() - isc::kJulianOfDateZero);
            std::memcpy(p, &x, 4);
            break;
        }
        case SQL_TYPE_TIME: {
            const ISC_TIME x = ISC_TIME(v.toTime().msecsSinceStartOfDay()) * 10;
            std::memcpy(p, &x, 4);
            break;
        }
        case SQL_TIMESTAMP: {
            const QDateTime dt = v.toDateTime();
            ISC_TIMESTAMP x;
            x.timestamp_date = ISC_DATE(dt.date().toJulianDay() - isc::kJulianOfDateZero);
            x.timestamp_time = ISC_TIME(dt.time().msecsSinceStartOfDay()) * 10;
            std::memcpy(p, &x, sizeof x);
            break;
        }
        default:
            // A described type we send unchanged (only NULL reaches here normally).
            *nullFlag = -1;
            break;
        }
    }
}

void Statement::execute(const QVector<QVariant>& inputs)
{
    // Any open cursor is closed first. The output message is passed only when the statement has
    // output columns, so a statement returning one row without a cursor fills m_out directly and
    // value() reads it with no fetch.
    if (!m_stmt)
        throw DbError(QStringLiteral("Statement is not prepared"));
    dropCursor();
    m_tr.ensureStarted();
    buildInput(inputs);
    fb::call([&](ThrowStatusWrapper* st) {
        const bool hasOut = !m_columns.empty();
        m_stmt->execute(st, m_tr.handle(), m_inActual, m_inActual ? m_in.data() : nullptr, hasOut ? m_outMeta : nullptr,
                        hasOut ? m_out.data() : nullptr);
    });
}

void Statement::openCursor(const QVector<QVariant>& inputs)
{
    if (!m_stmt)
        throw DbError(QStringLiteral("Statement is not prepared"));
    // A previous cursor is closed before a new one opens; rows are then read one at a time by
    // fetch into m_out.
    closeCursor();
    m_tr.ensureStarted();
    buildInput(inputs);
    m_cursor = fb::call([&](ThrowStatusWrapper* st) {
        return m_stmt->openCursor(st, m_tr.handle(), m_inActual, m_inActual ? m_in.data() : nullptr, m_outMeta, 0);
    });
}

bool Statement::fetch()
{
    // Returns false without a cursor; at the end of data the cursor is closed, so a later fetch
    // also returns false. Engine errors are thrown from fb::call.
    if (!m_cursor)
        return false;
    const int r = fb::call([&](ThrowStatusWrapper* st) { return m_cursor->fetchNext(st, m_out.data()); });
    if (r == IStatus::RESULT_NO_DATA) {
        closeCursor();
        return false;
    }
    return true;
}

void Statement::closeCursor()
{
    if (!m_cursor)
        return;
    // The member is cleared before closing so a failed close leaves no cursor behind; a successful
    // close frees the interface, and only a failed one, its error swallowed, is released.
    IResultSet* c = m_cursor;
    m_cursor = nullptr;
    if (!fb::quiet([&](ThrowStatusWrapper* st) { c->close(st); }))
        c->release();
}

void Statement::dropCursor()
{
    closeCursor();
}

unsigned Statement::rowsAffected() const
{
    // Records changed by the last execution, or 0 when nothing is prepared.
    if (!m_stmt)
        return 0;
    return unsigned(fb::call([&](ThrowStatusWrapper* st) { return m_stmt->getAffectedRecords(st); }));
}

bool Statement::isNull(int col) const
{
    const Column& c = m_columns[size_t(col)];
    // Reads the current row's null indicator; any nonzero value counts as NULL.
    return *reinterpret_cast<const short*>(m_out.data() + c.nullOffset) != 0;
}

QVariant Statement::value(int col) const
{
    if (col < 0 || size_t(col) >= m_columns.size())
        throw DbError(QStringLiteral("Column index %1 out of range").arg(col));
    if (isNull(col))
        return QVariant();
    const Column& c = m_columns[size_t(col)];
    return decode(c, m_out.data() + c.offset, m_db, m_tr);
}

QString Statement::valueText(int col) const
{
    const Column& c = m_columns[size_t(col)];
    if (isNull(col))
        return QString();
    // Scaled exact numbers are formatted from the raw integer, which avoids the rounding value()'s
    // double conversion would bring; other types use value()'s text.
    if (isExactNumber(c.sqlType) && c.scale < 0) {
        qint64 raw = 0;
        const unsigned char* p = m_out.data() + c.offset;
        if (c.sqlType == SQL_SHORT) {
            qint16 x;
            std::memcpy(&x, p, 2);
            raw = x;
        } else if (c.sqlType == SQL_LONG) {
            qint32 x;
            std::memcpy(&x, p, 4);
            raw = x;
        } else {
            std::memcpy(&raw, p, 8);
        }
        return scaledText(raw, c.scale);
    }
    return value(col).toString();
}

// Splits the magnitude by 10^-scale into integer and fraction and pads the fraction to -scale
// digits. Example: raw -1250 at scale -2 gives a = 1250, p = 100 and "-12.50"; raw 5 at scale -3
// gives "0.005". A positive scale only multiplies.
QString Statement::scaledText(qint64 raw, int scale)
{
    if (scale >= 0)
        return QString::number(raw * isc::pow10(scale));
    const bool neg = raw < 0;
    // Taking -(raw + 1) + 1 gives the magnitude even for the smallest qint64, whose plain negation
    // would overflow.
    const quint64 a = neg ? quint64(-(raw + 1)) + 1 : quint64(raw);
    const quint64 p = quint64(isc::pow10(-scale));
    QString frac = QString::number(a % p).rightJustified(-scale, u'0');
    return (neg ? QStringLiteral("-") : QString()) + QString::number(a / p) + u'.' + frac;
}

QDate Statement::dateFromIsc(qint32 d)
{
    return QDate::fromJulianDay(qint64(d) + isc::kJulianOfDateZero);
}

QTime Statement::timeFromIsc(quint32 t)
{
    // Engine times count tenths of a millisecond; dividing by 10 drops the last digit.
    return QTime::fromMSecsSinceStartOfDay(int(t / 10));
}

// Decodes one value at p. Text in set 1 stays a QByteArray; CHAR keeps its full padded length,
// VARYING uses its two-byte prefix. Scaled exact numbers become double (LONG 1250 at scale -2
// gives 12.5), a positive scale multiplies, and unscaled INT64 gives qlonglong while SHORT and
// LONG give int. A blob id is read in full through tr.
QVariant Statement::decode(const Column& c, const unsigned char* p, Database& db, Transaction& tr)
{
    switch (c.sqlType) {
    case SQL_TEXT:
        if (c.charSet == 1)
            return QByteArray(reinterpret_cast<const char*>(p), c.length);
        return decodeText(reinterpret_cast<const char*>(p), c.length, c.charSet);
    case SQL_VARYING: {
        unsigned short len;
        std::memcpy(&len, p, 2);
        if (c.charSet == 1)
            return QByteArray(reinterpret_cast<const char*>(p + 2), len);
        return decodeText(reinterpret_cast<const char*>(p + 2), len, c.charSet);
    }
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
        qint64 raw;
        if (c.sqlType == SQL_SHORT) {
            qint16 x;
            std::memcpy(&x, p, 2);
            raw = x;
        } else if (c.sqlType == SQL_LONG) {
            qint32 x;
            std::memcpy(&x, p, 4);
            raw = x;
        } else {
            std::memcpy(&raw, p, 8);
        }
        if (c.scale < 0)
            return double(raw) / double(isc::pow10(-c.scale));
        if (c.scale > 0)
            raw *= isc::pow10(c.scale);
        if (c.sqlType == SQL_INT64)
            return qlonglong(raw);
        return int(raw);
    }
    case SQL_FLOAT: {
        float x;
        std::memcpy(&x, p, 4);
        return double(x);
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        double x;
        std::memcpy(&x, p, 8);
        return x;
    }
    case SQL_TYPE_DATE: {
        ISC_DATE x;
        std::memcpy(&x, p, 4);
        return dateFromIsc(x);
    }
    case SQL_TYPE_TIME: {
        ISC_TIME x;
        std::memcpy(&x, p, 4);
        return timeFromIsc(x);
    }
    case SQL_TIMESTAMP: {
        ISC_TIMESTAMP x;
        std::memcpy(&x, p, sizeof x);
        return QDateTime(dateFromIsc(x.timestamp_date), timeFromIsc(x.timestamp_time));
    }
    case SQL_BOOLEAN:
        return bool(*p != 0);
    case SQL_BLOB: {
        ISC_QUAD id;
        std::memcpy(&id, p, sizeof id);
        return readBlob(id, db, tr);
    }
    default:
        // Any other type decodes to an invalid QVariant, which this code treats like NULL.
        return QVariant();
    }
}

} // namespace zelvo::db
