/*
 * Builds the German messages, status lines and log notes of a POP3 session from the facts at hand:
 * server name, port, message number, limit or the server's reply. Most functions join fixed
 * wording with those values. A few read a reply through ReadStatusWords, either to pick wording by
 * response code or to quote the server's reason, and pass that text through
 * MessageListModel::DisplayText before it reaches a note. None of the functions keeps state
 * between calls, so a caller may build the same text as often as it needs.
 */
#include "SessionTexts.h"

#include "MessageListModel.h"
#include "Pop3Replies.h"
#include "ReplyReader.h"
#include <QLocale>

// ---------------------------------------------------------------- connecting

QString CancelNote(bool deleting)
{
    // Cancelling a deletion pass gets the longer note: the session ends without QUIT, so no marked
    // deletion takes effect. A cancelled listing only gets the short form.
    return deleting ? QStringLiteral("Vom Benutzer abgebrochen - die Verbindung wird ohne QUIT beendet, es wird "
                                     "nichts gelöscht")
                    : QStringLiteral("Vom Benutzer abgebrochen");
}

QString ConnectFailureText(const QString& server, int port, QAbstractSocket::SocketError error,
                           const QString& errorString)
{
    // A blank or whitespace-only server name is checked before the socket error, so it yields its
    // own message whatever error Qt reported.
    if (server.trimmed().isEmpty())
        return QStringLiteral("Keine Verbindung möglich: Es wurde kein Servername angegeben.");
    QString reason;
    // Four common socket errors get fixed wording. Any other error falls to the default, which
    // quotes Qt's errorString in parentheses.
    switch (error) {
    case QAbstractSocket::HostNotFoundError:
        reason = QStringLiteral("Der Servername ist nicht bekannt.");
        break;
    case QAbstractSocket::ConnectionRefusedError:
        reason = QStringLiteral("Der Server hat die Verbindung abgelehnt.");
        break;
    case QAbstractSocket::NetworkError:
        reason = QStringLiteral("Das Netzwerk ist nicht erreichbar.");
        break;
    case QAbstractSocket::SocketTimeoutError:
        reason = QStringLiteral("Der Server meldet sich nicht.");
        break;
    default:
        reason = QStringLiteral("Fehler beim Verbindungsaufbau (") + errorString + QStringLiteral(").");
        break;
    }
    // Server "pop.host", port 110 and HostNotFoundError give "Keine Verbindung zum Server
    // pop.host, Port 110 möglich: Der Servername ist nicht bekannt."
    return QStringLiteral("Keine Verbindung zum Server ") + server + QStringLiteral(", Port ") + QString::number(port)
           + QStringLiteral(" möglich: ") + reason;
}

QString EncryptionFailedText(const QString& server, int port, const QString& errorString, bool implicitTls)
{
    // Qt's handshake error is quoted verbatim in parentheses after the server and port.
    QString text = QStringLiteral("Die verschlüsselte Verbindung zum Server ") + server + QStringLiteral(", Port ")
                   + QString::number(port) + QStringLiteral(" kam nicht zustande (") + errorString
                   + QStringLiteral(").");
    // OpenSSL takes a plain greeting ("+OK ...") for a TLS record and finds its
    // version number wrong.
    if (implicitTls && errorString.contains(QStringLiteral("wrong version number"), Qt::CaseInsensitive))
        text += QStringLiteral(" Der Server antwortet an diesem Port offenbar unverschlüsselt. Wählen Sie unter "
                               "Verbindungssicherheit „Keine“ oder „STARTTLS“ (oder den Port für SSL/TLS, meist "
                               "995).");
    // Without implicitTls, or on any other handshake error, the text stays at the bare failure
    // with Qt's reason.
    return text;
}

QString TlsOnPlainText(const QString& server, int port)
{
    return QStringLiteral("Der Server ") + server + QStringLiteral(" erwartet an Port ") + QString::number(port)
           + QStringLiteral(" von Anfang an eine verschlüsselte Verbindung. Wählen Sie unter Verbindungssicherheit "
                            "„SSL/TLS“.");
}

QString NoGreetingText(int seconds)
{
    // The timeout sentence comes first with the same seconds. For example, 60 gives "Keine Antwort
    // seit 60 sec. ...", followed by the hint about an SSL/TLS-only port.
    return NoReplyText(seconds)
           + QStringLiteral(" Der Server hat sich nach dem Verbindungsaufbau nicht gemeldet. Nimmt er an diesem "
                            "Port nur verschlüsselte Verbindungen an (meist Port 995), wählen Sie unter "
                            "Verbindungssicherheit „SSL/TLS“.");
}

