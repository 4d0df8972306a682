#pragma once

#include <QLabel>

// The QColor of a Windows colour value (0x00BBGGRR).
QColor windowsColour(quint32 value);

// A raised panel with a centred caption that reports clicks, as the windows' clickable
// date, day and time-window panels are.
class Panel : public QLabel
{
    Q_OBJECT

public:
    explicit Panel(QWidget *parent = nullptr);

    void setColour(const QColor &colour);
    QColor colour() const;

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};
