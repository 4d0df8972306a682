/*
 * Fills the data source widgets from stored settings and turns what they hold back into
 * SourceSettings values. load() runs a set function for each group of fields, and save() and
 * testConnection() read the same fields through choice(), account(), proxy() and source(), so a
 * test sees what a save would store. The id kept as item data of the source combo decides which
 * fields are enabled, which notes are shown and which output format appears. Edits that no widget
 * holds, the format of each source and the keys marked for removal, wait in m_formats and
 * m_forgotten. The constructor has to build every widget before it connects signals, because the
 * slots use widgets from several tabs.
 */
#include "sources/DataSourcePanel.h"

#include "core/AppConfig.h"
#include "core/Error.h"
#include "sources/ConnectionTestDialog.h"
#include "sources/ServerCheck.h"
#include "widgets/ErrorBox.h"
#include "settings/TSetup1.h"
#include "sources/DataSources.h"
#include "sources/SourceRun.h"

#include <QCheckBox>
#include <QUrl>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Shown as the placeholder of an empty password field, for the account and the proxy alike. The
// field itself must stay empty: account() and proxy() take any text in it as a newly typed
// password.
QString unreadablePlaceholder()
{
    return QStringLiteral("保存されているパスワードはこのコンピューターでは読めません。入力し直して下さい");
}

} // namespace

const QString DataSourcePanel::AccountNote
    = QStringLiteral("国土地理院の「電子基準点データ提供サービス」に利用登録したユーザー名とパスワードです"
                     "(基準点成果等閲覧サービスのものとは別です)。パスワードは暗号化して保存します。");

// Hands the dialog a group box and two callbacks, one that fills the panel and one that saves it.
// The callbacks hold the panel as a plain pointer; it is a child of the section, so it lives as
// long as the section does. Without a dialog nothing is built.
void DataSourcePanel::addSectionTo(TSetup1 *setup, const AppConfig &config)
{
    if (!setup)
        return;
    auto *section = new QGroupBox(QStringLiteral("データ配信元 (データ取得に使う国土地理院のデータ提供サービス)"));
    section->setObjectName(QStringLiteral("DataSourceSection"));
    // The size of the dialog's small notes: the section must fit below the panels on a
    // 768-pixel screen.
    QFont font = setup->font();
    font.setPixelSize(13);
    section->setFont(font);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(6, 4, 6, 6);
    auto *panel = new DataSourcePanel(section);
    layout->addWidget(panel);
    // The folder and the key store are captured by value, since the callbacks run after this
    // function has returned and the config reference may be gone by then.
    const QString folder = config.programFolder;
    const HostKeyStore keys(config.hostKeyFile);
    setup->addSection(
        section,
        [panel, folder, keys] {
            // Setting the store also empties m_forgotten, so keys marked for removal in a
            // cancelled dialog are listed again at the next opening.
            panel->setHostKeyStore(keys);
            panel->load(folder);
        },
        [panel, folder] { panel->save(folder); });
}

