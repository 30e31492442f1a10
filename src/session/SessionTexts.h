#pragma once

#include <QAbstractSocket>
#include <QString>

// The messages and log notes of a session that are built from what happened: which
// server, which message, which limit. Kept apart from the flow so that a handler
// reads as a decision, and so that a text used in two places is written once.

// ---- connecting and encryption
// Why no connection came about; names the missing server name when there is none.
QString ConnectFailureText(const QString& server, int port, QAbstractSocket::SocketError error,
                           const QString& errorString);
// The log note when the user stops a listing or a deletion pass.
QString CancelNote(bool deleting);
QString EncryptionFailedText(const QString& server, int port, const QString& errorString);
QString ConnectionDisturbedText(const QString& server, const QString& errorString);
// The server closed while a reply was awaited; `quitPending` when that reply would
// have confirmed QUIT after deletions.
QString PeerClosedText(const QString& server, bool quitPending);
QString NoReplyText(int seconds);
QString NoStartTlsText(const QString& server);
// `answer` is the server's refusal as one line.
QString StartTlsRefusedText(const QString& server, const QString& answer);
QString NotEncryptedText(const QString& server);
// The password never goes out on a connection that is not encrypted as asked.
QString PasswordNotSentText(const QString& reason);
QString WindowCaptionText(const QString& program, const QString& server, const QString& mailbox);

// ---- replies that do not fit
QString SurplusRepliesText(const QString& server);
QString ReplyTooLongText(qsizetype limit);
QString ReplyTooSlowText(int seconds);
QString ReplyIncompleteText(int seconds);
QString HeaderTextTooLargeText(qsizetype limit);

// ---- listing
QString RowCountCaption(int rows);
QString MessageInfoNote(qint32 number);
QString HeaderReadNote(qint32 number);
QString HeaderAndTextReadNote(qint32 number);
QString ListingCountNote(qsizetype messages);
// A single LIST named another message than the one asked for.
QString OtherMessageListedText(const QString& server, qint32 asked, qint32 named);
QString CheckpointMismatchText(const QString& server, qint32 number);
QString ListingCompleteStatus(const QString& notice);
// After a listing with unique ids: "3.000 Nachrichten, 12 neu".
QString NewMessagesStatus(int rows, int fresh, const QString& notice);
QString PreviewCaption(const QString& windowCaption, int lines, qint32 number);

// ---- deletion
// Names the message as the "Nr." column shows it, whatever the row's place in a
// sorted list.
QString DeleteFailureText(qint32 number);
QString NoopRefusedText(const QString& server);
// The listing before QUIT was not what the pass asked for; `detail` says how.
QString CheckBeforeQuitFailureText(const QString& server, const QString& detail);
QString CheckBeforeQuitNote(const QString& detail);
