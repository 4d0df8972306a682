/*
 * Turns a command's arguments into Options and checks single values such as days and station
 * numbers. parseOptions does the sorting, and readOptions wraps it to give a command either an
 * exit code or leave to go on. Those two report on the error stream, while refuseFutureDay and
 * stationNumber throw Error for the command to catch; exactDate just returns nothing. No state is
 * kept between calls.
 */
#include "cli/Options.h"

#include "core/Error.h"
#include "core/JapanTime.h"

#include <QDateTime>

namespace Cli {

bool parseOptions(const QStringList &args, const QStringList &valueOptions, bool takesFiles, const QString &help,
    QTextStream &err, Options *options, const QStringList &flagOptions)
{
    // Filled apart from the caller's Options and copied over only at the end, so a refused line
    // leaves those as they were.
    Options parsed;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            // Help asked for: the rest of the line does not matter.
            options->help = true;
            return true;
        }
        // Only two dashes make an option; "-x" counts as a bare argument.
        if (!a.startsWith(QLatin1String("--"))) {
            if (!takesFiles) {
                err << QStringLiteral("余分な指定です: %1\n\n").arg(a) << help;
                return false;
            }
            parsed.files.append(a);
            continue;
        }
        // The first equals sign splits: "--out=a=b" gives the name "--out" and the value "a=b".
        const qsizetype equals = a.indexOf(u'=');
        const QString name = equals < 0 ? a : a.left(equals);
        if (flagOptions.contains(name)) {
            if (equals >= 0) {
                err << QStringLiteral("%1 には値を付けません。\n\n").arg(name) << help;
                return false;
            }
            // A flag is stored with a null value, so ask has() about it, not value(); it gets no
            // entry in every.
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
            // The next argument is taken as it stands, even if it starts with dashes, and ++i
            // keeps the loop from reading it again.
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

std::optional<QDate> exactDate(const QString &text)
{
    if (text.size() != 10 || text.at(4) != u'-' || text.at(7) != u'-')
        return std::nullopt;
    // toInt() alone would accept a sign, so a month written "+4" would pass as 4.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i != 4 && i != 7 && (text.at(i) < u'0' || text.at(i) > u'9'))
            return std::nullopt;
    }
    // Digits in the right places can still name no real day, such as 30 February.
    const QDate date(text.left(4).toInt(), text.mid(5, 2).toInt(), text.mid(8, 2).toInt());
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QDate japanToday() { return JapanTime::today(); }

void refuseFutureDay(const QString &option, const QDate &day)
{
    // Read once, so that the comparison and the message agree even across midnight.
    const QDate today = japanToday();
    if (day <= today)
        return;
    throw Error(QStringLiteral("%1 の %2 はまだ来ていない日のため、データがありません。"
                               "今日 (%3、日本時間) までの日を指定して下さい。")
                    .arg(option, day.toString(Qt::ISODate), today.toString(Qt::ISODate)));
}

QString stationNumber(const QString &text)
{
    const QString number = text.trimmed();
    bool digits = true;
    bool letters = true;
    // Only ASCII counts, so full-width digits are refused. kms3 passes as four letters or digits,
    // but 95022a fails because six characters must all be digits. Empty text fits neither length
    // and throws. Case is kept; list() lowers it itself.
    for (const QChar c : number) {
        const bool digit = c >= u'0' && c <= u'9';
        digits = digits && digit;
        letters = letters && (digit || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'));
    }
    // GSI's ids are four digits; other networks' four characters (kms3).
    if ((number.size() == 4 && letters) || (number.size() == 6 && digits))
        return number;
    // A pasted page of text is not echoed whole.
    const QString shown = number.size() > 20 ? number.left(20) + QStringLiteral("…") : number;
    throw Error(QStringLiteral("観測点番号「%1」は使えません。4 桁の番号 (0223、英字を含むものは kms3 のように"
                               "4 文字) か、一覧の 6 桁の番号 (950223) で指定して下さい。")
                    .arg(shown));
}

} // namespace Cli
