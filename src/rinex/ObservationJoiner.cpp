/*
 * Joins observation files in two passes over the inputs. The first pass reads each input as far as
 * its first observation epoch, which is enough to sort the inputs and to check that they belong
 * together before any output is written. The second writes the earliest input's header with a
 * provisional TIME OF LAST OBS, then copies the records of one input after another as raw text.
 * The time of the last written epoch carries over from input to input and decides what is a
 * duplicate and what is a gap. At the end the code seeks back and overwrites the provisional line.
 */
#include "rinex/ObservationJoiner.h"

#include "rinex/GzipReader.h"
#include "rinex/ObsReader.h"
#include "core/Error.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace Rinex {

namespace {

bool isObservation(const ObsEpoch &epoch);

// An input as the first pass leaves it; first has a meaning only when hasEpochs is set.
struct Input
{
    QString path;
    EpochTime first;
    bool hasEpochs = false;
    ObsHeader header;
};

// Stops at the first observation epoch, so a long file costs little here. Raw-only reading spares
// splitting out observations that nobody looks at. An input holding nothing but events or cycle
// slip records comes back with hasEpochs false.
Input probe(const QString &path, const ObservationJoiner::Open &open)
{
    const std::shared_ptr<QIODevice> device = open(path);
    ObsReader reader(device.get(), QFileInfo(path).fileName());
    reader.setRawOnly(true);
    Input input;
    input.path = path;
    input.header = reader.readHeader();
    ObsEpoch epoch;
    while (reader.next(&epoch)) {
        if (epoch.hasTime && isObservation(epoch)) {
            input.first = epoch.time;
            input.hasEpochs = true;
            break;
        }
    }
    return input;
}

// Epochs that carry observations. Cycle slip records (flag 6) repeat the time of the epoch
// they belong to and events may carry any time: neither takes part in ordering.
bool isObservation(const ObsEpoch &epoch) { return epoch.flag <= 1; }

// A short write counts as a failure too, so callers can rely on all the bytes having been taken.
void write(QIODevice *out, const QByteArray &bytes)
{
    if (out->write(bytes) != bytes.size())
        throw Error(QStringLiteral("書き込みに失敗しました: %1").arg(out->errorString()));
}

// The epochs on their way out, gathered into large writes.
class EpochWriter
{
public:
    explicit EpochWriter(QIODevice *out)
        : m_out(out)
    {
        m_pending.reserve(FlushSize + 64 * 1024);
    }

    // Lines, each ended by '\n'.
    void add(const QByteArray &lines)
    {
        m_pending.append(lines);
        if (m_pending.size() >= FlushSize)
            flush();
    }
    // Must also be called after the last add: nothing is flushed on destruction, and until then
    // out->pos() lags behind the records added.
    void flush()
    {
        write(m_out, m_pending);
        m_pending.clear();
    }

private:
    static constexpr qsizetype FlushSize = 256 * 1024;
    QIODevice *m_out;
    QByteArray m_pending;
};

// The records are kept byte for byte and in file order, so two results can be compared directly,
// and the number of '\n' is the number of records an event line has to announce.
QByteArray typeRecords(const ObsHeader &header)
{
    QByteArray records;
    for (const QByteArray &l : header.lines) {
        const QByteArray label = headerLabel(l);
        if (label == "# / TYPES OF OBSERV" || label == "SYS / # / OBS TYPES")
            records += l + '\n';
    }
    return records;
}

// The time is left blank. In RINEX 2 the flag lands in column 29 and the count in columns 30-32;
// in RINEX 3 and 4 they land in column 32 and columns 33-35. Flag 4 with two records thus ends in
// "4  2".
QByteArray eventLine(int major, int flag, int count)
{
    if (major == 2)
        return QByteArray(26, ' ') + "  " + QByteArray::number(flag) + number(count, 3);
    return QByteArrayLiteral(">") + QByteArray(28, ' ') + "  " + QByteArray::number(flag) + number(count, 3);
}

} // namespace

