#include "RunReport.h"

#include "core/SharedTables.h"

#include <QHash>

RunReport::Line RunReport::dayHeading(const QDate &day)
{
    return { QStringLiteral("■ %1 (通日 %2)")
                 .arg(day.toString(QStringLiteral("yyyy/MM/dd")))
                 .arg(day.dayOfYear(), 3, 10, QChar(u'0')),
        LogColour::Black };
}

QString RunReport::kindName(const QString &kind)
{
    // The letters of the RINEX file names; GSI serves these.
    static const QHash<QString, QString> names {
        { QStringLiteral("o"), QStringLiteral("観測データ") },
        { QStringLiteral("d"), QStringLiteral("観測データ") },
        { QStringLiteral("n"), QStringLiteral("GPS 航法データ") },
        { QStringLiteral("g"), QStringLiteral("GLONASS 航法データ") },
        { QStringLiteral("l"), QStringLiteral("Galileo 航法データ") },
        { QStringLiteral("q"), QStringLiteral("QZSS 航法データ") },
        { QStringLiteral("f"), QStringLiteral("BeiDou 航法データ") },
        { QStringLiteral("h"), QStringLiteral("SBAS 航法データ") },
        { QStringLiteral("N"), QStringLiteral("航法データ (全衛星)") },
        { QStringLiteral("p"), QStringLiteral("航法データ (全衛星)") },
    };
    return names.value(kind, kind);
}

RunReport::Line RunReport::archiveLine(const ArchiveResult &result)
{
    const QString prefix = result.station.name + QLatin1Char(' ') + kindName(result.kind);
    switch (result.outcome) {
    case ArchiveResult::Outcome::Received:
        return { prefix + QStringLiteral(" [成功]"), LogColour::Black };
    case ArchiveResult::Outcome::Missing:
        return { prefix + QStringLiteral(" [なし] (サーバーにありません)"), LogColour::Black };
    default:
        return { prefix + QStringLiteral(" [失敗]"), LogColour::Red };
    }
}

RunReport::Line RunReport::archive(const ArchiveResult &result)
{
    if (result.outcome == ArchiveResult::Outcome::Received)
        tally(1, 0, 0, 0);
    else if (result.outcome == ArchiveResult::Outcome::Missing)
        tally(0, 1, 0, 0);
    else
        tally(0, 0, 1, 0);
    return archiveLine(result);
}

void RunReport::setDay(const QDate &day)
{
    if (m_days.isEmpty() || m_days.last().first != day)
        m_days.append({ day, Counts() });
}

RunReport::Counts *RunReport::day() { return m_days.isEmpty() ? nullptr : &m_days.last().second; }

void RunReport::tally(int received, int missing, int otherFailed, int kept)
{
    m_received += received;
    m_missing += missing;
    m_failed += missing + otherFailed;
    m_kept += kept;
    if (Counts *counts = day()) {
        counts->received += received;
        counts->missing += missing;
        counts->failed += missing + otherFailed;
        counts->kept += kept;
    }
}

