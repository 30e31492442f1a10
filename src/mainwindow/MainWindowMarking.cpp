// The main window's filter and its marking by rules and by likeness; apart from
// MainWindow.cpp because it is a subject of its own.

#include "MainWindow.h"

#include "FilterBar.h"
#include "MarkRulesDialog.h"
#include "MessageFilter.h"
#include "MessageListModel.h"
#include "Pop3Session.h"
#include "Settings.h"

#include <QAction>
#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QTimer>
#include <QTreeView>

#include <numeric>

namespace {

// Formats a count with German digit grouping and the singular or plural noun: 1 gives "1
// Nachricht", 1234 gives "1.234 Nachrichten".
QString Messages(int count)
{
    return QLocale(QLocale::German, QLocale::Germany).toString(count)
           + (count == 1 ? QStringLiteral(" Nachricht") : QStringLiteral(" Nachrichten"));
}

} // namespace

// Places the filter bar on the message list. Each edit of its text goes straight to the filter and
// redraws the title at once; the timer below covers the row changes that follow later.
void MainWindow::CreateFilterBar()
{
    ListFilterBar = new FilterBar(MessageList);
    connect(ListFilterBar->Edit(), &QLineEdit::textChanged, this, [this](const QString& text) {
        Filter->SetText(text);
        UpdateListTitle();
    });
    // With the window-wide context, the Find key combination focuses the filter text from anywhere
    // in the window, not only from the list.
    auto* find = new QAction(this);
    find->setShortcut(QKeySequence::Find);
    find->setShortcutContext(Qt::WindowShortcut);
    connect(find, &QAction::triggered, ListFilterBar, &FilterBar::FocusText);
    addAction(find);

    // The count "N von M" follows the rows coming and going, at most once per pass
    // of the event loop however many rows a listing adds.
    ListTitleTimer = new QTimer(this);
    ListTitleTimer->setSingleShot(true);
    // An interval of zero fires once control is back in the event loop, and each start() on a
    // pending timer only restarts it, so many row signals in one pass lead to a single title
    // update.
    ListTitleTimer->setInterval(0);
    connect(ListTitleTimer, &QTimer::timeout, this, &MainWindow::UpdateListTitle);
    const auto later = [this] {
        // Without a filter the title shows no count, so nothing needs redrawing then.
        if (Filter->Active())
            ListTitleTimer->start();
    };
    connect(Filter, &QAbstractItemModel::rowsInserted, this, later);
    connect(Filter, &QAbstractItemModel::rowsRemoved, this, later);
    connect(Filter, &QAbstractItemModel::modelReset, this, later);
    connect(Filter, &QAbstractItemModel::layoutChanged, this, later);
}

// With no filter text it shows the engine's caption, or the default one when that caption is
// empty. With a filter it counts shown rows against all rows of the list, e.g. 12 matches out of
// 1500 give "Nachrichtenübersicht (12 von 1.500)".
void MainWindow::UpdateListTitle()
{
    if (!Filter->Active()) {
        ListFrame->setTitle(EngineListCaption.isEmpty() ? QStringLiteral("Nachrichtenübersicht") : EngineListCaption);
        return;
    }
    const QLocale german(QLocale::German, QLocale::Germany);
    ListFrame->setTitle(QStringLiteral("Nachrichtenübersicht (%1 von %2)")
                         .arg(german.toString(Filter->rowCount()), german.toString(Engine->List()->rowCount())));
}

void MainWindow::KeepMarksByIds()
{
    // Marks change in bursts (a rule, a whole domain): one write a moment after the
    // last change, not one per check box.
    MarksTimer = new QTimer(this);
    MarksTimer->setSingleShot(true);
    MarksTimer->setInterval(1000);
    connect(MarksTimer, &QTimer::timeout, Engine, &Pop3Session::RememberMarks);
    // qOverload picks the start() that takes no argument, so the interval set above is used.
    connect(Engine->List(), &MessageListModel::MarksChanged, MarksTimer, qOverload<>(&QTimer::start));
}