QString ConnectionDisturbedText(const QString& server, const QString& errorString)
{
    return QStringLiteral("Die Verbindung zum Server ") + server + QStringLiteral(" ist gestört (") + errorString
           + QStringLiteral(").");
}

QString PeerClosedText(const QString& server, bool quitPending)
{
    // QUIT may have reached the server and committed the deletions, or not; only
    // reading the mailbox again can tell.
    if (quitPending)
        return QStringLiteral("Der Server ") + server
               + QStringLiteral(" hat die Verbindung beendet, ohne QUIT zu bestätigen. Ob die Löschungen "
                                "übernommen wurden, zeigt erst das erneute Einlesen des Kontos.");
    // Without a pending QUIT there is nothing to doubt about deletions, so the close is reported
    // only as unexpected.
    return QStringLiteral("Der Server ") + server + QStringLiteral(" hat die Verbindung unerwartet beendet.");
}

QString NoReplyText(int seconds)
{
    // The text only announces the abort; closing the connection is left to the caller.
    return QStringLiteral("Keine Antwort seit ") + QString::number(seconds)
           + QStringLiteral(" sec. Die Verbindung wird daher abgebrochen.");
}

QString NoStartTlsText(const QString& server)
{
    return QStringLiteral("Der Server ") + server
           + QStringLiteral(" bietet keine verschlüsselte Anmeldung mit STARTTLS an.");
}

QString StartTlsRefusedText(const QString& server, const QString& answer)
{
    // The answer is appended unchanged after the colon, without the DisplayText pass that
    // ServerWords applies.
    return QStringLiteral("Der Server ") + server + QStringLiteral(" hat STARTTLS abgelehnt: ") + answer;
}

QString NotEncryptedText(const QString& server)
{
    return QStringLiteral("Die Verbindung zum Server ") + server + QStringLiteral(" ist nicht verschlüsselt.");
}

QString PasswordNotSentText(const QString& reason)
{
    // The reason should bring its own closing punctuation, since only one blank separates it.
    // NotEncryptedText("pop.host") gives "Die Verbindung zum Server pop.host ist nicht
    // verschlüsselt. Das Passwort wurde nicht gesendet."
    return reason + u' ' + QStringLiteral("Das Passwort wurde nicht gesendet.");
}

QString ServerWords(const QString& reply)
{
    // Only the Text part of ReadStatusWords' result is kept; the status word and any response code
    // are dropped before display decoding.
    return MessageListModel::DisplayText(ReadStatusWords(reply).Text);
}

QString LoginRefusedText(QStringView plain, const QString& reply)
{
    const StatusWords words = ReadStatusWords(reply);
    // Codes are hierarchical: a finer one the program does not know counts as the
    // coarser one it does ("SYS/TEMP/QUOTA" as "SYS/TEMP").
    const auto is = [&](QStringView code) {
        // The slash in the prefix keeps a longer sibling name from matching. "LOGIN-DELAY/X"
        // counts as LOGIN-DELAY, while "LOGIN-DELAYED" matches nothing and falls back to `plain`.
        return words.Code == code || words.Code.startsWith(code.toString() + u'/');
    };
    QString text;
    // The first matching code wins. A reply with no code, or with one not listed here, returns
    // `plain` unchanged, with no server words appended.
    if (is(u"IN-USE"))
        text = QStringLiteral("Das Postfach wird gerade von einem anderen Programm benutzt. Bitte schließen Sie das "
                              "andere Programm oder warten Sie, bis es fertig ist, und melden Sie sich dann erneut "
                              "an.");
    else if (is(u"AUTH"))
        text = QStringLiteral("Postfachname oder Passwort ist nicht korrekt. Bitte prüfen Sie beides und melden Sie "
                              "sich erneut an.");
    else if (is(u"LOGIN-DELAY"))
        text = QStringLiteral("Der Server erlaubt so kurz nach der letzten Anmeldung noch keine neue. Bitte warten "
                              "Sie einige Minuten und melden Sie sich dann erneut an.");
    else if (is(u"SYS/TEMP"))
        text = QStringLiteral("Der Server hat gerade ein vorübergehendes Problem. Bitte versuchen Sie es später noch "
                              "einmal.");
    else if (is(u"SYS/PERM"))
        text = QStringLiteral("Der Server meldet ein dauerhaftes Problem mit diesem Postfach; ein neuer Versuch hilft "
                              "nicht. Bitte wenden Sie sich an Ihren E-Mail-Anbieter.");
    else
        return plain.toString();
    // The server's own words are added in quotes only when something remains after the code is
    // stripped.
    const QString said = ServerWords(reply);
    if (!said.isEmpty())
        text += QStringLiteral(" (Der Server sagt: „") + said + QStringLiteral("“)");
    return text;
}