// Builds the tabs in the order they appear, then connects the signals, then brings notes, enabled
// states and the key list into line with the first entries of the combos. The source page has to
// stay the first tab, because showAccount() selects it by index 0.
DataSourcePanel::DataSourcePanel(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("DataSourcePanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("dataSourceTabs"));
    layout->addWidget(m_tabs);

    // The first tab holds what a data fetch needs: the source and, when it asks for one, the
    // data service's account, right below it.
    auto *sourcePage = new QWidget;
    sourcePage->setObjectName(QStringLiteral("sourcePage"));
    auto *sourceForm = new QFormLayout(sourcePage);
    m_sources = new QComboBox(sourcePage);
    m_sources->setObjectName(QStringLiteral("sourceCombo"));
    // Japanese names in the list; the id each keeps is what kijun-cli's --source and the
    // settings file take, and its hint says it.
    for (const QString &name : DataSources::builtInNames() + QStringList { DataSources::Custom }) {
        // The id goes in as item data. setChoice() finds an entry by it and choice() reads it
        // back, so the Japanese names can be reworded without touching stored settings.
        m_sources->addItem(DataSources::shownName(name), name);
        m_sources->setItemData(m_sources->count() - 1,
            QStringLiteral("%1\nkijun-cli では --source %2").arg(DataSources::description(name), name),
            Qt::ToolTipRole);
    }
    sourceForm->addRow(QStringLiteral("配信元:"), m_sources);
    m_description = new QLabel(sourcePage);
    m_description->setObjectName(QStringLiteral("sourceDescription"));
    m_description->setWordWrap(true);
    // Room for the longest description, so that switching sources never squeezes the rows below.
    m_description->setMinimumHeight(m_description->fontMetrics().lineSpacing() * 2);
    sourceForm->addRow(QString(), m_description);
    m_user = new QLineEdit(sourcePage);
    m_user->setObjectName(QStringLiteral("userEdit"));
    sourceForm->addRow(QStringLiteral("ユーザー名:"), m_user);
    m_password = new QLineEdit(sourcePage);
    m_password->setObjectName(QStringLiteral("passwordEdit"));
    m_password->setEchoMode(QLineEdit::Password);
    // The connection test beside the password: the account is what it tries first.
    m_testButton = new QPushButton(QStringLiteral("接続テスト"), sourcePage);
    m_testButton->setObjectName(QStringLiteral("connectionTestButton"));
    m_testButton->setToolTip(QStringLiteral("入力中の配信元・アカウント・プロキシで、サーバーに接続できるかを"
                                            "段階ごとに確かめます (OK を押す前に試せます)。"));
    auto *passwordRow = new QHBoxLayout;
    passwordRow->addWidget(m_password, 1);
    passwordRow->addWidget(m_testButton);
    sourceForm->addRow(QStringLiteral("パスワード:"), passwordRow);
    m_accountNote = new QLabel(sourcePage);
    m_accountNote->setObjectName(QStringLiteral("accountNote"));
    m_accountNote->setWordWrap(true);
    m_accountNote->setMinimumHeight(m_accountNote->fontMetrics().lineSpacing() * 2);
    sourceForm->addRow(QString(), m_accountNote);
    // The format, a short note and the hourly files share one row: the panel must stay low.
    auto *formatRow = new QHBoxLayout;
    m_format = new QComboBox(sourcePage);
    m_format->setObjectName(QStringLiteral("formatCombo"));
    // The enum value is stored as an int: showFormat() looks an entry up by that int, and
    // formatChosen() casts it back. The order of the entries therefore carries no meaning.
    for (const WindowFiles::Format format :
        { WindowFiles::Format::AsDelivered, WindowFiles::Format::Rinex3, WindowFiles::Format::Rinex2 })
        m_format->addItem(WindowFiles::formatLabel(format), int(format));
    m_format->setToolTip(QStringLiteral("時間ごとのファイルを時間帯のファイル (ssssdddw.yyo など) につないで、"
                                        "この形式で保存します。基線解析ソフトが RINEX 4.01 を読めないときは "
                                        "3.02 か 2.11 を選んで下さい。配信元ごとに記憶します。"));
    formatRow->addWidget(m_format);
    m_formatNote = new QLabel(sourcePage);
    m_formatNote->setObjectName(QStringLiteral("formatNote"));
    formatRow->addWidget(m_formatNote);
    formatRow->addStretch();
    m_keepHourly = new QCheckBox(QStringLiteral("時間ごとのファイルを残す"), sourcePage);
    m_keepHourly->setObjectName(QStringLiteral("keepHourlyCheck"));
    m_keepHourly->setToolTip(QStringLiteral("オンのときは、1 時間ごとに配信されたファイルを、つないだ時間帯の"
                                            "ファイルと同じフォルダーに残します。"));
    formatRow->addWidget(m_keepHourly);
    sourceForm->addRow(QStringLiteral("出力形式:"), formatRow);
    m_tabs->addTab(sourcePage, QStringLiteral("配信元とアカウント"));

    auto *customPage = new QWidget;
    customPage->setObjectName(QStringLiteral("customPage"));
    auto *customForm = new QFormLayout(customPage);
    m_template = new QLineEdit(customPage);
    m_template->setObjectName(QStringLiteral("templateEdit"));
    m_template->setPlaceholderText(QStringLiteral("例: sftp://サーバー/data/%Y/%n/%s%n%H.%yd.gz"));
    customForm->addRow(QStringLiteral("観測データ:"), m_template);
    m_navigation = new QPlainTextEdit(customPage);
    m_navigation->setObjectName(QStringLiteral("navigationEdit"));
    m_navigation->setPlaceholderText(
        QStringLiteral("1 行に 1 つ、種類=書式 (例: n=sftp://サーバー/data/%Y/%n/%s%n0.%yn.gz)"));
    m_navigation->setFixedHeight(m_navigation->fontMetrics().lineSpacing() * 2 + 12);
    customForm->addRow(QStringLiteral("航法データ:"), m_navigation);
    auto *tokens = new QLabel(QStringLiteral("書式の記号: %Y 年、%y 年 (2 桁)、%n 通日、%s / %S 観測点番号、"
                                             "%H 時 (a～x、GPS 時刻)、%w 時間帯 (0～8)"),
        customPage);
    tokens->setObjectName(QStringLiteral("tokenNote"));
    tokens->setWordWrap(true);
    customForm->addRow(QString(), tokens);
    m_tabs->addTab(customPage, QStringLiteral("任意の書式"));

    auto *keyPage = new QWidget;
    keyPage->setObjectName(QStringLiteral("accountPage"));
    auto *keyLayout = new QVBoxLayout(keyPage);
    auto *keyTitle = new QLabel(QStringLiteral("信頼したサーバーのホスト鍵"), keyPage);
    keyLayout->addWidget(keyTitle);
    m_keys = new QListWidget(keyPage);
    m_keys->setObjectName(QStringLiteral("hostKeyList"));
    m_keys->setFixedHeight(m_keys->fontMetrics().lineSpacing() * 3 + 10);
    keyLayout->addWidget(m_keys);
    m_forget = new QPushButton(QStringLiteral("選んだ鍵を削除"), keyPage);
    m_forget->setObjectName(QStringLiteral("forgetKeyButton"));
    m_forget->setToolTip(
        QStringLiteral("配信元が鍵の変更を公表したときだけ削除して下さい。次の接続で新しい鍵を確認します。"));
    keyLayout->addWidget(m_forget, 0, Qt::AlignRight);
    keyLayout->addStretch();
    m_tabs->addTab(keyPage, QStringLiteral("ホスト鍵"));

    auto *transferPage = new QWidget;
    transferPage->setObjectName(QStringLiteral("transferPage"));
    auto *transferForm = new QFormLayout(transferPage);
    m_parallel = new QSpinBox(transferPage);
    m_parallel->setObjectName(QStringLiteral("parallelSpin"));
    // The range also limits what setTransfers() puts in: QSpinBox moves a value outside it to the
    // nearest end, so a stored 0 is shown as 1.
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
        transferPage);
    shared->setObjectName(QStringLiteral("parallelNote"));
    shared->setWordWrap(true);
    transferForm->addRow(QString(), shared);
    m_refetch = new QCheckBox(QStringLiteral("保存フォルダーに揃っているファイルも取得し直す"), transferPage);
    m_refetch->setObjectName(QStringLiteral("refetchCheck"));
    m_refetch->setToolTip(QStringLiteral("オフのときは、観測点・日・時間帯のファイルがすでに保存フォルダーに"
                                         "そろっていれば取得しません (中断した取得の続きだけを取得します)。"));
    transferForm->addRow(QString(), m_refetch);

    // The proxy: the way in one combo, the address and its account on one row each, so that
    // the tab stays as low as the others.
    m_proxyMode = new QComboBox(transferPage);
    m_proxyMode->setObjectName(QStringLiteral("proxyModeCombo"));
    // Each entry carries its mode as an int for proxy() and setProxy(). The first entry is also
    // what setProxy() falls back to for a mode that has no entry here.
    m_proxyMode->addItem(QStringLiteral("使わない"), int(SourceSettings::ProxySetting::Mode::None));
    m_proxyMode->addItem(QStringLiteral("OS の設定に従う"), int(SourceSettings::ProxySetting::Mode::System));
    m_proxyMode->addItem(QStringLiteral("指定する"), int(SourceSettings::ProxySetting::Mode::Manual));
    m_proxyMode->setToolTip(QStringLiteral("事務所のネットワークからポート 22 (SFTP) に直接つながらないときは、"
                                           "HTTP プロキシを通して接続します。"));
    m_proxyAddress = new QLineEdit(transferPage);
    m_proxyAddress->setObjectName(QStringLiteral("proxyAddressEdit"));
    m_proxyAddress->setPlaceholderText(QStringLiteral("http://ホスト名:ポート番号"));
    auto *proxyRow = new QHBoxLayout;
    proxyRow->addWidget(m_proxyMode);
    proxyRow->addWidget(m_proxyAddress, 1);
    transferForm->addRow(QStringLiteral("プロキシ:"), proxyRow);
    m_proxyUser = new QLineEdit(transferPage);
    m_proxyUser->setObjectName(QStringLiteral("proxyUserEdit"));
    m_proxyUser->setPlaceholderText(QStringLiteral("ユーザー名 (認証があるとき)"));
    m_proxyPassword = new QLineEdit(transferPage);
    m_proxyPassword->setObjectName(QStringLiteral("proxyPasswordEdit"));
    m_proxyPassword->setEchoMode(QLineEdit::Password);
    m_proxyPassword->setPlaceholderText(QStringLiteral("パスワード"));
    auto *proxyAccountRow = new QHBoxLayout;
    proxyAccountRow->addWidget(m_proxyUser);
    proxyAccountRow->addWidget(m_proxyPassword);
    transferForm->addRow(QString(), proxyAccountRow);
    m_proxyNote = new QLabel(transferPage);
    m_proxyNote->setObjectName(QStringLiteral("proxyNote"));
    m_proxyNote->setWordWrap(true);
    transferForm->addRow(QString(), m_proxyNote);
    m_tabs->addTab(transferPage, QStringLiteral("転送"));

    // Connected after the combos are filled. The first addItem() of an empty combo already emits
    // currentIndexChanged; with an earlier connection updateFields() would run while m_template
    // and the other later widgets are still null, and formatChosen() would record a format nobody
    // picked.
    connect(m_sources, &QComboBox::currentIndexChanged, this, &DataSourcePanel::updateFields);
    connect(m_format, &QComboBox::currentIndexChanged, this, &DataSourcePanel::formatChosen);
    connect(m_forget, &QPushButton::clicked, this, &DataSourcePanel::forgetSelectedKey);
    // testConnection() reports its problems by throwing Error, and an exception must not leave a
    // slot and pass into Qt's event loop, so the call goes through the guard.
    connect(m_testButton, &QPushButton::clicked, this, [this] { ErrorBox::guard(this, [this] { testConnection(); }); });
    connect(m_proxyMode, &QComboBox::currentIndexChanged, this, &DataSourcePanel::updateProxyFields);
    // The row is -1 while no key is current, which turns the button off.
    connect(m_keys, &QListWidget::currentRowChanged, this, [this](int row) { m_forget->setEnabled(row >= 0); });
    // The combos chose their first entries before the connections existed, so the dependent fields
    // are set here by hand.
    updateFields();
    updateProxyFields();
    showKeys();
}

