/*
 * Takes an observation file apart into its header and epochs, and builds smaller files by putting
 * a copy of the header before each run of epochs. The result of split() is the input of cut().
 * Text without an END OF HEADER gives an empty result, from which cut() makes empty pieces.
 */
#include "RinexPieces.h"

namespace RinexPieces {

ObsText split(const QByteArray &text)
{
    ObsText result;
    const qsizetype end = text.indexOf("END OF HEADER");
    if (end < 0)
        return result;
    const qsizetype bodyStart = text.indexOf('\n', end) + 1;
    result.header = text.left(bodyStart);
    const QByteArray body = text.mid(bodyStart);
    const bool rinex2 = result.header.startsWith("     2");
    // In RINEX 2 the first nine characters of the body, such as " 10  8 26", are the date that
    // each later epoch line repeats.
    const QByteArray marker = rinex2 ? body.left(9) : QByteArray(">");
    qsizetype pos = 0;
    while (pos < body.size()) {
        qsizetype next = pos;
        do {
            next = body.indexOf('\n', next);
            next = next < 0 ? body.size() : next + 1;
        } while (next < body.size() && !body.mid(next, marker.size()).startsWith(marker));
        result.epochs << body.mid(pos, next - pos);
        pos = next;
    }
    return result;
}

QList<QByteArray> cut(const ObsText &text, int pieces, bool overlap)
{
    QList<QByteArray> result;
    // Rounded up, so the last piece may be shorter: 10 epochs in 4 pieces give 3, 3, 3 and 1, or
    // 4, 4, 4 and 1 with overlap.
    const qsizetype per = (text.epochs.size() + pieces - 1) / pieces;
    for (int i = 0; i < pieces; ++i) {
        const qsizetype from = i * per;
        const qsizetype to = qMin(text.epochs.size(), from + per + (overlap && i + 1 < pieces ? 1 : 0));
        QByteArray piece = text.header;
        for (qsizetype e = from; e < to; ++e)
            piece += text.epochs.at(e);
        result << piece;
    }
    return result;
}

QByteArray comparableHeader(const QByteArray &header)
{
    QByteArray result;
    for (const QByteArray &line : header.split('\n')) {
        // Header labels start at column 61, which is index 60.
        const QByteArray label = line.mid(60).trimmed();
        if (line.isEmpty() || label == "TIME OF FIRST OBS" || label == "TIME OF LAST OBS" || label == "# OF SATELLITES"
            || label == "PRN / # OF OBS")
            continue;
        QByteArray trimmed = line;
        while (trimmed.endsWith(' ') || trimmed.endsWith('\r'))
            trimmed.chop(1);
        result += trimmed + '\n';
    }
    return result;
}

} // namespace RinexPieces
