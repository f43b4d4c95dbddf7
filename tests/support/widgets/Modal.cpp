/*
 * Hands modal widgets to queued answers in the order they were armed. whenModal() appends to one
 * queue and starts a shared 20 ms timer; a tick either gives the front answer a new modal widget
 * or takes 20 ms off its time. The timer stops itself on a tick that finds the queue empty.
 */
#include "Modal.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <deque>

namespace testutil {

namespace {

struct Armed
{
    std::function<void(QWidget*)> answer;
    int remainingMs;
    QPointer<QWidget> lastAnswered;
};

std::deque<Armed>& queue()
{
    static std::deque<Armed> q;
    return q;
}

QPointer<QWidget>& lastAnswered()
{
    static QPointer<QWidget> w;
    return w;
}

QTimer* poller()
{
    static QTimer* t = nullptr;
    if (!t) {
        t = new QTimer(qApp);
        t->setInterval(20);
        QObject::connect(t, &QTimer::timeout, qApp, [] {
            auto& q = queue();
            if (q.empty()) {
                poller()->stop();
                return;
            }
            QWidget* w = QApplication::activeModalWidget();
            // A dialog that was answered but is still closing is not a new one.
            if (w && w != lastAnswered() && w->isVisible()) {
                // Taken off the queue before it runs, since the answer may itself arm another one.
                Armed a = std::move(q.front());
                q.pop_front();
                lastAnswered() = w;
                a.answer(w);
                return;
            }
            // Time runs down for the front answer only: with 10000 ms it is dropped on the 500th
            // tick without a dialog.
            q.front().remainingMs -= 20;
            if (q.front().remainingMs <= 0)
                q.pop_front();
        });
    }
    return t;
}

} // namespace

void whenModal(std::function<void(QWidget*)> answer, int timeoutMs)
{
    queue().push_back({ std::move(answer), timeoutMs, {} });
    poller()->start();
}

int pendingModalAnswers()
{
    return int(queue().size());
}

void answerFileDialog(const QString& path)
{
    whenModal([path](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        auto* name = dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
        if (!name) {
            // QFAIL only returns from this lambda, so the widget is closed first.
            w->close();
            QFAIL("the modal widget is not a file dialog with a name field");
        }
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        name->setText(path);
        static_cast<QDialog*>(dialog)->accept(); // protected in QFileDialog
    });
}

} // namespace testutil