QString WindowCaptionText(const QString& program, const QString& server, const QString& mailbox)
{
    // Server and mailbox are upper-cased and the program name is left as given. ("X", "pop.host",
    // "box") gives "X - POP.HOST für BOX".
    return program + QStringLiteral(" - ") + server.toUpper() + QStringLiteral(" für ") + mailbox.toUpper();
}

// ---------------------------------------------------------------- replies that do not fit

QString SurplusRepliesText(const QString& server)
{
    return QStringLiteral("Der Server ") + server
           + QStringLiteral(" hat mehr Antworten geschickt, als Befehle gesendet wurden. "
                            "Die Verbindung wird abgebrochen, es wird nichts gelöscht.");
}

QString ReplyTooLongText(qsizetype limit)
{
    // From 1 << 20 = 1048576 upward the limit is shown in whole MB, otherwise in whole KB, and
    // both are truncated. 1572864 shows "1 MB"; 65536 shows "64 KB".
    const bool megabytes = limit >= (1 << 20);
    return QStringLiteral("Die Antwort des Servers ist zu lang (mehr als ")
           + QString::number(megabytes ? limit >> 20 : limit >> 10)
           + (megabytes ? QStringLiteral(" MB") : QStringLiteral(" KB"))
           + QStringLiteral("). Die Verbindung wird abgebrochen, es wird nichts gelöscht.");
}

QString ReplyTooSlowText(int seconds)
{
    return QStringLiteral("Der Server sendet seine Antwort zu langsam (weniger als 1 KB in ")
           + QString::number(seconds) + QStringLiteral(" sec.). Die Verbindung wird daher abgebrochen.");
}

QString ReplyIncompleteText(int seconds)
{
    return QStringLiteral("Die Antwort des Servers ist nach ") + QString::number(seconds)
           + QStringLiteral(" sec. noch nicht vollständig. Die Verbindung wird daher abgebrochen.");
}

// A QString character takes two bytes, so the limit is doubled before shifting to MB. A limit of
// 8388608 characters gives 16777216 bytes, which reads "16 MB", truncated like ReplyTooLongText.
QString HeaderTextTooLargeText(qsizetype limit)
{
    // The limit counts characters; the text names the bytes they take in memory.
    return QStringLiteral("Die Kopfzeilen dieses Postfachs sind zusammen zu groß (mehr als ")
           + QString::number(limit * 2 >> 20)
           + QStringLiteral(" MB). Das Einlesen wird beendet; die bisher eingelesenen Nachrichten bleiben in der "
                            "Liste.");
}

// ---------------------------------------------------------------- listing

QString RowCountCaption(int rows)
{
    return QStringLiteral("Nachrichtenübersicht (") + QString::number(rows) + u')';
}

// These three progress notes name the message by its server-side number, the one sent with LIST
// and TOP.
QString MessageInfoNote(qint32 number)
{
    return QStringLiteral("Info über Nachricht ") + QString::number(number) + QStringLiteral(" eingelesen");
}

QString HeaderReadNote(qint32 number)
{
    return QStringLiteral("Kopf der Nachricht ") + QString::number(number) + QStringLiteral(" eingelesen");
}

QString HeaderAndTextReadNote(qint32 number)
{
    return QStringLiteral("Kopf und etwas Text der Nachricht ") + QString::number(number)
           + QStringLiteral(" eingelesen");
}

namespace {
// The reason of a refusal as received, response code and all, cut to what a cell or
// a note can show.
QString RefusalReason(const QString& reply)
{
    const StatusWords words = ReadStatusWords(reply);
    // The response code is kept in brackets ahead of the text. Code "SYS/TEMP" with text "later"
    // gives "[SYS/TEMP] later". The result is trimmed and then cut to 200 characters.
    const QString reason = words.Code.isEmpty() ? words.Text : u'[' + words.Code + QStringLiteral("] ") + words.Text;
    return reason.trimmed().left(200);
}
} // namespace

QString HeaderRefusedNote(qint32 number, const QString& reply)
{
    // Unlike the cell, the log note runs the reason through DisplayText.
    return QStringLiteral("Kopf der Nachricht ") + QString::number(number) + QStringLiteral(" nicht lesbar: ")
           + MessageListModel::DisplayText(RefusalReason(reply));
}

