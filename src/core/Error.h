#pragma once

#include <QString>

#include <exception>

// An error that ends the command under way. The window's handler boundary shows its text
// in the standard error box; the application keeps running with what the command had
// already changed.
class Error : public std::exception
{
public:
    explicit Error(QString text)
        : m_text(std::move(text))
        , m_utf8(m_text.toUtf8())
    {
    }
    const QString &text() const { return m_text; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_text;
    QByteArray m_utf8;
};
