/*
 * Reads and writes whole files for tests and lists what is left in a folder; a file that cannot be
 * opened reads as empty.
 */
#include "TestFolder.h"

#include <QDir>
#include <QFile>

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList filesLeftIn(const QString &folder)
{
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    // The link of an unnamed file points nowhere, and QDir lists broken links only with
    // QDir::System.
    for (const QString &fd : descriptors.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(descriptors.filePath(fd));
        // The added slash keeps /tmp/ab out when folder is /tmp/a.
        if (target.startsWith(folder + u'/') && target.endsWith(QLatin1String(" (deleted)")))
            files << QStringLiteral("(unnamed)");
    }
    return files;
}

TestFolder::TestFolder() = default;

QByteArray TestFolder::read(const QString &name) const { return readFile(file(name)); }

void TestFolder::write(const QString &name, const QByteArray &bytes) const
{
    QFile f(file(name));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}