QString HeaderRefusedCell(const QString& reply)
{
    const QString reason = RefusalReason(reply);
    // An empty reason drops the colon, so the cell reads just "(Kopf nicht lesbar)".
    return reason.isEmpty() ? QStringLiteral("(Kopf nicht lesbar)")
                            : QStringLiteral("(Kopf nicht lesbar: ") + reason + u')';
}

QString ListingCountNote(qsizetype messages)
{
    return QStringLiteral("Liste mit ") + QString::number(messages) + QStringLiteral(" Nachrichten eingelesen");
}

QString OtherMessageListedText(const QString& server, qint32 asked, qint32 named)
{
    // Both the number asked for and the number the server named appear, so the log shows how the
    // replies slipped.
    return QStringLiteral("Der Server ") + server + QStringLiteral(" hat auf LIST ") + QString::number(asked)
           + QStringLiteral(" die Nachricht ") + QString::number(named)
           + QStringLiteral(" genannt. Die Verbindung wird abgebrochen, es wird nichts gelöscht.");
}


QString CheckpointMismatchText(const QString& server, qint32 number)
{
    return QStringLiteral("Der Server ") + server + QStringLiteral(" hat auf LIST ") + QString::number(number)
           + QStringLiteral(" nicht dieselbe Nachricht genannt wie zu Beginn. "
                            "Seine Antworten passen nicht mehr zu den Befehlen; "
                            "die Verbindung wird abgebrochen, es wird nichts gelöscht.");
}

QString ListingCompleteStatus(const QString& notice)
{
    // A notice is appended after " - " only when there is one.
    return notice.isEmpty() ? QStringLiteral("Konto komplett eingelesen")
                            : QStringLiteral("Konto komplett eingelesen - ") + notice;
}

QString PreviewRefusedText(qint32 number, const QString& reply)
{
    // When the refusal carries no reason, the colon part is left out and the sentence goes
    // straight on to say that the connection, list and marks remain.
    const QString reason = MessageListModel::DisplayText(RefusalReason(reply));
    return QStringLiteral("Der Server zeigt die Nachricht ") + QString::number(number)
           + QStringLiteral(" nicht an") + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason)
           + QStringLiteral(". Die Verbindung bleibt bestehen, die Liste und die Markierungen bleiben erhalten.");
}

QString NewMessagesStatus(int rows, int fresh, const QString& notice)
{
    // The German locale groups thousands with a dot, so 3000 becomes "3.000". Only rows == 1 takes
    // the singular, so 0 rows read "0 Nachrichten". The count of new messages always reads "neu",
    // whatever its number.
    const QLocale german(QLocale::German, QLocale::Germany);
    const QString text = german.toString(rows) + (rows == 1 ? QStringLiteral(" Nachricht, ") : QStringLiteral(" Nachrichten, "))
                         + german.toString(fresh) + QStringLiteral(" neu");
    return notice.isEmpty() ? text : text + QStringLiteral(" - ") + notice;
}

QString PreviewCaption(const QString& windowCaption, int lines, qint32 number)
{
    return windowCaption + QStringLiteral(", erste (max.) ") + QString::number(lines)
           + QStringLiteral(" Zeilen der Nachricht ") + QString::number(number);
}

// ---------------------------------------------------------------- deletion

QString DeleteFailureText(qint32 number)
{
    return QStringLiteral("Nachricht ") + QString::number(number) + QStringLiteral(" ließ sich nicht löschen!");
}

QString NoopRefusedText(const QString& server)
{
    return QStringLiteral("Der Server ") + server + QStringLiteral(" hat NOOP abgelehnt. Es wird nichts gelöscht.");
}

QString CheckBeforeQuitFailureText(const QString& server, const QString& detail)
{
    // `detail` is inserted in parentheses between the failure and the note that the deletions were
    // taken back with RSET.
    return QStringLiteral("Der Server ") + server
           + QStringLiteral(" hat nicht genau die markierten Nachrichten zum Löschen vorgemerkt (") + detail
           + QStringLiteral("). Die Löschungen wurden zurückgenommen, es wurde nichts gelöscht. Bitte lesen "
                            "Sie das Konto neu ein.");
}

QString CheckBeforeQuitNote(const QString& detail)
{
    return QStringLiteral("Kontrolle vor QUIT fehlgeschlagen: ") + detail + QStringLiteral(" - RSET");
}

// ---------------------------------------------------------------- the list without a session

QString ReleasedStatus(const QString& listingStatus)
{
    return listingStatus + QStringLiteral(" - Abgemeldet, Markierungen bleiben erhalten");
}

