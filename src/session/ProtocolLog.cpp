#include "ProtocolLog.h"

#include "Module1.h"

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
    // Cut the oldest fifth once per call; the notice takes the colour of the text it
    // replaces.
    const QRgb noticeColour = Pieces.first().Colour;
    qsizetype toCut = CutLength;
    while (toCut > 0 && !Pieces.isEmpty()) {
        Piece& first = Pieces.first();
        if (first.Text.size() <= toCut) {
            toCut -= first.Text.size();
            TotalLength -= first.Text.size();
            Pieces.removeFirst();
        } else {
            first.Text.remove(0, toCut);
            TotalLength -= toCut;
            toCut = 0;
        }
    }
    static const QString notice = QStringLiteral("[Protokoll auf ca. ") + FormatByteSize(double(Limit), 0, false)
                                  + QStringLiteral(" gekürzt ...]\r\n");
    Pieces.prepend({notice, noticeColour});
    TotalLength += notice.size();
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
    Shown = true;
    Render();
    return Doc;
}

void ProtocolLog::ScheduleRender()
{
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
    if (NeedsRebuild) {
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
        from = 0;
    }
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    for (qsizetype i = from; i < Pieces.size(); ++i) {
        format.setForeground(QColor::fromRgb(Pieces[i].Colour));
        cursor.insertText(Pieces[i].Text, format);
    }
    cursor.endEditBlock();
    RenderedPieces = Pieces.size();
    NeedsRebuild = false;
}
