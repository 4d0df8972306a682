#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The whole file, or nothing when it cannot be read.
QByteArray readFile(const QString &path);

// The files in folder, and one "(unnamed)" for each file this process writes there without
// a name yet: on Linux a temporary file has none until it is renamed into place, so a
// transfer's partial file is seen only among the open files.
QStringList filesLeftIn(const QString &folder);

// A temporary program folder for one test: the settings and catalogue files live there.
class TestFolder
{
public:
    TestFolder();
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }
    QByteArray read(const QString &name) const;
    void write(const QString &name, const QByteArray &bytes) const;

private:
    QTemporaryDir m_dir;
};
