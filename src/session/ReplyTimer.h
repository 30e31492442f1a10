#pragma once

#include "ReplyDeadline.h"

#include <QObject>

class QTimer;

// Runs a ReplyDeadline on a timer: the clock starts with the block that begins a
// reply and stops once no reply is open.
class ReplyTimer : public QObject
{
    Q_OBJECT

public:
    explicit ReplyTimer(QObject* parent = nullptr);

    // The program keeps 1000 ms, the watchdog's tick.
    void SetTickInterval(int milliseconds);
    // A block of `bytes` came; `open` while a reply has begun and is not complete.
    // False when the reply came too slowly.
    bool Track(bool open, qsizetype bytes);
    // A reply ended: the next one gets its full time.
    void ReplyDone() { Deadline.ReplyDone(); }
    void Stop();

Q_SIGNALS:
    // The open reply has taken longer than a reply may.
    void TooLong();

private:
    QTimer* Clock;
    ReplyDeadline Deadline;
};
