#include "TSetup1.h"

#include "core/AppConfig.h"
#include "widgets/ErrorBox.h"
#include "core/RunState.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

namespace {

constexpr int PasswordMaxLength = 8;

// The service's top page over the configured host and port. Only the host is taken from
// the setting, so a damaged endpoints.ini cannot make the link open a local file or run
// another program.
QUrl serviceTopPage(const QUrl &service)
{
    if (service.host().isEmpty())
        return {};
    QUrl top;
    top.setScheme(service.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? QStringLiteral("https")
                                                                                             : QStringLiteral("http"));
    top.setHost(service.host());
    top.setPort(service.port());
    top.setPath(QStringLiteral("/"));
    return top;
}

QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, QPoint at)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromUtf8(name));
    label->move(at);
    label->adjustSize();
    return label;
}

QLineEdit *makeEdit(QWidget *parent, const char *name, QRect geometry)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromUtf8(name));
    edit->setGeometry(geometry);
    return edit;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption, QRect geometry)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromUtf8(name));
    button->setGeometry(geometry);
    button->setAutoDefault(false);
    return button;
}

QFrame *makePanel(QWidget *parent, const char *name, QRect geometry)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(QString::fromUtf8(name));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setGeometry(geometry);
    return panel;
}

} // namespace

