#include "sources/HoldingsView.h"

#include "core/Error.h"
#include "sources/HostKeyDialog.h"
#include "sources/HostKeyStore.h"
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
const QColor Missing(226, 232, 240);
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
    connect(m_check, &ServerCheck::stageFinished, this, [this](const ServerCheck::StageReport &report) {
        if (!report.passed)
            m_failure = report;
    });
    connect(m_check, &ServerCheck::hostKeyQuestion, this, [this](const QString &hostId, const QString &key) {
        auto *dialog = new HostKeyDialog(hostId, key, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        connect(dialog, &QDialog::finished, this, [this, hostId, key](int result) {
            const bool trust = result == QDialog::Accepted;
            if (trust)
                ErrorBox::guard(this, [&] { HostKeyStore(m_config.hostKeyFile).trust(hostId, key); });
            m_check->answerHostKey(trust);
        });
        dialog->open();
    });
    connect(m_check, &ServerCheck::finished, this, &HoldingsView::finished);
    connect(m_look, &QPushButton::clicked, this, [this] { ErrorBox::guard(this, [this] { look(); }); });
    connect(m_allStations, &QCheckBox::toggled, this, &HoldingsView::draw);
}

void HoldingsView::look()
{
    if (m_check->isRunning())
        return;
    const QString &folder = m_config.programFolder;
    m_source = SourceSettings::chosenSource(folder);
    if (!DayFolder::canList(m_source))
        throw Error(QStringLiteral("データ配信元「%1」はフォルダーの一覧を出さないため、配信状況を調べられません。"
                                   "設定で SFTP の配信元 (gsi-sftp-4.01 など) を選んで下さい。")
                        .arg(m_source.name));
    m_date = m_inputs.date();
    if (!m_date.isValid())
        throw Error(QStringLiteral("観測日が正しくありません。日時選択で日付を選び直して下さい。"));
    m_window = qBound(0, m_inputs.window(), 8);
    m_marked = m_inputs.markedStations();

    ServerAccess access = ServerAccess::of(m_source);
    const SourceSettings::Account account = SourceSettings::loadAccount(folder);
    if (account.passwordUnreadable && !account.user.isEmpty())
        throw Error(SourceSettings::unreadablePasswordText(SourceSettings::Speaker::Window));
    access.user = account.user;
    access.password = account.password;
    access.proxy = SourceSettings::proxyFor(SourceSettings::loadProxy(folder), access.scheme, access.host);
    access.timeoutSeconds = m_config.transferStallSeconds;
    // An FTP server may take anonymous logins; SFTP always needs the account.
    if (access.user.isEmpty() && !access.isFtp())
        throw Error(QStringLiteral("設定でアカウント (ユーザー名とパスワード) を入力して下さい。"));

    QList<QDate> days;
    for (const DataSources::FileSlot &slot : DataSources::fileSlots(m_source, m_date, m_window)) {
        if (!days.contains(slot.gpsDay))
            days << slot.gpsDay;
    }
    const QString keys = m_config.hostKeyFile;
    m_check->setHostKeyCheck([keys](const QString &hostId, const QString &fingerprint, QString *trustedKey) {
        const HostKeyStore store(keys);
        switch (store.check(hostId, fingerprint)) {
        case HostKeyStore::Verdict::Trusted:
            return ServerCheck::KeyVerdict::Trusted;
        case HostKeyStore::Verdict::Changed:
            *trustedKey = store.trusted(hostId);
            return ServerCheck::KeyVerdict::Changed;
        case HostKeyStore::Verdict::Unknown:
            break;
        }
        return ServerCheck::KeyVerdict::Unknown;
    });
    m_folders.clear();
    m_missingDays.clear();
    m_failure = {};
    m_look->setEnabled(false);
    m_status->setText(
        QStringLiteral("%1 の %2 を調べています…").arg(m_source.name, m_date.toString(QStringLiteral("yyyy/MM/dd"))));
    m_check->startListing(access, m_source, days);
}

void HoldingsView::listed(const DayFolder &folder, bool missing)
{
    m_folders << folder;
    if (missing)
        m_missingDays << folder.gpsDay().toString(QStringLiteral("yyyy/MM/dd"));
}

void HoldingsView::finished(ServerCheck::Fault fault)
{
    m_look->setEnabled(true);
    if (fault != ServerCheck::Fault::None) {
        m_status->setText(fault == ServerCheck::Fault::Cancelled
                ? QStringLiteral("中止しました。")
                : QStringLiteral("調べられませんでした: %1 %2").arg(m_failure.text, m_failure.advice));
        return;
    }
    draw();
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
    if (m_folders.isEmpty())
        return;
    const QList<DataSources::FileSlot> files = DataSources::fileSlots(m_source, m_date, m_window);
    QList<StationRef> stations;
    if (m_allStations->isChecked() || m_marked.isEmpty()) {
        QStringList ids;
        for (const DayFolder &folder : std::as_const(m_folders)) {
            for (const QString &station : folder.stations()) {
                if (!ids.contains(station))
                    ids << station;
            }
        }
        std::sort(ids.begin(), ids.end());
        for (const QString &id : std::as_const(ids))
            stations.append({ id, id });
    } else {
        stations = m_marked;
    }

    m_table->clear();
    m_table->setRowCount(int(stations.size()));
    m_table->setColumnCount(int(files.size()) + 1);
    QStringList headers;
    for (const DataSources::FileSlot &slot : files)
        headers << (slot.jstHour >= 0 ? QStringLiteral("%1").arg(slot.jstHour) : QStringLiteral("日"));
    headers << QStringLiteral("有/要");
    m_table->setHorizontalHeaderLabels(headers);
    int complete = 0;
    for (int row = 0; row < stations.size(); ++row) {
        const StationRef &station = stations.at(row);
        const DayFolder::Presence presence = DayFolder::presence(m_folders, files, station.id);
        auto *header = new QTableWidgetItem(
            station.name == station.id ? station.id : QStringLiteral("%1 %2").arg(station.name, station.id));
        m_table->setVerticalHeaderItem(row, header);
        for (int column = 0; column < presence.present.size(); ++column) {
            auto *cell = new QTableWidgetItem;
            const bool there = presence.present.at(column);
            cell->setBackground(there ? Present : Missing);
            cell->setData(Qt::UserRole, there);
            cell->setToolTip(QStringLiteral("%1 %2時: %3")
                                 .arg(station.id)
                                 .arg(files.at(column).jstHour)
                                 .arg(there ? QStringLiteral("あり") : QStringLiteral("サーバーになし")));
            if (!there)
                cell->setForeground(MissingEdge);
            cell->setText(there ? QString() : QStringLiteral("×"));
            cell->setTextAlignment(Qt::AlignCenter);
            m_table->setItem(row, column, cell);
        }
        auto *count
            = new QTableWidgetItem(QStringLiteral("%1/%2").arg(presence.presentCount()).arg(presence.expectedCount()));
        m_table->setItem(row, int(files.size()), count);
        if (presence.presentCount() == presence.expectedCount())
            ++complete;
    }
    m_table->resizeColumnsToContents();
    QString text = QStringLiteral("%1 %2 時間帯 %3: %4 局のうち %5 局がそろっています。")
                       .arg(m_source.name, m_date.toString(QStringLiteral("yyyy/MM/dd")))
                       .arg(m_window)
                       .arg(stations.size())
                       .arg(complete);
    if (!m_missingDays.isEmpty())
        text += QStringLiteral(" フォルダーがサーバーにない日: %1 (まだ公開されていません)。")
                    .arg(m_missingDays.join(QStringLiteral("、")));
    m_status->setText(text);
}
