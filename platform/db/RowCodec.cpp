/*
 * Packs one row of values into a compact byte string and reads single columns back out of it. A
 * row begins with a null bitmap holding one bit per column, followed only by the non-null values
 * in column order. Those values are raw fixed-width integers, doubles, dates and times, or a
 * varint length plus bytes for text and blobs. encode picks each column's encoding from its Column
 * entry. locate walks over the earlier non-null columns to find a column's bytes, so the cost of a
 * read grows with the column index.
 */
#include "platform/db/RowCodec.h"

#include "platform/db/IscValues.h"
#include "platform/db/Statement.h"
#include "platform/text/Cp1251.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>
#include <ibase.h>

namespace zelvo::db {

namespace {

// Widths of the fixed encodings. EncBytes returns 0 because its bytes carry their own length, and
// EncNone returns 0 because encode always writes it as NULL.
int fixedSize(unsigned char enc)
{
    switch (enc) {
    case RowCodec::EncI32:
    case RowCodec::EncDate:
    case RowCodec::EncTime:
        return 4;
    case RowCodec::EncI64:
    case RowCodec::EncF64:
    case RowCodec::EncStamp:
        return 8;
    case RowCodec::EncBool:
        return 1;
    default:
        return 0;
    }
}

// Reads the 7-bit, low-group-first varint that putBytes writes and moves p past it; for example,
// the bytes 0xAC 0x02 give 0x2C + (2 << 7) = 300.
quint32 getVarint(const char*& p)
{
    quint32 n = 0;
    int shift = 0;
    for (;;) {
        const auto b = static_cast<unsigned char>(*p++);
        n |= quint32(b & 0x7f) << shift;
        if (!(b & 0x80))
            return n;
        shift += 7;
    }
}

template <class T>
T getRaw(const char* p)
{
    // memcpy reads the value whatever its alignment, since values sit at arbitrary offsets after
    // variable-length fields.
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

bool isNullValue(const QVariant& v)
{
    return !v.isValid() || v.isNull();
}

} // namespace

RowCodec::Enc RowCodec::encodingOf(unsigned sqlType, int scale)
{
    switch (sqlType) {
    case SQL_SHORT:
    case SQL_LONG:
        // A SHORT or LONG with a scale is stored as a 64-bit scaled integer, so scaled values
        // share one path with INT64.
        return scale == 0 ? EncI32 : EncI64;
    case SQL_INT64:
        return EncI64;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return EncF64;
    case SQL_TYPE_DATE:
        return EncDate;
    case SQL_TYPE_TIME:
        return EncTime;
    case SQL_TIMESTAMP:
        return EncStamp;
    case SQL_BOOLEAN:
        return EncBool;
    case SQL_TEXT:
    case SQL_VARYING:
    case SQL_BLOB:
        return EncBytes;
    default:
        return EncNone;
    }
}

RowCodec::Writer::Writer(std::vector<char>& buffer, size_t columns) : m_out(buffer)
{
    // assign throws away whatever the reused scratch buffer held and starts the row with an
    // all-zero null bitmap, rounded up to whole bytes: 9 columns take 2 bytes.
    m_out.assign((columns + 7) / 8, 0);
}

void RowCodec::Writer::putRaw(const void* p, size_t n)
{
    const char* c = static_cast<const char*>(p);
    m_out.insert(m_out.end(), c, c + n);
}

void RowCodec::Writer::putBytes(const char* p, quint32 n)
{
    quint32 len = n;
    while (len >= 0x80) {
        m_out.push_back(char((len & 0x7f) | 0x80));
        len >>= 7;
    }
    m_out.push_back(char(len));
    m_out.insert(m_out.end(), p, p + n);
}

// Example at scale -2: " -12,345 " becomes "-12.345", and frac "345" is cut to "34" with a
// round-up from the '5', giving 12*100 + 34 + 1 = 1235, which is then negated to -1235.
bool RowCodec::parseScaled(QString text, int scale, qint64& out)
{
    text = text.trimmed().replace(u',', u'.');
    static const QRegularExpression re(QStringLiteral("^([+-]?)(\\d*)(?:\\.(\\d*))?$"));
    const auto m = re.match(text);
    // A sign alone or a lone point, with no digits on either side, is rejected.
    if (!m.hasMatch() || (m.captured(2).isEmpty() && m.captured(3).isEmpty()))
        return false;
    const int places = -scale;
    QString frac = m.captured(3);
    bool roundUp = false;
    if (frac.size() > places) {
        roundUp = frac[places] >= u'5';
        frac.truncate(places);
    }
    frac = frac.leftJustified(places, u'0');
    bool ok = true;
    qint64 whole = m.captured(2).isEmpty() ? 0 : m.captured(2).toLongLong(&ok);
    if (!ok)
        return false;
    qint64 v = whole * isc::pow10(places) + (frac.isEmpty() ? 0 : frac.toLongLong()) + (roundUp ? 1 : 0);
    out = m.captured(1) == u"-" ? -v : v;
    return true;
}

QByteArray RowCodec::encode(const QVector<QVariant>& values, std::vector<char>& scratch) const
{
    Writer w(scratch, m_columns.size());
    for (size_t i = 0; i < m_columns.size(); ++i) {
        const Column& c = m_columns[i];
        const QVariant v = int(i) < values.size() ? values[int(i)] : QVariant();
        if (isNullValue(v) || c.enc == EncNone) {
            w.setNull(i);
            continue;
        }
        bool ok = true;
        switch (c.enc) {
        case EncI32: {
            // Doubles are rounded to the nearest integer rather than truncated, so 2.5 becomes 3.
            const qint32 x = v.typeId() == QMetaType::Double ? qint32(std::llround(v.toDouble())) : v.toInt(&ok);
            if (ok)
                w.put(x);
            break;
        }
        case EncI64: {
            qint64 x = 0;
            // Text goes through parseScaled, which keeps its exact digits; other types are
            // multiplied by 10^places, so 1.23 at scale -2 gives 123.
            if (c.scale < 0) {
                if (v.typeId() == QMetaType::QString)
                    ok = parseScaled(v.toString(), c.scale, x);
                else
                    x = std::llround(v.toDouble(&ok) * double(isc::pow10(-c.scale)));
            } else {
                x = v.typeId() == QMetaType::Double ? std::llround(v.toDouble()) : v.toLongLong(&ok);
            }
            if (ok)
                w.put(x);
            break;
        }
        case EncF64: {
            const double x = v.toDouble(&ok);
            if (ok)
                w.put(x);
            break;
        }
        case EncDate: {
            const QDate d = v.toDate();
            ok = d.isValid();
            if (ok)
                w.put(qint32(d.toJulianDay() - isc::kJulianOfDateZero));
            break;
        }
        case EncTime: {
            const QTime t = v.toTime();
            ok = t.isValid();
            if (ok)
                w.put(quint32(t.msecsSinceStartOfDay()) * 10);
            break;
        }
        case EncStamp: {
            const QDateTime dt = v.typeId() == QMetaType::QDate ? v.toDate().startOfDay() : v.toDateTime();
            ok = dt.isValid();
            if (ok) {
                w.put(qint32(dt.date().toJulianDay() - isc::kJulianOfDateZero));
                w.put(quint32(dt.time().msecsSinceStartOfDay()) * 10);
            }
            break;
        }
        case EncBool:
            w.put(char(v.toBool() ? 1 : 0));
            break;
        case EncBytes: {
            QByteArray b;
            if (v.typeId() == QMetaType::QByteArray)
                b = v.toByteArray();
            else if (c.charSet == 3 || c.charSet == 4)
                b = v.toString().toUtf8();
            else
                b = cp1251::encode(v.toString());
            w.putBytes(b.constData(), quint32(b.size()));
            break;
        }
        default:
            ok = false;
            break;
        }
        // A value that does not convert is stored as NULL rather than failing the whole row.
        if (!ok)
            w.setNull(i);
    }
    return w.row();
}

const char* RowCodec::locate(const QByteArray& row, int col) const
{
    const char* base = row.constData();
    // Column i is bit i%8 of byte i/8, so column 10 is bit 2 of byte 1.
    auto isNullAt = [&](int i) { return (static_cast<unsigned char>(base[i / 8]) >> (i % 8)) & 1; };
    if (isNullAt(col))
        return nullptr;
    const char* p = base + (m_columns.size() + 7) / 8;
    for (int i = 0; i < col; ++i) {
        if (isNullAt(i))
            continue;
        const unsigned char enc = m_columns[size_t(i)].enc;
        if (enc == EncBytes) {
            const quint32 len = getVarint(p);
            p += len;
        } else {
            p += fixedSize(enc);
        }
    }
    return p;
}

QVariant RowCodec::value(const QByteArray& row, int col) const
{
    const char* p = locate(row, col);
    if (!p)
        return QVariant();
    const Column& c = m_columns[size_t(col)];
    switch (c.enc) {
    case EncI32:
        return int(getRaw<qint32>(p));
    case EncI64: {
        const qint64 raw = getRaw<qint64>(p);
        // Negative scales come back as a double, which can lose exactness; exactText gives the
        // exact decimal text instead.
        if (c.scale < 0)
            return double(raw) / double(isc::pow10(-c.scale));
        // A positive scale multiplies back, so raw 5 at scale 2 reads as 500.
        return qlonglong(raw * isc::pow10(c.scale));
    }
    case EncF64:
        return getRaw<double>(p);
    case EncDate:
        return Statement::dateFromIsc(getRaw<qint32>(p));
    case EncTime:
        return Statement::timeFromIsc(getRaw<quint32>(p));
    case EncStamp:
        return QDateTime(Statement::dateFromIsc(getRaw<qint32>(p)), Statement::timeFromIsc(getRaw<quint32>(p + 4)));
    case EncBool:
        return bool(*p != 0);
    case EncBytes: {
        const quint32 len = getVarint(p);
        // Columns marked bytes, and character set 1, come back as a raw QByteArray.
        if (c.bytes || c.charSet == 1)
            return QByteArray(p, qsizetype(len));
        if (c.charSet == 3 || c.charSet == 4)
            return QString::fromUtf8(p, qsizetype(len));
        return cp1251::decode(p, qsizetype(len));
    }
    default:
        return QVariant();
    }
}

QString RowCodec::exactText(const QByteArray& row, int col) const
{
    const Column& c = m_columns[size_t(col)];
    if (c.enc == EncI64 && c.scale < 0) {
        const char* p = locate(row, col);
        return p ? Statement::scaledText(getRaw<qint64>(p), c.scale) : QString();
    }
    return value(row, col).toString();
}

} // namespace zelvo::db
