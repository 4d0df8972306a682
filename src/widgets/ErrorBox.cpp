/*
 * Sends error texts and offers to a modal box, or to a sink when one is set. The sinks are static
 * and shared by the whole process, and an empty one counts as unset. An offer tries its own sink
 * first, then the error sink, and opens the box last.
 */
#include "ErrorBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {
ErrorBox::Sink &sink()
{
    static ErrorBox::Sink s;
    return s;
}

ErrorBox::OfferSink &offerSink()
{
    static ErrorBox::OfferSink s;
    return s;
}
} // namespace

namespace ErrorBox {

void show(QWidget *parent, const QString &text)
{
    if (sink()) {
        sink()(text);
        return;
    }
    QMessageBox::critical(parent, QApplication::applicationDisplayName(), text);
}

void setSink(Sink s) { sink() = std::move(s); }

bool offer(QWidget *parent, const QString &text, const QString &action)
{
    if (offerSink())
        return offerSink()(text);
    if (sink()) {
        sink()(text);
        return false;
    }
    QMessageBox box(
        QMessageBox::Information, QApplication::applicationDisplayName(), text, QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("offerBox"));
    QPushButton *take = box.addButton(action, QMessageBox::AcceptRole);
    take->setObjectName(QStringLiteral("offerActionButton"));
    QPushButton *close = box.addButton(QStringLiteral("閉じる"), QMessageBox::RejectRole);
    box.setDefaultButton(take);
    // Escape and the window's close button count as this one, so every way out but the action
    // returns false.
    box.setEscapeButton(close);
    box.exec();
    return box.clickedButton() == take;
}

void setOfferSink(OfferSink s) { offerSink() = std::move(s); }

} // namespace ErrorBox
