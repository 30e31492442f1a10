// The commands in flight: what may go out, and which command a reply answers.

#include "CommandWindow.h"

#include <QTest>

namespace {

QList<CommandWindow::Command> Commands(const QList<int>& lengths)
{
    QList<CommandWindow::Command> commands;
    for (int i = 0; i < lengths.size(); ++i)
        commands.append({QString(lengths[i], u'x'), 1000 + i, qint32(i + 1), -1});
    return commands;
}

} // namespace

class TestCommandWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void walk_data();
    void walk();
};

void TestCommandWindow::walk_data()
{
    QTest::addColumn<int>("maxCommands");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<QList<int>>("lengths");
    // R: release what may go out; A: a reply answers the oldest command in flight.
    QTest::addColumn<QString>("script");
    // After each step: released by an R, or the number of the command an A answered.
    QTest::addColumn<QList<int>>("results");

    QTest::newRow("lock-step is a window of one")
        << 1 << 16384 << QList<int>{10, 10, 10} << "RARARAR" << QList<int>{1, 1, 1, 2, 1, 3, 0};
    QTest::newRow("bound by count") << 2 << 16384 << QList<int>{10, 10, 10, 10, 10} << "RAARAAR"
                                    << QList<int>{2, 1, 2, 2, 3, 4, 1};
    QTest::newRow("bound by bytes") << 100 << 25 << QList<int>{10, 10, 10, 10} << "RARAR"
                                    << QList<int>{2, 1, 1, 2, 1};
    QTest::newRow("one command goes out however long") << 4 << 5 << QList<int>{50, 3} << "RRAR"
                                                       << QList<int>{1, 0, 1, 1};
    QTest::newRow("a long one waits for the window to empty") << 4 << 20 << QList<int>{10, 15} << "RAR"
                                                              << QList<int>{1, 1, 1};
    QTest::newRow("nothing to send") << 4 << 100 << QList<int>{} << "R" << QList<int>{0};
}

void TestCommandWindow::walk()
{
    QFETCH(int, maxCommands);
    QFETCH(int, maxBytes);
    QFETCH(QList<int>, lengths);
    QFETCH(QString, script);
    QFETCH(QList<int>, results);
    CommandWindow window;
    window.SetBounds(maxCommands, maxBytes);
    window.Load(Commands(lengths));
    QList<int> got;
    for (QChar step : script) {
        if (step == u'R') {
            got << int(window.Release());
        } else {
            const CommandWindow::Command& answered = window.Answer();
            got << answered.Number;
            QCOMPARE(answered.Step, 1000 + answered.Number - 1);
        }
        // Never more in flight than the bounds allow, unless one long command alone.
        QVERIFY(window.InFlight() <= maxCommands);
        QVERIFY(window.BytesInFlight() <= maxBytes || window.InFlight() == 1);
    }
    QCOMPARE(got, results);
    QCOMPARE(window.Finished(), window.Answered() == lengths.size());
}

QTEST_APPLESS_MAIN(TestCommandWindow)
#include "tst_commandwindow.moc"
