#pragma once

#include <QAbstractSocket>
#include <QString>
#include <QStringList>
#include <QStringView>

class MessageListModel;

// The messages and log notes of a session that are built from what happened: which
// server, which message, which limit. Kept apart from the flow so that a handler
// reads as a decision, and so that a text used in two places is written once.

// ---- connecting and encryption
// Why no connection came about; names the missing server name when there is none.
QString ConnectFailureText(const QString& server, int port, QAbstractSocket::SocketError error,
                           const QString& errorString);
// The log note when the user stops a listing or a deletion pass.
QString CancelNote(bool deleting);
// `implicitTls`: SSL/TLS from the start was asked for; then a plain server shows in
// OpenSSL's words and the text says which setting fits instead.
QString EncryptionFailedText(const QString& server, int port, const QString& errorString, bool implicitTls);
// The server speaks SSL/TLS from the start, but the connection was plain.
QString TlsOnPlainText(const QString& server, int port);
// No greeting came on a plain connection: perhaps the server waits for TLS.
QString NoGreetingText(int seconds);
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
// A login step (greeting, USER, PASS) the server refused: `plain` when its reply
// carries no response code this program knows (RFC 2449, RFC 3206), otherwise a text
// for that code with the server's own words.
QString LoginRefusedText(QStringView plain, const QString& reply);
// The server's own words of a reply (after "-ERR" and a response code), shown as
// the list shows header text: UTF-8 where the bytes are valid UTF-8.
QString ServerWords(const QString& reply);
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
// A header the server would not give (TOP refused): the log note and what the row's
// subject cell holds instead, both with the server's reason. The cell keeps the
// reason as received, one character per byte, like any header cell.
QString HeaderRefusedNote(qint32 number, const QString& reply);
QString HeaderRefusedCell(const QString& reply);
QString ListingCountNote(qsizetype messages);
// A single LIST named another message than the one asked for.
QString OtherMessageListedText(const QString& server, qint32 asked, qint32 named);
QString CheckpointMismatchText(const QString& server, qint32 number);
QString ListingCompleteStatus(const QString& notice);
// The server refused the preview of a message; the session goes on.
QString PreviewRefusedText(qint32 number, const QString& reply);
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

// ---- the list without a session
// Shown after a listing when the program let go of the mailbox.
QString ReleasedStatus(const QString& listingStatus);
// The server ended an idle session; `reason` is its last line, if it sent one.
// `byIds`: the marked messages can be deleted by a session of their own.
QString DroppedNote(const QString& server, const QString& reason, bool byIds);
QString DroppedStatus(bool byIds);
// The message of a list row (1-based), as the list shows it: "sender - subject".
QString RowMessageName(const MessageListModel& list, int position);
// Messages named by sender and subject, at most a handful, then how many more.
QString NamedMessages(const QStringList& names);
// Marked messages the server no longer lists, for the question before deleting.
QString GoneMarkedText(const QStringList& names);
// Those gone, and those whose size changed (left alone until the list is read again);
// empty when there are none.
QString MissingMarkedText(const QStringList& gone, const QStringList& changed);
// Deletions the server confirmed and did not do.
QString NotDeletedText(const QStringList& names);
// Deleting is refused until the mailbox is read again.
QString UntrustedListText();
// A session opened for an errand could not read the ids it needs.
QString ErrandWithoutIdsText(const QString& problem);
