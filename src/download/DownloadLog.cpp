/*
 * Turns an archive's result into a coloured log line, and the count of received archives into the
 * lines that close a run, keeping no state.
 */
#include "DownloadLog.h"

namespace DownloadLog {

Line lineFor(const ArchiveResult &result)
{
    // Empty, missing, stalled and failed archives all get the same red mark.
    const bool received = result.outcome == ArchiveResult::Outcome::Received;
    return { result.station.name + QLatin1Char(' ') + result.kind
            + (received ? QStringLiteral(" [成功]") : QStringLiteral(" [失敗]")),
        received ? LogColour::Black : LogColour::Red };
}

QList<Line> closingLines(int receivedCount)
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

} // namespace DownloadLog
