#pragma once

// The Device Connect panel: the connection mode, the terminal's address and
// port, and Connect / Disconnect. The window does the connecting: the panel
// reports the clicks (and Enter in the address fields) by signal and shows
// whether the window is connected.

#include <QObject>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QWidget;

namespace app {

class ConnPanel : public QObject
{
    Q_OBJECT
public:
    // The group box is made as a child of `window`, which lays it out.
    explicit ConnPanel(QWidget* window);
    ~ConnPanel() override;

    QGroupBox* group() const { return m_group; }
    // The terminal's address as typed, trimmed.
    QString host() const;
    quint16 port() const;
    // Connect reads Refresh Connect once connected.
    bool isConnected() const;
    void setConnected(bool on);

signals:
    void connectRequested();
    void disconnectRequested();

private:
    QGroupBox* m_group = nullptr;
    QComboBox* m_connModeCombo = nullptr;
    QLineEdit* m_ipEdit = nullptr;
    QSpinBox* m_portSpin = nullptr;
    QPushButton* m_openBtn = nullptr;
    QPushButton* m_closeBtn = nullptr;
};

} // namespace app
