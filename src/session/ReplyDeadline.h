#pragma once

#include <QtGlobal>

// Times a reply that has begun but not ended. Silence is the watchdog's business;
// this catches a server that keeps the line just alive, a byte now and then, which
// would otherwise hold a session (and the mailbox) for ever. Driven by ticks of the
// watchdog's length, so tests can shorten both alike.
class ReplyDeadline
{
public:
    // A reply may take this many ticks from its first byte to its end ...
    static constexpr int ReplyTicks = 300;
    // ... and must bring at least this many bytes in every stretch of this many ticks.
    static constexpr int StretchTicks = 90;
    static constexpr qint64 StretchBytes = 1024;

    enum class Verdict { Fine, TooLong, TooSlow };

    // Bytes of an unfinished reply arrived. Judged here, when bytes come, so that a
    // reply that stops altogether is left to the watchdog.
    Verdict Received(qint64 bytes)
    {
        StretchByteCount += bytes;
        if (StretchTickCount < StretchTicks)
            return Verdict::Fine;
        const bool slow = StretchByteCount < StretchBytes;
        StretchTickCount = 0;
        StretchByteCount = 0;
        return slow ? Verdict::TooSlow : Verdict::Fine;
    }
    // A reply ended: the next one gets its full time.
    void ReplyDone() { ReplyTickCount = 0; }
    void Reset()
    {
        ReplyTickCount = 0;
        StretchTickCount = 0;
        StretchByteCount = 0;
    }
    Verdict Tick()
    {
        ++StretchTickCount;
        return ++ReplyTickCount >= ReplyTicks ? Verdict::TooLong : Verdict::Fine;
    }

private:
    int ReplyTickCount = 0;
    int StretchTickCount = 0;
    qint64 StretchByteCount = 0;
};
