#include "sources/DataSourcePanel.h"

#include "shell/Error.h"
#include "sources/DataSources.h"
#include "sources/SourceRun.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

DataSourcePanel::DataSourcePanel(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("DataSourcePanel"));
    auto *layout = new QVBoxLayout(this);

    auto *sourceBox = new QGroupBox(QStringLiteral("データ配信元"), this);
    auto *sourceForm = new QFormLayout(sourceBox);
    m_sources = new QComboBox(sourceBox);
    m_sources->setObjectName(QStringLiteral("sourceCombo"));
    for (const QString &name : DataSources::builtInNames())
        m_sources->addItem(name, name);
    m_sources->addItem(QStringLiteral("任意の書式"), DataSources::Custom);
    sourceForm->addRow(QStringLiteral("配信元:"), m_sources);
    m_description = new QLabel(sourceBox);
    m_description->setObjectName(QStringLiteral("sourceDescription"));
    m_description->setWordWrap(true);
    sourceForm->addRow(QString(), m_description);
    m_template = new QLineEdit(sourceBox);
    m_template->setObjectName(QStringLiteral("templateEdit"));
    m_template->setPlaceholderText(QStringLiteral("例: sftp://サーバー/data/%Y/%n/%s%n%H.%yd.gz"));
    sourceForm->addRow(QStringLiteral("観測データ:"), m_template);
    m_navigation = new QPlainTextEdit(sourceBox);
    m_navigation->setObjectName(QStringLiteral("navigationEdit"));
    m_navigation->setPlaceholderText(
        QStringLiteral("1 行に 1 つ、種類=書式 (例: n=sftp://サーバー/data/%Y/%n/%s%n0.%yn.gz)"));
    m_navigation->setFixedHeight(m_navigation->fontMetrics().lineSpacing() * 4);
    sourceForm->addRow(QStringLiteral("航法データ:"), m_navigation);
    auto *tokens = new QLabel(QStringLiteral("書式の記号: %Y 年、%y 年 (2 桁)、%n 通日、%s / %S 観測点番号、"
                                             "%H 時 (a～x、GPS 時刻)、%w 時間帯 (0～8)"),
        sourceBox);
    tokens->setWordWrap(true);
    sourceForm->addRow(QString(), tokens);
    layout->addWidget(sourceBox);

    auto *accountBox = new QGroupBox(QStringLiteral("データ提供サービスのアカウント"), this);
    auto *accountForm = new QFormLayout(accountBox);
    m_user = new QLineEdit(accountBox);
    m_user->setObjectName(QStringLiteral("userEdit"));
    accountForm->addRow(QStringLiteral("ユーザー名:"), m_user);
    m_password = new QLineEdit(accountBox);
    m_password->setObjectName(QStringLiteral("passwordEdit"));
    m_password->setEchoMode(QLineEdit::Password);
    accountForm->addRow(QStringLiteral("パスワード:"), m_password);
    m_accountNote = new QLabel(accountBox);
    m_accountNote->setObjectName(QStringLiteral("accountNote"));
    m_accountNote->setWordWrap(true);
    accountForm->addRow(QString(), m_accountNote);
    layout->addWidget(accountBox);

    auto *keyBox = new QGroupBox(QStringLiteral("信頼したサーバーのホスト鍵"), this);
    auto *keyLayout = new QVBoxLayout(keyBox);
    m_keys = new QListWidget(keyBox);
    m_keys->setObjectName(QStringLiteral("hostKeyList"));
    m_keys->setFixedHeight(m_keys->fontMetrics().lineSpacing() * 4);
    keyLayout->addWidget(m_keys);
    m_forget = new QPushButton(QStringLiteral("選んだ鍵を削除"), keyBox);
    m_forget->setObjectName(QStringLiteral("forgetKeyButton"));
    m_forget->setToolTip(
        QStringLiteral("配信元が鍵の変更を公表したときだけ削除して下さい。次の接続で新しい鍵を確認します。"));
    keyLayout->addWidget(m_forget, 0, Qt::AlignRight);
    layout->addWidget(keyBox);

    auto *transferBox = new QGroupBox(QStringLiteral("転送"), this);
    auto *transferForm = new QFormLayout(transferBox);
    m_parallel = new QSpinBox(transferBox);
    m_parallel->setObjectName(QStringLiteral("parallelSpin"));
    m_parallel->setRange(1, SourceRun::MaxParallel);
    m_parallel->setValue(SourceRun::DefaultParallel);
    m_parallel->setSuffix(QStringLiteral(" ファイル"));
    transferForm->addRow(QStringLiteral("同時に転送:"), m_parallel);
    auto *shared = new QLabel(QStringLiteral("国土地理院のデータ提供サービスは全国の利用者で共有しています。"
                                             "同時に転送するファイルを増やすと速くなりますが、ほかの利用者の"
                                             "妨げにならないよう、最大 %1 までにしています (既定 %2)。"
                                             "classic は従来どおり 1 ファイルずつ取得します。")
                                  .arg(SourceRun::MaxParallel)
                                  .arg(SourceRun::DefaultParallel),
        transferBox);
    shared->setObjectName(QStringLiteral("parallelNote"));
    shared->setWordWrap(true);
    transferForm->addRow(QString(), shared);
    m_refetch = new QCheckBox(QStringLiteral("保存フォルダーに揃っているファイルも取得し直す"), transferBox);
    m_refetch->setObjectName(QStringLiteral("refetchCheck"));
    m_refetch->setToolTip(QStringLiteral("オフのときは、観測点・日・時間帯のファイルがすでに保存フォルダーに"
                                         "そろっていれば取得しません (中断した取得の続きだけを取得します)。"));
    transferForm->addRow(QString(), m_refetch);
    layout->addWidget(transferBox);
    layout->addStretch();

    connect(m_sources, &QComboBox::currentIndexChanged, this, &DataSourcePanel::updateFields);
    connect(m_forget, &QPushButton::clicked, this, &DataSourcePanel::forgetSelectedKey);
    connect(m_keys, &QListWidget::currentRowChanged, this, [this](int row) { m_forget->setEnabled(row >= 0); });
    updateFields();
    showKeys();
}

