#pragma once

// The Hint panel: the hint log, where the client and every panel write their
// lines, and its Clear button.

#include <QObject>

class QGroupBox;
class QTextEdit;
class QWidget;

class HintPanel : public QObject
{
    Q_OBJECT
public:
    // The group box is made as a child of `window`, which lays it out.
    explicit HintPanel(QWidget* window);
    ~HintPanel() override;

    QGroupBox* group() const { return m_group; }
    QTextEdit* log() const { return m_infoText; }

    void clearInfoTextBtnClickAct();

private:
    QGroupBox* m_group = nullptr;
    QTextEdit* m_infoText = nullptr;
};
