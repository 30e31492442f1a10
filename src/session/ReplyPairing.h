#pragma once

#include "CommandWindow.h"
#include "ReplyReader.h"

#include <QString>
#include <optional>

// Pairs the replies to commands sent ahead of them with those commands. The reader
// frames the bytes; this takes each complete reply in turn and matches it to the
// oldest command in flight, which it answers. What the reply means is for the caller
// to judge, command by command.
//
// Each reply comes with the part of the block it took, so that the log gives every
// reply an entry of its own: a block that holds several replies is logged in parts,
// and a reply that came in several blocks has one entry per block. The log then
// shows both the wire order and how the bytes arrived.
class ReplyPairing
{
public:
    struct Pair
    {
        CommandWindow::Command Command;
        QString Reply;
        QString Part; // what of the block the reply took
    };

    ReplyPairing(ReplyReader& reader, CommandWindow& window)
        : Reader(reader)
        , Window(window)
    {
    }

    // Takes a block as received; the reader must be waiting for a reply.
    void Begin(const QString& block);
    // The next complete reply and the command it answers, nothing when no further
    // reply is complete. Before asking again, the caller has the reader expect the
    // next reply: its shape depends on the command it answers.
    std::optional<Pair> Next();
    // What of the block no reply took yet: the start of one that is not complete, or
    // bytes that answer nothing.
    QString Rest() const { return Block.mid(Taken); }
    // The reply being read passed its limit.
    bool TooLong() const { return Last == ReplyReader::Result::TooLong; }
    // Every command has its reply, yet more came: the server answers out of step, and
    // nothing it says can be paired with a command any longer.
    bool Surplus() const { return Window.InFlight() == 0 && Reader.PendingSize() > 0; }

private:
    ReplyReader& Reader;
    CommandWindow& Window;
    QString Block;
    qsizetype Taken = 0;
    // The part of the awaited reply that came with earlier blocks.
    qsizetype Carried = 0;
    ReplyReader::Result Last = ReplyReader::Result::NeedMore;
    bool Handed = false;
};
