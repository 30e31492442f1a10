#pragma once

// Fills a Maildir directly on disk, so a test mailbox of 50,000 messages takes
// a second instead of a minute of SMTP or LMTP delivery.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class MaildirWriter
{
public:
    // new/ is where a delivery agent drops mail; cur/ is where the server keeps
    // mail it has already seen. cur/ spares Dovecot a rename per message on the
    // first login, which matters for the big benchmark mailboxes.
    enum class Folder { New, Cur };

    MaildirWriter() = default;
    // ownerUid/ownerGid: who the folders and files must belong to (-1 keeps the
    // current user). Dovecot refuses a mailbox owned by root, so the launcher
    // passes a system user here when it runs as root.
    explicit MaildirWriter(const QString& maildirPath, int ownerUid = -1, int ownerGid = -1);

    QString Path() const { return maildirPath_; }

    // Creates the Maildir with tmp/, new/ and cur/ (harmless when it exists).
    bool CreateFolders(QString* error = nullptr);

    // Writes each message as one file. Bytes are stored unchanged, so give
    // CRLF line ends if the sizes a POP3 server reports must equal the sizes
    // of these byte arrays.
    bool Write(const QList<QByteArray>& messages, QString* error = nullptr, Folder folder = Folder::Cur);

    // count small plain messages (PlainMessage), for benchmark mailboxes.
    bool WritePlain(int count, QString* error = nullptr, Folder folder = Folder::Cur);

    // Every message written through this object, in writing order. File names
    // carry a strictly rising timestamp, so on a Maildir that holds only these
    // files this is also the order of the POP3 message numbers 1..n.
    const QList<QByteArray>& Messages() const { return messages_; }
    // Base names of the written files (without folder), parallel to Messages().
    const QStringList& FileNames() const { return fileNames_; }

    // A short plain message; index makes Subject and Message-ID unique.
    static QByteArray PlainMessage(int index);

private:
    bool WriteOne(const QByteArray& message, Folder folder, QString* error);

    QString maildirPath_;
    QByteArray tmpDir_, newDir_, curDir_;
    int ownerUid_ = -1;
    int ownerGid_ = -1;
    QList<QByteArray> messages_;
    QStringList fileNames_;
};

// Deterministic RFC 5322 messages with CRLF line ends whose headers vary the way
// real mail does: display names with and without quotes, several recipients,
// Cc, folded and encoded-word subjects, a missing subject, header names in odd
// case, Reply-To/Delivered-To beside From/To, bodies from empty to over 200
// lines and body lines that begin with a dot. Every tenth message repeats a
// kind, so any count of ten or more holds each of these at least once. The
// same count and seed always give the same bytes.
QList<QByteArray> GenerateVariedMessages(int count, quint32 seed);

// A handful of German messages as mail programs really send them: encoded words in
// several charsets in sender, recipients and subject, raw 8-bit headers, dates in
// odd forms, quoted-printable, base64, HTML-only and attachment-only bodies, and a
// text longer than a preview shows. Always the same bytes.
QList<QByteArray> GenerateReadableMessages();