TSetup1::TSetup1(QWidget *owner, RunState &state, const AppConfig &config)
    : QDialog(owner, Qt::Window)
    , m_owner(owner)
    , m_state(state)
    , m_linkTarget(serviceTopPage(config.surveyService))
{
    setObjectName(QStringLiteral("Setup1"));
    setWindowTitle(QStringLiteral("設定"));
    setModal(false);
    chooseFolder = [](QWidget *owner, const QString &initialFolder) {
        return QFileDialog::getExistingDirectory(owner, QString(), initialFolder, QFileDialog::ShowDirsOnly);
    };
    openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };

    buildLayout();
    connect(Button1, &QPushButton::clicked, this, [this] { ErrorBox::guard(this, [this] { Button1Click(); }); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { ErrorBox::guard(this, [this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { ErrorBox::guard(this, [this] { BitBtn2Click(); }); });
    connect(
        LinkLabel1, &QLabel::linkActivated, this, [this] { ErrorBox::guard(this, [this] { LinkLabel1LinkClick(); }); });
    FormCreate();
}

void TSetup1::buildLayout()
{
    QFont f(QStringLiteral("ＭＳ Ｐゴシック"));
    f.setPixelSize(15);
    setFont(f);
    setFixedSize(683, 285);

    Panel2 = makePanel(this, "Panel2", { 8, 8, 561, 81 });
    Label1 = makeLabel(Panel2, "Label1", QStringLiteral("ファイル保存フォルダ名"), { 24, 16 });
    Edit1 = makeEdit(Panel2, "Edit1", { 16, 37, 441, 23 });
    Button1 = makeButton(Panel2, "Button1", QStringLiteral("フォルダ選択"), { 463, 32, 89, 33 });

    Panel1 = makePanel(this, "Panel1", { 8, 95, 561, 178 });
    // Not the data service's account (that is in the data source section): a newcomer
    // must not type the one into the other.
    Label4 = makeLabel(Panel1, "Label4", QStringLiteral("基準点成果等閲覧サービス (Web タブのログイン用)"), { 16, 8 });
    Label2 = makeLabel(Panel1, "Label2", QStringLiteral("ユーザーID"), { 16, 42 });
    Edit2 = makeEdit(Panel1, "Edit2", { 112, 40, 137, 23 });
    Label3 = makeLabel(Panel1, "Label3", QStringLiteral("パスワード"), { 19, 74 });
    MaskEdit1 = makeEdit(Panel1, "MaskEdit1", { 112, 69, 134, 23 });
    MaskEdit1->setEchoMode(QLineEdit::Password);
    MaskEdit1->setMaxLength(PasswordMaxLength);

    QFont small = f;
    small.setPixelSize(13);
    QPalette green = palette();
    green.setColor(QPalette::WindowText, QColor(0, 128, 0));
    Label6 = makeLabel(Panel1, "Label6",
        QStringLiteral(
            "閲覧サービスのユーザーIDとパスワードを入れておくと、Web タブの「ログイン」でログインできます。"),
        { 16, 98 });
    Label7 = makeLabel(Panel1, "Label7",
        QStringLiteral("入れなくても使えます。ユーザーIDは下記のホームページで登録できます。"), { 16, 119 });
    for (QLabel *label : { Label6, Label7 }) {
        label->setFont(small);
        label->setPalette(green);
        label->adjustSize();
        // Where the dialog's font is missing a wider one stands in: the note gets smaller
        // rather than cut off at the panel's edge.
        QFont fitted = small;
        while (label->geometry().right() > Panel1->width() - 4 && fitted.pixelSize() > 9) {
            fitted.setPixelSize(fitted.pixelSize() - 1);
            label->setFont(fitted);
            label->adjustSize();
        }
    }
    Label5 = makeLabel(Panel1, "Label5", QStringLiteral("国土地理院ホームページ"), { 19, 146 });

    // The address is never put into the label's text: the click is handled here, with
    // the target built from the configured host.
    LinkLabel1 = new QLabel(Panel1);
    LinkLabel1->setObjectName(QStringLiteral("LinkLabel1"));
    LinkLabel1->setGeometry(221, 143, 180, 19);
    LinkLabel1->setTextFormat(Qt::RichText);
    LinkLabel1->setText(QStringLiteral("<a href=\"#\">基準点成果等閲覧サービス</a>"));
    LinkLabel1->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    LinkLabel1->setOpenExternalLinks(false);

    BitBtn1 = makeButton(this, "BitBtn1", QStringLiteral("OK"), { 584, 24, 81, 33 });
    BitBtn1->setDefault(true);
    BitBtn2 = makeButton(this, "BitBtn2", QStringLiteral("キャンセル"), { 584, 72, 81, 33 });
}

void TSetup1::FormCreate()
{
    Edit2->setText(m_state.serviceUserId);
    // A longer password stored by an older file must not be cut by the box's limit.
    MaskEdit1->setMaxLength(qMax(PasswordMaxLength, int(m_state.servicePassword.size())));
    MaskEdit1->setText(m_state.servicePassword);
}

void TSetup1::FormShow()
{
    Edit1->setText(m_state.saveFolder);
    m_initialFolder = m_state.saveFolder;
    for (const auto &load : std::as_const(m_loads))
        load();
}

void TSetup1::showEvent(QShowEvent *event)
{
    // A window restored from the task bar is not a new showing: what was typed stays.
    if (!event->spontaneous()) {
        centreOnMainWindow();
        ErrorBox::guard(this, [this] { FormShow(); });
    }
    QDialog::showEvent(event);
}

void TSetup1::centreOnMainWindow()
{
    if (!m_owner)
        return;
    QPoint at = m_owner->geometry().center() - QPoint(width() / 2, height() / 2);
    // With its sections the dialog is taller than the main window: a main window near the
    // screen's edge must not push OK out of reach.
    if (const QScreen *screen = m_owner->screen()) {
        const QRect room = screen->availableGeometry();
        at.setX(qBound(room.left(), at.x(), qMax(room.left(), room.right() - width())));
        at.setY(qBound(room.top(), at.y(), qMax(room.top(), room.bottom() - height())));
    }
    move(at);
}

void TSetup1::addSection(QWidget *section, std::function<void()> load, std::function<void()> store)
{
    if (load)
        m_loads.append(std::move(load));
    if (store)
        m_stores.append(std::move(store));
    // Sections stack below the save folder, as wide as the built-in panels; the survey-results
    // login, which only the Web tab uses, moves below them, so that what a data fetch needs
    // comes first.
    int bottom = Panel2->geometry().bottom();
    for (const QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->property("kijunSection").toBool())
            bottom = qMax(bottom, child->geometry().bottom());
    }
    section->setParent(this);
    section->setProperty("kijunSection", true);
    // As high as its contents need at the panels' width (wrapped notes included), or as a
    // caller sized it.
    const int sectionWidth = Panel1->width();
    int height = section->hasHeightForWidth() ? section->heightForWidth(sectionWidth) : section->sizeHint().height();
    if (section->testAttribute(Qt::WA_Resized))
        height = qMax(height, section->height());
    section->setGeometry(Panel1->x(), bottom + 7, sectionWidth, height);
    section->show();
    Panel1->move(Panel1->x(), section->geometry().bottom() + 7);
    setFixedSize(width(), qMax(this->height(), Panel1->geometry().bottom() + 13));
}

void TSetup1::Button1Click()
{
    Edit1->clear();
    const QString chosen = chooseFolder ? chooseFolder(this, m_initialFolder) : QString();
    if (!chosen.isEmpty())
        Edit1->setText(QDir::toNativeSeparators(chosen));
}

void TSetup1::BitBtn1Click()
{
    // A section that refuses its values throws here, before the save folder is taken.
    for (const auto &store : std::as_const(m_stores))
        store();
    m_state.saveFolder = Edit1->text();
    hide();
    Q_EMIT saved();
}

void TSetup1::BitBtn2Click() { hide(); }

void TSetup1::LinkLabel1LinkClick()
{
    if (m_linkTarget.isValid() && openUrl)
        openUrl(m_linkTarget);
}
