#pragma once

// The engine against the scripted server over real loopback TCP, with a view and a
// prompter that record what the user would have seen. Shared by the engine tests.

#include "FakePop3Server.h"
#include "Pop3Session.h"
#include "RecordingView.h"
#include "ScriptedNet.h"
#include "SessionLogin.h"

#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

struct SessionRig
{
    SessionRig()
    {
        server.Listen();
        engine.SetView(&view);
        engine.SetPrompter(&prompter);
        engine.SetTickInterval(1000);
        LoginData login;
        login.Server = QStringLiteral("127.0.0.1");
        login.Port = server.Port();
        login.Mailbox = QStringLiteral("anna");
        login.Password = QStringLiteral("Geheim!7");
        engine.SetLogin(login);
    }
    void SetFastReading(bool fast)
    {
        EditLogin(engine, [&](LoginData& l) { l.FastReading = fast; });
    }
    bool ReadMailbox(int ms = 5000)
    {
        engine.StartSession();
        return WaitIdle(ms);
    }
    // Until the session waits for the user again: it says so with Idle().
    bool WaitIdle(int ms = 5000)
    {
        return QTest::qWaitFor([&] { return engine.IsIdle(); }, ms);
    }
    QString Log() const { return engine.Log()->toPlainText(); }
    QString Cell(int pos, int cell) const { return engine.List()->CellText(pos, cell); }
    // The commands from the last time `first` was sent on.
    QStringList CommandsAfter(const QString& first) const
    {
        const QStringList all = server.Commands();
        return all.mid(all.lastIndexOf(first));
    }
    // Checks the rows showing these message numbers (and only those).
    void Mark(const QList<int>& numbers)
    {
        MessageListModel* list = engine.List();
        for (int pos = 1; pos <= list->RowCount(); ++pos)
            list->SetChecked(pos, numbers.contains(Cell(pos, MessageListModel::CellNr).toInt()));
    }

    ScriptedNet net;
    RecordingView view;
    RecordingPrompter prompter;
    FakePop3Server server;
    Pop3Session engine{&net};
};

// A happy path written as the exchange itself:
//     Conversation talk(rig.server, {"S: +OK ready", "C: USER anna", "S: +OK", ...});
// Each "C:" line is a command the client must send next, the "S:" lines after it
// the server's reply (lines joined with CR LF). Before the first "C:" they are the
// greeting. A command out of turn is recorded and answered with "-ERR".
class Conversation
{
public:
    Conversation(FakePop3Server& server, const QStringList& script)
    {
        QByteArray greeting;
        for (const QString& line : script) {
            const QByteArray text = line.mid(3).toLatin1();
            if (line.startsWith(u"C: "))
                Steps.append({text, {}});
            else if (Steps.isEmpty())
                greeting += text + "\r\n";
            else
                Steps.last().Reply += text + "\r\n";
        }
        server.Greeting = greeting;
        server.SetResponder([this](const QByteArray& command) -> std::optional<QList<QByteArray>> {
            if (Next >= Steps.size() || Steps[Next].Command != command) {
                Mismatches << QString::fromLatin1(command);
                return QList<QByteArray>{"-ERR out of turn\r\n"};
            }
            return QList<QByteArray>{Steps[Next++].Reply};
        });
    }
    // Every command came, in order, and none other.
    bool Done() const { return Next == Steps.size() && Mismatches.isEmpty(); }
    QString Report() const
    {
        return QStringLiteral("next expected: ")
               + (Next < Steps.size() ? QString::fromLatin1(Steps[Next].Command) : QStringLiteral("(end)"))
               + QStringLiteral("; out of turn: ") + Mismatches.join(u", ");
    }

private:
    struct Step
    {
        QByteArray Command;
        QByteArray Reply;
    };
    QList<Step> Steps;
    qsizetype Next = 0;
    QStringList Mismatches;
};
