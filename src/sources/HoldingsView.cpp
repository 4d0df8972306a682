/*
 * Shows in a table which files of the chosen days and time window a source's server holds, before
 * anything is fetched. The button runs look, which reads the settings and inputs, throws Error for
 * what it cannot use, and starts a ServerCheck. The check answers through signals: listed gathers
 * one DayFolder per call, a failed stage is remembered, and finished either reports the fault or
 * calls draw and emits the stations found. draw works from the stored listing, source, days,
 * window and marks, so the check box can redraw the table without asking the server again.
 */
#include "sources/HoldingsView.h"

#include "core/Error.h"
#include "sources/HostKeyDialog.h"
#include "sources/HostKeyStore.h"
#include "sources/SourcePlan.h"
#include "sources/SourceSettings.h"
#include "widgets/ErrorBox.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QColor Present(88, 178, 92);
// Background of both missing and not yet published cells; their text tells them apart.
const QColor Missing(226, 232, 240);
// Text colour of the × in a cell whose file is due but not there.
const QColor MissingEdge(200, 60, 60);

} // namespace

HoldingsView::HoldingsView(const AppConfig &config, Inputs inputs, QWidget *parent)
    : QWidget(parent)
    , m_config(config)
    , m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("HoldingsView"));
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    m_look = new QPushButton(QStringLiteral("サーバーの配信状況を調べる"), this);
    m_look->setObjectName(QStringLiteral("lookButton"));
    m_look->setToolTip(QStringLiteral("選んだ日と時間帯について、データ配信元のサーバーにどの観測点の"
                                      "どの時間のファイルがあるかを、取得の前に調べます。"));
    row->addWidget(m_look);
    m_allStations = new QCheckBox(QStringLiteral("フォルダーのすべての観測点"), this);
    m_allStations->setObjectName(QStringLiteral("allStationsCheck"));
    m_allStations->setToolTip(QStringLiteral("オフのときは○を付けた観測点だけを示します。"));
    row->addWidget(m_allStations);
    row->addStretch();
    layout->addLayout(row);
    m_status = new QLabel(QStringLiteral("「調べる」を押すと、選んだ日と時間帯のファイルの有無を示します。"), this);
    m_status->setObjectName(QStringLiteral("holdingsStatus"));
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    m_table = new QTableWidget(this);
    m_table->setObjectName(QStringLiteral("holdingsTable"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->horizontalHeader()->setMinimumSectionSize(18);
    m_table->verticalHeader()->setDefaultSectionSize(18);
    layout->addWidget(m_table, 1);

    m_check = new ServerCheck(this);
    connect(m_check, &ServerCheck::dayListed, this, &HoldingsView::listed);
    // The finished signal carries only a fault code, so the failed stage's report is kept here for
    // its text and advice. If several stages fail, the last one is shown.
    connect(m_check, &ServerCheck::stageFinished, this, [this](const ServerCheck::StageReport &report) {
        if (!report.passed)
            m_failure = report;
    });
    // The dialog is opened without blocking: this handler returns at once, and the check gets its
    // answer later from the dialog's finished signal.
    connect(m_check, &ServerCheck::hostKeyQuestion, this, [this](const QString &hostId, const QString &key) {
        auto *dialog = new HostKeyDialog(hostId, key, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        // hostId and key are captured by value, because this runs after the outer handler has
        // returned.
        connect(dialog, &QDialog::finished, this, [this, hostId, key](int result) {
            const bool trust = result == QDialog::Accepted;
            if (trust)
                ErrorBox::guard(this, [&] { HostKeyStore(m_config.hostKeyFile).trust(hostId, key); });
            // The check is answered for a refusal as well as for a yes; a yes is handed to the key
            // store first.
            m_check->answerHostKey(trust);
        });
        dialog->open();
    });
    connect(m_check, &ServerCheck::finished, this, &HoldingsView::finished);
    // look reports problems by throwing, and an exception must not leave a Qt slot, hence the
    // guard.
    connect(m_look, &QPushButton::clicked, this, [this] { ErrorBox::guard(this, [this] { look(); }); });
    connect(m_allStations, &QCheckBox::toggled, this, &HoldingsView::draw);
}

void HoldingsView::look()
{
    // A second start during a listing would mix two runs in the same stored results.
    if (m_check->isRunning())
        return;
    const QString &folder = m_config.programFolder;
    m_source = SourceSettings::chosenSource(folder);
    if (!DayFolder::canList(m_source))
        throw Error(QStringLiteral("データ配信元「%1」はフォルダーの一覧を出さないため、配信状況を調べられません。"
                                   "設定で SFTP の配信元 (%2 など) を選んで下さい。")
                        .arg(DataSources::shownName(m_source.name), DataSources::shownName(DataSources::Sftp401)));
    DownloadRequest range;
    range.date = m_inputs.date;
    range.lastDate = m_inputs.lastDate;
    if (!m_inputs.date().isValid())
        throw Error(QStringLiteral("観測日が正しくありません。日時選択で日付を選び直して下さい。"));
    m_days = range.days();
    // An empty list is how days() tells of a range it does not accept.
    if (m_days.isEmpty()) {
        throw Error(
            QStringLiteral("観測日の範囲が正しくありません。終了日は開始日以降、期間は %1 日以内で選んで下さい。")
                .arg(DownloadRequest::MaxDays));
    }
    // Windows run from 0 to 8; a value outside is moved to the nearer end, so 9 becomes 8.
    m_window = qBound(0, m_inputs.window(), 8);
    // The marks are taken at this moment; later changes to them show up only after the next look.
    m_marked = m_inputs.markedStations();

    ServerAccess access = ServerAccess::of(m_source);
    const SourceSettings::Account account = SourceSettings::loadAccount(folder);
    // An unreadable password matters only when a user name is set; without one, the check for a
    // missing account below decides.
    if (account.passwordUnreadable && !account.user.isEmpty())
        throw Error(SourceSettings::unreadablePasswordText(SourceSettings::Speaker::Window));
    access.user = account.user;
    access.password = account.password;
    access.proxy = SourceSettings::proxyFor(SourceSettings::loadProxy(folder), access.scheme, access.host);
    access.timeoutSeconds = m_config.transferStallSeconds;
    // An FTP server may take anonymous logins; SFTP always needs the account.
    if (access.user.isEmpty() && !access.isFtp())
        throw Error(QStringLiteral("設定でアカウント (ユーザー名とパスワード) を入力して下さい。"));

    // The folders to list go by GPS day, not by chosen date, and each is asked for once. With an
    // hourly source, window 8 of the 1st and 2nd of a month needs the folders of the 1st, 2nd and
    // 3rd: the 2nd serves both dates.
    QList<QDate> days;
    for (const QDate &day : std::as_const(m_days)) {
        for (const DataSources::FileSlot &slot : DataSources::fileSlots(m_source, day, m_window)) {
            if (!days.contains(slot.gpsDay))
                days << slot.gpsDay;
        }
    }
    m_check->setHostKeyCheck(HostKeyStore(m_config.hostKeyFile).checker());
    // The results of the last run go before the new listing starts, since listed only appends.
    m_folders.clear();
    m_missingDays.clear();
    m_failure = {};
    // The button stays off until finished turns it on again, whatever the outcome.
    m_look->setEnabled(false);
    m_status->setText(
        QStringLiteral("%1 の %2 を調べています…").arg(DataSources::shownName(m_source.name), rangeText()));
    m_check->startListing(access, m_source, days);
}

QString HoldingsView::rangeText() const
{
    if (m_days.isEmpty())
        return {};
    QString text = m_days.first().toString(QStringLiteral("yyyy/MM/dd"));
    if (m_days.size() > 1)
        text += QStringLiteral("～") + m_days.last().toString(QStringLiteral("yyyy/MM/dd"));
    return text;
}

// The clock can be replaced through m_nowUtc, so that what counts as published can be judged for a
// given moment; otherwise it is the system's UTC time.
QDateTime HoldingsView::now() const { return m_nowUtc ? m_nowUtc() : QDateTime::currentDateTimeUtc(); }

// Takes one listed day folder. A missing one goes into both lists: the folder for the table, its
// day for the sentence in the status line.
void HoldingsView::listed(const DayFolder &folder, bool missing)
{
    m_folders << folder;
    if (missing)
        m_missingDays << folder.gpsDay();
}

void HoldingsView::finished(ServerCheck::Fault fault)
{
    m_look->setEnabled(true);
    // On a fault or a cancel the table is not redrawn and no stations are announced; only the
    // status text changes.
    if (fault != ServerCheck::Fault::None) {
        m_status->setText(fault == ServerCheck::Fault::Cancelled
                ? QStringLiteral("中止しました。")
                : QStringLiteral("調べられませんでした: %1 %2").arg(m_failure.text, m_failure.advice));
        return;
    }
    draw();
    // Gathers each station once over all listed folders, whatever the check box or the marks say.
    // A station counts with any observation file of the day, even one outside the chosen window.
    QStringList present;
    for (const DayFolder &folder : std::as_const(m_folders)) {
        for (const QString &station : folder.stations()) {
            if (!present.contains(station))
                present << station;
        }
    }
    Q_EMIT stationsWithData(present);
}

void HoldingsView::draw()
{
    // The check box can be toggled before anything has been listed; there is nothing to draw then.
    if (m_folders.isEmpty())
        return;
    QList<StationRef> stations;
    // With no station marked, all stations are shown even if the box is off, as the table would
    // otherwise be empty.
    if (m_allStations->isChecked() || m_marked.isEmpty()) {
        QStringList ids;
        for (const DayFolder &folder : std::as_const(m_folders)) {
            for (const QString &station : folder.stations()) {
                if (!ids.contains(station))
                    ids << station;
            }
        }
        // Each folder's list is sorted, but the merged one is not once a later folder adds new
        // stations.
        std::sort(ids.begin(), ids.end());
        // The listing knows ids only, so the id doubles as the name; the row header then shows it
        // once.
        for (const QString &id : std::as_const(ids))
            stations.append({ id, id });
    } else {
        stations = m_marked;
    }

    const QDateTime nowUtc = now();
    const bool range = m_days.size() > 1;
    // Every day of a window has its files at the same hours: the columns of the first.
    const QList<DataSources::FileSlot> firstFiles = DataSources::fileSlots(m_source, m_days.first(), m_window);
    // clear removes the items and headers but keeps the table's size, so rows and columns are set
    // anew.
    m_table->clear();
    // One row per station and day; the extra column below holds the count of files.
    m_table->setRowCount(int(stations.size() * m_days.size()));
    m_table->setColumnCount(int(firstFiles.size()) + 1);
    QStringList headers;
    for (const DataSources::FileSlot &slot : firstFiles)
        headers << (slot.jstHour >= 0 ? QStringLiteral("%1").arg(slot.jstHour) : QStringLiteral("日"));
    headers << QStringLiteral("有/要");
    m_table->setHorizontalHeaderLabels(headers);
    int complete = 0;
    int pendingFiles = 0;
    int row = 0;
    // Rows are grouped by day: with 3 stations and 2 days, rows 0 to 2 are the first day and 3 to
    // 5 the second.
    for (const QDate &day : std::as_const(m_days)) {
        // The columns match the first day's, but the GPS days of the files differ, so they are
        // worked out again for each date.
        const QList<DataSources::FileSlot> files = DataSources::fileSlots(m_source, day, m_window);
        for (const StationRef &station : std::as_const(stations)) {
            const DayFolder::Presence presence = DayFolder::presence(m_folders, files, station.id);
            QString name
                = station.name == station.id ? station.id : QStringLiteral("%1 %2").arg(station.name, station.id);
            if (range)
                name = day.toString(QStringLiteral("MM/dd ")) + name;
            m_table->setVerticalHeaderItem(row, new QTableWidgetItem(name));
            int due = 0;
            for (int column = 0; column < presence.present.size() && column < files.size(); ++column) {
                const DataSources::FileSlot &slot = files.at(column);
                auto *cell = new QTableWidgetItem;
                // A file that is there is never pending, even if its publishing time has not come
                // yet.
                const bool there = presence.present.at(column);
                // Only an hour (or a GPS day) that is over is out on the server.
                const bool pending = !there && SourcePlan::publishedAt(m_source, slot) > nowUtc;
                if (!pending)
                    ++due;
                else
                    ++pendingFiles;
                cell->setBackground(there ? Present : Missing);
                // Keeps the presence as data too, since a present cell has no text and shows it by
                // colour alone.
                cell->setData(Qt::UserRole, there);
                const QString when = slot.jstHour >= 0
                    ? QStringLiteral("%1 %2時").arg(day.toString(QStringLiteral("yyyy/MM/dd"))).arg(slot.jstHour)
                    : day.toString(QStringLiteral("yyyy/MM/dd"));
                // One arg call with three strings fills the markers in a single pass, so a %
                // within a value is not taken for a marker.
                cell->setToolTip(QStringLiteral("%1 %2: %3")
                                     .arg(station.id, when,
                                         there         ? QStringLiteral("あり")
                                             : pending ? QStringLiteral("まだ公開されていません")
                                                       : QStringLiteral("サーバーになし")));
                if (!there && !pending)
                    cell->setForeground(MissingEdge);
                cell->setText(there ? QString() : pending ? QStringLiteral("…") : QStringLiteral("×"));
                cell->setTextAlignment(Qt::AlignCenter);
                // The table takes ownership of the item, and deletes it at the next clear.
                m_table->setItem(row, column, cell);
            }
            m_table->setItem(row, int(firstFiles.size()),
                new QTableWidgetItem(
                    QStringLiteral("%1/%2").arg(presence.presentCount()).arg(presence.expectedCount())));
            if (presence.presentCount() == presence.expectedCount())
                ++complete;
            ++row;
        }
    }
    // The widths depend on the texts, so this comes after the last row is filled.
    m_table->resizeColumnsToContents();
    QString text = QStringLiteral("%1 %2 時間帯 %3: %4 局のうち %5 局がそろっています。")
                       .arg(DataSources::shownName(m_source.name), rangeText())
                       .arg(m_window)
                       .arg(stations.size())
                       .arg(complete);
    // For several days the unit is a station on a day, not a station: 5 stations over 3 days make
    // 15, and complete counts those rows.
    if (range) {
        text = QStringLiteral("%1 %2 (%3 日間) 時間帯 %4: %5 局 × %3 日の %6 件のうち %7 件がそろっています。")
                   .arg(DataSources::shownName(m_source.name), rangeText())
                   .arg(m_days.size())
                   .arg(m_window)
                   .arg(stations.size())
                   .arg(stations.size() * m_days.size())
                   .arg(complete);
    }
    // A day folder that is not there is not on the server; "not out yet" is said of the
    // hours that are not over only.
    QStringList absent;
    // These are GPS days, as the folders are, so with window 8 a day after the last chosen date
    // can appear; the text says which time is meant.
    for (const QDate &gpsDay : std::as_const(m_missingDays))
        absent << gpsDay.toString(QStringLiteral("yyyy/MM/dd"));
    if (!absent.isEmpty())
        text += QStringLiteral(" フォルダーがサーバーにない日 (GPS 時刻): %1。").arg(absent.join(QStringLiteral("、")));
    // Counts cells, not hours: two hours still to come for 3 stations make 6.
    if (pendingFiles > 0)
        text += QStringLiteral(" 「…」の %1 個は、その時間が終わっていないため、まだ公開されていません。")
                    .arg(pendingFiles);
    m_status->setText(text);
}
