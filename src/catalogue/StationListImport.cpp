#include "StationListImport.h"

#include "CatalogueFile.h"

#include "shell/CommaText.h"
#include "shell/StringGrid.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QVarLengthArray>

#include <cstring>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace StationListImport {

namespace {

const QString HeaderMark = QStringLiteral("都道府県名");
const QString NoBreakSpace = QStringLiteral("&#160;");
const QString HeaderOpen = QStringLiteral("<th>");
const QString HeaderClose = QStringLiteral("</th>");
const QString CellClose = QStringLiteral("</td>");
const QString Mark = QStringLiteral("○");

// The opening tag of each page column's station cells.
const std::array<QString, PageColumns> &cellOpenTags()
{
    static const std::array<QString, PageColumns> tags = {
        QStringLiteral("<td>"),
        QStringLiteral("<td>"),
        QStringLiteral("<td align=\"right\">"),
        QStringLiteral("<td class=\"hpb-cnt-tb-cell1\">"),
        QStringLiteral("<td>"),
        QStringLiteral("<td>"),
        QStringLiteral("<td>"),
        QStringLiteral("<td>"),
        QStringLiteral("<td>"),
    };
    return tags;
}

#ifndef Q_OS_WIN
// ICU's name for code page 932 as Windows has it (0x8160 is U+FF5E, not U+301C).
const char Cp932[] = "windows-31j";

bool isLeadByte(uchar b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

bool isTrailByte(uchar b)
{
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// Single bytes that Windows' code page 932 maps but ICU's table leaves unmapped.
char16_t windowsOnlySingleByte(uchar b)
{
    switch (b) {
    case 0x80: return 0x0080;
    case 0xA0: return 0xF8F0;
    case 0xFD: return 0xF8F1;
    case 0xFE: return 0xF8F2;
    case 0xFF: return 0xF8F3;
    default: return 0;
    }
}

// The characters above that ICU cannot encode back: Windows writes each as one byte.
bool isWindowsOnlySingleByteChar(char16_t c)
{
    return c == 0x0080 || (c >= 0xF8F0 && c <= 0xF8F3);
}
#endif

#ifdef Q_OS_WIN
// Windows itself is the measure of code page 932: its own conversion is used there. The
// calls take int sizes; LF is never part of a two-byte character, so longer input is cut
// after one.
QString decodeWithWindows(QByteArrayView bytes)
{
    constexpr qsizetype MaxPiece = 1 << 30;
    QString text;
    while (!bytes.isEmpty()) {
        qsizetype piece = qMin(bytes.size(), MaxPiece);
        if (piece < bytes.size()) {
            qsizetype lineEnd = piece;
            while (lineEnd > 0 && bytes[lineEnd - 1] != '\n')
                --lineEnd;
            if (lineEnd > 0)
                piece = lineEnd;
        }
        const int need = MultiByteToWideChar(932, 0, bytes.data(), int(piece), nullptr, 0);
        const qsizetype at = text.size();
        text.resize(at + need);
        MultiByteToWideChar(932, 0, bytes.data(), int(piece), reinterpret_cast<wchar_t *>(text.data() + at), need);
        bytes = bytes.sliced(piece);
    }
    return text;
}
#endif

QStringView lineAt(const QList<QStringView> &lines, qsizetype index)
{
    return index < lines.size() ? lines.at(index) : QStringView();
}

} // namespace

QString pagePath()
{
    return QStringLiteral("/mss/denshitsu.html");
}

QString decodePage(QByteArrayView bytes)
{
#ifdef Q_OS_WIN
    return decodeWithWindows(bytes);
#else
    QStringDecoder decoder(Cp932, QStringConverter::Flag::Stateless);
    const auto holds = [bytes](char c) { return std::memchr(bytes.data(), c, size_t(bytes.size())) != nullptr; };
    if (bytes.isEmpty() || !(holds('\x80') || holds('\xA0') || holds('\xFD') || holds('\xFE') || holds('\xFF')))
        return decoder.decode(bytes);

    QString text(decoder.requiredSpace(bytes.size()), Qt::Uninitialized);
    QChar *out = text.data();
    // The page goes to ICU in pieces cut at the few bytes its table lacks; every cut lies
    // on a character boundary, so the pieces decode as the whole would.
    qsizetype pieceStart = 0;
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const auto b = uchar(bytes[i]);
        if (isLeadByte(b) && i + 1 < n && isTrailByte(uchar(bytes[i + 1]))) {
            i += 2;
            continue;
        }
        if (const char16_t w = windowsOnlySingleByte(b)) {
            out = decoder.appendToBuffer(out, bytes.sliced(pieceStart, i - pieceStart));
            *out++ = QChar(w);
            pieceStart = i + 1;
        }
        ++i;
    }
    out = decoder.appendToBuffer(out, bytes.sliced(pieceStart));
    text.truncate(out - text.constData());
    return text;
#endif
}

QList<QStringView> splitLines(QStringView text)
{
    QList<QStringView> lines;
    const qsizetype n = text.size();
    const char16_t *p = text.utf16();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.sliced(start, i - start));
        if (c == u'\r' && i + 1 < n && p[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.sliced(start));
    return lines;
}

int ansiByteLength(QStringView text)
{
    bool ascii = true;
    for (QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return int(text.size());
#ifdef Q_OS_WIN
    return WideCharToMultiByte(932, 0, reinterpret_cast<const wchar_t *>(text.utf16()), int(text.size()),
                               nullptr, 0, nullptr, nullptr);
#else

    thread_local QStringEncoder encoder(Cp932, QStringConverter::Flag::Stateless);
    QVarLengthArray<char, 512> buffer(encoder.requiredSpace(text.size()));
    const char *end = encoder.appendToBuffer(buffer.data(), text);
    qsizetype length = end - buffer.data();
    for (QChar c : text) {
        if (isWindowsOnlySingleByteChar(c.unicode()))
            --length; // ICU wrote a two-byte substitute
    }
    return int(length);
#endif
}

int cellWidth(QStringView text, int halfEm)
{
    return ansiByteLength(text) * halfEm + 7;
}

QString ExtractCell(QStringView line, QStringView openTag, QStringView closeTag)
{
    const qsizetype open = line.indexOf(openTag);
    const qsizetype close = line.indexOf(closeTag);
    if (open < 0 || close < 0)
        return {};
    const qsizetype begin = open + openTag.size();
    if (close <= begin)
        return {};
    const QStringView cell = line.sliced(begin, close - begin);
    if (cell == NoBreakSpace)
        return {};
    return cell.toString();
}

PageTable readPage(QStringView text, int halfEm)
{
    PageTable table;
    // The catalogue keeps at most MaxRows rows of eleven page lines each; lines before the
    // header are few on any real page. Count before splitting, so that a page of endless
    // line breaks is refused without a list of millions of lines.
    const qsizetype maxLines = qsizetype(CatalogueFile::MaxRows) * (PageColumns + SkippedLines) + 100000;
    qsizetype breaks = 0;
    for (QChar c : text) {
        if ((c == u'\n' || c == u'\r') && ++breaks > maxLines) {
            table.tooLarge = true;
            return table;
        }
    }
    const QList<QStringView> lines = splitLines(text);
    const qsizetype count = lines.size();

    qsizetype index = 1;
    while (index < count && !lines.at(index).contains(HeaderMark))
        ++index;
    if (index >= count)
        return table;
    table.hasHeader = true;

    auto take = [&](int column, QStringView openTag, QStringView closeTag) {
        QString cell = ExtractCell(lineAt(lines, index), openTag, closeTag);
        ++index;
        if (cell.size() > MaxCellLength) {
            table.tooLarge = true;
            cell.clear();
        }
        table.neededWidths[column] = qMax(table.neededWidths[column], cellWidth(cell, halfEm));
        return cell;
    };

    table.header.reserve(PageColumns);
    for (int k = 0; k < PageColumns; ++k)
        table.header.append(take(k, HeaderOpen, HeaderClose));
    index += SkippedLines;

    const auto &openTags = cellOpenTags();
    // Every row spans nine cell lines and two skipped ones: this bounds the rows to come.
    table.rows.reserve((count - qMin(index, count)) / (PageColumns + SkippedLines) + 1);
    while (index < count && !table.tooLarge) {
        if (table.rows.size() >= CatalogueFile::MaxRows - 1) {
            table.tooLarge = true;
            break;
        }
        QStringList row;
        row.reserve(PageColumns);
        for (int k = 0; k < PageColumns; ++k)
            row.append(take(k, openTags[k], CellClose));
        table.rows.append(std::move(row));
        index += SkippedLines;
    }
    if (table.tooLarge) {
        table.header.clear();
        table.rows.clear();
    }
    return table;
}

PageTable readPage(QByteArrayView bytes, int halfEm)
{
    return readPage(QStringView(decodePage(bytes)), halfEm);
}

void applyToCatalogue(const PageTable &table, StringGrid &catalogue, int baseColumn,
                      const QVector<int> &rememberedWidths)
{
    const int columns = catalogue.columnCount();
    const int oldRows = catalogue.rowCount();
    const int newRows = int(table.rows.size()) + 1;

    QVector<QStringList> rows;
    rows.reserve(newRows);
    for (int r = 0; r < newRows; ++r) {
        QStringList cells = r < oldRows ? catalogue.rowCells(r) : QStringList(columns);
        const QStringList &source = r == 0 ? table.header : table.rows.at(r - 1);
        for (int k = 0; k < PageColumns; ++k) {
            const int c = baseColumn + 1 + k;
            if (c >= 0 && c < columns)
                cells[c] = source.value(k);
        }
        rows.append(std::move(cells));
    }

    QVector<int> widths(columns);
    for (int c = 0; c < columns; ++c)
        widths[c] = catalogue.columnWidth(c);
    for (int k = 0; k < PageColumns; ++k) {
        const int c = baseColumn + 1 + k;
        if (c < 0 || c >= columns)
            continue;
        const int remembered = rememberedWidths.value(c, widths.at(c));
        if (table.neededWidths[k] > remembered)
            widths[c] = table.neededWidths[k];
    }

    QVector<int> hiddenRows;
    for (int r = 0; r < qMin(oldRows, newRows); ++r) {
        if (catalogue.isRowHidden(r))
            hiddenRows.append(r);
    }
    // One model reset instead of a signal per cell: the page has over ten thousand cells.
    catalogue.assign(columns, widths, std::move(rows));
    for (int r : std::as_const(hiddenRows))
        catalogue.setRowHidden(r, true);
}

void numberRows(StringGrid &catalogue)
{
    catalogue.setColumnWidth(0, 50);
    for (int r = 1; r < catalogue.rowCount(); ++r)
        catalogue.setCell(0, r, QString::number(r));
}

void markSelectedStations(StringGrid &catalogue, int nameColumn, const StringGrid &selection)
{
    QSet<QString> names;
    for (int r = 1; r < selection.rowCount(); ++r) {
        const QString name = CommaText::trimControls(selection.cell(1, r));
        if (!name.isEmpty())
            names.insert(name.toCaseFolded());
    }
    for (int r = 1; r < catalogue.rowCount(); ++r) {
        const QString name = CommaText::trimControls(catalogue.cell(nameColumn, r));
        const bool selected = !name.isEmpty() && names.contains(name.toCaseFolded());
        catalogue.setCell(1, r, selected ? Mark : QString());
    }
}

StationListFetch::StationListFetch(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
    // As the page's client always did: a redirect is an answer, not an address to follow.
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

StationListFetch::~StationListFetch()
{
    dropReply();
}

void StationListFetch::FetchPage(const QUrl &address, int stallSeconds)
{
    dropReply();
    m_body.clear();
    m_address = address;
    m_stopped = false;
    m_tooBig = false;

    QNetworkRequest request(address);
    // The size bound and the length check count the bytes as sent.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(qMax(1, stallSeconds) * 1000);

    QNetworkReply *reply = m_network->get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        if (m_reply != reply)
            return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!length.isValid())
            return;
        if (length.toLongLong() > MaxPageBytes) {
            m_tooBig = true;
            abortReply();
        } else {
            m_body.reserve(length.toLongLong());
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (m_reply == reply)
            readBody();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (m_reply == reply)
            replyFinished();
    });
}

void StationListFetch::stop()
{
    if (!m_reply)
        return;
    m_stopped = true;
    abortReply();
}

void StationListFetch::abortReply()
{
    QNetworkReply *reply = m_reply;
    reply->abort();
    // The aborted connection may be stuck in an endless answer: never reuse it.
    m_network->clearConnectionCache();
    // abort() normally reports finished() at once; should it not, the fetch still ends here.
    if (m_reply == reply)
        replyFinished();
}

void StationListFetch::readBody()
{
    const qint64 available = m_reply->bytesAvailable();
    if (m_body.size() + available > MaxPageBytes) {
        m_tooBig = true;
        m_body.clear();
        abortReply();
        return;
    }
    m_body.append(m_reply->readAll());
}

void StationListFetch::replyFinished()
{
    QNetworkReply *reply = m_reply;
    if (!m_tooBig && !m_stopped) {
        const qint64 available = reply->bytesAvailable();
        if (m_body.size() + available > MaxPageBytes) {
            m_tooBig = true;
            m_body.clear();
        } else if (available > 0) {
            m_body.append(reply->readAll());
        }
    }

    FetchResult result;
    const QString address = m_address.toString();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttribute.toInt();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);