// Selects the first tab, puts the keyboard in the user name and colours the note red. The colour
// stays when another source is chosen, since updateFields() replaces the text and leaves the style
// alone.
void DataSourcePanel::showAccount()
{
    m_tabs->setCurrentIndex(0);
    m_user->setFocus();
    m_accountNote->setStyleSheet(QStringLiteral("color: rgb(200, 0, 0);"));
}

// Enables the address and account fields for the manual mode and explains the chosen one. Disabled
// fields keep their text, so switching to another mode and back loses nothing, and proxy() still
// returns that text for saving.
void DataSourcePanel::updateProxyFields()
{
    const auto mode = SourceSettings::ProxySetting::Mode(m_proxyMode->currentData().toInt());
    const bool manual = mode == SourceSettings::ProxySetting::Mode::Manual;
    m_proxyAddress->setEnabled(manual);
    m_proxyUser->setEnabled(manual);
    m_proxyPassword->setEnabled(manual);
    switch (mode) {
    case SourceSettings::ProxySetting::Mode::None:
        m_proxyNote->setText(QStringLiteral("サーバーに直接接続します。"));
        break;
    case SourceSettings::ProxySetting::Mode::System:
#ifdef Q_OS_WIN
        m_proxyNote->setText(QStringLiteral("Windows のプロキシ設定 (自動構成スクリプトを含む) に従います。"));
#else
        m_proxyNote->setText(QStringLiteral("環境変数 https_proxy / all_proxy / no_proxy に従います。"));
#endif
        break;
    case SourceSettings::ProxySetting::Mode::Manual:
    // The combo has no entry for Environment; it shares this branch so that the switch covers it.
    case SourceSettings::ProxySetting::Mode::Environment:
        m_proxyNote->setText(QStringLiteral("SFTP の接続も、このプロキシを通します (HTTP "
                                            "プロキシのトンネル機能を使います)。パスワードは暗号化して保存します。"));
        break;
    }
}

