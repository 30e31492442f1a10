/*
 * Shows an editable copy of a mark-rule set and returns it through Rules() once the dialog is
 * accepted. The rule list, the single-rule editor and the Edited list are kept in step: selecting
 * a row loads that rule into the editor, and Add or Replace validate the editor's rule before
 * writing it into Edited and rebuilding the list. The Loading flag suppresses change tracking
 * while the code fills the editor itself. EditorChanged records typed edits that are not yet in
 * the list, and accept() takes those edits before closing.
 */
#include "MarkRulesDialog.h"

#include "AppIdentity.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The order of the field combo. Each item stores its enum value as item data, so EditedRule and
// ShowRule work through the data and not through the position.
constexpr RuleField FieldOrder[] = {RuleField::From, RuleField::To,  RuleField::Subject,
                                    RuleField::Size, RuleField::Age, RuleField::Header};

// The visible list entry is numbered from 1. Index 0 gives "1. ", then the rule's description,
// then an arrow and the action name.
QString ListText(int index, const MarkRule& rule)
{
    return QString::number(index + 1) + QStringLiteral(". ") + DescribeRule(rule) + QStringLiteral(" → ")
           + ActionName(rule.Action);
}

} // namespace

// Edited is a copy, so the caller's set stays untouched unless it reads Rules() after the dialog
// is accepted.
MarkRulesDialog::MarkRulesDialog(const MarkRuleSet& rules, QWidget* parent)
    : QDialog(parent)
    , Edited(rules.Rules)
{
    setWindowTitle(ProgramName() + QStringLiteral(": Markierregeln"));

    EnabledBox = new QCheckBox(QStringLiteral("Markierregeln nach jedem &Einlesen anwenden"), this);
    EnabledBox->setChecked(rules.Enabled);

    auto* intro = new QLabel(QStringLiteral(
        "Die Regeln werden der Reihe nach geprüft. Eine Nachricht, die eine Regel schützt, "
        "wird von keiner Regel markiert."), this);
    intro->setWordWrap(true);

    RuleList = new QListWidget(this);
    RuleList->setObjectName(QStringLiteral("RuleList"));
    UpButton = new QPushButton(QStringLiteral("Nach &oben"), this);
    DownButton = new QPushButton(QStringLiteral("Nach &unten"), this);
    RemoveButton = new QPushButton(QStringLiteral("&Entfernen"), this);
    auto* listButtons = new QVBoxLayout;
    listButtons->addWidget(UpButton);
    listButtons->addWidget(DownButton);
    listButtons->addWidget(RemoveButton);
    listButtons->addStretch();
    auto* listRow = new QHBoxLayout;
    listRow->addWidget(RuleList, 1);
    listRow->addLayout(listButtons);

    auto* editor = new QGroupBox(QStringLiteral("Regel"), this);
    FieldBox = new QComboBox(editor);
    for (RuleField f : FieldOrder)
        FieldBox->addItem(FieldName(f), int(f));
    HeaderNameEdit = new QLineEdit(editor);
    HeaderNameEdit->setPlaceholderText(QStringLiteral("z. B. X-Spam-Flag"));
    ConditionBox = new QComboBox(editor);
    ValueEdit = new QLineEdit(editor);
    UnitLabel = new QLabel(editor);
    ActionBox = new QComboBox(editor);
    for (RuleAction a : {RuleAction::Mark, RuleAction::Protect})
        ActionBox->addItem(ActionName(a), int(a));
    AddButton = new QPushButton(QStringLiteral("&Hinzufügen"), editor);
    ReplaceButton = new QPushButton(QStringLiteral("Ä&ndern"), editor);
    auto* grid = new QGridLayout(editor);
    auto* fieldLabel = new QLabel(QStringLiteral("&Feld:"), editor);
    fieldLabel->setBuddy(FieldBox);
    auto* headerLabel = new QLabel(QStringLiteral("&Kopfzeile:"), editor);
    headerLabel->setBuddy(HeaderNameEdit);
    auto* conditionLabel = new QLabel(QStringLiteral("&Bedingung:"), editor);
    conditionLabel->setBuddy(ConditionBox);
    auto* valueLabel = new QLabel(QStringLiteral("&Wert:"), editor);
    valueLabel->setBuddy(ValueEdit);
    auto* actionLabel = new QLabel(QStringLiteral("&Aktion:"), editor);
    actionLabel->setBuddy(ActionBox);
    grid->addWidget(fieldLabel, 0, 0);
    grid->addWidget(FieldBox, 0, 1);
    grid->addWidget(headerLabel, 0, 2);
    grid->addWidget(HeaderNameEdit, 0, 3, 1, 2);
    grid->addWidget(conditionLabel, 1, 0);
    grid->addWidget(ConditionBox, 1, 1);
    grid->addWidget(valueLabel, 1, 2);
    grid->addWidget(ValueEdit, 1, 3);
    grid->addWidget(UnitLabel, 1, 4);
    grid->addWidget(actionLabel, 2, 0);
    grid->addWidget(ActionBox, 2, 1);
    auto* editButtons = new QHBoxLayout;
    editButtons->addStretch();
    editButtons->addWidget(AddButton);
    editButtons->addWidget(ReplaceButton);
    grid->addLayout(editButtons, 2, 2, 1, 3);

    ProblemLabel = new QLabel(this);
    ProblemLabel->setObjectName(QStringLiteral("ProblemLabel"));
    ProblemLabel->setWordWrap(true);
    ProblemLabel->setStyleSheet(QStringLiteral("QLabel#ProblemLabel { color: #b00020; }"));

    auto* buttons = new QDialogButtonBox(this);
    OkButton = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    CancelButton = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    OkButton->setDefault(true);
    // The button box routes OK to the overridden accept(), which may keep the dialog open.
    connect(buttons, &QDialogButtonBox::accepted, this, &MarkRulesDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &MarkRulesDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(EnabledBox);
    layout->addWidget(intro);
    layout->addLayout(listRow, 1);
    layout->addWidget(editor);
    layout->addWidget(ProblemLabel);
    layout->addWidget(buttons);

    connect(FieldBox, &QComboBox::currentIndexChanged, this, &MarkRulesDialog::FieldChanged);
    connect(ConditionBox, &QComboBox::currentIndexChanged, this, &MarkRulesDialog::ConditionChanged);
    // The handler only counts user edits. Text and index changes that ShowRule or FillConditions
    // make while Loading is set do not mark the editor as changed.
    const auto changed = [this] {
        if (!Loading) {
            EditorChanged = true;
            ProblemLabel->clear();
        }
    };
    connect(HeaderNameEdit, &QLineEdit::textEdited, this, changed);
    connect(ValueEdit, &QLineEdit::textEdited, this, changed);
    connect(ActionBox, &QComboBox::currentIndexChanged, this, changed);
    connect(RuleList, &QListWidget::currentRowChanged, this, &MarkRulesDialog::SelectionChanged);
    connect(AddButton, &QPushButton::clicked, this, &MarkRulesDialog::AddRule);
    connect(ReplaceButton, &QPushButton::clicked, this, &MarkRulesDialog::ReplaceRule);
    connect(RemoveButton, &QPushButton::clicked, this, &MarkRulesDialog::Remove);
    connect(UpButton, &QPushButton::clicked, this, [this] { Move(-1); });
    connect(DownButton, &QPushButton::clicked, this, [this] { Move(1); });

    // Fills the editor with a default rule first, so the condition combo and unit label have
    // content even when the list is empty. If the list has rules, RefreshList(0) then loads the
    // first one.
    ShowRule(MarkRule());
    RefreshList(Edited.isEmpty() ? -1 : 0);
    resize(560, 440);
}

// Returns Edited as it stands. Editor contents that were never added or replaced are not included.
MarkRuleSet MarkRulesDialog::Rules() const
{
    return MarkRuleSet{EnabledBox->isChecked(), Edited};
}

MarkRule MarkRulesDialog::EditedRule() const
{
    MarkRule rule;
    // HeaderName is only read for the Header field, so another field yields a rule with a default
    // header name even if the disabled edit still holds text.
    rule.Field = RuleField(FieldBox->currentData().toInt());
    if (rule.Field == RuleField::Header)
        rule.HeaderName = HeaderNameEdit->text().trimmed();
    rule.Condition = RuleCondition(ConditionBox->currentData().toInt());
    rule.Value = ValueEdit->text().trimmed();
    rule.Action = RuleAction(ActionBox->currentData().toInt());
    return rule;
}

void MarkRulesDialog::ShowRule(const MarkRule& rule)
{
    // While Loading is set, the signal handlers triggered by the setters below do not set
    // EditorChanged. Both flags are reset at the end, so the loaded rule counts as unchanged.
    Loading = true;
    FieldBox->setCurrentIndex(FieldBox->findData(int(rule.Field)));
    FillConditions(rule.Field, rule.Condition);
    HeaderNameEdit->setText(rule.HeaderName);
    HeaderNameEdit->setEnabled(rule.Field == RuleField::Header);
    ValueEdit->setText(rule.Value);
    ActionBox->setCurrentIndex(ActionBox->findData(int(rule.Action)));
    Loading = false;
    EditorChanged = false;
    ProblemLabel->clear();
}

// The condition list depends on the field. The wanted condition is kept if the new field offers
// it; otherwise the first offered condition is selected. The caller's Loading state is restored
// rather than cleared, because ShowRule calls this while it is already loading.
void MarkRulesDialog::FillConditions(RuleField field, RuleCondition wanted)
{
    const bool wasLoading = Loading;
    Loading = true;
    ConditionBox->clear();
    for (RuleCondition c : ConditionsFor(field))
        ConditionBox->addItem(ConditionName(c), int(c));
    const int at = ConditionBox->findData(int(wanted));
    ConditionBox->setCurrentIndex(at >= 0 ? at : 0);
    Loading = wasLoading;
    // Called directly so the unit label matches the new selection, even if clearing and refilling
    // the combo raised its signals while Loading was set.
    ConditionChanged();
}

void MarkRulesDialog::FieldChanged()
{
    if (Loading)
        return;
    const RuleField field = RuleField(FieldBox->currentData().toInt());
    // Passes the current condition as the wanted one, so switching fields keeps it when the new
    // field also offers it. Loading is false here, so ConditionChanged marks the editor as
    // changed.
    FillConditions(field, RuleCondition(ConditionBox->currentData().toInt()));
    HeaderNameEdit->setEnabled(field == RuleField::Header);
    EditorChanged = true;
    ProblemLabel->clear();
}

void MarkRulesDialog::ConditionChanged()
{
    UnitLabel->setText(ValueUnit(RuleCondition(ConditionBox->currentData().toInt())));
    if (!Loading) {
        EditorChanged = true;
        ProblemLabel->clear();
    }
}

// With no valid row, every list button except Add is disabled and the editor keeps its contents. A
// valid row loads its rule, which discards any unsaved edits in the editor.
void MarkRulesDialog::SelectionChanged()
{
    const int row = RuleList->currentRow();
    const bool selected = row >= 0 && row < Edited.size();
    ReplaceButton->setEnabled(selected);
    RemoveButton->setEnabled(selected);
    UpButton->setEnabled(selected && row > 0);
    DownButton->setEnabled(selected && row + 1 < Edited.size());
    if (selected)
        ShowRule(Edited[row]);
}

// Validates the editor's rule with RuleProblem; setting the label also clears an earlier message
// when there is no problem. An index outside Edited appends the rule. For example, with three
// rules, -1 appends at index 3 and selects that row.
bool MarkRulesDialog::TakeEdited(int replaceAt)
{
    const MarkRule rule = EditedRule();
    const QString problem = RuleProblem(rule);
    ProblemLabel->setText(problem);
    if (!problem.isEmpty())
        return false;
    int at = replaceAt;
    if (at >= 0 && at < Edited.size()) {
        Edited[at] = rule;
    } else {
        Edited.append(rule);
        at = int(Edited.size()) - 1;
    }
    RefreshList(at);
    EditorChanged = false;
    return true;
}

bool MarkRulesDialog::AddRule()
{
    return TakeEdited(-1);
}

bool MarkRulesDialog::ReplaceRule()
{
    return TakeEdited(RuleList->currentRow());
}

// Swaps the selected rule with its neighbour and keeps it selected. Moving row 0 by -1, or the
// last row by +1, does nothing.
void MarkRulesDialog::Move(int by)
{
    const int row = RuleList->currentRow();
    const int to = row + by;
    if (row < 0 || to < 0 || to >= Edited.size())
        return;
    Edited.swapItemsAt(row, to);
    RefreshList(to);
}

void MarkRulesDialog::Remove()
{
    const int row = RuleList->currentRow();
    if (row < 0 || row >= Edited.size())
        return;
    Edited.removeAt(row);
    // Selects the row that took the removed one's place, or the new last row. With three rules,
    // removing row 2 selects row 1. Removing the only rule selects -1.
    RefreshList(std::min(row, int(Edited.size()) - 1));
    // An empty list loads no rule on selection, so the editor is reset explicitly.
    if (Edited.isEmpty())
        ShowRule(MarkRule());
}

void MarkRulesDialog::RefreshList(int select)
{
    RuleList->clear();
    for (qsizetype i = 0; i < Edited.size(); ++i)
        RuleList->addItem(ListText(int(i), Edited[i]));
    // SelectionChanged is called directly as well, so the buttons and editor follow the rebuilt
    // list even when setting the row raises no signal.
    RuleList->setCurrentRow(select);
    SelectionChanged();
}

void MarkRulesDialog::accept()
{
    // A rule typed into the editor and not yet taken is what the user means to keep:
    // it is taken now, or the dialog stays open and says why it cannot be.
    if (EditorChanged) {
        const int row = RuleList->currentRow();
        // A selected row is replaced by the edited rule; with no selection the rule is appended.
        if (!TakeEdited(row >= 0 ? row : -1))
            return;
    }
    QDialog::accept();
}
