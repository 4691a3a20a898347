// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The file list: a report list whose rows carry check boxes, with a tick-all
// box drawn in header section 0. The header box follows the rows only through
// row state changes; a click on it ticks or unticks every row.

#include <QHeaderView>
#include <QPixmap>
#include <QTreeWidget>

#include <vector>

class CCheckListCtrl;

// The list's header. Draws the box from bitmap 292 in section 0 once the list
// has attached it; a click on section 0 flips the box and writes every row.
class CCheckHeadCtrl final : public QHeaderView {
    Q_OBJECT
public:
    explicit CCheckHeadCtrl(CCheckListCtrl* list);

    // Image index of section 0: 0 no image (before the list attached it),
    // 1 unticked box, 2 ticked box.
    int imageIndex() const { return m_imageIndex; }
    void setImageIndex(int index);
    // The three 16 x 16 cells of the strip (cell 0 is blank).
    void setImages(const QPixmap& strip);

    // Reflected header click: only section 0 does anything.
    void OnHeaderClicked(int section);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    // Reached with Tab: Space or Enter flips the box, as a click on it does.
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    CCheckListCtrl* m_list;
    QPixmap m_images[3];
    int m_imageIndex = 0;
};

class CCheckListCtrl final : public QTreeWidget {
    Q_OBJECT
public:
    explicit CCheckListCtrl(QWidget* parent = nullptr);
    ~CCheckListCtrl() override;

    // Lines between the cells, as a report list's grid-lines style draws them.
    void setGridLines(bool on);
    bool gridLines() const { return m_gridLines; }
    // The column whose texts are paths: one too long for the column keeps
    // its file name whole and loses part of its folder (-1: none).
    void setPathColumn(int column);
    int pathColumn() const { return m_pathColumn; }

    // The width a column needs to show text whole in a cell: the text, the
    // style's margins on both sides, the grid line and, in column 0, the
    // row's check box.
    int cellWidthFor(int column, const QString& text) const;

    // Puts the unticked box into header section 0 and starts the header
    // following the rows. Always true; a second call changes nothing.
    bool AttachHeaderBox();

    // Row check state as a state-image index: 1 unticked, 2 ticked, 0 no box.
    int stateImageIndex(int row) const;
    // Every write runs the row-change rule, as the list's own item-changed
    // notification would (also when the index does not change).
    void setStateImageIndex(int row, int index);
    bool isRowChecked(int row) const { return stateImageIndex(row) == 2; }
    void setRowChecked(int row, bool checked) { setStateImageIndex(row, checked ? 2 : 1); }

    // What a screen reader calls the tick-all box.
    void setTickAllName(const QString& name) { m_tickAllName = name; }
    QString tickAllName() const { return m_tickAllName; }

    int headerImageIndex() const { return m_header->imageIndex(); }
    CCheckHeadCtrl* checkHeader() const { return m_header; }

    // Reflected row change: a state change (tick, selection or focus) makes
    // the header box show whether no row is unticked.
    void OnRowStateChanged();

    bool m_headerReady = false;
    QPixmap m_headerImages;
    CCheckHeadCtrl* m_header = nullptr;

private:
    void resyncRows();
    void rowsInsertedAt(int first, int last);
    void rowsRemovedAt(int first, int last);
    void rowDataChanged(int first, int last, const QList<int>& roles);

    // Last known state-image index of every top-level row, and how many of
    // them are 1: answers "is any row unticked" without a rescan per change.
    std::vector<signed char> m_rowIndex;
    int m_untickedRows = 0;
    bool m_gridLines = false;
    int m_pathColumn = -1;
    QString m_tickAllName = QStringLiteral("Tick all files");
};