// Address and user name are trimmed, but the password is taken exactly as typed, because spaces
// can belong to it. The unreadable mark survives only while the field is empty: with a stored
// password that does not open here, an empty field gives passwordUnreadable = true, while typing
// "abc" gives false and the password "abc".
SourceSettings::ProxySetting DataSourcePanel::proxy() const
{
    SourceSettings::ProxySetting proxy;
    proxy.mode = SourceSettings::ProxySetting::Mode(m_proxyMode->currentData().toInt());
    proxy.address = m_proxyAddress->text().trimmed();
    proxy.user = m_proxyUser->text().trimmed();
    proxy.password = m_proxyPassword->text();
    proxy.passwordUnreadable = m_proxyPasswordUnreadable && proxy.password.isEmpty();
    return proxy;
}

// Puts a stored proxy into the fields and remembers whether its password could be read, which
// proxy() needs later to tell an unreadable password from one that was not entered.
void DataSourcePanel::setProxy(const SourceSettings::ProxySetting &proxy)
{
    // findData() gives -1 for a mode that is not in the list; the first entry is then chosen, so
    // that the combo is not left without a current entry.
    const int index = m_proxyMode->findData(int(proxy.mode));
    m_proxyMode->setCurrentIndex(index >= 0 ? index : 0);
    m_proxyAddress->setText(proxy.address);
    m_proxyUser->setText(proxy.user);
    m_proxyPassword->setText(proxy.password);
    m_proxyPasswordUnreadable = proxy.passwordUnreadable;
    m_proxyPassword->setPlaceholderText(
        proxy.passwordUnreadable ? unreadablePlaceholder() : QStringLiteral("パスワード"));
    // Called directly because setCurrentIndex() emits nothing when the index stays the same, and
    // the note and enabled states must fit in that case too.
    updateProxyFields();
}

