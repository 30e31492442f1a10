#include "MaildirWriter.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QRandomGenerator>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One counter for the whole process: two writers on the same Maildir still get
// unique names, and names keep rising in writing order.
std::atomic<quint64> g_sequence{0};

qint64 BaseSeconds()
{
    static const qint64 base = QDateTime::currentSecsSinceEpoch();
    return base;
}

QString ErrnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Size of the message once every bare LF became CRLF: what POP3 LIST reports.
// Putting it into the file name (",W=") lets Dovecot answer LIST without
// opening 50,000 files.
qint64 VirtualSize(const QByteArray& message)
{
    qint64 size = message.size();
    for (qsizetype i = 0; i < message.size(); ++i) {
        if (message[i] == '\n' && (i == 0 || message[i - 1] != '\r'))
            ++size;
    }
    return size;
}

bool WriteAll(int fd, const QByteArray& data)
{
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

void SetError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

}  // namespace

MaildirWriter::MaildirWriter(const QString& maildirPath, int ownerUid, int ownerGid)
    : maildirPath_(maildirPath),
      tmpDir_(QFile::encodeName(maildirPath + QStringLiteral("/tmp"))),
      newDir_(QFile::encodeName(maildirPath + QStringLiteral("/new"))),
      curDir_(QFile::encodeName(maildirPath + QStringLiteral("/cur"))),
      ownerUid_(ownerUid),
      ownerGid_(ownerGid)
{
}

bool MaildirWriter::CreateFolders(QString* error)
{
    if (maildirPath_.isEmpty()) {
        SetError(error, QStringLiteral("Maildir path is empty"));
        return false;
    }
    for (const QByteArray& dir : {QFile::encodeName(maildirPath_), tmpDir_, newDir_, curDir_}) {
        if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST) {
            SetError(error, QStringLiteral("cannot create %1: %2").arg(QFile::decodeName(dir), ErrnoText()));
            return false;
        }
        if (ownerUid_ >= 0 && ::chown(dir.constData(), uid_t(ownerUid_), gid_t(ownerGid_)) != 0) {
            SetError(error, QStringLiteral("cannot hand %1 to uid %2: %3")
                                .arg(QFile::decodeName(dir)).arg(ownerUid_).arg(ErrnoText()));
            return false;
        }
    }
    return true;
}

bool MaildirWriter::WriteOne(const QByteArray& message, Folder folder, QString* error)
{
    // time.MusecPpid.host is the usual unique Maildir name. The microseconds
    // are made up from the sequence number, so every way of sorting the names
    // (Dovecot: by time, then microseconds; plain strings) gives the writing
    // order. The number must appear only once: Dovecot hashes the names with
    // a hash whose state cycles every six characters, and two copies of the
    // same digits at such a distance cancel out. A Q<seq> field here once made
    // 50,000 names share a handful of hash values and LIST take 15 s.
    const quint64 seq = g_sequence.fetch_add(1);
    const qint64 seconds = BaseSeconds() + qint64(seq / 1000000);
    const quint64 micros = seq % 1000000;
    QByteArray name;
    name.reserve(80);
    name += QByteArray::number(seconds);
    name += ".M";
    name += QByteArray::number(micros).rightJustified(6, '0');
    name += 'P';
    name += QByteArray::number(qint64(::getpid()));
    name += ".mailvane,S=";
    name += QByteArray::number(message.size());
    name += ",W=";
    name += QByteArray::number(VirtualSize(message));

    // Write under tmp/ and rename, as a delivery agent would, so a server that
    // is already running never sees a half-written file.
    const QByteArray tmpPath = tmpDir_ + '/' + name;
    const int fd = ::open(tmpPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetError(error, QStringLiteral("cannot create %1: %2").arg(QFile::decodeName(tmpPath), ErrnoText()));
        return false;
    }
    bool ok = WriteAll(fd, message);
    if (ok && ownerUid_ >= 0)
        ok = ::fchown(fd, uid_t(ownerUid_), gid_t(ownerGid_)) == 0;
    const QString failure = ok ? QString() : ErrnoText();
    ::close(fd);
    if (!ok) {
        ::unlink(tmpPath.constData());
        SetError(error, QStringLiteral("cannot write %1: %2").arg(QFile::decodeName(tmpPath), failure));
        return false;
    }

    // ":2," is the empty flag list every file in cur/ carries.
    const QByteArray finalName = folder == Folder::Cur ? name + ":2," : name;
    const QByteArray finalPath = (folder == Folder::Cur ? curDir_ : newDir_) + '/' + finalName;
    if (::rename(tmpPath.constData(), finalPath.constData()) != 0) {
        const QString reason = ErrnoText();
        ::unlink(tmpPath.constData());
        SetError(error, QStringLiteral("cannot move %1 into place: %2").arg(QFile::decodeName(tmpPath), reason));
        return false;
    }
    messages_.append(message);
    fileNames_.append(QFile::decodeName(finalName));
    return true;
}

