#pragma once

#include "CatalogueFile.h"

#include <QDateTime>
#include <QString>

class StringGrid;

// Loads and saves Kijyun.dat with the rules that keep the user's data: a damaged file is
// moved aside, never overwritten; a file this run has not loaded is kept under another name
// before a save replaces it; a save replaces the whole file or leaves the old one.
class CatalogueStore
{
public:
    static inline const QString FileName = QStringLiteral("Kijyun.dat");

    explicit CatalogueStore(const QString &path);

    const QString &path() const { return m_path; }

    // Loads the file into the grid (see CatalogueFile::load); the outcome's message is for
    // the user when the file is damaged or unreadable.
    CatalogueFile::LoadOutcome load(StringGrid &grid, const QDateTime &when);

    // Writes the grid. A file at the path that this run has not loaded is first kept as
    // "<name>.previous-…". Throws Error when that or the write fails.
    void save(const StringGrid &grid, const QDateTime &when);

    // False while the file may hold a catalogue this run has not loaded (start-up ended
    // before reading it, or it could not be read or moved aside).
    bool fileLoaded() const { return m_loaded; }
    void setFileLoaded(bool loaded) { m_loaded = loaded; }

private:
    QString m_path;
    bool m_loaded = false;
};