    if (m_stopped) {
        result.stopped = true;
    } else if (m_tooBig) {
        result.error = QStringLiteral("基準点一覧のページが大きすぎるため読込を中止しました"
                                      "（%1 MB を超えています）。\n%2")
                           .arg(MaxPageBytes / (1024 * 1024))
                           .arg(address);
    } else if (statusAttribute.isValid() && status >= 300 && status <= 399) {
        result.error = QStringLiteral("基準点一覧のページを取得できませんでした。"
                                      "サーバーが別のアドレスを示しました（HTTP %1）。\n%2\n転送先: %3")
                           .arg(status)
                           .arg(address, QString::fromLatin1(reply->rawHeader("Location")));
    } else if (statusAttribute.isValid() && (status < 200 || status > 299)) {
        result.error = QStringLiteral("基準点一覧のページを取得できませんでした。"
                                      "サーバーがエラーを返しました（HTTP %1 %2）。\n%3")
                           .arg(status)
                           .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(), address);
    } else if (reply->error() == QNetworkReply::OperationCanceledError) {
        // Not stopped by the user: the transfer time-out aborted it.
        result.error = QStringLiteral("基準点一覧のページを取得できませんでした。"
                                      "サーバーの応答が途絶えました。\n%1")
                           .arg(address);
    } else if (reply->error() != QNetworkReply::NoError || !statusAttribute.isValid()) {
        result.error = QStringLiteral("基準点一覧のページを取得できませんでした。"
                                      "接続を確認して下さい。\n%1\n（%2）")
                           .arg(address, reply->errorString());
    } else if (length.isValid() && length.toLongLong() != m_body.size()) {
        result.error = QStringLiteral("基準点一覧のページが途中で切れました。"
                                      "もう一度読み込んで下さい。\n%1")
                           .arg(address);
    }
    if (!result.ok())
        m_body = QByteArray();
    dropReply();
    Q_EMIT finished(result);
}

void StationListFetch::dropReply()
{
    if (QNetworkReply *reply = m_reply) {
        m_reply = nullptr;
        reply->disconnect(this);
        // A fetch that did not end well (the transfer time-out among them) may leave its
        // connection stuck in an endless answer: never hand it to the next fetch.
        const bool broken = reply->isRunning() || reply->error() != QNetworkReply::NoError;
        if (reply->isRunning())
            reply->abort();
        if (broken)
            m_network->clearConnectionCache();
        reply->deleteLater();
    }
}

} // namespace StationListImport