// Five fields of 6, the seconds in 13 and 5 blanks make 48 characters, so the time system starts
// at offset 48, where join() reads it from the base header.
QByteArray timeOfObsLine(const EpochTime &time, const QByteArray &timeSystem, const QByteArray &label)
{
    const QByteArray content = number(time.year, 6) + number(time.month, 6) + number(time.day, 6) + number(time.hour, 6)
        + number(time.minute, 6) + time.secondsText(13, 7) + "     " + timeSystem.left(3);
    return headerLine(content, label);
}

JoinResult ObservationJoiner::join(const QStringList &paths, QIODevice *out)
{
    return join(paths, out, [](const QString &path) {
        // The returned pointer shares ownership of the InputFile but points at its device, so the
        // file object lives as long as the device is in use.
        const auto file = std::make_shared<InputFile>(path);
        return std::shared_ptr<QIODevice>(file, file->device());
    });
}

JoinResult ObservationJoiner::join(const QStringList &paths, QIODevice *out, const Open &open)
{
    if (paths.isEmpty())
        throw Error(QStringLiteral("つなぐファイルがありません。"));
    // Checked before anything is written, as the last step has to seek back into the header.
    if (out->isSequential())
        throw Error(QStringLiteral("出力先に書き戻しができません。"));

    QList<Input> inputs;
    for (const QString &path : paths)
        inputs.append(probe(path, open));
    // Inputs without epochs go to the end. The sort is stable, so of two inputs starting at the
    // same time the one the caller named first stays first, and its copy of a shared epoch is the
    // one written.
    std::stable_sort(inputs.begin(), inputs.end(), [](const Input &a, const Input &b) {
        if (a.hasEpochs != b.hasEpochs)
            return a.hasEpochs;
        return a.first < b.first;
    });

    if (!inputs.first().hasEpochs)
        throw Error(QStringLiteral("つなぐファイルのどれにもエポックがありません。"));
    const ObsHeader &base = inputs.first().header;
    const QByteArray marker = fieldTrimmed(base.line("MARKER NAME"), 0, 60);
    // Inputs without epochs must match as well. Two headers that both lack MARKER NAME compare
    // equal, as both give an empty marker.
    for (const Input &input : inputs) {
        if (input.header.major() != base.major())
            throw Error(QStringLiteral("%1 は RINEX のバージョンが %2 と異なるため、つなげません。")
                            .arg(QFileInfo(input.path).fileName(), QFileInfo(inputs.first().path).fileName()));
        if (fieldTrimmed(input.header.line("MARKER NAME"), 0, 60) != marker)
            throw Error(QStringLiteral("%1 は観測点が %2 と異なるため、つなげません。")
                            .arg(QFileInfo(input.path).fileName(), QFileInfo(inputs.first().path).fileName()));
    }

    JoinResult result;
    result.first = inputs.first().first;
    const QByteArray firstLine = base.line("TIME OF FIRST OBS");
    QByteArray timeSystem = fieldTrimmed(firstLine, 48, 3);
    if (timeSystem.isEmpty())
        timeSystem = "GPS";
    // A missing or blank INTERVAL gives 0, which switches the gap test below to the observed step.
    double interval = fieldTrimmed(base.line("INTERVAL"), 0, 10).toDouble();

    // The first file's header, with the per-file statistics left out: they would be wrong
    // for the joined data.
    qint64 lastObsPos = -1;
    bool wroteLast = false;
    for (const QByteArray &l : base.lines) {
        const QByteArray label = headerLabel(l);
        if (label == "# OF SATELLITES" || label == "PRN / # OF OBS")
            continue;
        // Dropped because a new line is written in its place, either after TIME OF FIRST OBS or,
        // when the header has none, just before END OF HEADER.
        if (label == "TIME OF LAST OBS")
            continue;
        if (label == "END OF HEADER" && !wroteLast) {
            lastObsPos = out->pos();
            write(out, timeOfObsLine(result.first, timeSystem, "TIME OF LAST OBS") + '\n');
            wroteLast = true;
        }
        if (label == "TIME OF FIRST OBS") {
            write(out, timeOfObsLine(result.first, timeSystem, label) + '\n');
            // Taken before the provisional line goes out, so it marks the line's first byte. The
            // header is written straight to the device, which keeps this position exact.
            lastObsPos = out->pos();
            write(out, timeOfObsLine(result.first, timeSystem, "TIME OF LAST OBS") + '\n');
            wroteLast = true;
            continue;
        }
        write(out, l + '\n');
    }

    QByteArray currentTypes = typeRecords(base);
    qint64 lastTicks = 0;
    bool any = false;
    // An interval of 30 s gives 450000000 ticks: a step of 45 s still passes, a longer one is a
    // gap. Fractions of a second are kept.
    const qint64 minGapTicks = qint64(interval * 1.5 * EpochTime::TicksPerSecond);
    qint64 observedStep = 0;
    EpochWriter epochs(out);
    for (const Input &input : inputs) {
        if (!input.hasEpochs) {
            result.emptyFiles.append(input.path);
            continue;
        }
        const std::shared_ptr<QIODevice> device = open(input.path);
        ObsReader reader(device.get(), QFileInfo(input.path).fileName());
        reader.setRawOnly(true);
        reader.readHeader();
        const QByteArray types = typeRecords(reader.header());
        // The comparison is with the previous input that had epochs, not with the base header, so
        // going back to the first set of types is announced too.
        if (types != currentTypes) {
            // The observation types change from this file on: say so as a header event, as
            // the format allows, rather than mislabel the columns.
            epochs.add(eventLine(base.major(), 4, int(types.count('\n'))) + '\n' + types);
            currentTypes = types;
        }
        JoinedSpan span;
        span.file = input.path;
        ObsEpoch epoch;
        while (reader.next(&epoch)) {
            if (epoch.hasTime) {
                const qint64 t = epoch.time.ticks();
                // Anything not later than the last written epoch is dropped, not just equal times.
                // If one file ends at 01:00:00 and the next starts at 00:59:30 with 30 s steps,
                // two epochs are skipped and writing resumes at 01:00:30.
                if (any && t <= lastTicks && isObservation(epoch)) {
                    ++result.duplicatesSkipped;
                    continue;
                }
                if (isObservation(epoch)) {
                    if (any) {
                        const qint64 step = t - lastTicks;
                        if (observedStep == 0 || step < observedStep)
                            observedStep = step;
                        // Without an INTERVAL the smallest step so far is the measure: after steps
                        // of 30 s the limit is 45 s, so 60 s is a gap. The very first step sets
                        // the measure itself and is not reported.
                        const qint64 limit = minGapTicks > 0 ? minGapTicks : observedStep * 3 / 2;
                        if (limit > 0 && step > limit)
                            result.gaps.append(JoinGap { EpochTime::fromTicks(lastTicks), epoch.time });
                    }
                    lastTicks = t;
                    any = true;
                    if (span.epochs == 0)
                        span.first = epoch.time;
                    span.last = epoch.time;
                    ++span.epochs;
                    ++result.epochsWritten;
                }
            }
            epochs.add(epoch.rawText);
        }
        // An input whose epochs were all duplicates gets no span, yet it is not listed in
        // emptyFiles either.
        if (span.epochs > 0)
            result.spans.append(span);
    }
    epochs.flush();
    result.last = any ? EpochTime::fromTicks(lastTicks) : result.first;

    // Read after the flush, so it is the true end of the joined data.
    const qint64 end = out->pos();
    if (!out->seek(lastObsPos))
        throw Error(QStringLiteral("出力先に書き戻しができません。"));
    // Has the same 80 characters as the provisional line, so it fits exactly over it; the '\n'
    // already there stays.
    write(out, timeOfObsLine(result.last, timeSystem, "TIME OF LAST OBS"));
    // Leaves the device at its end, so that further writes by the caller append.
    out->seek(end);
    return result;
}

} // namespace Rinex
