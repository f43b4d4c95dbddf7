#pragma once

// Shows the tool as busy while an operator's command waits for the terminal
// and drops the input given meanwhile. A wait processes events without user
// input, and Qt keeps that input to deliver once the wait is over: a click
// on a button that looked idle would act late and unseen. The shield puts a
// wait cursor over every window of the tool during the wait and, when the
// wait ends, delivers what Qt kept into a filter that discards it.

#include <QObject>

namespace app {

class BusyShield : public QObject
{
    Q_OBJECT
public:
    explicit BusyShield(QObject* parent = nullptr);
    ~BusyShield() override;

    // Connected to CmdClient::busyChanged. Nested starts count: the cursor
    // and the filter stay until the last wait ends.
    void setBusy(bool busy);

    // The preview's own commands follow one another every few milliseconds
    // and its Stop is clicked while they run: their waits show nothing and
    // keep the input, as any other event between two frames.
    class Exempt
    {
    public:
        explicit Exempt(BusyShield* shield);
        ~Exempt();
        Exempt(const Exempt&) = delete;
        Exempt& operator=(const Exempt&) = delete;

    private:
        BusyShield* m_shield;
    };

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Lets Qt hand over the input it kept during the wait, which the filter
    // then drops; timers and sockets wait for the next turn of the loop.
    void dropKeptInput();

    int m_depth = 0;
    int m_exempt = 0;
    bool m_dropping = false;
};

} // namespace app