RunReport::Lines RunReport::kind(const KindEntry &entry)
{
    QStringList missingLabels;
    QStringList failedLabels;
    QStringList unusableLabels;
    QString lastError;
    int got = 0;
    for (const FileEntry &file : entry.files) {
        if (file.outcome == ArchiveResult::Outcome::Received) {
            ++got;
            continue;
        }
        if (file.outcome == ArchiveResult::Outcome::Missing)
            missingLabels << file.label;
        else if (file.unusable)
            unusableLabels << file.label;
        else
            failedLabels << file.label + QStringLiteral(": ") + file.errorText;
        lastError = file.errorText;
    }
    const int total = int(entry.files.size());
    tally(got, int(missingLabels.size()), int(failedLabels.size() + unusableLabels.size()), 0);

    const QString prefix = entry.station.name + u' ' + kindName(entry.kind) + u' ';
    const QString count = total > 1 ? QStringLiteral(" %1/%2").arg(got).arg(total) : QString();
    QStringList gaps;
    if (!missingLabels.isEmpty())
        gaps << missingLabels.join(QStringLiteral("・")) + QStringLiteral("はサーバーになし");
    gaps << failedLabels;
    if (!unusableLabels.isEmpty())
        gaps << unusableLabels.join(QStringLiteral("・")) + QStringLiteral("はまとめられません");
    Lines lines;
    if (got == total) {
        lines.append({ prefix + QStringLiteral("[成功]") + count, LogColour::Black });
    } else if (got > 0) {
        lines.append(
            { prefix + QStringLiteral("[一部]") + count + QStringLiteral(" (%1)").arg(gaps.join(QStringLiteral("、"))),
                LogColour::Black });
    } else if (failedLabels.isEmpty() && unusableLabels.isEmpty()) {
        // Nothing of it on the server: not a failure of the run, but nothing to join either.
        lines.append({ prefix + QStringLiteral("[なし]") + count + QStringLiteral(" (サーバーにありません)"),
            LogColour::Black });
    } else {
        const QString reason = total > 1 || !unusableLabels.isEmpty() ? gaps.join(QStringLiteral("、")) : lastError;
        lines.append(
            { prefix + QStringLiteral("[失敗]") + count + QStringLiteral(" (%1)").arg(reason), LogColour::Red });
    }
    for (const QString &note : entry.notes)
        lines.append({ QStringLiteral("　") + note, LogColour::Black });
    if (!entry.processError.isEmpty()) {
        // Counted with the files it made unusable; an error that no file carries counts once.
        if (unusableLabels.isEmpty())
            tally(0, 0, 1, 0);
        lines.append(
            { QStringLiteral("　%1 %2 [失敗] %3").arg(entry.station.name, kindName(entry.kind), entry.processError),
                LogColour::Red });
    }
    return lines;
}

RunReport::Line RunReport::kept(
    const StationRef &station, const QString &kind, const QStringList &windowFiles, int files)
{
    tally(0, 0, 0, files);
    return { station.name + u' ' + kindName(kind) + u' '
            + QStringLiteral("[取得済み] (%1 が保存フォルダーにあるため、取得しません)")
                  .arg(windowFiles.join(QStringLiteral("・"))),
        LogColour::Black };
}

RunReport::Line RunReport::unusableStation(const StationRef &station)
{
    tally(0, 0, 1, 0);
    return { QStringLiteral("%1 [失敗] 観測点番号「%2」は使えません").arg(station.name, station.id), LogColour::Red };
}

RunReport::Line RunReport::windowCrossesDay(int window, const QDate &nextGpsDay)
{
    // The files are filed by GPS day, which ends at 08:59:30 Japan time.
    return { QStringLiteral("時間帯 %1 (%2) は GPS 時刻では翌日 %3 (通日 %4) にかかるため、"
                            "その日のフォルダーのファイルも取得します。")
                 .arg(window)
                 .arg(SharedTables::timeWindowLabel(window), nextGpsDay.toString(QStringLiteral("yyyy/MM/dd")))
                 .arg(nextGpsDay.dayOfYear(), 3, 10, QChar(u'0')),
        LogColour::Black };
}

QString RunReport::shortfall(const Counts &counts)
{
    QStringList parts;
    if (counts.missing > 0)
        parts << QStringLiteral("サーバーになかったもの %1 個").arg(counts.missing);
    if (counts.failed > counts.missing)
        parts << QStringLiteral("失敗 %1 個").arg(counts.failed - counts.missing);
    return parts.join(QStringLiteral("、"));
}

