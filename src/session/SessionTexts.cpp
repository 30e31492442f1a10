#include "SessionTexts.h"

#include <QLocale>

// ---------------------------------------------------------------- connecting

QString CancelNote(bool deleting)
{
    return deleting ? QStringLiteral("Vom Benutzer abgebrochen - die Verbindung wird ohne QUIT beendet, es wird "
                                     "nichts gelöscht")
                    : QStringLiteral("Vom Benutzer abgebrochen");
}

QString ConnectFailureText(const QString& server, int port, QAbstractSocket::SocketError error,
                           const QString& errorString)
{
    if (server.trimmed().isEmpty())
        return QStringLiteral("Keine Verbindung möglich: Es wurde kein Servername angegeben.");
    QString reason;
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
    return QStringLiteral("Keine Verbindung zum Server ") + server + QStringLiteral(", Port ") + QString::number(port)
           + QStringLiteral(" möglich: ") + reason;
}

QString EncryptionFailedText(const QString& server, int port, const QString& errorString)
{
    return QStringLiteral("Die verschlüsselte Verbindung zum Server ") + server + QStringLiteral(", Port ")
           + QString::number(port) + QStringLiteral(" kam nicht zustande (") + errorString + QStringLiteral(").");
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
    return QStringLiteral("Der Server ") + server + QStringLiteral(" hat die Verbindung unerwartet beendet.");
}

QString NoReplyText(int seconds)
{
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
    return QStringLiteral("Der Server ") + server + QStringLiteral(" hat STARTTLS abgelehnt: ") + answer;
}

QString NotEncryptedText(const QString& server)
{
    return QStringLiteral("Die Verbindung zum Server ") + server + QStringLiteral(" ist nicht verschlüsselt.");
}

QString PasswordNotSentText(const QString& reason)
{
    return reason + u' ' + QStringLiteral("Das Passwort wurde nicht gesendet.");
}

QString WindowCaptionText(const QString& program, const QString& server, const QString& mailbox)
{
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

QString ListingCountNote(qsizetype messages)
{
    return QStringLiteral("Liste mit ") + QString::number(messages) + QStringLiteral(" Nachrichten eingelesen");
}

QString OtherMessageListedText(const QString& server, qint32 asked, qint32 named)
{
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
    return notice.isEmpty() ? QStringLiteral("Konto komplett eingelesen")
                            : QStringLiteral("Konto komplett eingelesen - ") + notice;
}

QString NewMessagesStatus(int rows, int fresh, const QString& notice)
{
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
    return QStringLiteral("Der Server ") + server
           + QStringLiteral(" hat nicht genau die markierten Nachrichten zum Löschen vorgemerkt (") + detail
           + QStringLiteral("). Die Löschungen wurden zurückgenommen, es wurde nichts gelöscht. Bitte lesen "
                            "Sie das Konto neu ein.");
}

QString CheckBeforeQuitNote(const QString& detail)
{
    return QStringLiteral("Kontrolle vor QUIT fehlgeschlagen: ") + detail + QStringLiteral(" - RSET");
}
