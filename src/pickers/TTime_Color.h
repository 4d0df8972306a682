#pragma once

#include <QDialog>

#include <array>

class Panel;
struct RunState;

// The time window picker "時間指定": the user picks one of the nine observation windows.
// Each window has two click targets, a number panel and a label panel, in its colour and
// carrying its index as the property "tag". Non-modal; created once and reused. The choice
// goes out through timeWindowApplied; the picker knows no other window.
class TTime_Color : public QDialog
{
    Q_OBJECT

public:
    static constexpr int WindowCount = 9;

    // owner: the window it belongs to and centres on; restOn: the control the pointer
    // returns to once a choice is applied.
    TTime_Color(QWidget *owner, RunState &state, QWidget *restOn);

    // Number panel ("0" … "8", objectName Panel10 … Panel18) and label panel (Panel1 …
    // Panel9) of time window i.
    Panel *numberPanel(int i) const { return m_numberPanels.at(i); }
    Panel *labelPanel(int i) const { return m_labelPanels.at(i); }

    void FormShow();
    // Chooses the clicked panel's window, applies it and hides the picker.
    void PanelClick(Panel *panel);
    // The close box: applies the current choice again.
    void FormClose();
    // Announces the current choice and rests the pointer on restOn.
    void ApplyTimeWindow();

    // Escape closes the picker as its close box does.
    void reject() override;

Q_SIGNALS:
    // The run state's time window (index and colour) is the one to show.
    void timeWindowApplied(int index);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    Panel *makePanel(int index, const QString &name, const QString &caption, const QRect &geometry);

    QWidget *m_owner;
    QWidget *m_restOn;
    RunState &m_state;
    std::array<Panel *, WindowCount> m_numberPanels {};
    std::array<Panel *, WindowCount> m_labelPanels {};
};
