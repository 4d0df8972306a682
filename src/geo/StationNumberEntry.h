#pragma once

#include <QObject>

class GridView;
class QLabel;
class QLineEdit;
class QPushButton;
class StringGrid;

// The field above the selection grid where stations are put in by number: Enter or 追加
// adds every number typed or pasted into it, and a paste (Ctrl+V) on the grid itself does
// the same with the clipboard. What happened is said in the note below the field; numbers
// that could not be added stay in the field to be corrected.
class StationNumberEntry : public QObject
{
    Q_OBJECT

public:
    struct Widgets
    {
        QLineEdit *edit = nullptr;
        QPushButton *button = nullptr;
        QLabel *note = nullptr;
        GridView *grid = nullptr; // the selection grid
    };

    StationNumberEntry(const Widgets &widgets, StringGrid &selection, StringGrid *catalogue, QObject *parent = nullptr);

    // Adds the stations of text and says what happened.
    void addNumbers(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showNote();

    Widgets m_w;
    QString m_note; // the note's whole text; the label shows what fits
    StringGrid &m_selection;
    StringGrid *m_catalogue;
};