void DataSourcePanel::setHostKeyStore(const HostKeyStore &store)
{
    m_keyStore = store;
    m_forgotten.clear();
    showKeys();
}

void DataSourcePanel::showKeys()
{
    m_keys->clear();
    const QMap<QString, QString> keys = m_keyStore.all();
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        if (m_forgotten.contains(it.key()))
            continue;
        auto *item = new QListWidgetItem(it.key() + QStringLiteral("  ") + it.value(), m_keys);
        item->setData(Qt::UserRole, it.key());
    }
    m_forget->setEnabled(m_keys->currentRow() >= 0);
}

void DataSourcePanel::forgetSelectedKey()
{
    if (const QListWidgetItem *item = m_keys->currentItem()) {
        m_forgotten << item->data(Qt::UserRole).toString();
        showKeys();
    }
}

void DataSourcePanel::updateFields()
{
    const QString name = m_sources->currentData().toString();
    const bool custom = name == DataSources::Custom;
    m_description->setText(DataSources::description(name));
    m_template->setEnabled(custom);
    m_navigation->setEnabled(custom);
    const bool sftp = name.startsWith(QLatin1String("gsi-sftp"));
    m_accountNote->setText(sftp ? QStringLiteral("国土地理院のデータ提供サービスで登録したユーザー名とパスワードを"
                                                 "入力して下さい。パスワードは暗号化して保存します。")
                                : QStringLiteral("アカウントが必要な配信元の場合だけ入力して下さい。"));
}

SourceSettings::Choice DataSourcePanel::choice() const
{
    SourceSettings::Choice choice;
    choice.name = m_sources->currentData().toString();
    if (choice.name == DataSources::Custom) {
        choice.observationTemplate = m_template->text().trimmed();
        for (const QString &line : m_navigation->toPlainText().split(u'\n', Qt::SkipEmptyParts)) {
            if (!line.trimmed().isEmpty())
                choice.navigationTemplates << line.trimmed();
        }
    }
    return choice;
}

SourceSettings::Account DataSourcePanel::account() const { return { m_user->text().trimmed(), m_password->text() }; }

void DataSourcePanel::setChoice(const SourceSettings::Choice &choice)
{
    const int index = m_sources->findData(choice.name.isEmpty() ? DataSources::Classic : choice.name);
    m_sources->setCurrentIndex(index >= 0 ? index : m_sources->findData(DataSources::Classic));
    m_template->setText(choice.observationTemplate);
    m_navigation->setPlainText(choice.navigationTemplates.join(u'\n'));
    updateFields();
}

void DataSourcePanel::setAccount(const SourceSettings::Account &account)
{
    m_user->setText(account.user);
    m_password->setText(account.password);
}

void DataSourcePanel::load(const QString &programFolder)
{
    setChoice(SourceSettings::loadChoice(programFolder));
    setAccount(SourceSettings::loadAccount(programFolder));
    setTransfers(SourceSettings::loadTransfers(programFolder));
}

SourceSettings::Transfers DataSourcePanel::transfers() const { return { m_parallel->value(), m_refetch->isChecked() }; }

void DataSourcePanel::setTransfers(const SourceSettings::Transfers &transfers)
{
    m_parallel->setValue(transfers.parallel);
    m_refetch->setChecked(transfers.refetch);
}

DataSource DataSourcePanel::source(const QString &host) const
{
    return SourceSettings::resolve(choice(), host.isEmpty() ? DataSources::DefaultHost : host);
}

void DataSourcePanel::save(const QString &programFolder) const
{
    // A template that cannot work is refused here, not at the next データ取得.
    source();
    SourceSettings::save(programFolder, choice(), account());
    SourceSettings::saveTransfers(programFolder, transfers());
    HostKeyStore keys = m_keyStore;
    for (const QString &hostId : m_forgotten)
        keys.forget(hostId);
}
