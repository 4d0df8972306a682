#pragma once

#include <QDialog>

#include <array>

class Panel;
class TMain;
struct RunState;

// The time window picker "時間指定": the user picks one of the nine observation windows.
// Each window has two click targets, a number panel and a label panel, in its colour and
// carrying its index as the property "tag". Non-modal; created once and reused.
class TTime_Color : public QDialog
{
    Q_OBJECT

public:
    static constexpr int WindowCount = 9;

    TTime_Color(TMain *main, RunState &state);

    // Number panel ("0" … "8", objectName Panel10 … Panel18) and label panel (Panel1 …
    // Panel9) of time window i.
    Panel *numberPanel(int i) const { return m_numberPanels.at(i); }
    Panel *labelPanel(int i) const { return m_labelPanels.at(i); }

    void FormShow();
    // Chooses the clicked panel's window, applies it and hides the picker.
    void PanelClick(Panel *panel);
    // The close box: applies the current choice again.
    void FormClose();
    // Shows the current choice on the main window's Panel1 and rests the pointer on 時間選択.
    void ApplyTimeWindow();

    // Escape closes the picker as its close box does.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    Panel *makePanel(int index, const QString &name, const QString &caption, const QRect &geometry);

    TMain *m_main;
    RunState &m_state;
    std::array<Panel *, WindowCount> m_numberPanels{};
    std::array<Panel *, WindowCount> m_labelPanels{};
};
