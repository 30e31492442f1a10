/*
 * Frames replies out of text that arrives in blocks: Expect sets the shape and size limit, Feed
 * appends and scans, and TakeReply removes a complete reply while what follows it stays pending.
 * Scan first looks for the status line's CR LF, limited by the smaller of the limit and LineLimit;
 * a single-line shape or a status that is not "+OK" ends the reply there, otherwise it searches on
 * for the dot line. ScanFrom keeps where the last search stopped, so repeated feeds do not rescan
 * old text. MessageText undoes the framing for callers that want the message text.
 */
#include "ReplyReader.h"

#include "TextUtil.h"

const QString CrLf = QStringLiteral("\r\n");

namespace {
const QString DotLine = QStringLiteral("\r\n.\r\n");
}

bool IsOkReply(QStringView reply)
{
    return TrimBlanks(reply).startsWith(u"+OK");
}

QString StripTrailingCrLf(const QString& text)
{
    return text.endsWith(CrLf) ? text.left(text.size() - 2) : text;
}

void ReplyReader::Expect(Shape shape, qsizetype limit, bool keepPending)
{
    if (!keepPending)
        Data.clear();
    Kind = shape;
    MaxSize = limit;
    ScanFrom = 0;
    StatusEnd = -1;
    ReplyEnd = -1;
    StatusIsOk = false;
    Awaiting = true;
}

void ReplyReader::Clear()
{
    Data.clear();
    Awaiting = false;
    ScanFrom = 0;
    StatusEnd = -1;
    ReplyEnd = -1;
    StatusIsOk = false;
}

ReplyReader::Result ReplyReader::Feed(QStringView block)
{
    Data += block;
    return Scan();
}

ReplyReader::Result ReplyReader::Scan()
{
    if (!Awaiting)
        return Result::NeedMore;
    if (ReplyEnd >= 0)
        return Result::Complete;
    if (StatusEnd < 0) {
        // Starting one character back finds a CR that ended the previous block and the LF that
        // begins this one.
        const qsizetype end = Data.indexOf(CrLf, std::max<qsizetype>(ScanFrom - 1, 0));
        if (end < 0) {
            ScanFrom = Data.size();
            return Data.size() > std::min(MaxSize, LineLimit) ? TooLong(std::min(MaxSize, LineLimit))
                                                              : Result::NeedMore;
        }
        if (end + 2 > std::min(MaxSize, LineLimit))
            return TooLong(std::min(MaxSize, LineLimit));
        StatusEnd = end + 2;
        ScanFrom = StatusEnd;
        StatusIsOk = IsOkReply(QStringView(Data).left(end));
        if (Kind == Shape::Line || !StatusIsOk) {
            ReplyEnd = StatusEnd;
            return Result::Complete;
        }
    }
    // The status line's own CR LF starts the search, so that a reply without any
    // further lines ("+OK\r\n.\r\n") ends too.
    const qsizetype from = std::max(ScanFrom - 4, StatusEnd - 2);
    const qsizetype dot = Data.indexOf(DotLine, from);
    if (dot < 0) {
        ScanFrom = Data.size();
        return Data.size() > MaxSize ? TooLong(MaxSize) : Result::NeedMore;
    }
    if (dot + DotLine.size() > MaxSize)
        return TooLong(MaxSize);
    ReplyEnd = dot + DotLine.size();
    return Result::Complete;
}

ReplyReader::Result ReplyReader::TooLong(qsizetype limit)
{
    Passed = limit;
    return Result::TooLong;
}

QString ReplyReader::TakeReply()
{
    if (ReplyEnd < 0)
        return {};
    QString reply;
    // When the reply is the whole buffer it is moved out without copying.
    if (ReplyEnd == Data.size()) {
        reply = std::move(Data);
        Data = QString();
    } else {
        reply = Data.left(ReplyEnd);
        Data.remove(0, ReplyEnd);
    }
    Awaiting = false;
    ScanFrom = 0;
    StatusEnd = -1;
    ReplyEnd = -1;
    return reply;
}

QString ReplyReader::MessageText(QStringView reply)
{
    const qsizetype start = reply.indexOf(CrLf);
    if (start < 0)
        return {};
    QStringView body = reply.mid(start + 2);
    // The final dot line goes; its CR LF belongs to the last line of the text.
    if (body.endsWith(QStringView(DotLine).mid(2)))
        body.chop(3);
    QString text;
    text.reserve(body.size());
    qsizetype lineStart = 0;
    while (lineStart < body.size()) {
        qsizetype end = body.indexOf(CrLf, lineStart);
        end = end < 0 ? body.size() : end + 2;
        QStringView line = body.mid(lineStart, end - lineStart);
        // Undoes dot stuffing: one leading dot is removed from each line.
        if (line.startsWith(u'.'))
            line = line.mid(1);
        text += line;
        lineStart = end;
    }
    return text;
}
