#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

// Status-bar hints. Every control may carry a hint text (the "hint" property, set with
// setHint); the part after the first "|" is the long hint that the status bar shows. The
// current hint is that of the control under the mouse pointer, or of its nearest
// enclosing control that has one. No pop-up tool tips are shown, but for the controls that
// carry whole texts they may show cut off (allowToolTips): a grid's cells, the date panels,
// the note of stations by number.
class HintDisplay : public QObject
{
    Q_OBJECT

public:
    explicit HintDisplay(QObject *parent = nullptr);

    static void setHint(QWidget *widget, const QString &hint);
    // The widget's own tool tips pop up (the whole text of what it shows cut off).
    static void allowToolTips(QWidget *widget);
    // The long part of a hint text: after the first "|", or the whole text without one.
    static QString longHint(const QString &hint);
    // The long hint that applies over this widget (its own or its nearest parent's).
    static QString hintFor(const QWidget *widget);

    QString currentHint() const { return m_current; }
    // Recomputes the hint for the widget under the pointer; hintChanged follows a change.
    void update(const QWidget *underPointer);

Q_SIGNALS:
    void hintChanged(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString m_current;
};