bool MaildirWriter::Write(const QList<QByteArray>& messages, QString* error, Folder folder)
{
    if (maildirPath_.isEmpty()) {
        SetError(error, QStringLiteral("Maildir path is empty"));
        return false;
    }
    messages_.reserve(messages_.size() + messages.size());
    fileNames_.reserve(fileNames_.size() + messages.size());
    for (const QByteArray& message : messages) {
        if (!WriteOne(message, folder, error))
            return false;
    }
    return true;
}

bool MaildirWriter::WritePlain(int count, QString* error, Folder folder)
{
    if (maildirPath_.isEmpty()) {
        SetError(error, QStringLiteral("Maildir path is empty"));
        return false;
    }
    const int first = int(messages_.size());
    messages_.reserve(first + count);
    fileNames_.reserve(first + count);
    for (int i = 0; i < count; ++i) {
        if (!WriteOne(PlainMessage(first + i + 1), folder, error))
            return false;
    }
    return true;
}

QByteArray MaildirWriter::PlainMessage(int index)
{
    const QByteArray n = QByteArray::number(index);
    return "From: Bench Sender <bench@orbeck.example>\r\n"
           "To: Postfach <postfach@mailvane.example>\r\n"
           "Subject: Testnachricht " + n + "\r\n"
           "Date: Tue, 14 Nov 2023 09:00:00 +0100\r\n"
           "Message-ID: <bench-" + n + "@orbeck.example>\r\n"
           "\r\n"
           "Kurzer Text der Testnachricht " + n + ".\r\n";
}

// ---------------------------------------------------------------------------
// Varied messages

namespace {

struct Person
{
    const char* first;
    const char* last;
};

constexpr std::array<Person, 10> kPeople{{
    {"Maren", "Lindqvist"}, {"Jonas", "Feldmann"}, {"Ilka", "Brandt"}, {"Tomasz", "Wierzba"},
    {"Greta", "Oehme"}, {"Paul", "Achterberg"}, {"Selin", "Kaya"}, {"Ruben", "Falk"},
    {"Nora", "Vesper"}, {"Henrik", "Dahl"},
}};

constexpr std::array<const char*, 5> kDomains{
    "orbeck.example", "mailvane.example", "post.example.org", "example.net", "kunden.example.com",
};

constexpr std::array<const char*, 12> kTopics{
    "Angebot", "Rechnung", "Termin", "Protokoll", "Urlaubsplanung", "Serverwartung",
    "Newsletter", "Bestellung", "Rueckfrage", "Lieferung", "Einladung", "Kuendigung",
};

constexpr std::array<const char*, 24> kWords{
    "bitte", "danke", "morgen", "heute", "der", "die", "das", "Anhang", "Liste", "noch",
    "einmal", "pruefen", "wie", "besprochen", "gern", "Gruss", "Projekt", "Stand", "neue",
    "Version", "im", "Postfach", "am", "Montag",
};

class Generator
{
public:
    Generator(quint32 seed, int index)
        : index_(index)
    {
        // Seeding per message keeps message i the same whatever the count, so a
        // short mailbox is a prefix of a longer one with the same seed.
        const std::array<quint32, 2> seedData{seed, quint32(index)};
        rng_ = QRandomGenerator(seedData.data(), qsizetype(seedData.size()));
        seedTag_ = QByteArray::number(seed);
    }

