#pragma once

#include "cli/Commands.h"

#include <QDate>
#include <QHash>
#include <QStringList>
#include <QTextStream>

#include <optional>

namespace Cli {

// The command line of one command: options with a value (`--out DIR` or `--out=DIR`), flags
// without one (`--refetch`), -h/--help, and the bare arguments (files).
struct Options
{
    QHash<QString, QString> values; // option (with its dashes) → value; the last one given wins
    QHash<QString, QStringList> every; // option → every value given, in order
    QStringList files;
    bool help = false;

    QString value(const QString &option) const { return values.value(option); }
    QStringList all(const QString &option) const { return every.value(option); }
    bool has(const QString &option) const { return values.contains(option); }
};

// Reads args against the options that take a value and the flags that take none; -h/--help
// ends the reading with only help set. An unknown option, a missing value, a value given to
// a flag or, when the command takes none, a bare argument is reported on err with the help
// text after it, and false returned: the command then refuses.
bool parseOptions(const QStringList &args, const QStringList &valueOptions, bool takesFiles, const QString &help,
    QTextStream &err, Options *options, const QStringList &flagOptions = {});

// parseOptions for a command: nothing when the command goes on, else the exit code it ends
// with (the help shown on out, or a refusal reported on err).
std::optional<int> readOptions(const QStringList &args, const QStringList &valueOptions, bool takesFiles,
    const QString &help, Streams io, Options *options, const QStringList &flagOptions = {});

// A day written exactly as YYYY-MM-DD (a real date); nothing for anything else, such as
// "2026-04-15x", "2026-4-15" or one with spaces.
std::optional<QDate> exactDate(const QString &text);

// Today in Japan, whatever the computer's own zone: GSI's days are Japan's days.
QDate japanToday();

// Throws Error, naming option, for a day after today in Japan: it has no data yet. Today
// itself is allowed (a run names the hours that are not out yet).
void refuseFutureDay(const QString &option, const QDate &day);

// A station number as the command line takes it: the 4-digit id (0223; another network's
// 4-character id, kms3) or the catalogue's 6-digit number (950223). Throws Error for anything
// else, naming it (a long one cut short).
QString stationNumber(const QString &text);

} // namespace Cli