// The marks in m_forgotten belong to the edit of the previous store, so they are dropped before
// the list is drawn from the new one.
void DataSourcePanel::setHostKeyStore(const HostKeyStore &store)
{
    m_keyStore = store;
    m_forgotten.clear();
    showKeys();
}

// Rebuilds the whole list from the store and leaves out the servers marked in m_forgotten. The
// store itself is not changed, so a marked key is merely hidden until save().
void DataSourcePanel::showKeys()
{
    m_keys->clear();
    const QMap<QString, QString> keys = m_keyStore.all();
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        if (m_forgotten.contains(it.key()))
            continue;
        auto *item = new QListWidgetItem(it.key() + QStringLiteral("  ") + it.value(), m_keys);
        // The host id is kept beside the visible text, so forgetSelectedKey() need not cut it out
        // of the line again.
        item->setData(Qt::UserRole, it.key());
    }
    // Rebuilding a list that had no current row need not emit currentRowChanged, so the button is
    // set here as well.
    m_forget->setEnabled(m_keys->currentRow() >= 0);
}

// Marks the key and removes it from view; the store is touched by save(). Without a current item
// nothing happens.
void DataSourcePanel::forgetSelectedKey()
{
    if (const QListWidgetItem *item = m_keys->currentItem()) {
        // The id has to be copied before showKeys(), which deletes the item along with the rest of
        // the list.
        m_forgotten << item->data(Qt::UserRole).toString();
        showKeys();
    }
}

