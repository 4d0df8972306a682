#pragma once

#include <QByteArray>
#include <QString>
#include <QtEndian>

// Builds settings-file bytes field by field, independently of the program's writer, and
// remembers where each field ends so tests can cut the file there.
class SettingsBytes
{
public:
    SettingsBytes &integer(qint32 value)
    {
        char le[4];
        qToLittleEndian(value, le);
        m_bytes.append(le, 4);
        return *this;
    }
    SettingsBytes &text(const QString &value) // length in code units, then UTF-16LE
    {
        integer(qint32(value.size()));
        m_bytes.append(utf16le(value));
        return *this;
    }
    SettingsBytes &row(qint32 index, const QString &commaText) { return integer(index).text(commaText); }
    SettingsBytes &raw(const QByteArray &bytes)
    {
        m_bytes.append(bytes);
        return *this;
    }
    qsizetype size() const { return m_bytes.size(); }
    QByteArray bytes() const { return m_bytes; }

    static QByteArray utf16le(const QString &value)
    {
        QByteArray out;
        for (QChar c : value) {
            out.append(char(c.unicode() & 0xff));
            out.append(char(c.unicode() >> 8));
        }
        return out;
    }

private:
    QByteArray m_bytes;
};
