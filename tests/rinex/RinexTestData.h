#pragma once

#include <QByteArrayList>
#include <QFile>
#include <QString>
#include <QTest>

#include "rinex/GzipReader.h"

// Paths of the real data files and helpers the RINEX tests share.
namespace RinexTestData {

inline QString real(const char *name) { return QStringLiteral(KIJUN_REAL_FIXTURES "/") + QLatin1String(name); }

inline QString local(const char *name) { return QStringLiteral(KIJUN_RINEX_DATA "/") + QLatin1String(name); }

// The whole content of a file, inflated when it is gzip.
inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot open %s", qPrintable(path));
    if (Rinex::GzipReader::looksGzipped(&file)) {
        Rinex::GzipReader gzip(&file);
        return gzip.readAll();
    }
    return file.readAll();
}

inline QByteArrayList lines(const QByteArray &text)
{
    QByteArrayList out = text.split('\n');
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    for (QByteArray &l : out) {
        if (l.endsWith('\r'))
            l.chop(1);
    }
    return out;
}

inline void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// The header lines (through END OF HEADER) and the rest.
inline QByteArrayList headerOf(const QByteArrayList &all)
{
    QByteArrayList out;
    for (const QByteArray &l : all) {
        out.append(l);
        if (l.mid(60).trimmed() == "END OF HEADER")
            break;
    }
    return out;
}

inline QByteArrayList bodyOf(const QByteArrayList &all) { return all.mid(headerOf(all).size()); }

} // namespace RinexTestData
