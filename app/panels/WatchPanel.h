#pragma once

// The Message Listening panel: the listening port, Start and Stop Listening,
// and the log of what the terminal sends. The listening itself is the
// window's WatchServer, whose lines this panel shows; starting it also tells
// the terminal where to send.

#include "app/panels/PanelContext.h"

#include <QObject>

#include <functional>

class QGroupBox;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QWidget;

namespace app {

class WatchPanel : public QObject
{
    Q_OBJECT
public:
    // The group box is made as a child of `window`, which lays it out.
    // `terminalHost` gives the terminal's address as Device Connect names it.
    WatchPanel(QWidget* window, const PanelContext* context, std::function<QString()> terminalHost);
    ~WatchPanel() override;

    QGroupBox* group() const { return m_group; }
    QTextEdit* log() const { return m_watchText; }
    bool isListening() const;

    void clearWatchTextBtnClickAct();
    void openWatchBtnClickAct();

private:
    const PanelContext* m_context;
    std::function<QString()> m_terminalHost;
    QGroupBox* m_group = nullptr;
    QPushButton* m_openWatchBtn = nullptr;
    QTextEdit* m_watchText = nullptr;
    QLineEdit* m_watchPortEdit = nullptr;
};

} // namespace app