void MainWindow::CreateMarkingMenu()
{
    KeepMarksByIds();
    Marking = new ListMarking(Engine->List(), Filter, this);
    // The rules and their on/off switch are read from the settings before the filter callbacks
    // below can ask Marking anything.
    Marking->SetRules(MarkRuleSet{LoadMarkRulesEnabled(), MarkRulesFromText(LoadMarkRulesText())});
    Filter->SetRowNote([this](int position) { return Marking->Note(position); });
    // A check box may be ticked only if ConfirmMarking returns this one row; an empty result
    // leaves the box unchecked.
    Filter->SetMarkGuard([this](int position) { return !Marking->ConfirmMarking({position}, *this).isEmpty(); });

    ListMenu->addSeparator();
    MarkSenderAction = ListMenu->addAction(QStringLiteral("Alle von diesem Absender markieren"));
    MarkDomainAction = ListMenu->addAction(QStringLiteral("Alle von dieser Domain markieren"));
    MarkSubjectAction = ListMenu->addAction(QStringLiteral("Alle mit diesem Betreff markieren"));
    ListMenu->addSeparator();
    MarkRulesAction = ListMenu->addAction(QStringLiteral("Markierregeln …"));
    connect(MarkSenderAction, &QAction::triggered, this,
            [this] { MarkRowsLike(MenuPosition, ListMarking::Likeness::Sender); });
    connect(MarkDomainAction, &QAction::triggered, this,
            [this] { MarkRowsLike(MenuPosition, ListMarking::Likeness::Domain); });
    connect(MarkSubjectAction, &QAction::triggered, this,
            [this] { MarkRowsLike(MenuPosition, ListMarking::Likeness::Subject); });
    connect(MarkRulesAction, &QAction::triggered, this, &MainWindow::EditMarkRules);
    // The menu opens on a row (or on none): the marking entries act on that row.
    connect(MessageList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // PositionOf gives 0 when the click hits no row, which disables the three entries.
        // MenuPosition keeps the row for whichever entry is triggered afterwards.
        MenuPosition = Filter->PositionOf(MessageList->indexAt(pos));
        for (QAction* a : {MarkSenderAction, MarkDomainAction, MarkSubjectAction})
            a->setEnabled(MenuPosition > 0);
    });
}

void MainWindow::MarkRowsLike(int position, ListMarking::Likeness likeness)
{
    // Does nothing for no row (position 0) or while the engine's list is busy.
    if (position <= 0 || Engine->IsListBusy())
        return;
    QString what;
    // RowsLike fills `what` with the sender, domain or subject used in the status text. Only the
    // rows that ConfirmMarking returns get checked and counted.
    const QList<int> rows = Marking->ConfirmMarking(Marking->RowsLike(position, likeness, &what), *this);
    Engine->List()->SetCheckedRange(rows, true);
    // Status texts start with a blank, as the engine's do.
    const QString count = u' ' + Messages(int(rows.size()));
    switch (likeness) {
    case ListMarking::Likeness::Sender:
        SetStatusText(count + QStringLiteral(" von ") + what + QStringLiteral(" markiert"));
        break;
    case ListMarking::Likeness::Domain:
        SetStatusText(count + QStringLiteral(" von der Domain ") + what + QStringLiteral(" markiert"));
        break;
    case ListMarking::Likeness::Subject:
        SetStatusText(count + QStringLiteral(" mit dem Betreff „") + what + QStringLiteral("“ markiert"));
        break;
    }
}

// Rules from an accepted dialog are saved first and then given to Marking. A cancelled dialog
// leaves both unchanged.
void MainWindow::EditMarkRules()
{
    MarkRulesDialog dialog(Marking->Rules(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const MarkRuleSet rules = dialog.Rules();
    SaveMarkRules(MarkRulesToText(rules.Rules), rules.Enabled);
    Marking->SetRules(rules);
    // A listing or deletion pass still running gets the rules when it is done; marks
    // must not change under a deletion pass.
    if (Engine->ListComplete())
        ApplyMarkRules();
}

void MainWindow::ApplyMarkRules()
{
    // Apply runs even when the rules are inactive; the status line is extended only when they are
    // active.
    const ListMarking::Outcome outcome = Marking->Apply(QDateTime::currentSecsSinceEpoch());
    if (!Marking->RulesActive())
        return;
    // The outcome is appended to the current status text, e.g. "… – Markierregeln: 3 Nachrichten
    // markiert, 1 geschützt".
    SetStatusText(StatusText->text() + QStringLiteral(" – Markierregeln: ") + Messages(outcome.Marked)
                  + QStringLiteral(" markiert, ") + QLocale(QLocale::German, QLocale::Germany).toString(outcome.Protected)
                  + QStringLiteral(" geschützt"));
}

// Returns the 1-based list positions of the rows the view shows, in view order.
QList<int> MainWindow::ShownPositions() const
{
    const int n = Filter->rowCount();
    QList<int> positions(n);
    if (!Filter->Active()) {
        // Without a filter every list row is shown in the same order, so the positions are simply
        // 1 to n, e.g. {1, 2, 3} for three rows, with no mapping needed.
        std::iota(positions.begin(), positions.end(), 1);
        return positions;
    }
    for (int row = 0; row < n; ++row)
        positions[row] = Filter->PositionOf(Filter->index(row, 0));
    return positions;
}

// Returns the list positions of the selected rows, in the order the selection model reports them.
QList<int> MainWindow::SelectedPositions() const
{
    QList<int> positions;
    for (const QModelIndex& i : MessageList->selectionModel()->selectedRows())
        positions.append(Filter->PositionOf(i));
    return positions;
}
