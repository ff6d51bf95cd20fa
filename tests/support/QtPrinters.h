/*
 * Stream and PrintTo overloads let GoogleTest show Qt values in failure messages: QString is
 * quoted, QByteArray is printed raw, and a null QVariant prints as NULL.
 */
#pragma once
// Lets GoogleTest print Qt values in failure messages.
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <ostream>

inline std::ostream& operator<<(std::ostream& os, const QString& s)
{
    return os << '"' << s.toStdString() << '"';
}
inline std::ostream& operator<<(std::ostream& os, const QByteArray& b)
{
    return os << b.toStdString();
}
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << s;
}
inline void PrintTo(const QVariant& v, std::ostream* os)
{
    *os << (v.isNull() ? std::string("NULL") : v.toString().toStdString());
}
