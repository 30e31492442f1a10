/*
 * Drives a ReplyDeadline from a QTimer. Track is called for each received block: it starts the
 * clock on the first block of an open reply and hands later bytes to the deadline. Each timer tick
 * asks the deadline whether the reply has run too long, and emits TooLong if so.
 */
#include "ReplyTimer.h"

#include <QTimer>

ReplyTimer::ReplyTimer(QObject* parent)
    : QObject(parent)
    , Clock(new QTimer(this))
{
    Clock->setInterval(1000);
    connect(Clock, &QTimer::timeout, this, [this] {
        if (Deadline.Tick() == ReplyDeadline::Verdict::TooLong)
            Q_EMIT TooLong();
    });
}

void ReplyTimer::SetTickInterval(int milliseconds)
{
    Clock->setInterval(milliseconds);
}

void ReplyTimer::Stop()
{
    Clock->stop();
}

bool ReplyTimer::Track(bool open, qsizetype bytes)
{
    // A closed reply stops the clock and clears the deadline, so the next reply's first block
    // restarts both from zero.
    if (!open) {
        Clock->stop();
        Deadline.Reset();
        return true;
    }
    // The block that began the reply opens its time; only later bytes count as progress.
    if (!Clock->isActive()) {
        Deadline.Reset();
        Clock->start();
        return true;
    }
    return Deadline.Received(bytes) != ReplyDeadline::Verdict::TooSlow;
}
