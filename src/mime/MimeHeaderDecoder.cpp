/*
 * Turns one message's raw From, To, Subject and Date values into the list's short cells, or one
 * cell's full text. All of it goes through the shared Mime functions with the decoder's single
 * Context, which every row reuses.
 */
#include "MimeHeaderDecoder.h"

#include "Mime.h"
#include "MessageListModel.h"

ReadableHeader MimeHeaderDecoder::Decode(const QString& from, const QString& to, const QString& subject,
                                         const QString& date) const
{
    ReadableHeader r;
    r.From = Mime::ShortAddressList(from, &Context);
    r.To = Mime::ShortAddressList(to, &Context);
    r.Subject = Mime::DecodeText(subject, &Context);
    // Time holds epoch seconds only when HasTime is set; an unreadable date leaves both at the
    // struct's defaults.
    if (const std::optional<QDateTime> moment = Mime::DecodeDate(date)) {
        r.Date = Mime::ShortDate(*moment);
        r.Time = moment->toSecsSinceEpoch();
        r.HasTime = true;
    } else {
        // Shown as received: a date nobody can read is still worth seeing.
        r.Date = MessageListModel::DisplayText(date);
    }
    return r;
}

// Cells other than the four decoded ones, and a date that cannot be read, fall back to DisplayText
// on the raw value.
QString MimeHeaderDecoder::FullText(int cell, const QString& raw) const
{
    switch (cell) {
    case MessageListModel::CellFrom:
    case MessageListModel::CellTo:
        return Mime::FullAddressList(raw, &Context);
    case MessageListModel::CellSubject:
        return Mime::DecodeText(raw, &Context);
    case MessageListModel::CellDate:
        if (const std::optional<QDateTime> moment = Mime::DecodeDate(raw))
            return Mime::LongDate(*moment);
        return MessageListModel::DisplayText(raw);
    default:
        return MessageListModel::DisplayText(raw);
    }
}
