#pragma once

// The Hint panel: the hint log, where the client and every panel write their
// lines, and its Clear button.

#include <QObject>

class QGroupBox;
class QTextEdit;
class QWidget;

namespace app {

class HintPanel : public QObject
{
    Q_OBJECT
public:
    // Made before the other panels, which write into its log: its group box
    // has no parent until place() puts it into the window in its turn among
    // the panels, which keeps their tab order.
    explicit HintPanel(QObject* parent);
    ~HintPanel() override;

    // Makes the group box a child of `window`, which lays it out.
    void place(QWidget* window);

    QGroupBox* group() const { return m_group; }
    QTextEdit* log() const { return m_infoText; }

    void clearInfoTextBtnClickAct();

private:
    QGroupBox* m_group = nullptr;
    QTextEdit* m_infoText = nullptr;
};

} // namespace app
