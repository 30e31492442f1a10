#pragma once

#include <QList>
#include <QString>

// The commands of one walk (the headers of a listing, the DELEs of a deletion pass)
// and which of them are on the wire. A command goes out once fewer than the bound of
// commands are in flight and its bytes fit the byte bound; each reply answers the
// oldest command in flight. Lock-step is simply a window of one command.
//
// The window holds no socket and no timer: it only says what may go out and which
// command a reply belongs to, so that every session walks its commands the same way.
class CommandWindow
{
public:
    struct Command
    {
        QString Line;       // as sent, CR LF included
        qint32 Step = 0;    // the log label of the step that waits for its reply
        qint32 Number = 0;  // the message number the command names
        qint64 Size = -1;   // the size the listing gave, where it matters
    };

    void SetBounds(int commands, qsizetype bytes);
    int CommandBound() const { return MaxCommands; }

    // Starts a walk over these commands; nothing is in flight.
    void Load(QList<Command> commands);
    void Clear() { Load({}); }

    // Marks as sent every command that may go out now and answers how many that are;
    // they are the ones before Sent().
    qsizetype Release();
    // The oldest command in flight has its reply; answers that command. Only valid
    // while InFlight() > 0.
    const Command& Answer();

    const Command& At(qsizetype index) const { return Commands.at(index); }
    qsizetype Size() const { return Commands.size(); }
    qsizetype Sent() const { return SentCount; }
    qsizetype Answered() const { return AnsweredCount; }
    qsizetype InFlight() const { return SentCount - AnsweredCount; }
    qsizetype BytesInFlight() const { return Bytes; }
    bool Finished() const { return AnsweredCount == Commands.size(); }

private:
    QList<Command> Commands;
    int MaxCommands = 1;
    qsizetype MaxBytes = 16 * 1024;
    qsizetype SentCount = 0;
    qsizetype AnsweredCount = 0;
    qsizetype Bytes = 0;
};