// Runs when the source combo changes, and from setChoice(). It adjusts the description, the
// template fields, the account note and the format. The account fields stay enabled for every
// source, since a custom address may need an account too.
void DataSourcePanel::updateFields()
{
    const QString name = m_sources->currentData().toString();
    const bool custom = name == DataSources::Custom;
    m_description->setText(
        QStringLiteral("%1\nkijun-cli や設定ファイルでの名前: %2").arg(DataSources::description(name), name));
    // Disabling keeps the text, so a custom template is still there after a look at a built-in
    // source. choice() leaves it out while another source is selected.
    m_template->setEnabled(custom);
    m_navigation->setEnabled(custom);
    const bool sftp = name.startsWith(QLatin1String("gsi-sftp"));
    m_accountNote->setText(sftp ? AccountNote
            : custom ? QStringLiteral("アドレスの書式は「任意の書式」タブで入力して下さい。"
                                      "アカウントは、それが必要な配信元の場合だけ入力して下さい。")
                     : QStringLiteral("この配信元にアカウントは要りません。"));
    showFormat();
}

// Shows the format remembered for the selected source, or AsDelivered when none is. The classic
// source is shown as AsDelivered with the combo disabled, whatever m_formats holds for it.
void DataSourcePanel::showFormat()
{
    const QString name = m_sources->currentData().toString();
    // The classic run stores the window files as the old service served them; nothing joins
    // or converts them.
    const bool classic = name == DataSources::Classic;
    // Without the blocker setCurrentIndex() would run formatChosen(), and merely looking at a
    // source would record a format for it. Take a source with no entry in m_formats: the combo
    // moves to AsDelivered, and m_formats still has no entry afterwards.
    const QSignalBlocker blocker(m_format);
    m_format->setCurrentIndex(m_format->findData(
        int(classic ? WindowFiles::Format::AsDelivered : m_formats.value(name, WindowFiles::Format::AsDelivered))));
    m_format->setEnabled(!classic);
    m_formatNote->setText(classic ? QStringLiteral("(classic は配信のまま)") : QStringLiteral("(配信元ごとに記憶)"));
}

// Records the user's pick under the selected source. Classic is skipped because its format cannot
// be chosen.
void DataSourcePanel::formatChosen()
{
    const QString name = m_sources->currentData().toString();
    if (name != DataSources::Classic)
        m_formats.insert(name, WindowFiles::Format(m_format->currentData().toInt()));
}

