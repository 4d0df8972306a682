#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// Opening an address in the user's own browser, for a build without the embedded one.
namespace OwnBrowser {

// Opens the address; true when the desktop took it.
using Opener = std::function<bool(const QUrl &url)>;

// Opens url through opener (QDesktopServices::openUrl when empty). An address the desktop
// does not take is an error box that names it, so that it can be opened by hand.
bool open(QWidget *parent, const QUrl &url, const Opener &opener = {});

// Why this build cannot show the service's pages itself, in one sentence.
QString reason();

} // namespace OwnBrowser

// What the Web tab shows in a build without the embedded browser: that there is none and
// why, the survey-results service's address, and a button that opens the address in the
// user's own browser.
class NoBrowserPanel : public QWidget
{
    Q_OBJECT

public:
    explicit NoBrowserPanel(QWidget *parent = nullptr);

    // The address shown and opened; the button waits for one.
    void setAddress(const QUrl &url);
    QUrl address() const { return m_address; }

    // Tests hand in their own opener; the desktop's by default.
    void setOpener(OwnBrowser::Opener opener) { m_opener = std::move(opener); }

    // The button's press.
    void openAddress();

private:
    QUrl m_address;
    QLabel *m_addressLabel;
    QPushButton *m_openButton;
    OwnBrowser::Opener m_opener;
};
