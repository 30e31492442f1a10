#pragma once

#include <QSortFilterProxyModel>
#include <QStringMatcher>

#include <functional>

class MessageListModel;

// Stands between the message list and its view and shows only the rows whose sender,
// recipient or subject, as the list shows them, holds the filter text in any letter
// case. It never sorts: the list itself keeps the display order, so a shown row's
// position in the list (1-based, what the engine and the window speak in) is its
// source row plus one.
class MessageFilter : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit MessageFilter(MessageListModel* list, QObject* parent = nullptr);

    // Blanks around the text do not count; an empty text shows every row.
    void SetText(const QString& text);
    QString Text() const { return Needle; }
    bool Active() const { return !Needle.isEmpty(); }
    // Whether the row at this position of the list passes the filter.
    bool Shows(int position) const;

    // The list position of a row of the view, 0 for none; and back.
    int PositionOf(const QModelIndex& shownIndex) const;
    QModelIndex IndexOf(int position, int column = 0) const;

    // A note for the tooltip of the row at a list position (empty for none).
    void SetRowNote(std::function<QString(int position)> note) { RowNote = std::move(note); }
    // Asked before the view checks a row's box; false keeps it unchecked.
    void SetMarkGuard(std::function<bool(int position)> guard) { MarkGuard = std::move(guard); }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    bool Matches(int sourceRow) const;

    MessageListModel* List;
    QString Needle;
    QStringMatcher Matcher;
    std::function<QString(int)> RowNote;
    std::function<bool(int)> MarkGuard;
};
