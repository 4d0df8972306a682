/*
 * Stands in for the web pages in a build without the embedded browser and passes an address on to
 * the user's own one. setAddress stores the address, shows it and decides whether the button can
 * be pressed; a press runs openAddress, which goes through OwnBrowser::open to the injected opener
 * or the desktop. A failed opening ends in an error box naming the address.
 */
#include "NoBrowserPanel.h"

#include "widgets/ErrorBox.h"
#include "widgets/HintDisplay.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace OwnBrowser {

bool open(QWidget *parent, const QUrl &url, const Opener &opener)
{
    // An empty std::function tests false, so the desktop is asked; calling an empty one would
    // throw.
    const bool opened = opener ? opener(url) : QDesktopServices::openUrl(url);
    if (!opened) {
        ErrorBox::show(parent,
            QStringLiteral("ブラウザーで %1 を開けませんでした。"
                           "このアドレスをお使いのブラウザーのアドレス欄に入れて開いて下さい。")
                .arg(url.toString()));
    }
    return opened;
}

QString reason()
{
    return QStringLiteral("このプラットフォーム向けの Kijun は、Web ブラウザーを組み込まずに作られています。");
}

} // namespace OwnBrowser

NoBrowserPanel::NoBrowserPanel(QWidget *parent)
    : QWidget(parent)
    , m_addressLabel(new QLabel(this))
    , m_openButton(new QPushButton(QStringLiteral("ブラウザーで開く"), this))
{
    setObjectName(QStringLiteral("NoBrowserPanel"));

    auto *title = new QLabel(QStringLiteral("この Kijun には組み込みの Web ブラウザーがありません"), this);
    title->setObjectName(QStringLiteral("noBrowserTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    // pixelSize() is -1 for a font sized in points, so such a title gets 16 pixels; a 13-pixel
    // font also becomes 16.
    bold.setPixelSize(bold.pixelSize() > 0 ? bold.pixelSize() + 3 : 16);
    title->setFont(bold);
    title->setWordWrap(true);

    auto *text = new QLabel(OwnBrowser::reason()
            + QStringLiteral("そのため、基準点成果等閲覧サービスのページはこのタブには表示されません。"
                             "下のボタンで、お使いのブラウザーで開いて下さい。\n\n"
                             "一覧の「基準点データ読込」は基準点一覧を読み込みますが、"
                             "各基準点の成果（緯度・経度・標高など）の照会は行いません。"),
        this);
    text->setObjectName(QStringLiteral("noBrowserText"));
    text->setWordWrap(true);

    auto *serviceLabel = new QLabel(QStringLiteral("基準点成果等閲覧サービス:"), this);
    m_addressLabel->setObjectName(QStringLiteral("serviceAddress"));
    m_addressLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_addressLabel->setWordWrap(true);
    m_openButton->setObjectName(QStringLiteral("openInBrowserButton"));
    m_openButton->setMinimumSize(140, 33);
    HintDisplay::setHint(m_openButton, QStringLiteral("|基準点成果等閲覧サービスを、お使いのブラウザーで開きます。"));
    // m_address starts out empty, so the button stays off until setAddress brings a usable
    // address.
    m_openButton->setEnabled(false);
    connect(m_openButton, &QPushButton::clicked, this, &NoBrowserPanel::openAddress);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->addWidget(m_openButton);
    buttonRow->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    layout->addWidget(title);
    layout->addWidget(text);
    layout->addSpacing(6);
    layout->addWidget(serviceLabel);
    layout->addWidget(m_addressLabel);
    layout->addLayout(buttonRow);
    layout->addStretch();
}

void NoBrowserPanel::setAddress(const QUrl &url)
{
    m_address = url;
    m_addressLabel->setText(url.toString());
    // A default QUrl is invalid and empty, so passing one switches the button off again.
    m_openButton->setEnabled(url.isValid() && !url.isEmpty());
}

void NoBrowserPanel::openAddress()
{
    // Public and callable without the button, so the address is tested here as well.
    if (m_address.isValid() && !m_address.isEmpty())
        OwnBrowser::open(window(), m_address, m_opener);
}