RunReport::Lines RunReport::closing() const
{
    if (m_style == Style::Classic)
        return classicClosing(m_received);
    Lines lines;
    // A range that did not all arrive: which days, so that the failing one is found at once.
    if (m_days.size() > 1 && m_failed > 0) {
        for (const auto &[date, counts] : m_days) {
            const int asked = counts.received + counts.failed;
            const QString day = date.toString(QStringLiteral("yyyy/MM/dd"));
            QString text;
            if (asked == 0 && counts.kept > 0) {
                text = QStringLiteral("　%1: 保存フォルダーにあり").arg(day);
            } else {
                text = QStringLiteral("　%1: %2/%3 個").arg(day).arg(counts.received).arg(asked);
                QStringList parts;
                if (counts.kept > 0)
                    parts << QStringLiteral("保存フォルダーにあった %1 個は取得せず").arg(counts.kept);
                if (counts.failed > 0)
                    parts << shortfall(counts);
                if (!parts.isEmpty())
                    text += QStringLiteral(" (%1)").arg(parts.join(QStringLiteral("、")));
            }
            // Red only for a day where something failed and nothing is there to show for it.
            const bool failedOnly = counts.failed > counts.missing && counts.received == 0 && counts.kept == 0;
            lines.append({ text, failedOnly ? LogColour::Red : LogColour::Black });
        }
    }
    const Counts total { m_received, m_failed, m_missing, m_kept };
    const QString kept
        = m_kept > 0 ? QStringLiteral("保存フォルダーにあった %1 個は取得していません。").arg(m_kept) : QString();
    if (m_failed == 0 && m_received > 0) {
        lines.append({ QStringLiteral("%1 個のファイルを取得しました。").arg(m_received) + kept, LogColour::Green });
    } else if (m_failed == 0 && m_kept > 0) {
        lines.append({ QStringLiteral("すべてのファイルが保存フォルダーにあるため、取得するものはありませんでした。"),
            LogColour::Green });
    } else if (m_received == 0 && m_kept > 0) {
        // Nothing new, but the folder holds the rest: the colour of a [一部] line.
        lines.append({ QStringLiteral("新たに取得したファイルはありません (%1)。").arg(shortfall(total)) + kept,
            LogColour::Black });
    } else if (m_received == 0) {
        const QString why = m_failed > 0 ? QStringLiteral(" (%1)").arg(shortfall(total)) : QString();
        lines.append({ QStringLiteral("ファイルを一つも取得できませんでした%1。"
                                      "日付、時間帯、観測点とデータ配信元を確かめて下さい。")
                           .arg(why),
            LogColour::Red });
    } else {
        // Some arrived, some did not: the colour of a [一部] line.
        lines.append({ QStringLiteral("%1 個のファイルを取得し、%2 個は取得できませんでした (%3)。")
                           .arg(m_received)
                           .arg(m_failed)
                           .arg(shortfall(total))
                + kept,
            LogColour::Black });
    }
    if (m_retries > 0)
        lines.last().text += QStringLiteral("再試行は %1 回でした。").arg(m_retries);
    return lines;
}

RunReport::Lines RunReport::classicClosing(int receivedCount)
{
    if (receivedCount != 0)
        return { { QString::number(receivedCount) + QStringLiteral("個のファイルを処理しました"), LogColour::Black } };
    return {
        { QStringLiteral("インターネット上に指定"), LogColour::Green },
        { QStringLiteral("のファイルがありません"), LogColour::Green },
        { QStringLiteral("当日でなければ時間指定"), LogColour::Green },
        { QStringLiteral("を０に指定して下さい。"), LogColour::Green },
    };
}

RunReport::Line RunReport::classicStopped(const QString &lastFinished)
{
    const QString where = lastFinished.isEmpty() ? QString() : QStringLiteral(" (%1 まで終了)").arg(lastFinished);
    return { QStringLiteral("取得を中止しました%1。転送中だったファイルは削除しました。").arg(where), LogColour::Red };
}

RunReport::Line RunReport::sourceStopped(const QString &where, int done, int planned, bool refetch)
{
    const QString at = where.isEmpty() ? QString() : QStringLiteral("%1 のところで").arg(where);
    const QString next = refetch ? QStringLiteral("もう一度「データ取得」を押すと、「取得し直す」の指定のとおり、"
                                                  "すべてのファイルを取得し直します。")
                                 : QStringLiteral("もう一度「データ取得」を押すと、まだ無いファイルだけを取得します。");
    return { QStringLiteral("%1取得を中止しました (%2/%3 ファイル)。転送中だったファイルは削除しました。%4")
                 .arg(at, QString::number(done), QString::number(planned), next),
        LogColour::Red };
}

RunReport::Line RunReport::hourlyRemoved(const QStringList &names)
{
    return { QStringLiteral("まだ時間帯のファイルにまとめていない 1 時間ごとのファイル %1 個を削除しました: %2")
                 .arg(names.size())
                 .arg(names.join(QStringLiteral("、"))),
        LogColour::Black };
}
