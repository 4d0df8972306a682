/*
 * Splits a command's arguments into options with values, flags and files, by the lists each
 * command passes in. parseOptions does the reading and reports mistakes; readOptions wraps it and
 * turns the result into an exit code or a signal to go on.
 */
#include "cli/Options.h"

namespace Cli {

bool parseOptions(const QStringList &args, const QStringList &valueOptions, bool takesFiles, const QString &help,
    QTextStream &err, Options *options, const QStringList &flagOptions)
{
    // Filled separately and copied only at the end, so a refused line leaves the caller's options
    // unchanged.
    Options parsed;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            // Help asked for: the rest of the line does not matter.
            options->help = true;
            return true;
        }
        // Only two dashes mark an option; apart from -h, an argument such as -x counts as a bare
        // one.
        if (!a.startsWith(QLatin1String("--"))) {
            if (!takesFiles) {
                err << QStringLiteral("余分な指定です: %1\n\n").arg(a) << help;
                return false;
            }
            parsed.files.append(a);
            continue;
        }
        // Splits at the first equals sign, so --out=a=b gives the value a=b.
        const qsizetype equals = a.indexOf(u'=');
        const QString name = equals < 0 ? a : a.left(equals);
        if (flagOptions.contains(name)) {
            if (equals >= 0) {
                err << QStringLiteral("%1 には値を付けません。\n\n").arg(name) << help;
                return false;
            }
            // The empty entry is what makes has() true for a flag.
            parsed.values.insert(name, QString());
            continue;
        }
        if (!valueOptions.contains(name)) {
            err << QStringLiteral("不明なオプションです: %1\n\n").arg(a) << help;
            return false;
        }
        if (equals >= 0) {
            parsed.values.insert(name, a.mid(equals + 1));
        } else if (i + 1 < args.size()) {
            // Takes the next argument whatever it looks like and moves past it.
            parsed.values.insert(name, args.at(++i));
        } else {
            err << QStringLiteral("%1 の後に値を指定してください。\n").arg(name);
            return false;
        }
        parsed.every[name].append(parsed.values.value(name));
    }
    *options = parsed;
    return true;
}

std::optional<int> readOptions(const QStringList &args, const QStringList &valueOptions, bool takesFiles,
    const QString &help, Streams io, Options *options, const QStringList &flagOptions)
{
    if (!parseOptions(args, valueOptions, takesFiles, help, io.err, options, flagOptions))
        return Refused;
    if (options->help) {
        io.out << help;
        return Done;
    }
    return std::nullopt;
}

} // namespace Cli
