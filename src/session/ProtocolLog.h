#pragma once

#include <QList>
#include <QObject>
#include <QRgb>
#include <QString>
#include <initializer_list>

class QTextDocument;
class QTimer;

// The protocol log: coloured text, cut from the front once it passes the limit.
//
// The text itself is kept here as coloured pieces; the QTextDocument that a window
// shows is brought up to date a moment later. Laying out every line into a document
// as it arrives costs more than the whole rest of the engine, and on a fast server
// most of those lines are cut again before anyone could see them. Without a reader
// (no window, as in a benchmark) the document is only built when asked for.
class ProtocolLog : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype Limit = 51200;
    static constexpr qsizetype CutLength = Limit / 5;
    static constexpr int RenderDelayMs = 100;
    // Longer lines are shown shortened in the document: laying out one paragraph of a
    // megabyte would freeze the window for half a minute. The text keeps them whole.
    static constexpr qsizetype ShownLineLength = 1000;

    explicit ProtocolLog(QObject* parent = nullptr);

    void Append(const QString& text, QRgb colour);
    // The same for a text made of several parts; they are kept as they are, without
    // being joined, since a received block is often the biggest part.
    void Append(std::initializer_list<QString> parts, QRgb colour);
    // The text as written, line ends included.
    QString Text() const;
    // The document for display, brought up to date first.
    QTextDocument* Document();
    void Render();

private:
    struct Piece
    {
        QString Text;
        QRgb Colour;
    };
    void ScheduleRender();
    void CutIfTooLong();
    // Adds a piece to the document, shortening the line it continues if that grows
    // too long.
    void RenderPiece(class QTextCursor& cursor, const class QTextCharFormat& format, const QString& text);

    QList<Piece> Pieces;
    qsizetype TotalLength = 0;
    // Pieces already in the document; the rest is appended at the next render.
    qsizetype RenderedPieces = 0;
    bool NeedsRebuild = false;
    // The line the document ends with: its length as written, and whether it has been
    // cut off in the document already.
    qsizetype OpenLineLength = 0;
    bool OpenLineShortened = false;
    // Nobody has asked for the document yet, so there is nothing to keep up to date.
    bool Shown = false;
    QTextDocument* Doc;
    QTimer* RenderTimer;
};
