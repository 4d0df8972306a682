#include "sources/ConnectionTestDialog.h"

#include "core/Error.h"
#include "core/JapanTime.h"
#include "sources/DataSources.h"
#include "sources/HostKeyDialog.h"

#include <QDateEdit>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The order matters: showStage() takes the row at the stage's number less one, so stage 1 fills
// the row at index 0.
const QStringList StageNames = { QStringLiteral("1 名前解決"), QStringLiteral("2 接続"), QStringLiteral("3 ホスト鍵"),
    QStringLiteral("4 ログイン"), QStringLiteral("5 日のフォルダー"), QStringLiteral("6 ファイルの数") };

} // namespace

ConnectionTestDialog::ConnectionTestDialog(const ServerAccess &access, const DataSource &source,
    const HostKeyStore &keys, const QStringList &forgotten, QWidget *parent)
    : QDialog(parent)
    , m_access(access)
    , m_source(source)
    , m_keys(keys)
    , m_forgotten(forgotten)
{
    setObjectName(QStringLiteral("ConnectionTestDialog"));
    setWindowTitle(QStringLiteral("接続テスト"));
    auto *layout = new QVBoxLayout(this);

    auto *target = new QLabel(this);
    target->setObjectName(QStringLiteral("targetLabel"));
    QString text = QStringLiteral("配信元 %1、サーバー %2、ユーザー %3")
                       .arg(source.name == DataSources::Custom ? QStringLiteral("任意の書式") : source.name,
                           HostKeyStore::hostId(access.host, access.port),
                           access.user.isEmpty() ? QStringLiteral("(未入力)") : access.user);
    text += access.proxy ? QStringLiteral("、プロキシ %1").arg(access.proxy->display())
                         : QStringLiteral("、プロキシなし");
    target->setText(text);
    target->setWordWrap(true);
    layout->addWidget(target);

    auto *dateRow = new QHBoxLayout;
    dateRow->addWidget(new QLabel(QStringLiteral("確かめる日:"), this));
    m_date = new QDateEdit(this);
    m_date->setObjectName(QStringLiteral("testDateEdit"));
    m_date->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    m_date->setCalendarPopup(true);
    // Yesterday in Japan: the last day GSI has published whole.
    m_date->setDate(JapanTime::today().addDays(-1));
    dateRow->addWidget(m_date);
    m_start = new QPushButton(QStringLiteral("開始"), this);
    m_start->setObjectName(QStringLiteral("startTestButton"));
    dateRow->addWidget(m_start);
    dateRow->addStretch();
    layout->addLayout(dateRow);

    m_stages = new QTreeWidget(this);
    m_stages->setObjectName(QStringLiteral("stageList"));
    m_stages->setColumnCount(3);
    m_stages->setHeaderLabels({ QStringLiteral("段階"), QStringLiteral("結果"), QStringLiteral("内容") });
    m_stages->setRootIsDecorated(false);
    m_stages->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_stages->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_stages->header()->setStretchLastSection(true);
    m_stages->setWordWrap(true);
    for (const QString &name : StageNames)
        new QTreeWidgetItem(m_stages, { name, QString(), QString() });
    m_stages->setMinimumSize(820, m_stages->sizeHintForRow(0) * 7 + 8);
    layout->addWidget(m_stages);

    m_advice = new QLabel(this);
    m_advice->setObjectName(QStringLiteral("adviceLabel"));
    m_advice->setWordWrap(true);
    m_advice->setStyleSheet(QStringLiteral("color: #b00000;"));
    layout->addWidget(m_advice);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("summaryLabel"));
    layout->addWidget(m_summary);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    m_check = new ServerCheck(this);
    connect(m_check, &ServerCheck::stageFinished, this, &ConnectionTestDialog::showStage);
    connect(m_check, &ServerCheck::hostKeyQuestion, this, &ConnectionTestDialog::askHostKey);
    connect(m_check, &ServerCheck::finished, this, &ConnectionTestDialog::showEnd);
    connect(m_start, &QPushButton::clicked, this, &ConnectionTestDialog::start);
    // Closing while the test runs ends it.
    connect(this, &QDialog::finished, m_check, &ServerCheck::cancel);
}

void ConnectionTestDialog::start()
{
    if (m_check->isRunning())
        return;
    for (int i = 0; i < m_stages->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_stages->topLevelItem(i);
        item->setText(1, QString());
        item->setText(2, QString());
        item->setForeground(1, palette().text());
    }
    m_advice->clear();
    m_summary->setText(QStringLiteral("確かめています…"));
    m_start->setEnabled(false);
    m_check->setHostKeyCheck([keys = m_keys, forgotten = m_forgotten](
                                 const QString &hostId, const QString &fingerprint, QString *trustedKey) {
        // A key forgotten in the dialog is asked about again, whatever the file still says.
        if (forgotten.contains(hostId))
            return HostKeyVerdict::Unknown;
        return keys.decide(hostId, fingerprint, trustedKey);
    });
    m_check->startTest(m_access, m_source, m_date->date());
}

void ConnectionTestDialog::showStage(const ServerCheck::StageReport &report)
{
    // Stages count from 1 and rows from 0. A number outside the table gives a null item, and the
    // report is dropped.
    QTreeWidgetItem *item = m_stages->topLevelItem(int(report.stage) - 1);
    if (!item)
        return;
    // Whether the stage applies is looked at first, so one that does not apply shows 対象外 whatever
    // its passed flag says.
    item->setText(1,
        !report.applies     ? QStringLiteral("対象外")
            : report.passed ? QStringLiteral("OK")
                            : QStringLiteral("NG"));
    item->setForeground(1,
        !report.applies     ? QColor(96, 96, 96)
            : report.passed ? QColor(0, 128, 0)
                            : QColor(192, 0, 0));
    item->setText(2, report.text);
    item->setToolTip(2, report.text);
    if (!report.passed)
        m_advice->setText(QStringLiteral("対処: ") + report.advice);
}

// open() returns at once, so the answer reaches the checker from the finished handler. Accepting
// the dialog answers yes and any other result answers no, so the waiting test gets a reply either
// way.
void ConnectionTestDialog::askHostKey(const QString &hostId, const QString &fingerprint)
{
    auto *dialog = new HostKeyDialog(hostId, fingerprint, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QDialog::finished, this, [this, hostId, fingerprint](int result) {
        const bool trust = result == QDialog::Accepted;
        if (trust) {
            try {
                // Storing comes first because it can throw. The server then stays on the forgotten
                // list and keyTrusted is not sent, but the test still goes on with a yes.
                m_keys.trust(hostId, fingerprint);
                m_forgotten.removeAll(hostId);
                Q_EMIT keyTrusted(hostId);
            } catch (const Error &) {
                // Trusted for this test; the next connection asks again.
            }
        }
        m_check->answerHostKey(trust);
    });
    dialog->open();
}

void ConnectionTestDialog::showEnd(ServerCheck::Fault fault)
{
    m_start->setEnabled(true);
    m_start->setText(QStringLiteral("もう一度"));
    switch (fault) {
    case ServerCheck::Fault::None:
        m_summary->setText(QStringLiteral("すべての段階を通過しました。この設定でデータを取得できます。"));
        break;
    case ServerCheck::Fault::Cancelled:
        m_summary->setText(QStringLiteral("中止しました。"));
        break;
    // Every other fault ends here with one general text, since the failed row and the advice label
    // already tell the details.
    default:
        m_summary->setText(QStringLiteral("NG の段階を直してから、もう一度試して下さい。"));
    }
}
