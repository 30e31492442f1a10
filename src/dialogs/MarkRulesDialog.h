#pragma once

#include "MarkRules.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// "Markierregeln": the ordered list of rules, an editor for one rule, and the switch
// for the whole set. A rule the editor cannot make sense of (a number that is none,
// an empty text, a header without a name) is never taken; the dialog says why.
class MarkRulesDialog : public QDialog
{
    Q_OBJECT

public:
    explicit MarkRulesDialog(const MarkRuleSet& rules, QWidget* parent = nullptr);

    // The rules as the dialog holds them now.
    MarkRuleSet Rules() const;

    QCheckBox* EnabledBox;
    QListWidget* RuleList;
    QComboBox* FieldBox;
    QLineEdit* HeaderNameEdit;
    QComboBox* ConditionBox;
    QLineEdit* ValueEdit;
    QLabel* UnitLabel;
    QComboBox* ActionBox;
    QPushButton* AddButton;
    QPushButton* ReplaceButton;
    QPushButton* RemoveButton;
    QPushButton* UpButton;
    QPushButton* DownButton;
    QPushButton* OkButton;
    QPushButton* CancelButton;
    // Why the rule in the editor cannot be taken; empty while it can.
    QLabel* ProblemLabel;

    // The rule as the editor shows it.
    MarkRule EditedRule() const;
    // Adds the editor's rule at the end, or puts it in place of the selected one;
    // false (and the reason shown) when it cannot be taken.
    bool AddRule();
    bool ReplaceRule();

    void accept() override;

private:
    void ShowRule(const MarkRule& rule);
    void FillConditions(RuleField field, RuleCondition wanted);
    void FieldChanged();
    void ConditionChanged();
    void SelectionChanged();
    void Move(int by);
    void Remove();
    void RefreshList(int select);
    bool TakeEdited(int replaceAt);

    QList<MarkRule> Edited;
    // The editor holds something not yet in the list.
    bool EditorChanged = false;
    bool Loading = false;
};