QString DroppedNote(const QString& server, const QString& reason, bool byIds)
{
    // A trailing CRLF and surrounding blanks are removed first. An empty reason leaves out the
    // quoted part; otherwise at most 200 characters are quoted. `byIds` picks whether the marks
    // survive or a re-read is needed.
    const QString said = StripTrailingCrLf(reason).trimmed();
    return QStringLiteral("Der Server ") + server + QStringLiteral(" hat die Verbindung beendet")
           + (said.isEmpty() ? QString() : QStringLiteral(" (\"") + said.left(200) + QStringLiteral("\")"))
           + (byIds ? QStringLiteral(" - die Liste und die Markierungen bleiben erhalten; Löschen und Neu einlesen "
                                     "melden erneut an")
                    : QStringLiteral(" - zum Löschen bitte neu einlesen (F5)"));
}

QString DroppedStatus(bool byIds)
{
    // Same choice as the tail of DroppedNote, in the shorter form for the status bar.
    return byIds ? QStringLiteral("Der Server hat die Verbindung beendet - Markierungen bleiben erhalten")
                 : QStringLiteral("Der Server hat die Verbindung beendet - zum Löschen bitte neu einlesen (F5)");
}

QString RowMessageName(const MessageListModel& list, int position)
{
    // The 1-based position is turned into a model row by subtracting one, and the sender and
    // subject are read through the model's data(), as the cells display them.
    return list.index(position - 1, MessageListModel::CellFrom).data().toString() + QStringLiteral(" - ")
           + list.index(position - 1, MessageListModel::CellSubject).data().toString();
}

QString NamedMessages(const QStringList& names)
{
    // At most 10 names are listed, each starting with a newline so the text can follow a colon
    // directly. With 13 names, 10 lines appear and then "... und 3 weitere". An empty list gives
    // an empty string.
    constexpr int Shown = 10;
    QString text;
    for (qsizetype i = 0; i < std::min<qsizetype>(names.size(), Shown); ++i)
        text += QStringLiteral("\n- ") + names.at(i);
    if (names.size() > Shown)
        text += QStringLiteral("\n... und ") + QString::number(names.size() - Shown) + QStringLiteral(" weitere");
    return text;
}

QString GoneMarkedText(const QStringList& names)
{
    const qsizetype n = names.size();
    // The count comes first, and its verb agrees with it: "ist" for one message, "sind" for more.
    return QString::number(n)
           + (n == 1 ? QStringLiteral(" der markierten Nachrichten ist nicht mehr auf dem Server:")
                     : QStringLiteral(" der markierten Nachrichten sind nicht mehr auf dem Server:"))
           + NamedMessages(names);
}

QString MissingMarkedText(const QStringList& gone, const QStringList& changed)
{
    // If both lists are empty the result is empty. If only `gone` has names, its text stands
    // alone. When both parts are present, a blank line separates them.
    QString text = gone.isEmpty() ? QString() : GoneMarkedText(gone);
    if (changed.isEmpty())
        return text;
    const qsizetype n = changed.size();
    if (!text.isEmpty())
        text += QStringLiteral("\n\n");
    return text + QString::number(n)
           + (n == 1 ? QStringLiteral(" der markierten Nachrichten hat auf dem Server eine andere Größe als in der "
                                      "Liste und wird nicht gelöscht (nach dem Neueinlesen ist sie wieder markiert):")
                     : QStringLiteral(" der markierten Nachrichten haben auf dem Server eine andere Größe als in der "
                                      "Liste und werden nicht gelöscht (nach dem Neueinlesen sind sie wieder markiert):"))
           + NamedMessages(changed);
}

QString NotDeletedText(const QStringList& names)
{
    const qsizetype n = names.size();
    // Singular and plural follow n, and the closing note tells the user that the marks stay so the
    // deletion can be repeated.
    return QStringLiteral("Der Server hat ") + QString::number(n)
           + (n == 1 ? QStringLiteral(" Nachricht") : QStringLiteral(" Nachrichten"))
           + QStringLiteral(" trotz Bestätigung nicht gelöscht:") + NamedMessages(names)
           + QStringLiteral("\n\nDie Markierung bleibt, Sie können das Löschen wiederholen.");
}

QString UntrustedListText()
{
    return QStringLiteral("Die Nachrichtenliste ist nicht verlässlich, weil die Antworten des Servers nicht mehr zu "
                          "den Befehlen passten. Bitte lesen Sie das Konto neu ein, bevor Sie löschen.");
}

QString ErrandWithoutIdsText(const QString& problem)
{
    return QStringLiteral("Die Nachrichten können nach der erneuten Anmeldung nicht sicher wiedergefunden werden (")
           + problem + QStringLiteral("). Es wird nichts gelöscht; bitte lesen Sie das Konto neu ein (F5).");
}