// Templates are filled in for the custom source alone; for a built-in one they stay empty even if
// the fields hold text. Nothing is checked here: source() does that, so this can also be called on
// half-finished input.
SourceSettings::Choice DataSourcePanel::choice() const
{
    SourceSettings::Choice choice;
    choice.name = m_sources->currentData().toString();
    if (choice.name == DataSources::Custom) {
        choice.observationTemplate = m_template->text().trimmed();
        // One entry per line. Lines of spaces are dropped as well as empty ones, so "n=A", a line
        // of blanks and "g=B" give two entries.
        for (const QString &line : m_navigation->toPlainText().split(u'\n', Qt::SkipEmptyParts)) {
            if (!line.trimmed().isEmpty())
                choice.navigationTemplates << line.trimmed();
        }
    }
    return choice;
}

// Follows the same rule as proxy(): the user name is trimmed, the password is not, and the
// unreadable mark counts only while no new password has been typed.
SourceSettings::Account DataSourcePanel::account() const
{
    const QString password = m_password->text();
    return { m_user->text().trimmed(), password, m_passwordUnreadable && password.isEmpty() };
}

// An empty name means the classic source, and a name the combo does not know falls back to it as
// well, so a usable entry is selected in either case.
void DataSourcePanel::setChoice(const SourceSettings::Choice &choice)
{
    const int index = m_sources->findData(choice.name.isEmpty() ? DataSources::Classic : choice.name);
    m_sources->setCurrentIndex(index >= 0 ? index : m_sources->findData(DataSources::Classic));
    m_template->setText(choice.observationTemplate);
    m_navigation->setPlainText(choice.navigationTemplates.join(u'\n'));
    // Needed for a choice equal to the current one, where the combo emits no signal.
    updateFields();
}

// For an unreadable password the placeholder asks for a new one. The flag is remembered, so that
// saving an untouched field reports "unreadable" instead of an empty password.
void DataSourcePanel::setAccount(const SourceSettings::Account &account)
{
    m_user->setText(account.user);
    m_password->setText(account.password);
    m_passwordUnreadable = account.passwordUnreadable;
    m_password->setPlaceholderText(account.passwordUnreadable ? unreadablePlaceholder() : QString());
}

// Overwrites all fields, so edits not saved yet are lost. setChoice() comes before setOutput():
// the first draws the format from the old map, and the second replaces the map and draws it again
// for the source now selected.
void DataSourcePanel::load(const QString &programFolder)
{
    // Kept for testConnection(), which reads the server's host and the stall time from this
    // folder.
    m_programFolder = programFolder;
    setChoice(SourceSettings::loadChoice(programFolder));
    setAccount(SourceSettings::loadAccount(programFolder));
    setTransfers(SourceSettings::loadTransfers(programFolder));
    setOutput(SourceSettings::loadOutput(programFolder));
    setProxy(SourceSettings::loadProxy(programFolder));
}

SourceSettings::Transfers DataSourcePanel::transfers() const { return { m_parallel->value(), m_refetch->isChecked() }; }

void DataSourcePanel::setTransfers(const SourceSettings::Transfers &transfers)
{
    // A number outside the range of the spin box is moved into it, so transfers() can return
    // another value than was set here.
    m_parallel->setValue(transfers.parallel);
    m_refetch->setChecked(transfers.refetch);
}

// Returns the formats of all sources in the map and not just the one on screen. Entries that came
// in through setOutput() and were not edited go out unchanged.
SourceSettings::Output DataSourcePanel::output() const
{
    SourceSettings::Output output;
    output.formats = m_formats;
    output.keepHourly = m_keepHourly->isChecked();
    return output;
}

void DataSourcePanel::setOutput(const SourceSettings::Output &output)
{
    m_formats = output.formats;
    m_keepHourly->setChecked(output.keepHourly);
    // The combo still shows the format from the old map, so it is drawn again.
    showFormat();
}

