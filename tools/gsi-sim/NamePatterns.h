#pragma once

#include <QList>
#include <QRegularExpression>
#include <QStringList>

namespace GsiSim {

// A set of shell wildcards (*, ?, [...]) matched against whole archive names.
class NamePatterns
{
public:
    NamePatterns() = default;
    explicit NamePatterns(const QStringList &patterns)
    {
        for (const QString &p : patterns)
            m_patterns.append(QRegularExpression(QRegularExpression::wildcardToRegularExpression(p)));
    }

    bool isEmpty() const { return m_patterns.isEmpty(); }

    // True when any pattern matches the whole name.
    bool matches(const QString &name) const
    {
        for (const QRegularExpression &re : m_patterns) {
            if (re.match(name).hasMatch())
                return true;
        }
        return false;
    }

private:
    QList<QRegularExpression> m_patterns;
};

} // namespace GsiSim
