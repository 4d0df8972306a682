#include "core/KeepAside.h"

#include <QFile>
#include <QFileInfo>

namespace KeepAside {

QString move(const QString &path, const QString &tag, const QDateTime &when)
{
    const QString base = path + u'.' + tag + u'-' + when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 1; n < 1000; ++n) {
        const QString candidate = n == 1 ? base : base + u'-' + QString::number(n);
        if (QFileInfo::exists(candidate))
            continue;
        // Neither call replaces an existing file, so an earlier copy is never lost.
        if (QFile::rename(path, candidate) || QFile::copy(path, candidate))
            return candidate;
        return {};
    }
    return {};
}

} // namespace KeepAside