// An empty host stands for the default one. Besides giving the source, the call serves as the
// check of the template fields, because resolving an unusable template throws.
DataSource DataSourcePanel::source(const QString &host) const
{
    return SourceSettings::resolve(choice(), host.isEmpty() ? DataSources::DefaultHost : host);
}

// All checks come before the first write, so input that is refused leaves the stored settings as
// they were. The result of source() is dropped; the call is there for the Error it may throw.
void DataSourcePanel::save(const QString &programFolder) const
{
    // A template that cannot work is refused here, not at the next データ取得.
    source();
    // So is a proxy address that is no http proxy.
    const SourceSettings::ProxySetting proxySetting = proxy();
    // The address matters in manual mode alone. In the other modes text left in the disabled
    // fields must not keep the user from saving.
    if (proxySetting.mode == SourceSettings::ProxySetting::Mode::Manual) {
        // The check works on a copy, because it clears the unreadable mark to judge the address by
        // itself. saveProxy() below gets the untouched proxySetting with the mark still in it.
        SourceSettings::ProxySetting address = proxySetting;
        address.passwordUnreadable = false; // kept as stored; a run asks for it again
        SourceSettings::proxyFor(address, QStringLiteral("sftp"), DataSources::DefaultHost);
    }
    SourceSettings::save(programFolder, choice(), account());
    SourceSettings::saveTransfers(programFolder, transfers());
    SourceSettings::saveOutput(programFolder, output());
    SourceSettings::saveProxy(programFolder, proxySetting);
    // save() is const, so the keys are forgotten through a copy of the store. m_forgotten is not
    // emptied here; setHostKeyStore() does that at the next opening.
    HostKeyStore keys = m_keyStore;
    for (const QString &hostId : m_forgotten)
        keys.forget(hostId);
}

// Puts together what a connection needs from the fields as they stand, without saving, and hands
// it to a dialog. Everything that can be refused is checked before the dialog is created, so an
// Error leaves no half-started test behind.
void DataSourcePanel::testConnection()
{
    // m_programFolder is empty until load() has run; the default host is used then.
    const QString host
        = m_programFolder.isEmpty() ? DataSources::DefaultHost : SourceSettings::readEndpoints(m_programFolder).host;
    const DataSource tested = source(host);
    if (!ServerAccess::canCheck(tested)) {
        throw Error(QStringLiteral("接続テストは SFTP と FTP の配信元についてだけ行えます。"
                                   "gsi-sftp-4.01 などの配信元を選んで下さい。"));
    }
    // Has to come before the proxy is worked out, because proxyFor() needs the scheme and host of
    // this access. User and password are then set from the fields.
    ServerAccess access = ServerAccess::of(tested);
    const SourceSettings::Account entered = account();
    // A stored password that does not open here is never tried in place of the account's.
    if (entered.passwordUnreadable)
        throw Error(SourceSettings::unreadablePasswordText(SourceSettings::Speaker::Window));
    access.user = entered.user;
    access.password = entered.password;
    access.proxy = SourceSettings::proxyFor(proxy(), access.scheme, access.host);
    // A server that stops answering ends the test at the stall time, as it ends a run.
    if (!m_programFolder.isEmpty())
        access.timeoutSeconds = AppConfig::load(m_programFolder).transferStallSeconds;
    auto *dialog = new ConnectionTestDialog(access, tested, m_keyStore, m_forgotten, this);
    // The dialog is not kept in a member, so it deletes itself when closed; until then the panel
    // owns it as its parent.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // The mark has to go once the key is trusted again. If it stayed in m_forgotten, save() would
    // forget the very key the user has just accepted.
    connect(dialog, &ConnectionTestDialog::keyTrusted, this, [this](const QString &hostId) {
        m_forgotten.removeAll(hostId);
        showKeys();
    });
    // open() returns at once, unlike exec(), so start() runs with the window-modal dialog already
    // on screen.
    dialog->open();
    dialog->start();
}
