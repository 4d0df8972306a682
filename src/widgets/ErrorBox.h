#pragma once

#include "core/Error.h"

#include <QString>

#include <functional>

class QWidget;

// The one place where a command's error reaches the user: the standard error box with the
// error's own text. Handlers run through ErrorBox::guard so that no exception crosses the
// event loop and the application keeps running.
namespace ErrorBox {

void show(QWidget *parent, const QString &text);

// Tests route the errors to a sink instead of a modal box; an empty sink restores the box.
using Sink = std::function<void(const QString &)>;
void setSink(Sink sink);

// A message that offers a way on: the information box with the text, a button captioned
// action and 閉じる. Returns whether the user chose the action.
bool offer(QWidget *parent, const QString &text, const QString &action);

// Tests answer offers through a sink of their own. With none set but an error sink, the
// text goes to the error sink and the answer is 閉じる, so that no test meets a modal box.
using OfferSink = std::function<bool(const QString &text)>;
void setOfferSink(OfferSink sink);

// Runs the command; an error it raises is shown. Returns false when it raised one.
template <typename F> bool guard(QWidget *parent, F &&command)
{
    try {
        command();
        return true;
    } catch (const Error &e) {
        show(parent, e.text());
    } catch (const std::exception &e) {
        show(parent, QString::fromLocal8Bit(e.what()));
    }
    return false;
}

} // namespace ErrorBox
