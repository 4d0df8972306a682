/*
 * Hands an error text to the sink if one is set, otherwise to a critical message box that blocks
 * until closed.
 */
#include "ErrorBox.h"

#include <QApplication>
#include <QMessageBox>

namespace {
ErrorBox::Sink &sink()
{
    static ErrorBox::Sink s;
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

} // namespace ErrorBox
