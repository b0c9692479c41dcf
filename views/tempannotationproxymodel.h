#pragma once

// The model the pipeline view really shows: the document (or a proxy of it) unchanged, plus, while
// a new comment is typed, one temporary comment row in front of the row the comment will go
// before. Rows at and below the temporary row show the source's row one up; the temporary row
// itself maps to no source index. Committing (submit) with typed text removes the row and hands
// the text on through temporaryAnnotationCommitted; an empty text, revert or a new temporary row
// drop it silently.
//
// The source may change its rows while a comment is typed (the hub, an undo, the loopback
// interface): the temporary row is taken away before such a change is passed on, so the view never
// sees a source row announced at a shifted number; temporaryAnnotationDiscarded tells of it. The
// destination document is not owned. GUI thread only.

#include <QIdentityProxyModel>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QVector>

class PipelineModel;

class TempAnnotationProxyModel : public QIdentityProxyModel
{
    Q_OBJECT

public:
    explicit TempAnnotationProxyModel(QObject *parent = nullptr);
    ~TempAnnotationProxyModel() override;

    // Shows a temporary comment row at `row` (0 .. rowCount()), replacing one shown already; the
    // comment will go to `dst`.
    void insertTemporaryRow(int row, PipelineModel *dst);
    void removeTemporaryRow();
    // Column 0 of the temporary row; invalid without one.
    QModelIndex temporaryIndex() const;
    // The temporary row, -1 without one.
    int temporaryRow() const { return m_tempRow; }
    PipelineModel *destination() const;
    // What was typed into the temporary row so far.
    QString temporaryText() const { return m_text; }

    void setSourceModel(QAbstractItemModel *source) override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QModelIndex buddy(const QModelIndex &index) const override;
    bool submit() override;
    void revert() override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;
    // The identity proxy's own forms assume row numbers are the source's; these map through the
    // temporary row.
    QModelIndex sibling(int row, int column, const QModelIndex &index) const override;
    QItemSelection mapSelectionFromSource(const QItemSelection &selection) const override;
    QItemSelection mapSelectionToSource(const QItemSelection &selection) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

signals:
    // The temporary row was committed with text: add `text` as a comment before source row
    // `beforeRow` (the row the temporary row had) of `dst` (may be null).
    void temporaryAnnotationCommitted(int beforeRow, const QString &text, PipelineModel *dst);
    // The temporary row went because the source changed its rows while it was shown.
    void temporaryAnnotationDiscarded();

private:
    // Takes the temporary row away before the source's rows or layout change.
    void onSourceAboutToChange();

    QPointer<PipelineModel> m_dst;
    int m_tempRow = -1;
    QString m_text;
    QVector<QMetaObject::Connection> m_sourceGuards;
};
