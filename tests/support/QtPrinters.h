/*
 * When an expectation fails, GoogleTest finds these overloads by argument-dependent lookup in the
 * global namespace, where Qt's types live, and prints the value through them.
 */
#pragma once

// Readable test failures for Qt's types.

#include <QColor>
#include <QString>
#include <QStringList>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '{';
    for (qsizetype i = 0; i < list.size(); ++i) {
        *out << (i > 0 ? ", " : "") << '"' << list[i].toStdString() << '"';
    }
    *out << '}';
}
inline void PrintTo(const QColor& color, std::ostream* out) {
    *out << color.name().toStdString();
}
