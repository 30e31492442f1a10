/*
 * Bounds, loads and advances the pipelined command window: Release moves the sent mark forward
 * within both bounds, and Answer moves the answered mark and returns its bytes.
 */
#include "CommandWindow.h"

#include <algorithm>

void CommandWindow::SetBounds(int commands, qsizetype bytes)
{
    // A bound below one would let nothing go out, and the walk would stall.
    MaxCommands = std::max(commands, 1);
    MaxBytes = std::max<qsizetype>(bytes, 1);
}

void CommandWindow::Load(QList<Command> commands)
{
    Commands = std::move(commands);
    SentCount = 0;
    AnsweredCount = 0;
    Bytes = 0;
}

qsizetype CommandWindow::Release()
{
    const qsizetype before = SentCount;
    while (SentCount < Commands.size() && InFlight() < MaxCommands) {
        const qsizetype length = Commands.at(SentCount).Line.size();
        // One command always goes out, however long, or the walk would stall.
        if (InFlight() > 0 && Bytes + length > MaxBytes)
            break;
        Bytes += length;
        ++SentCount;
    }
    return SentCount - before;
}

const CommandWindow::Command& CommandWindow::Answer()
{
    // Replies arrive in order, so the oldest unanswered command is the one at AnsweredCount.
    const Command& done = Commands.at(AnsweredCount);
    ++AnsweredCount;
    Bytes -= done.Line.size();
    return done;
}
