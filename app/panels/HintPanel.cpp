// The Hint panel: the hint log and its Clear button.

#include "app/panels/HintPanel.h"

#include "ui/hintlog/HintLog.h"

#include <QGroupBox>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace app {

HintPanel::HintPanel(QObject* parent)
    : QObject(parent)
{
    m_group = new QGroupBox(tr("Hint"));
    m_group->setObjectName("hintGroup");
    auto* box = new QVBoxLayout(m_group);
    m_infoText = hintlog::newLog(m_group, QStringLiteral("infoText"));
    box->addWidget(m_infoText);
    auto* clearBtn = new QPushButton(tr("Clear"), m_group);
    clearBtn->setObjectName("clearInfoTextBtn");
    box->addWidget(clearBtn, 0, Qt::AlignRight);
    connect(clearBtn, &QPushButton::clicked, this, &HintPanel::clearInfoTextBtnClickAct);
}

HintPanel::~HintPanel() = default;

void HintPanel::place(QWidget* window)
{
    // Joining the window puts the box and its widgets at the end of the
    // window's focus chain, as if made now.
    m_group->setParent(window);
}

void HintPanel::clearInfoTextBtnClickAct()
{
    m_infoText->clear();
}

} // namespace app
