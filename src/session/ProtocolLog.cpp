/*
 * Keeps the log as a list of coloured text pieces with a running total length, and trims the
 * oldest text behind a notice once that total passes Limit. Append stores pieces and, only after
 * Document has been called once, starts a single-shot timer, so the document is updated at most
 * once per RenderDelayMs. Render appends just the pieces added since the last render, or rebuilds
 * the whole document after a cut has shifted the list. RenderPiece carries the state of the
 * document's last open line across pieces, so a line split over several pieces is still measured
 * and shortened as one.
 */
#include "ProtocolLog.h"

#include "TextUtil.h"

#include <QColor>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

ProtocolLog::ProtocolLog(QObject* parent)
    : QObject(parent)
    , Doc(new QTextDocument(this))
    , RenderTimer(new QTimer(this))
{
    // The log is cut and rewritten all the time; an undo history would only grow.
    Doc->setUndoRedoEnabled(false);
    RenderTimer->setSingleShot(true);
    RenderTimer->setInterval(RenderDelayMs);
    connect(RenderTimer, &QTimer::timeout, this, &ProtocolLog::Render);
}

void ProtocolLog::Append(const QString& text, QRgb colour)
{
    Append({text}, colour);
}

void ProtocolLog::Append(std::initializer_list<QString> parts, QRgb colour)
{
    for (const QString& part : parts) {
        if (part.isEmpty())
            continue;
        Pieces.append({part, colour});
        TotalLength += part.size();
    }
    CutIfTooLong();
    ScheduleRender();
}

void ProtocolLog::CutIfTooLong()
{
    if (TotalLength <= Limit || Pieces.isEmpty())
        return;
    // Cut the oldest fifth; the notice takes the colour of the text it replaces. A
    // block bigger than a fifth (a server flooding the connection) takes as many
    // fifths as it needs, so the log cannot grow beyond its limit.
    const QRgb noticeColour = Pieces.first().Colour;
    // Rounds the excess up to whole fifths: at 52000 the excess is 800, so 10240 is cut; at 80000
    // it is 28800, so three fifths (30720) go.
    qsizetype toCut = CutLength * ((TotalLength - Limit + CutLength - 1) / CutLength);
    while (toCut > 0 && !Pieces.isEmpty()) {
        Piece& first = Pieces.first();
        if (first.Text.size() <= toCut) {
            toCut -= first.Text.size();
            TotalLength -= first.Text.size();
            Pieces.removeFirst();
        } else {
            // The oldest piece is shortened in place when it is longer than what remains to cut,
            // so the cut may fall inside a line.
            first.Text.remove(0, toCut);
            TotalLength -= toCut;
            toCut = 0;
        }
    }
    // Built once from Limit and shared by every instance.
    static const QString notice = QStringLiteral("[Protokoll auf ca. ") + FormatByteSize(double(Limit), 0, false)
                                  + QStringLiteral(" gekürzt ...]\r\n");
    Pieces.prepend({notice, noticeColour});
    TotalLength += notice.size();
    // The front of the document no longer matches the list and the piece indexes have shifted, so
    // appending is not enough.
    NeedsRebuild = true;
}

QString ProtocolLog::Text() const
{
    QString all;
    all.reserve(TotalLength);
    for (const Piece& p : Pieces)
        all += p.Text;
    return all;
}

QTextDocument* ProtocolLog::Document()
{
    // From here on, appends schedule renders; before this they only store text.
    Shown = true;
    Render();
    return Doc;
}

void ProtocolLog::ScheduleRender()
{
    // An active timer is left running, so a steady stream is rendered every RenderDelayMs instead
    // of being postponed again and again.
    if (Shown && !RenderTimer->isActive())
        RenderTimer->start();
}

void ProtocolLog::Render()
{
    RenderTimer->stop();
    if (!NeedsRebuild && RenderedPieces == Pieces.size())
        return;
    QTextCursor cursor(Doc);
    cursor.beginEditBlock();
    qsizetype from = RenderedPieces;
    // A rebuild starts from an empty document, so the open line state starts over as well.
    if (NeedsRebuild) {
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
        from = 0;
        OpenLineLength = 0;
        OpenLineShortened = false;
    }
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    for (qsizetype i = from; i < Pieces.size(); ++i) {
        format.setForeground(QColor::fromRgb(Pieces[i].Colour));
        RenderPiece(cursor, format, Pieces[i].Text);
    }
    cursor.endEditBlock();
    RenderedPieces = Pieces.size();
    NeedsRebuild = false;
}

void ProtocolLog::RenderPiece(QTextCursor& cursor, const QTextCharFormat& format, const QString& text)
{
    // The usual piece holds only short lines and goes in whole.
    qsizetype longest = 0, run = OpenLineLength;
    for (QChar c : text) {
        run = c == u'\n' ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    if (longest <= ShownLineLength) {
        cursor.insertText(text, format);
        OpenLineLength = run;
        return;
    }
    QString shown;
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype newline = text.indexOf(u'\n', start);
        const qsizetype end = newline < 0 ? text.size() : newline;
        // No room is left once the written length already exceeds the shown length.
        const qsizetype room = std::max<qsizetype>(ShownLineLength - OpenLineLength, 0);
        const qsizetype length = end - start;
        if (!OpenLineShortened)
            shown += QStringView(text).mid(start, std::min(room, length));
        // Counts the full written length, not what is shown, so the count can be reported at the
        // newline.
        OpenLineLength += length;
        // The ellipsis is added once per line; after that the rest of the line is dropped until
        // its newline.
        if (OpenLineLength > ShownLineLength && !OpenLineShortened) {
            shown += QStringLiteral(" \u2026");
            OpenLineShortened = true;
        }
        if (newline < 0)
            break;
        if (OpenLineShortened) {
            // The line break is not counted, nor the CR that belongs to it.
            const bool cr = newline > 0 && text[newline - 1] == u'\r';
            // A 1500-character line ending in CR LF has 1501 counted here and is reported as 1500.
            shown += QStringLiteral(" (") + QString::number(OpenLineLength - (cr ? 1 : 0))
                     + QStringLiteral(" Zeichen)");
        }
        shown += u'\n';
        OpenLineLength = 0;
        OpenLineShortened = false;
        start = newline + 1;
    }
    cursor.insertText(shown, format);
}