    int Between(int low, int high) { return int(rng_.bounded(low, high + 1)); }

    const Person& SomePerson() { return kPeople[rng_.bounded(int(kPeople.size()))]; }

    // The address helpers draw no random numbers: C++ leaves the order in which
    // the operands of a + chain are evaluated open, and these appear several
    // times in one expression. Only one random draw per expression keeps the
    // output the same with every compiler.
    QByteArray Address(const Person& p) const
    {
        const size_t domain = (std::strlen(p.last) + size_t(index_)) % kDomains.size();
        return QByteArray(p.first).toLower() + '.' + QByteArray(p.last).toLower() + '@' + kDomains[domain];
    }
    QByteArray Named(const Person& p) const { return QByteArray(p.first) + ' ' + p.last + " <" + Address(p) + '>'; }
    QByteArray Quoted(const Person& p) const { return '"' + QByteArray(p.first) + ' ' + p.last + "\" <" + Address(p) + '>'; }
    QByteArray QuotedComma(const Person& p) const { return '"' + QByteArray(p.last) + ", " + p.first + "\" <" + Address(p) + '>'; }

    QByteArray Topic() { return kTopics[rng_.bounded(int(kTopics.size()))]; }

    QByteArray Date()
    {
        // Spread the messages over a few weeks, in a handful of time zones.
        static constexpr std::array<const char*, 7> days{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
        static constexpr std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        static constexpr std::array<const char*, 4> zones{"+0100", "+0200", "-0500", "+0000"};
        const QDateTime when = QDateTime(QDate(2023, 11, 14), QTime(9, 0), Qt::UTC)
                                   .addSecs(qint64(index_) * 37 * 60 + Between(0, 59));
        const QDate d = when.date();
        const QTime t = when.time();
        return QByteArray(days[d.dayOfWeek() - 1]) + ", " + QByteArray::number(d.day()) + ' '
               + months[d.month() - 1] + ' ' + QByteArray::number(d.year()) + ' '
               + t.toString(QStringLiteral("HH:mm:ss")).toLatin1() + ' ' + zones[rng_.bounded(int(zones.size()))];
    }

    QByteArray MessageId() { return "<mv-" + seedTag_ + '-' + QByteArray::number(index_) + "@generator.orbeck.example>"; }

    QByteArray Sentence()
    {
        QByteArray line;
        const int words = Between(3, 12);
        for (int w = 0; w < words; ++w) {
            if (w)
                line += ' ';
            line += kWords[rng_.bounded(int(kWords.size()))];
        }
        return line;
    }

    // lines of text; a few start with a dot, which the server must stuff.
    QByteArray Body(int lines, bool dotLines = false)
    {
        QByteArray body;
        for (int i = 0; i < lines; ++i) {
            if (dotLines && i == 1)
                body += ".\r\n";  // would end the reply early if not stuffed
            else if (dotLines && i == 2)
                body += "..zwei Punkte am Anfang\r\n";
            else if ((dotLines && i == 3) || rng_.bounded(40) == 0)
                body += '.' + Sentence() + "\r\n";
            else
                body += Sentence() + "\r\n";
        }
        return body;
    }

    QByteArray Base64Block(int lines)
    {
        QByteArray block;
        for (int i = 0; i < lines; ++i) {
            QByteArray raw(57, Qt::Uninitialized);
            for (char& c : raw)
                c = char(rng_.bounded(256));
            block += raw.toBase64() + "\r\n";
        }
        return block;
    }

    QByteArray Make(int kind);

private:
    QRandomGenerator rng_;
    int index_;
    QByteArray seedTag_;
};

QByteArray Generator::Make(int kind)
{
    const Person& from = SomePerson();
    const Person& to1 = SomePerson();
    const Person& to2 = SomePerson();
    const Person& to3 = SomePerson();
    const QByteArray id = MessageId();
    QByteArray h;
    QByteArray body;
    switch (kind) {
    case 0:  // quoted display name holding a comma, two recipients
        h += "From: " + QuotedComma(from) + "\r\n";
        h += "To: " + Named(to1) + ", " + Address(to2) + "\r\n";
        h += "Subject: " + Topic() + " fuer " + to1.first + "\r\n";
        h += "Date: " + Date() + "\r\n";
        h += "Message-ID: " + id + "\r\n";
        body = Body(Between(2, 12));
        break;
    case 1:  // plain display name, three recipients, Cc, folded subject, long body
        h += "From: " + Named(from) + "\r\n";
        h += "To: " + Address(to1) + ", " + Quoted(to2) + ", " + Named(to3) + "\r\n";
        h += "Cc: " + Named(to2) + ", " + Address(from) + "\r\n";
        h += "Subject: " + Topic() + ": Zusammenfassung der Besprechung vom Dienstag\r\n"
             " mit allen offenen Punkten und Terminen\r\n"
             "\tfuer das naechste Quartal\r\n";
        h += "Date: " + Date() + "\r\n";
        h += "Message-ID: " + id + "\r\n";
        body = Body(Between(201, 320));
        break;
    case 2:  // header names in odd case, body lines that begin with a dot
        h += "FROM: " + Named(from) + "\r\n";
        h += "to: " + Address(to1) + "\r\n";
        h += "SUBJECT: " + Topic() + " (dringend)\r\n";
        h += "DATE: " + Date() + "\r\n";
        h += "message-id: " + id + "\r\n";
        body = Body(Between(5, 30), true);
        break;
    case 3:  // no Subject at all, empty body
        h += "From: " + Named(from) + "\r\n";
        h += "To: " + Named(to1) + "\r\n";
        h += "Date: " + Date() + "\r\n";
        h += "Message-ID: " + id + "\r\n";
        break;
    case 4:  // Delivered-To and Reply-To ahead of To and From; base64 encoded-word subject
        h += "Return-Path: <bounce-" + QByteArray::number(index_) + "@lists.example.net>\r\n";
        h += "Delivered-To: postfach@mailvane.example\r\n";
        h += "Reply-To: \"Support Team\" <support@kunden.example.com>\r\n";
        h += "From: " + Named(from) + "\r\n";
        h += "To: " + Quoted(to1) + "\r\n";
        h += "Subject: =?UTF-8?B?" + QStringLiteral("Grüße aus Köln").toUtf8().toBase64() + "?=\r\n";
        h += "Date: " + Date() + "\r\n";
        h += "Message-ID: " + id + "\r\n";
        h += "MIME-Version: 1.0\r\n";
        h += "Content-Type: text/plain; charset=UTF-8\r\n";
        body = Body(Between(5, 40));
        break;
    case 5:  // Received chain, folded Q-encoded subject, bare sender address
        h += "Received: from mx.example.net (mx.example.net [192.0.2.17])\r\n"
             "\tby mail.orbeck.example with ESMTP id 4F2A" + QByteArray::number(index_) + "\r\n"
             "\tfor <" + Address(to1) + ">; " + Date() + "\r\n";
        h += "From: " + Address(from) + "\r\n";
        h += "To: <" + Address(to1) + ">\r\n";
        h += "Subject: =?ISO-8859-1?Q?Sch=F6ne_Gr=FC=DFe?=\r\n =?ISO-8859-1?Q?aus_K=F6ln?=\r\n";
        h += "Date: " + Date() + "\r\n";
        h += "Message-ID: " + id + "\r\n";
        body = Body(Between(1, 5));
        break;
    case 6:  // To and Cc folded over several lines
        h += "From: " + Named(from) + "\r\n";
        h += "To: " + Named(to1) + ",\r\n " + Named(to2) + ",\r\n " + Address(to3) + "\r\n";
        h += "Cc: " + QuotedComma(to2) + ",\r\n\t" + Address(from) + "\r\n";
        h += "Subject: Re: Fwd: " + Topic() + "\r\n";
        h += "Date: " + Date() + "\r\n";
        h += "Message-ID: " + id + "\r\n";
        body = Body(Between(20, 60), true);
        break;
    case 7:  // no space after the colons, an empty Subject, a group address
        h += "From:" + Address(from) + "\r\n";
        h += "To:undisclosed-recipients:;\r\n";
        h += "Subject:\r\n";
        h += "Date:" + Date() + "\r\n";
        h += "Message-ID:" + id + "\r\n";
        body = Body(Between(0, 3));
        break;
    case 8: {  // MIME multipart with a folded Content-Type and a large attachment
        const QByteArray boundary = "=_mv_" + QByteArray::number(index_);
        h += "From: " + Quoted(from) + "\r\n";
        h += "To: " + Address(to1) + "\r\n";
        h += "Subject: " + Topic() + " mit Anhang\r\n";
        h += "Date: " + Date() + "\r\n";
        h += "Message-ID: " + id + "\r\n";
        h += "MIME-Version: 1.0\r\n";
        h += "Content-Type: multipart/mixed;\r\n boundary=\"" + boundary + "\"\r\n";
        const QByteArray text = Body(Between(2, 6));
        const QByteArray attachment = Base64Block(Between(205, 240));
        body = "This is a multi-part message in MIME format.\r\n\r\n--" + boundary + "\r\n"
               "Content-Type: text/plain; charset=us-ascii\r\n\r\n" + text +
               "\r\n--" + boundary + "\r\n"
               "Content-Type: application/octet-stream; name=\"bericht.bin\"\r\n"
               "Content-Transfer-Encoding: base64\r\n\r\n" + attachment +
               "--" + boundary + "--\r\n";
        break;
    }
    default:  // decoy headers whose names or values mention From and To
        h += "X-Original-From: " + Named(to3) + "\r\n";
        h += "Resent-To: " + Address(to2) + "\r\n";
        h += "From: " + Named(from) + "\r\n";
        h += "X-Envelope-To: " + Address(to3) + "\r\n";
        h += "To: " + Named(to1) + "\r\n";
        h += "Subject: Antwort auf \"To: alle\" und \"From: mir\"\r\n";
        h += "Date: " + Date() + "\r\n";
        h += "Message-ID: " + id + "\r\n";
        body = "From: das hier ist Text, kein Kopf\r\n" + Body(Between(1, 10));
        break;
    }
    return h + "\r\n" + body;
}

}  // namespace

QList<QByteArray> GenerateVariedMessages(int count, quint32 seed)
{
    constexpr int kKinds = 10;
    QList<QByteArray> messages;
    messages.reserve(qMax(count, 0));
    for (int i = 0; i < count; ++i)
        messages.append(Generator(seed, i).Make(i % kKinds));
    return messages;
}

QList<QByteArray> GenerateReadableMessages()
{
    QList<QByteArray> m;
    // Encoded words in UTF-8 (B) and ISO-8859-1 (Q) in sender and recipients; a
    // multipart/alternative body in quoted-printable.
    m << QByteArray("From: =?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <juergen@beispiel.example>\r\n"
                    "To: anna@mailvane.example, =?ISO-8859-1?Q?B=E4rbel_K=F6hler?= <baerbel@beispiel.example>\r\n"
                    "Subject: =?UTF-8?B?") + QStringLiteral("Grüße aus Köln").toUtf8().toBase64() + "?=\r\n"
                    "Date: Mon, 2 Dec 2024 08:15:00 +0000\r\n"
                    "MIME-Version: 1.0\r\n"
                    "Content-Type: multipart/alternative; boundary=\"alt-1\"\r\n"
                    "\r\n"
                    "--alt-1\r\n"
                    "Content-Type: text/plain; charset=UTF-8\r\n"
                    "Content-Transfer-Encoding: quoted-printable\r\n"
                    "\r\n"
                    "Liebe Anna,\r\n"
                    "viele Gr=C3=BC=C3=9Fe aus K=C3=B6ln! Das Wetter ist sch=C3=B6n, der Dom =\r\n"
                    "steht noch.\r\n"
                    "J=C3=BCrgen\r\n"
                    "--alt-1\r\n"
                    "Content-Type: text/html; charset=UTF-8\r\n"
                    "\r\n"
                    "<p>Liebe Anna,</p>\r\n"
                    "--alt-1--\r\n";
    // A folded subject of two ISO-8859-1 words, a named time zone, Latin-1 text.
    m << QByteArray("From: =?ISO-8859-1?Q?Ute_Sch=F6nfeld?= <ute@beispiel.example>\r\n"
                    "To: anna@mailvane.example\r\n"
                    "Subject: =?ISO-8859-1?Q?Sch=F6ne_Gr=FC=DFe?=\r\n =?ISO-8859-1?Q?_vom_Bodensee?=\r\n"
                    "Date: Tue, 14 Nov 2023 10:00:00 EST\r\n"
                    "MIME-Version: 1.0\r\n"
                    "Content-Type: text/plain; charset=ISO-8859-1\r\n"
                    "Content-Transfer-Encoding: 8bit\r\n"
                    "\r\n"
                    "Hallo Anna,\r\n"
                    "die F\xe4hre f\xe4hrt st\xfcndlich. Bis Sonntag!\r\n");
    // Windows-1252 quotes, a two-digit year, an HTML-only body in base64.
    m << QByteArray("From: =?windows-1252?Q?Fran=E7ois_Lef=E8vre?= <francois@beispiel.example>\r\n"
                    "To: anna@mailvane.example\r\n"
                    "Subject: =?windows-1252?Q?=84Angebot=93_f=FCr_Sie?=\r\n"
                    "Date: 3 Dec 24 17:45:00 +0100\r\n"
                    "MIME-Version: 1.0\r\n"
                    "Content-Type: text/html; charset=windows-1252\r\n"
                    "Content-Transfer-Encoding: base64\r\n"
                    "\r\n")
             + QByteArray("<html><body><h1>Nur heute: 20 % Rabatt</h1><p>Gr\xfc\xdf" "e, Fran\xe7ois</p>"
                          "<img src=\"http://bilder.example/logo.png\"></body></html>").toBase64()
             + "\r\n";
    // Only an attachment, its name in RFC 2231 form; a raw 8-bit UTF-8 subject.
    m << QByteArray("From: Buchhaltung <buchhaltung@beispiel.example>\r\n"
                    "To: anna@mailvane.example\r\n"
                    "Subject: Rechnung M\xc3\xa4rz\r\n"
                    "Date: Wed, 4 Dec 2024 07:00:00 +0100\r\n"
                    "MIME-Version: 1.0\r\n"
                    "Content-Type: multipart/mixed; boundary=\"mix-4\"\r\n"
                    "\r\n"
                    "--mix-4\r\n"
                    "Content-Type: application/pdf; name=\"Rechnung.pdf\"\r\n"
                    "Content-Disposition: attachment; filename*=UTF-8''Rechnung%20M%C3%A4rz.pdf\r\n"
                    "Content-Transfer-Encoding: base64\r\n"
                    "\r\n")
             + QByteArray(3000, '%').toBase64() + "\r\n--mix-4--\r\n";
    // A raw Latin-1 display name and a base64 text far longer than a preview shows.
    QByteArray body;
    QString text;
    for (int i = 1; i <= 300; ++i)
        text += QStringLiteral("Zeile %1: Übermorgen wird es größer.\n").arg(i);
    const QByteArray encoded = text.toUtf8().toBase64();
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        body += encoded.mid(i, 76) + "\r\n";
    m << QByteArray("From: \"M\xfcller, Grete\" <grete@beispiel.example>\r\n"
                    "To: anna@mailvane.example, ben@mailvane.example, cem@mailvane.example\r\n"
                    "Subject: Protokoll der =?UTF-8?Q?Sitzung_=E2=80=93_lang?=\r\n"
                    "Date: Thu, 5 Dec 2024 16:20:00 +0100\r\n"
                    "MIME-Version: 1.0\r\n"
                    "Content-Type: text/plain; charset=UTF-8\r\n"
                    "Content-Transfer-Encoding: base64\r\n"
                    "\r\n")
             + body;
    return m;
}
