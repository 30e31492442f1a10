/*
 * Splits each received block among the replies the reader completes, pairing each reply with the
 * oldest command in flight; Carried removes the share of a reply that arrived in earlier blocks.
 */
#include "ReplyPairing.h"

void ReplyPairing::Begin(const QString& block)
{
    Block = block;
    Taken = 0;
    Carried = Reader.PendingSize();
    Handed = false;
    Last = Reader.Feed(block);
}

std::optional<ReplyPairing::Pair> ReplyPairing::Next()
{
    // What followed the reply handed out last is read against the new expectation.
    if (Handed)
        Last = Reader.Feed(QStringView());
    if (Last != ReplyReader::Result::Complete)
        return std::nullopt;
    Handed = true;
    QString reply = Reader.TakeReply();
    // A 500-character reply with 200 carried takes the first 300 characters of this block.
    const qsizetype length = reply.size() - Carried;
    Carried = 0;
    QString part = Block.mid(Taken, length);
    Taken += length;
    return Pair{Window.Answer(), std::move(reply), std::move(part)};
}
