#pragma once

#include "SharedTables.h"

#include <QString>

#include <memory>

// The values the windows share for the whole run. One instance, owned by the application
// and handed to every window. Values start empty or zero; start-up assigns their defaults
// (so a start-up ended early by an error leaves the later ones at zero, as users saw it).
struct RunState
{
    static inline const QString StatusIdle = QStringLiteral("作動してない");
    static inline const QString StatusImporting = QStringLiteral("読込中");
    static inline const QString StatusImportDone = QStringLiteral("読込終了");

    static constexpr int DefaultTimeWindow = 2;

    QString saveFolder; // without a trailing separator
    QString statusWord;
    int timeWindowIndex = 0;
    quint32 timeWindowColour = 0; // Windows colour value 0x00BBGGRR
    int pageLoadBeep = 0;
    QString serviceUserId;
    QString servicePassword;

    // Exists from the column-table set-up during start-up until the main window's close
    // has completed. Operations still running after that must not use it.
    std::unique_ptr<ColumnNameList> columnNames;

    // Name look-up on the column-name list; -1 when the list is gone or lacks the name.
    int columnIndex(const QString &name) const { return columnNames ? columnNames->indexOf(name) : -1; }
};
