#pragma once

#include "cli/Commands.h"

#include <QHash>
#include <QStringList>
#include <QTextStream>

#include <optional>

namespace Cli {

// The command line of one command, as every command but fetch takes it: options with a value
// (`--out DIR` or `--out=DIR`), -h/--help, and the bare arguments (files).
struct Options
{
    QHash<QString, QString> values; // option (with its dashes) → value; the last one given wins
    QStringList files;
    bool help = false;

    QString value(const QString &option) const { return values.value(option); }
    bool has(const QString &option) const { return values.contains(option); }
};

// Reads args against the options that take a value; -h/--help ends the reading with only
// help set. An unknown option, a missing value or,
// when the command takes none, a bare argument is reported on err with the help text after
// it, and false returned: the command then refuses.
bool parseOptions(const QStringList &args, const QStringList &valueOptions, bool takesFiles, const QString &help,
    QTextStream &err, Options *options);

// parseOptions for a command: nothing when the command goes on, else the exit code it ends
// with (the help shown on out, or a refusal reported on err).
std::optional<int> readOptions(const QStringList &args, const QStringList &valueOptions, bool takesFiles,
    const QString &help, Streams io, Options *options);

} // namespace Cli
