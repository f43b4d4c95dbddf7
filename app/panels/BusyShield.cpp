#include "app/panels/BusyShield.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QEvent>

namespace app {

namespace {

// A few turns of the loop: the platform hands over its queue in the first,
// and whatever the delivery of a window event posts follows in the next.
constexpr int kDropRounds = 3;

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

} // namespace

BusyShield::BusyShield(QObject* parent)
    : QObject(parent)
{
    qApp->installEventFilter(this);
}

BusyShield::~BusyShield()
{
    if (m_depth > 0)
        QApplication::restoreOverrideCursor();
}

void BusyShield::setBusy(bool busy)
{
    if (m_exempt > 0)
        return;
    if (busy) {
        if (m_depth++ == 0)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        return;
    }
    if (m_depth == 0)
        return;
    if (--m_depth > 0)
        return;
    QApplication::restoreOverrideCursor();
    dropKeptInput();
}

void BusyShield::dropKeptInput()
{
    if (m_dropping)
        return;
    m_dropping = true;
    for (int i = 0; i < kDropRounds; ++i) {
        // The platform holds input back in a queue of its own and looks at it
        // again only when the loop is woken: wake it, so that it hands over.
        if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance())
            loop->wakeUp();
        QCoreApplication::processEvents(
            QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers);
    }
    m_dropping = false;
}

bool BusyShield::eventFilter(QObject* watched, QEvent* event)
{
    if ((m_depth > 0 || m_dropping) && isUserInput(event->type()))
        return true;
    return QObject::eventFilter(watched, event);
}

BusyShield::Exempt::Exempt(BusyShield* shield)
    : m_shield(shield)
{
    if (m_shield)
        ++m_shield->m_exempt;
}

BusyShield::Exempt::~Exempt()
{
    if (m_shield)
        --m_shield->m_exempt;
}

} // namespace app
