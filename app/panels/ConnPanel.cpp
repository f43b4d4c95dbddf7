// The Device Connect panel: its fields and buttons.

#include "app/panels/ConnPanel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace app {

// Builds a group box with the connection fields on the left and two buttons on the right, and
// turns clicks and Enter into signals, opening no connection itself. The address and port are read
// from the fields only when host() or port() is called, so a slot on connectRequested sees what is
// typed at that moment. The connected state has no member of its own: setConnected() writes it
// into the caption of m_openBtn and isConnected() reads it back from there.
ConnPanel::ConnPanel(QWidget* window)
    : QObject(window)
{
    m_group = new QGroupBox(tr("Device Connect"), window);
    m_group->setObjectName("connGroup");
    auto* row = new QHBoxLayout(m_group);
    auto* grid = new QGridLayout;

    auto addRow = [&](int r, const QString& caption, QWidget* field) {
        auto* label = new QLabel(caption, m_group);
        label->setFixedSize(70, 25);
        field->setFixedSize(100, 25);
        grid->addWidget(label, r, 0);
        grid->addWidget(field, r, 1);
    };

    m_connModeCombo = new QComboBox(m_group);
    m_connModeCombo->setObjectName("connModeCombo");
    m_connModeCombo->addItem(tr("Ethernet"), QStringLiteral("Net"));
    m_connModeCombo->addItem(tr("USB"), QStringLiteral("USB"));
    m_connModeCombo->addItem(tr("Serial Port"), QStringLiteral("Uart"));
    m_connModeCombo->setCurrentIndex(0);
    addRow(0, tr("Mode："), m_connModeCombo);

    m_ipEdit = new QLineEdit(QStringLiteral("192.168.31.5"), m_group);
    m_ipEdit->setObjectName("ipEdit");
    addRow(1, tr("IP:"), m_ipEdit);

    m_portSpin = new QSpinBox(m_group);
    m_portSpin->setObjectName("portSpin");
    // The range comes before the value: a new spin box stops at 99 and would clamp 20086 to that.
    m_portSpin->setRange(0, 65535);
    m_portSpin->setValue(20086);
    addRow(2, tr("Port："), m_portSpin);

    auto* buttons = new QVBoxLayout;
    m_openBtn = new QPushButton(tr("Connect"), m_group);
    m_openBtn->setObjectName("openBtn");
    m_openBtn->setFixedSize(120, 45);
    m_closeBtn = new QPushButton(tr("Disconnect"), m_group);
    m_closeBtn->setObjectName("closeBtn");
    m_closeBtn->setFixedSize(120, 45);
    buttons->addWidget(m_openBtn);
    buttons->addWidget(m_closeBtn);
    connect(m_openBtn, &QPushButton::clicked, this, &ConnPanel::connectRequested);
    // Enter in the IP or Port field connects as the button does; the spin
    // box passes its Enter on as its field's returnPressed.
    connect(m_ipEdit, &QLineEdit::returnPressed, this, &ConnPanel::connectRequested);
    // QSpinBox keeps lineEdit() protected, so its inner field is found as a child.
    connect(m_portSpin->findChild<QLineEdit*>(), &QLineEdit::returnPressed, this,
        &ConnPanel::connectRequested);
    connect(m_closeBtn, &QPushButton::clicked, this, &ConnPanel::disconnectRequested);

    row->addLayout(grid);
    row->addStretch(1);
    row->addLayout(buttons);
    row->addStretch(1);
}

ConnPanel::~ConnPanel() = default;

QString ConnPanel::host() const
{
    return m_ipEdit->text().trimmed();
}

quint16 ConnPanel::port() const
{
    // The spin box range of 0 to 65535 is that of quint16, so the cast loses nothing.
    return quint16(m_portSpin->value());
}

bool ConnPanel::isConnected() const
{
    // The literal must stay the same as in setConnected(), or this would read false while
    // connected.
    return m_openBtn->text() == tr("Refresh Connect");
}

void ConnPanel::setConnected(bool on)
{
    m_openBtn->setText(on ? tr("Refresh Connect") : tr("Connect"));
}

} // namespace app
