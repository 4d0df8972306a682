#include "RunReport.h"

#include "core/SharedTables.h"

RunReport::Line RunReport::dayHeading(const QDate &day)
{
    return { QStringLiteral("■ %1 (通日 %2)")
                 .arg(day.toString(QStringLiteral("yyyy/MM/dd")))
                 .arg(day.dayOfYear(), 3, 10, QChar(u'0')),
        LogColour::Black };
}

RunReport::Line RunReport::archiveLine(const ArchiveResult &result)
{
    const bool received = result.outcome == ArchiveResult::Outcome::Received;
    return { result.station.name + QLatin1Char(' ') + result.kind
            + (received ? QStringLiteral(" [成功]") : QStringLiteral(" [失敗]")),
        received ? LogColour::Black : LogColour::Red };
}

RunReport::Line RunReport::archive(const ArchiveResult &result)
{
    if (result.outcome == ArchiveResult::Outcome::Received)
        ++m_received;
    else
        ++m_failed;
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

    const QString prefix = entry.station.name + u' ' + entry.kind + u' ';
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
    } else {
        const QString reason = failedLabels.isEmpty() && unusableLabels.isEmpty()
            ? QStringLiteral("サーバーにありません")
            : (total > 1 || !unusableLabels.isEmpty() ? gaps.join(QStringLiteral("、")) : lastError);
        lines.append(
            { prefix + QStringLiteral("[失敗]") + count + QStringLiteral(" (%1)").arg(reason), LogColour::Red });
    }
    for (const QString &note : entry.notes)
        lines.append({ QStringLiteral("　") + note, LogColour::Black });
    if (!entry.processError.isEmpty()) {
        // Counted with the files it made unusable; an error that no file carries counts once.
        if (unusableLabels.isEmpty())
            tally(0, 0, 1, 0);
        lines.append({ QStringLiteral("　%1 %2 [失敗] %3").arg(entry.station.name, entry.kind, entry.processError),
            LogColour::Red });
    }
    return lines;
}

RunReport::Line RunReport::kept(
    const StationRef &station, const QString &kind, const QStringList &windowFiles, int files)
{
    tally(0, 0, 0, files);
    return { station.name + u' ' + kind + u' '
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
            QString text = QStringLiteral("　%1: %2/%3 個")
                               .arg(date.toString(QStringLiteral("yyyy/MM/dd")))
                               .arg(counts.received)
                               .arg(asked);
            if (counts.failed > 0)
                text += QStringLiteral(" (%1)").arg(shortfall(counts));
            else if (counts.kept > 0 && asked == 0)
                text = QStringLiteral("　%1: 保存フォルダーにあり").arg(date.toString(QStringLiteral("yyyy/MM/dd")));
            const LogColour colour = counts.received == 0 && counts.failed > 0 ? LogColour::Red : LogColour::Black;
            lines.append({ text, colour });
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

RunReport::Line RunReport::sourceStopped(const QString &where, int done, int planned)
{
    const QString at = where.isEmpty() ? QString() : QStringLiteral("%1 のところで").arg(where);
    return { QStringLiteral("%1取得を中止しました (%2/%3 ファイル)。転送中だったファイルは削除しました。"
                            "もう一度「データ取得」を押すと、まだ無いファイルだけを取得します。")
                 .arg(at, QString::number(done), QString::number(planned)),
        LogColour::Red };
}
